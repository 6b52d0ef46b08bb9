#include "tools/report.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tools {

namespace {

constexpr std::string_view kGroupNames[] = {"user", "day", "week", "month", "station", "hour"};
constexpr std::string_view kGroupTitles[] = {"User", "Day", "Week", "Month", "Station", "Hour"};

// Sessions longer than this are not spread hour by hour: the rest of their minutes stay
// where they began. Only a damaged log holds one.
constexpr std::int64_t kMostSpread = 31 * usage::kMinutesPerDay;

std::uint64_t dayUserKey(usage::Day day, int user) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(day)) << 32) |
         static_cast<std::uint32_t>(user);
}

class StationFeed : public usage::EventSink {
 public:
  StationFeed(Report& report, int station)
      : report_(report), station_(station), pairing_(station, report) {}
  void event(const usage::Event& event) override { pairing_.add(event); }
  void unreadable(std::uint64_t line, std::string_view raw) override {
    report_.unreadable(station_, line, raw);
  }
  void finish() { pairing_.finish(); }

 private:
  Report& report_;
  int station_;
  usage::Pairing pairing_;
};

}  // namespace

void readStation(Report& report, std::string label, std::string_view bytes) {
  const int station = report.addStation(std::move(label));
  StationFeed feed(report, station);
  const usage::ReadCounts counts = usage::readEvents(bytes, feed);
  feed.finish();
  report.finishStation(station, counts);
}

std::string_view groupByName(GroupBy by) {
  return kGroupNames[static_cast<int>(by)];
}

std::string_view groupTitle(GroupBy by) {
  return kGroupTitles[static_cast<int>(by)];
}

bool parseGroupBy(std::string_view word, GroupBy& by) {
  for (int i = 0; i < 6; ++i) {
    if (kGroupNames[i] == word) {
      by = static_cast<GroupBy>(i);
      return true;
    }
  }
  return false;
}

Report::Report(GroupBy by, std::optional<usage::Day> from, std::optional<usage::Day> to)
    : by_(by), from_(from), to_(to) {}

int Report::addStation(std::string label) {
  stations_.push_back({std::move(label), {}});
  return static_cast<int>(stations_.size()) - 1;
}

void Report::finishStation(int station, const usage::ReadCounts& counts) {
  stations_[station].counts = counts;
}

void Report::unreadable(int station, std::uint64_t line, std::string_view raw) {
  if (unreadable_.size() < kKeptListed) {
    unreadable_.push_back({station, line, std::string(raw)});
  } else {
    ++unreadableNotListed_;
  }
}

void Report::add(Totals& totals, const usage::Session& s, std::int64_t minutes,
                 bool counted) const {
  totals.minutes += minutes;
  if (!counted) return;
  ++totals.sessions;
  if (s.flags & usage::kCutShort) ++totals.cutShort;
  if (s.flags & usage::kNeverClosed) ++totals.neverClosed;
  if (s.flags & usage::kUnmatched) ++totals.unmatched;
  if (s.flags & usage::kStillOpen) ++totals.stillOpen;
}

void Report::addToGroup(std::string_view key, std::string_view label, const usage::Session& s,
                        std::int64_t minutes, bool counted) {
  auto found = groups_.find(key);
  if (found == groups_.end()) {
    found = groups_.emplace(std::string(key), Group{std::string(label), {}}).first;
  }
  add(found->second.totals, s, minutes, counted);
}

std::string_view Report::timeKey(usage::Minute moment, char (&buffer)[16]) const {
  const usage::Day day = usage::dayOfMinute(moment);
  int length = 0;
  switch (by_) {
    case GroupBy::hour:
      length = std::snprintf(buffer, sizeof buffer, "%02d", usage::minuteOfDay(moment) / 60);
      break;
    case GroupBy::week: {
      const usage::IsoWeek week = usage::isoWeekOf(day);
      length = std::snprintf(buffer, sizeof buffer, "%04d-W%02d", week.year, week.week);
      break;
    }
    case GroupBy::month:
    case GroupBy::day: {
      const usage::Civil c = usage::civilOf(day);
      length = by_ == GroupBy::day
                   ? std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day)
                   : std::snprintf(buffer, sizeof buffer, "%04d-%02d", c.year, c.month);
      break;
    }
    default:
      break;
  }
  return {buffer, static_cast<std::size_t>(std::max(length, 0))};
}

void Report::session(const usage::Session& s) {
  const usage::Minute begin = s.from();
  const usage::Day day = usage::dayOfMinute(begin);
  if ((from_ && day < *from_) || (to_ && day > *to_)) return;
  firstDay_ = std::min(firstDay_, day);
  lastDay_ = std::max(lastDay_, day);

  auto user = users_.find(s.name);
  if (user == users_.end()) {
    user =
        users_.emplace(std::string(s.name), Named{static_cast<int>(userNames_.size()), {}}).first;
    userNames_.push_back(user->first);
  }
  add(user->second.totals, s, s.minutes, true);
  add(total_, s, s.minutes, true);

  const bool timeGroups = by_ != GroupBy::user && by_ != GroupBy::station;
  char key[16];
  if (by_ == GroupBy::user) {
    addToGroup(s.name, s.name, s, s.minutes, true);
  } else if (by_ == GroupBy::station) {
    std::snprintf(key, sizeof key, "%06d", s.station);
    addToGroup(key, stations_[s.station].label, s, s.minutes, true);
  } else {
    const std::string_view k = timeKey(begin, key);
    addToGroup(k, k, s, 0, true);
  }

  // The minutes fall on the hours and days in which they were used.
  const std::int64_t spread = std::min(s.minutes, kMostSpread);
  const std::int64_t rest = s.minutes - spread;
  usage::Minute t = begin;
  const usage::Minute end = begin + spread;
  while (t < end) {
    const usage::Minute hourStart = t - (usage::minuteOfDay(t) % 60);
    const usage::Minute hourEnd = std::min(end, hourStart + 60);
    const std::int64_t length = hourEnd - t;
    const usage::Day pieceDay = usage::dayOfMinute(t);
    occupancy_[usage::weekdayOf(pieceDay)][usage::minuteOfDay(t) / 60] +=
        static_cast<double>(length);
    dayMinutes_[dayUserKey(pieceDay, user->second.number)] += length;
    if (timeGroups) {
      const std::string_view k = timeKey(t, key);
      addToGroup(k, k, s, length, false);
    }
    t = hourEnd;
  }
  if (rest > 0) {
    dayMinutes_[dayUserKey(day, user->second.number)] += rest;
    if (timeGroups) {
      const std::string_view k = timeKey(begin, key);
      addToGroup(k, k, s, rest, false);
    }
  }

  if (s.flags != 0) {
    if (flagged_.size() < kKeptListed) {
      flagged_.push_back({s.station, std::string(s.name), s});
      flagged_.back().session.name = {};
    } else {
      ++flaggedNotListed_;
    }
  }
}

void Report::finish() {
  std::stable_sort(flagged_.begin(), flagged_.end(), [](const Flagged& a, const Flagged& b) {
    if (a.station != b.station) return a.station < b.station;
    return a.session.from() < b.session.from();
  });
  std::stable_sort(unreadable_.begin(), unreadable_.end(),
                   [](const Unreadable& a, const Unreadable& b) {
                     return a.station != b.station ? a.station < b.station : a.line < b.line;
                   });
}

std::vector<Group> Report::groups() const {
  std::vector<Group> result;
  result.reserve(groups_.size());
  for (const auto& [key, group] : groups_) result.push_back(group);
  return result;
}

std::vector<Group> Report::users() const {
  std::vector<Group> result;
  for (const auto& [name, named] : users_) result.push_back({name, named.totals});
  return result;
}

int Report::userNumber(std::string_view name) const {
  const auto found = users_.find(name);
  return found == users_.end() ? -1 : found->second.number;
}

std::vector<Report::DayMinutes> Report::dayMinutes() const {
  std::vector<DayMinutes> result;
  result.reserve(dayMinutes_.size());
  for (const auto& [key, minutes] : dayMinutes_) {
    result.push_back({static_cast<usage::Day>(static_cast<std::int32_t>(key >> 32)),
                      static_cast<int>(key & 0xffffffffu), minutes});
  }
  std::sort(result.begin(), result.end(), [](const DayMinutes& a, const DayMinutes& b) {
    return a.day != b.day ? a.day < b.day : a.user < b.user;
  });
  return result;
}

}  // namespace tools
