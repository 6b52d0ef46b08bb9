// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace tools {

namespace {

// Both lists are indexed by the value of GroupBy, so their order must follow the enum's.
// parseGroupBy turns an index back into the enum and has their length, 6, written into its loop.
constexpr std::string_view kGroupNames[] = {"user", "day", "week", "month", "station", "hour"};
constexpr std::string_view kGroupTitles[] = {"User", "Day", "Week", "Month", "Station", "Hour"};

// Sessions longer than this are not spread hour by hour: the rest of their minutes stay
// where they began. Only a damaged log holds one.
constexpr std::int64_t kMostSpread = 31 * usage::kMinutesPerDay;

// A large file is read in parts of at least this size, at most this many at once: below it a
// thread costs more than it saves.
constexpr std::size_t kPartBytes = 4 << 20;
constexpr unsigned kMostParts = 8;
// How far past a part's nominal start its first line start is looked for; a file whose lines
// are longer there is read in one part.
constexpr std::size_t kPartSearch = 1 << 20;

// Joins a reader to a report: events go to the pairing, which hands finished sessions to the
// report, while unreadable lines go to the report directly. Part::yes is for a feed that starts in
// the middle of a station's lines, where a log-out may belong to a log-in it has not seen.
class StationFeed : public usage::EventSink {
 public:
  StationFeed(Report& report, int station, usage::Pairing::Part part = usage::Pairing::Part::no)
      : report_(report), station_(station), pairing_(station, report, part) {}
  void event(const usage::Event& event) override { pairing_.add(event); }
  void unreadable(std::uint64_t line, std::string_view raw) override {
    report_.unreadable(station_, line, raw);
  }
  usage::Pairing& pairing() { return pairing_; }

 private:
  Report& report_;
  int station_;
  usage::Pairing pairing_;
};

// One line's text between its quotes, numbered `number`, to the sink; over the ceiling, as
// the file's reading takes it.
void readText(std::string_view text, std::uint64_t number, usage::Event& event,
              usage::EventSink& sink, usage::ReadCounts& counts) {
  ++counts.lines;
  // The text comes without its quotes, and the 2 puts them back into the count, so that the limit
  // falls at the same length as for a line in a file.
  if (text.size() + 2 > usage::kLineLimit) {
    ++counts.unreadable;
    sink.unreadable(number, text.substr(0, usage::kLineLimit + 1));
  } else if (usage::parseText(text, event)) {
    // The number is set after parsing, as the event is reused from line to line and the text
    // itself does not hold it.
    event.line = number;
    ++counts.events;
    sink.event(event);
  } else {
    ++counts.unreadable;
    sink.unreadable(number, text);
  }
}

}  // namespace

// The pairing is given station_, so station_ must stay declared before pairing_ in the class.
// Members are built in the order of declaration, not in the order written here.
StationLines::StationLines(Report& report, std::string label)
    : report_(report), station_(report.addStation(std::move(label))), pairing_(station_, report) {}

void StationLines::line(std::uint64_t number, std::string_view text) {
  readText(text, number, event_, *this, counts_);
}

// Call it once, after the last line. It settles the log-ins still open and then hands over the
// counts.
void StationLines::finish() {
  pairing_.finish();
  report_.finishStation(station_, counts_);
}

void readStation(Report& report, std::string label, std::string_view bytes) {
  const int station = report.addStation(std::move(label));
  StationFeed feed(report, station);
  const usage::ReadCounts counts = usage::readEvents(bytes, feed);
  feed.pairing().finish();
  report.finishStation(station, counts);
}

void readStation(Report& report, std::string label, usage::LogFile& file, unsigned threads) {
  readStation(report, std::move(label), file, {}, threads);
}

namespace {

// Where the parts of a station's bytes begin, each at a line's start, their end last: at
// most `parts` of them, and one when the lines are too long to find a start near each share.
std::vector<std::size_t> partStarts(std::string_view bytes, std::size_t parts) {
  std::vector<std::size_t> starts = {0};
  for (std::size_t i = 1; i < parts; ++i) {
    // With 100 bytes and 4 parts the shares begin at 25, 50 and 75. The minimum of 1 matters when
    // there are fewer bytes than parts, as the search below starts one byte earlier.
    const std::size_t nominal = std::max<std::size_t>(bytes.size() / parts * i, 1);
    const std::size_t reach = std::min(kPartSearch, bytes.size() - nominal + 1);
    // The search begins at the byte before the share, so a line that starts exactly there is
    // found: a line feed at 24 gives the start 25. Bare CR line ends are not looked for, and a
    // file that has only those is read in one part.
    const void* lf = std::memchr(bytes.data() + nominal - 1, '\n', reach);
    if (!lf) return {0, bytes.size()};
    const std::size_t start = static_cast<const char*>(lf) - bytes.data() + 1;
    // One long line can make two shares find the same start, and the last line feed can give the
    // end of the bytes. Both are dropped, so no part is empty and the starts strictly rise.
    if (start > starts.back() && start < bytes.size()) starts.push_back(start);
  }
  starts.push_back(bytes.size());
  return starts;
}

// A part of a station's lines, read apart into a report of its own.
struct Part {
  Part(const Report& report, int station)
      : sums(report.part()), feed(*sums, station, usage::Pairing::Part::yes) {}
  // Must stay declared before feed, which is built with a reference to it.
  std::unique_ptr<Report> sums;
  StationFeed feed;
  usage::ReadCounts counts;
};

// The parts read at once, the first straight into the report, then the others followed on
// in order; a part that could not be paired apart is read again in order. `read(begin, end,
// sink, counts)` reads the lines from one start to another.
template <class Read>
void readParts(Report& report, int station, const std::vector<std::size_t>& starts,
               const Read& read, StationFeed& feed, usage::ReadCounts& counts) {
  std::vector<std::unique_ptr<Part>> parts;
  // Declared after parts, so that if something throws, the threads are joined before the parts
  // they write to are destroyed.
  std::vector<std::jthread> workers;
  // The first and last entries of starts are the two ends, so n parts have n + 1 entries. Part i
  // goes to parts[i - 1], as part 0 needs no report of its own.
  for (std::size_t i = 1; i + 1 < starts.size(); ++i) {
    parts.push_back(std::make_unique<Part>(report, station));
    // The reference stays good while the vector grows, because the vector holds pointers and the
    // Part itself does not move.
    Part& part = *parts.back();
    workers.emplace_back([&read, &part, begin = starts[i], end = starts[i + 1]] {
      read(begin, end, part.feed, part.counts);
    });
  }
  // The calling thread does the first part itself, straight into the real report. The workers
  // touch only their own Part, so no lock is needed.
  read(0, starts[1], feed, counts);
  for (std::jthread& worker : workers) worker.join();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Part& part = *parts[i];
    // The part's own results are dropped and its lines read again through the main feed, which
    // knows the log-ins still open from before. The running counts go along, so nothing of this
    // part may have been added to them yet.
    if (part.feed.pairing().undecided()) {
      read(starts[i + 1], starts[i + 2], feed, counts);
      continue;
    }
    feed.pairing().follow(part.feed.pairing(), counts.lines);
    report.merge(*part.sums, counts.lines);
    counts.lines += part.counts.lines;
    counts.events += part.counts.events;
    counts.unreadable += part.counts.unreadable;
  }
}

}  // namespace

void readStation(Report& report, std::string label, std::string_view bytes, std::size_t parts,
                 std::size_t limit) {
  const int station = report.addStation(std::move(label));
  StationFeed feed(report, station);
  usage::ReadCounts counts;
  const auto read = [bytes, limit](std::size_t begin, std::size_t end, usage::EventSink& sink,
                                   usage::ReadCounts& counts) {
    usage::readEvents(bytes.substr(begin, end - begin), sink, counts, limit);
  };
  // A request for 0 parts is taken as 1, since partStarts divides by the number.
  readParts(report, station, partStarts(bytes, std::max<std::size_t>(parts, 1)), read, feed,
            counts);
  feed.pairing().finish();
  report.finishStation(station, counts);
}

void readStation(Report& report, std::string label, usage::LogFile& file,
                 std::span<const std::string> kept, unsigned threads) {
  const int station = report.addStation(std::move(label));
  StationFeed feed(report, station);
  usage::ReadCounts counts;
  if (file.mapped()) {
    // hardware_concurrency may return 0 when the number is not known, hence the minimum of 1.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // The smallest of three bounds: a 10 MiB file gives 2 parts however many threads there are,
    // and a 100 MiB file would give 25 but stops at 8. A file below 4 MiB still gets its one part.
    const std::size_t parts = std::min<std::size_t>(
        {threads, kMostParts, std::max<std::size_t>(1, file.bytes().size() / kPartBytes)});
    const auto read = [&file](std::size_t begin, std::size_t end, usage::EventSink& sink,
                              usage::ReadCounts& counts) {
      file.readRange(begin, end, sink, counts);
    };
    readParts(report, station, partStarts(file.bytes(), parts), read, feed, counts);
  } else {
    counts = file.read(feed);
  }
  usage::Event event;
  // The kept lines follow the file's as if they stood at its end: after 10 lines the first is
  // number 11, and readText raises the count for the next. They come before finish(), so a kept
  // log-out can close a log-in from the file.
  for (const std::string& text : kept) readText(text, counts.lines + 1, event, feed, counts);
  feed.pairing().finish();
  report.finishStation(station, counts);
}

std::string_view groupByName(GroupBy by) {
  return kGroupNames[static_cast<int>(by)];
}

std::string_view groupTitle(GroupBy by) {
  return kGroupTitles[static_cast<int>(by)];
}

bool parseGroupBy(std::string_view word, GroupBy& by) {
  // An exact match, case included. When no name fits, `by` is left as it was.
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

// The number returned is the index into stations_, and sessions, unreadable lines and
// finishStation all refer to the station by it.
int Report::addStation(std::string label) {
  stations_.push_back({std::move(label), {}});
  return static_cast<int>(stations_.size()) - 1;
}

void Report::finishStation(int station, const usage::ReadCounts& counts) {
  stations_[station].counts = counts;
}

Totals& Totals::operator+=(const Totals& other) {
  sessions += other.sessions;
  minutes += other.minutes;
  cutShort += other.cutShort;
  neverClosed += other.neverClosed;
  unmatched += other.unmatched;
  stillOpen += other.stillOpen;
  return *this;
}

// A part has the same grouping and the same range of days. It also needs the stations, because
// session() looks up a station's label by its number.
std::unique_ptr<Report> Report::part() const {
  auto part = std::make_unique<Report>(by_, from_, to_);
  part->stations_ = stations_;
  return part;
}

// Merge parts in the order of their lines, each once: the part's day runs are moved out of it.
// lineOffset is the number of lines before the part.
void Report::merge(Report& part, std::uint64_t lineOffset) {
  firstDay_ = std::min(firstDay_, part.firstDay_);
  lastDay_ = std::max(lastDay_, part.lastDay_);
  // Each report numbers users in the order it meets them, so the part's numbers mean nothing here.
  // This table leads from a part's number to this report's.
  std::vector<int> numbers(static_cast<std::size_t>(part.userCount_));
  part.users_.forEach([&](const auto& entry) {
    Named& user = users_.at(entry.name).value;
    // No sessions yet means that the name is new here. This has to be asked before the totals are
    // added, which ends that state.
    if (user.totals.sessions == 0) user.number = userCount_++;
    user.totals += entry.value.totals;
    numbers[entry.value.number] = user.number;
    const DayRun& today = entry.value.today;
    // The user's latest day, still held in the entry, is listed as a run of its own. It may be a
    // day this report already has for the user, and dayMinutes() joins the two. INT32_MIN stands
    // for no day yet.
    if (today.day != INT32_MIN) dayRuns_.push_back({today.day, user.number, today.minutes});
  });
  // Kept as they are, which costs no copy of the longest list there is.
  for (DayMinutes& run : part.dayRuns_) run.user = numbers[run.user];
  partRuns_.push_back(std::move(part.dayRuns_));
  // Names may have been added to the table, so the remembered entry is given up and session()
  // looks its next name up afresh.
  lastUser_ = nullptr;
  for (const auto& [key, group] : part.groups_) {
    auto found = groups_.find(key);
    if (found == groups_.end()) {
      groups_.emplace(key, group);
    } else {
      found->second.totals += group.totals;
    }
  }
  for (int w = 0; w < 7; ++w) {
    for (int h = 0; h < 24; ++h) occupancy_[w][h] += part.occupancy_[w][h];
  }
  total_ += part.total_;
  // A part's lines all come after those before it: once as many are listed as will be, a
  // later part's are only counted. Until then all are taken, and finish keeps the first.
  flaggedNotListed_ += part.flaggedNotListed_;
  if (flagged_.size() >= kKeptListed) {
    flaggedNotListed_ += part.flagged_.size();
  } else {
    // Copied one by one, since the line numbers must change from the part's counting to the
    // station's. The list may pass kKeptListed here, and finish() cuts it.
    for (Flagged f : part.flagged_) {
      usage::Session& s = f.session;
      if (s.hasStart) s.startLine += lineOffset;
      if (s.hasEnd) s.endLine += lineOffset;
      if (s.sentAt != usage::kSentAtEnd) s.sentAt += lineOffset;
      flagged_.push_back(std::move(f));
    }
  }
  unreadableNotListed_ += part.unreadableNotListed_;
  if (unreadable_.size() >= kKeptListed) {
    unreadableNotListed_ += part.unreadable_.size();
  } else {
    for (Unreadable u : part.unreadable_) {
      u.line += lineOffset;
      unreadable_.push_back(std::move(u));
    }
  }
}

void Report::unreadable(int station, std::uint64_t line, std::string_view raw) {
  if (unreadable_.size() < kKeptListed) {
    // Cut where a character begins, so that the excerpt reads as the line does.
    std::size_t length = std::min(raw.size(), kExcerpt);
    // In UTF-8 the bytes after a character's first have the form 10xxxxxx, and the cut moves back
    // while it stands before one. It moves by at most 3 bytes, enough for the longest character,
    // so a damaged line full of such bytes still gives an excerpt.
    while (length < raw.size() && length + 3 > kExcerpt && (raw[length] & 0xc0) == 0x80) {
      --length;
    }
    unreadable_.push_back({station, line, std::string(raw.substr(0, length)), length < raw.size()});
  } else {
    ++unreadableNotListed_;
  }
}

// With `counted` false only the minutes are added, so a session whose minutes fall into several
// groups can still be counted in one.
void Report::add(Totals& totals, const usage::Session& s, std::int64_t minutes,
                 bool counted) const {
  totals.minutes += minutes;
  if (!counted) return;
  ++totals.sessions;
  // The flags are tested independently. A session that is both cut short and unmatched is in both
  // counts, so these counts may add up to more than the sessions.
  if (s.flags & usage::kCutShort) ++totals.cutShort;
  if (s.flags & usage::kNeverClosed) ++totals.neverClosed;
  if (s.flags & usage::kUnmatched) ++totals.unmatched;
  if (s.flags & usage::kStillOpen) ++totals.stillOpen;
}

// The key decides which group it is, and the label is used only when the group is new.
void Report::addToGroup(std::string_view key, std::string_view label, const usage::Session& s,
                        std::int64_t minutes, bool counted) {
  auto found = groups_.find(key);
  if (found == groups_.end()) {
    found = groups_.emplace(std::string(key), Group{std::string(label), {}}).first;
  }
  add(found->second.totals, s, minutes, counted);
}

// The text lies in the caller's buffer and is good only as long as that is. The numbers are padded
// with zeros so that the order of the texts is that of time: "1996-03" comes before "1996-10".
std::string_view Report::timeKey(usage::Minute moment, char (&buffer)[16]) const {
  const usage::Day day = usage::dayOfMinute(moment);
  int length = 0;
  switch (by_) {
    case GroupBy::hour:
      length = std::snprintf(buffer, sizeof buffer, "%02d", usage::minuteOfDay(moment) / 60);
      break;
    case GroupBy::week: {
      const usage::IsoWeek week = usage::isoWeekOf(day);
      // The year is that of the ISO week, which may differ from the date's: 1996-12-30 is in
      // 1997-W01.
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
  // snprintf returns a negative number on failure, which would become a huge size. Groupings
  // without a time key leave the length at 0, and the key is then empty.
  return {buffer, static_cast<std::size_t>(std::max(length, 0))};
}

Group& Report::timeGroup(usage::Minute moment) {
  const usage::Day day = usage::dayOfMinute(moment);
  // A number that is equal exactly when the group is the same, so that a run of pieces in one
  // group needs no text and no lookup. Each grouping below replaces the day by its own.
  std::int64_t code = day;
  if (by_ == GroupBy::hour) code = usage::minuteOfDay(moment) / 60;
  if (by_ == GroupBy::week) code = usage::mondayOf(day);
  if (by_ == GroupBy::month) {
    const usage::Civil c = usage::civilOf(day);
    // Months run from 1 to 12, so no two share a code: December 1995 gives 23952 and January 1996
    // gives 23953.
    code = c.year * 12 + c.month;
  }
  if (lastGroup_ && code == lastCode_) return *lastGroup_;
  char buffer[16];
  const std::string_view key = timeKey(moment, buffer);
  auto found = groups_.find(key);
  if (found == groups_.end()) {
    found = groups_.emplace(std::string(key), Group{std::string(key), {}}).first;
  }
  lastCode_ = code;
  // The pointer is kept while later calls add groups, so groups_ has to be a container whose
  // entries stay in place.
  lastGroup_ = &found->second;
  return *lastGroup_;
}

void Report::session(const usage::Session& s) {
  const usage::Minute begin = s.from();
  const usage::Day day = usage::dayOfMinute(begin);
  // Both ends of the range belong to it, and the day of the beginning decides for the whole
  // session. One that begins on the last day at 23:50 keeps its minutes after midnight too.
  if ((from_ && day < *from_) || (to_ && day > *to_)) return;
  firstDay_ = std::min(firstDay_, day);
  lastDay_ = std::max(lastDay_, day);

  if (!lastUser_ || !usage::sameName(lastUser_->name, s.name)) {
    lastUser_ = &users_.at(s.name);
    // Must come before add(), which raises the sessions from 0. Otherwise a new user would get no
    // number.
    if (lastUser_->value.totals.sessions == 0) lastUser_->value.number = userCount_++;
  }
  Named& user = lastUser_->value;
  add(user.totals, s, s.minutes, true);
  add(total_, s, s.minutes, true);

  const bool timeGroups = by_ != GroupBy::user && by_ != GroupBy::station;
  if (by_ == GroupBy::station) {
    char key[16];
    // The padded number is the key, so two stations with the same label stay apart and station 2
    // sorts before station 10.
    std::snprintf(key, sizeof key, "%06d", s.station);
    addToGroup(key, stations_[s.station].label, s, s.minutes, true);
  } else if (timeGroups) {
    // The session counts once, in the group where it began, with 0 minutes. The loop below adds
    // the minutes piece by piece, and giving them here too would double them.
    add(timeGroup(begin).totals, s, 0, true);
  }

  // The minutes fall on the hours and days in which they were used.
  const std::int64_t spread = std::min(s.minutes, kMostSpread);
  const std::int64_t rest = s.minutes - spread;
  usage::Day pieceDay = day;
  int minute = usage::minuteOfDay(begin);
  int weekday = usage::weekdayOf(day);
  std::int64_t dayTotal = 0;
  for (std::int64_t left = spread; left > 0;) {
    // A piece ends at the next full hour at the latest. Twenty minutes from 23:50 make 10 in hour
    // 23 and, after the change of day, 10 in hour 0.
    const int length = static_cast<int>(std::min<std::int64_t>(left, 60 - minute % 60));
    occupancy_[weekday][minute / 60] += length;
    dayTotal += length;
    if (timeGroups) {
      timeGroup(usage::Minute{pieceDay} * usage::kMinutesPerDay + minute).totals.minutes += length;
    }
    left -= length;
    minute += length;
    // Equality is enough: no piece crosses an hour, so midnight is met exactly. The day's sum is
    // handed on before the counters turn to the next day.
    if (minute == usage::kMinutesPerDay) {
      addDayMinutes(user, pieceDay, dayTotal);
      dayTotal = 0;
      minute = 0;
      ++pieceDay;
      weekday = (weekday + 1) % 7;
    }
  }
  // The last day seldom ends at midnight, so its sum is still waiting here. After an exact
  // midnight it is 0, and no empty run is made.
  if (dayTotal > 0) addDayMinutes(user, pieceDay, dayTotal);
  if (rest > 0) {
    // The minutes beyond kMostSpread count for the day and the group of the beginning, which keeps
    // those sums equal to the session's minutes. They are left out of the hours of the week.
    addDayMinutes(user, day, rest);
    if (timeGroups) timeGroup(begin).totals.minutes += rest;
  }

  if (s.flags != 0) {
    if (flagged_.size() < kKeptListed) {
      flagged_.push_back({s.station, std::string(s.name), s});
      // The entry has its own copy of the name beside the session. The session's name is emptied,
      // so read the copy.
      flagged_.back().session.name = {};
    } else {
      ++flaggedNotListed_;
    }
  }
}

void Report::finish() {
  // The first of each as one reading in order meets them, then in the order they are listed.
  std::stable_sort(flagged_.begin(), flagged_.end(), [](const Flagged& a, const Flagged& b) {
    // This first sort decides which entries survive the cut, the one at the end how they are
    // shown. Sessions sent at the same line, or at the end, are told apart by their log-in's line.
    if (a.station != b.station) return a.station < b.station;
    if (a.session.sentAt != b.session.sentAt) return a.session.sentAt < b.session.sentAt;
    return a.session.startLine < b.session.startLine;
  });
  if (flagged_.size() > kKeptListed) {
    flaggedNotListed_ += flagged_.size() - kKeptListed;
    flagged_.resize(kKeptListed);
  }
  std::stable_sort(unreadable_.begin(), unreadable_.end(),
                   [](const Unreadable& a, const Unreadable& b) {
                     return a.station != b.station ? a.station < b.station : a.line < b.line;
                   });
  if (unreadable_.size() > kKeptListed) {
    unreadableNotListed_ += unreadable_.size() - kKeptListed;
    unreadable_.resize(kKeptListed);
  }
  // Only now by the time of beginning. The sort is stable, so sessions of one station that begin
  // in the same minute keep the order from above.
  std::stable_sort(flagged_.begin(), flagged_.end(), [](const Flagged& a, const Flagged& b) {
    if (a.station != b.station) return a.station < b.station;
    return a.session.from() < b.session.from();
  });
}

std::vector<Group> Report::groups() const {
  // session() fills no groups when grouping by user, as the user table already has the same
  // totals.
  if (by_ == GroupBy::user) return users();
  std::vector<Group> result;
  result.reserve(groups_.size());
  for (const auto& [key, group] : groups_) result.push_back(group);
  return result;
}

std::vector<Group> Report::users() const {
  std::vector<Group> result;
  users_.forEach([&result](const auto& entry) {
    if (entry.value.totals.sessions > 0) result.push_back({entry.name, entry.value.totals});
  });
  std::sort(result.begin(), result.end(),
            [](const Group& a, const Group& b) { return a.label < b.label; });
  return result;
}

// The number is the one that DayMinutes carries in `user`, and -1 means that the name has no
// session in this report.
int Report::userNumber(std::string_view name) const {
  const auto* found = users_.find(name);
  return found && found->value.totals.sessions > 0 ? found->value.number : -1;
}

namespace {

// Sorted by day and user, each user's day one run.
void mergeRuns(std::vector<Report::DayMinutes>& runs) {
  using DayMinutes = Report::DayMinutes;
  std::sort(runs.begin(), runs.end(), [](const DayMinutes& a, const DayMinutes& b) {
    return a.day != b.day ? a.day < b.day : a.user < b.user;
  });
  // The runs are joined in place. `kept` never passes the run being read, so nothing is
  // overwritten before its turn. Day 5 with user 1 at 10 and again at 20 minutes becomes one run
  // of 30.
  std::size_t kept = 0;
  for (const DayMinutes& d : runs) {
    if (kept > 0 && runs[kept - 1].day == d.day && runs[kept - 1].user == d.user) {
      runs[kept - 1].minutes += d.minutes;
    } else {
      runs[kept++] = d;
    }
  }
  runs.resize(kept);
}

}  // namespace

void Report::mergeDayRuns() {
  mergeRuns(dayRuns_);
  // Twice what the merge left, but at least 4096: 3000 runs left give 6000, and 1000 give 4096.
  mergeAt_ = std::max<std::size_t>(4096, 2 * dayRuns_.size());
}

// A user's minutes may lie in three places: the runs of this report, those taken over from parts,
// and the latest day still held in the user's entry. All are gathered into a copy, so the report
// is unchanged and can take more sessions afterwards.
std::vector<Report::DayMinutes> Report::dayMinutes() const {
  std::vector<DayMinutes> result = dayRuns_;
  for (const std::vector<DayMinutes>& runs : partRuns_) {
    result.insert(result.end(), runs.begin(), runs.end());
  }
  users_.forEach([&result](const auto& entry) {
    const DayRun& today = entry.value.today;
    if (today.day != INT32_MIN) result.push_back({today.day, entry.value.number, today.minutes});
  });
  // Runs of one user and day from different stations or out of order become one.
  mergeRuns(result);
  return result;
}

}  // namespace tools
