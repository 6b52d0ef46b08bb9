// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "usage/log_reader.h"
#include "usage/name_table.h"
#include "usage/sessions.h"

namespace tools {

enum class GroupBy { user, day, week, month, station, hour };

// "user", "day", ...; and back, false for any other word.
std::string_view groupByName(GroupBy by);
bool parseGroupBy(std::string_view word, GroupBy& by);
// "User", "Day", ...: the heading of the groups' column.
std::string_view groupTitle(GroupBy by);

struct Totals {
  std::uint64_t sessions = 0;
  std::int64_t minutes = 0;
  std::uint64_t cutShort = 0, neverClosed = 0, unmatched = 0, stillOpen = 0;

  Totals& operator+=(const Totals& other);
};

struct Group {
  std::string label;  // the name, "1996-03-14", "1996-W11", "1996-03", the station, "09"
  Totals totals;
};

struct Flagged {
  int station = 0;
  std::string name;
  usage::Session session;  // its name view is not kept; `name` is
};

struct Unreadable {
  int station = 0;
  std::uint64_t line = 0;
  std::string text;  // its first bytes, at most kExcerpt of them
  bool cut = false;  // the line goes on beyond them
};

struct Station {
  std::string label;
  usage::ReadCounts counts;
};

// Sessions summed as they come, so that memory grows with the users and days, not the
// lines: the groups asked for, the users, the minutes per day and user, the occupancy by
// weekday and hour, and the flagged sessions and unreadable lines (the first of each kept,
// the rest counted; of an unreadable line, its first bytes).
class Report : public usage::SessionSink {
 public:
  static constexpr std::size_t kKeptListed = 5000;
  static constexpr std::size_t kExcerpt = 120;

  Report(GroupBy by, std::optional<usage::Day> from, std::optional<usage::Day> to);
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // An empty report of the same groups and stations, for a part of a station's lines read
  // apart; and that part's sums added, its lines numbered `lineOffset` on from its own.
  std::unique_ptr<Report> part() const;
  void merge(Report& part, std::uint64_t lineOffset);

  // A new station; its sessions and unreadable lines follow.
  int addStation(std::string label);
  void finishStation(int station, const usage::ReadCounts& counts);
  void unreadable(int station, std::uint64_t line, std::string_view raw);
  void session(const usage::Session& session) override;
  // Sorts what was listed; call once, after the last station.
  void finish();

  GroupBy by() const { return by_; }
  std::optional<usage::Day> from() const { return from_; }
  std::optional<usage::Day> to() const { return to_; }
  // The days the report covers: the range asked for, or the days that were used.
  bool hasDays() const { return firstDay_ <= lastDay_; }
  usage::Day firstDay() const { return from_.value_or(firstDay_); }
  usage::Day lastDay() const { return to_.value_or(lastDay_); }

  const std::vector<Station>& stations() const { return stations_; }
  // In order: names (by their bytes), dates, stations in the order given, hours.
  std::vector<Group> groups() const;
  std::vector<Group> users() const;
  const Totals& total() const { return total_; }

  // Minutes per day for each user; users by their number in users().
  struct DayMinutes {
    usage::Day day;
    int user;
    std::int64_t minutes;
  };
  std::vector<DayMinutes> dayMinutes() const;
  int userNumber(std::string_view name) const;

  // Station-minutes used in each weekday (0 Monday) and hour.
  const std::array<std::array<double, 24>, 7>& occupancy() const { return occupancy_; }

  const std::vector<Flagged>& flagged() const { return flagged_; }
  std::uint64_t flaggedNotListed() const { return flaggedNotListed_; }
  const std::vector<Unreadable>& unreadableLines() const { return unreadable_; }
  std::uint64_t unreadableNotListed() const { return unreadableNotListed_; }

 private:
  void add(Totals& totals, const usage::Session& s, std::int64_t minutes, bool counted) const;
  void addToGroup(std::string_view key, std::string_view label, const usage::Session& s,
                  std::int64_t minutes, bool counted);
  // The group key of a moment for the time groups: the day, week, month or hour it falls in.
  std::string_view timeKey(usage::Minute moment, char (&buffer)[16]) const;
  // The time group of a moment, made when missing; the last one is kept, as sessions come
  // in the order of time.
  Group& timeGroup(usage::Minute moment);

  GroupBy by_;
  std::optional<usage::Day> from_, to_;
  usage::Day firstDay_ = INT32_MAX, lastDay_ = INT32_MIN;
  std::vector<Station> stations_;
  std::map<std::string, Group, std::less<>> groups_;  // by a key that sorts as the report does
  struct DayRun {
    usage::Day day;
    std::int64_t minutes;
  };
  struct Named {
    int number = 0;
    Totals totals;
    DayRun today{INT32_MIN, 0};  // the day last added to; the earlier ones are in dayRuns_
  };
  // Minutes per day, a run per user and day in the order they came, all users' in one list
  // (a list each would cost an allocation at every few days); merged when asked for.
  // A user's sessions of one day need not come together (one across midnight puts the next
  // day between them), so the runs are merged whenever they have doubled: they stay within
  // twice the users' days.
  std::vector<DayMinutes> dayRuns_;
  std::size_t mergeAt_ = 4096;
  std::vector<std::vector<DayMinutes>> partRuns_;  // those of the parts merged in
  void mergeDayRuns();
  [[gnu::always_inline]] void addDayMinutes(Named& user, usage::Day day, std::int64_t minutes) {
    if (user.today.day != day) {
      if (user.today.day != INT32_MIN) {
        dayRuns_.push_back({user.today.day, user.number, user.today.minutes});
        if (dayRuns_.size() >= mergeAt_) mergeDayRuns();
      }
      user.today = {day, 0};
    }
    user.today.minutes += minutes;
  }

  usage::NameTable<Named> users_;
  usage::NameTable<Named>::Entry* lastUser_ = nullptr;  // valid until a new name comes
  std::int64_t lastCode_ = INT64_MIN;
  Group* lastGroup_ = nullptr;
  int userCount_ = 0;
  std::array<std::array<double, 24>, 7> occupancy_{};
  Totals total_;
  std::vector<Flagged> flagged_;
  std::uint64_t flaggedNotListed_ = 0;
  std::vector<Unreadable> unreadable_;
  std::uint64_t unreadableNotListed_ = 0;
};

// One station's lines handed in one by one, for a source that is not a file (the lab's
// server): each line's text between its quotes, with its number.
class StationLines : public usage::EventSink {
 public:
  StationLines(Report& report, std::string label);
  void line(std::uint64_t number, std::string_view text);
  void finish();

  void event(const usage::Event& event) override { pairing_.add(event); }
  void unreadable(std::uint64_t line, std::string_view raw) override {
    report_.unreadable(station_, line, raw);
  }

 private:
  Report& report_;
  int station_;
  usage::Pairing pairing_;
  usage::ReadCounts counts_;
  usage::Event event_;
};

// Reads one station's log into the report: each line to an event, the events paired into
// sessions, the unreadable lines kept. A large mapped file is read in parts at once, on as
// many threads as `threads` allows (0: as many as the machine has), with the same result
// as one reading in order.
void readStation(Report& report, std::string label, std::string_view bytes);
void readStation(Report& report, std::string label, usage::LogFile& file, unsigned threads = 0);
// The same from bytes in memory, in at most `parts` parts, lines over `limit` unreadable: a
// large file's reading made small, for the tests that hold it to the result of one part.
void readStation(Report& report, std::string label, std::string_view bytes, std::size_t parts,
                 std::size_t limit = usage::kLineLimit);
// The same, then `kept`: the station's lines that its log does not hold yet, each its text
// between the quotes, read after the log's own and numbered on from its last line, where
// they will stand once appended.
void readStation(Report& report, std::string label, usage::LogFile& file,
                 std::span<const std::string> kept, unsigned threads = 0);

}  // namespace tools
