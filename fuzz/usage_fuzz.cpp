// SPDX-License-Identifier: GPL-3.0-or-later
// The usage log read back from any bytes: every line read or counted unreadable, in order,
// each as the line-by-line parser alone reads it, a line over the ceiling as its head; the
// sessions paired from them whole and never negative; the report's sums agreeing with its
// sessions, and its outputs written; and the same bytes read in parts at once, as a large
// file is, giving those outputs byte for byte.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "check.h"
#include "tools/report.h"
#include "tools/report_page.h"
#include "tools/report_text.h"
#include "usage/log_reader.h"
#include "usage/sessions.h"

namespace {

struct Read {
  bool event = false;
  usage::Event e;  // for an event
  std::uint64_t line = 0;
  std::string_view raw;  // for an unreadable line
};

bool same(const usage::Event& a, const usage::Event& b) {
  return a.kind == b.kind && a.named == b.named && a.name.data() == b.name.data() &&
         a.name.size() == b.name.size() && a.day == b.day && a.minuteOfDay == b.minuteOfDay &&
         std::memcmp(&a.minutes, &b.minutes, sizeof a.minutes) == 0 &&
         a.text.data() == b.text.data() && a.text.size() == b.text.size() && a.line == b.line;
}

// The reading as its rule states it, a line at a time through parseLine: a line ends at LF,
// CR LF or a bare CR, but a line that reads whole holds no CR, so only a line that does not
// read is split at its CRs.
std::vector<Read> reference(std::string_view bytes, std::size_t limit) {
  std::vector<Read> lines;
  std::uint64_t number = 0;
  const auto one = [&](std::string_view raw) {
    Read r;
    r.line = ++number;
    r.raw = raw;
    r.event = usage::parseLine(raw, r.e);
    if (r.event) r.e.line = r.line;
    lines.push_back(r);
  };
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    std::string_view raw = bytes.substr(0, lf);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    if (raw.size() > limit) {
      Read r;
      r.line = ++number;
      r.raw = raw.substr(0, limit + 1);
      lines.push_back(r);
      continue;
    }
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    usage::Event e;
    if (usage::parseLine(raw, e) || raw.find('\r') == std::string_view::npos) {
      one(raw);
      continue;
    }
    for (std::size_t cr; (cr = raw.find('\r')) != std::string_view::npos;) {
      one(raw.substr(0, cr));
      raw.remove_prefix(cr + 1);
    }
    one(raw);
  }
  return lines;
}

class Collect : public usage::EventSink, public usage::SessionSink {
 public:
  explicit Collect(tools::Report& report) : report_(report), pairing_(0, *this) {}
  void event(const usage::Event& e) override {
    read.push_back({true, e, e.line, {}});
    check(e.minuteOfDay >= 0 && e.minuteOfDay < 24 * 60, "an event's time is in its day");
    if (e.kind == usage::Kind::login) {
      check(e.minutes == 0, "a log-in states no minutes");
      ++logins;
    }
    check(e.kind == usage::Kind::emergency || e.minutes >= 0,
          "only an emergency line's minutes have a sign");
    pairing_.add(e);
  }
  void unreadable(std::uint64_t line, std::string_view raw) override {
    read.push_back({false, {}, line, raw});
  }
  void session(const usage::Session& s) override {
    check(s.minutes >= 0, "a session's minutes are never negative");
    check(s.minutes <= 100000000, "a session's minutes are bounded");
    check(s.hasStart || s.hasEnd, "a session has a log-in or a close");
    check(((s.flags & usage::kUnmatched) != 0) == !s.hasStart, "unmatched is a close alone");
    check(((s.flags & (usage::kNeverClosed | usage::kStillOpen)) != 0) == !s.hasEnd,
          "never closed and still open have no close");
    check(s.hasEnd || s.minutes == 0, "a session without a close counts no minutes");
    check(s.named || s.name == usage::kOpenName, "a session without a name is open mode's");
    if (s.hasStart) {
      check(startLines.insert(s.startLine).second, "a log-in starts one session");
    } else {
      ++unmatched;
    }
    if (s.hasEnd) check(endLines.insert(s.endLine).second, "a close ends one session");
    if (s.hasStart && s.hasEnd) check(s.startLine < s.endLine, "a log-in comes before its close");
    ++sessions;
    minutes += s.minutes;
    report_.session(s);
  }
  void finish() { pairing_.finish(); }

  std::vector<Read> read;
  std::set<std::uint64_t> startLines, endLines;
  std::uint64_t logins = 0, unmatched = 0, sessions = 0;
  std::int64_t minutes = 0;

 private:
  tools::Report& report_;
  usage::Pairing pairing_;
};

// Everything the report writes, in each of its forms.
std::string outputs(const tools::Report& report) {
  std::ostringstream out;
  tools::writeTable(report, out);
  tools::writeCsv(report, out);
  tools::writeJson(report, out);
  // The page's charts take time with the days they span, which a damaged date makes
  // centuries; a few years show all that it draws.
  if (!report.hasDays() || report.lastDay() - report.firstDay() < 3 * 366) {
    tools::writePage(report, out);
  }
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte chooses the ceiling: mostly the log's own, else one that lines reach.
  const std::size_t limit =
      size == 0 || data[0] % 4 != 0 ? usage::kLineLimit : 16 + std::size_t{data[0]} * 2;
  tools::Report report(tools::GroupBy::day, std::nullopt, std::nullopt);
  const int station = report.addStation("fuzz");
  Collect collect(report);
  const usage::ReadCounts counts = usage::readEvents(bytes, collect, limit);
  collect.finish();
  report.finishStation(station, counts);
  report.finish();

  check(counts.lines == counts.events + counts.unreadable, "every line read or unreadable");
  check(collect.read.size() == counts.lines, "every line handed on once");
  const std::vector<Read> expected = reference(bytes, limit);
  check(expected.size() == collect.read.size(), "the lines as the rule splits them");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Read &got = collect.read[i], &want = expected[i];
    check(got.line == i + 1, "lines numbered from 1 in order");
    check(got.event == want.event, "a line read as parseLine reads it");
    if (got.event) {
      check(same(got.e, want.e), "an event as parseLine makes it");
    } else {
      check(got.raw.data() == want.raw.data() && got.raw.size() == want.raw.size(),
            "an unreadable line shown whole, without its line end, or by its head");
    }
  }

  check(collect.startLines.size() == collect.logins, "every log-in is in a session");
  check(collect.sessions == collect.logins + collect.unmatched, "no session made twice or lost");
  check(report.total().sessions == collect.sessions, "the report counts every session");
  check(report.total().minutes == collect.minutes, "the report's minutes are the sessions'");
  std::int64_t byUser = 0, byDay = 0, byGroup = 0;
  for (const tools::Group& g : report.users()) byUser += g.totals.minutes;
  for (const auto& d : report.dayMinutes()) byDay += d.minutes;
  for (const tools::Group& g : report.groups()) byGroup += g.totals.minutes;
  check(byUser == collect.minutes, "the users' minutes add up to the total");
  check(byDay == collect.minutes, "the minutes per day add up to the total");
  check(byGroup == collect.minutes, "the days' minutes add up to the total");
  outputs(report);

  // In parts, as many as the second byte says, for the grouping the third chooses.
  const std::size_t parts = size > 1 ? 2 + data[1] % 6 : 2;
  const auto by = static_cast<tools::GroupBy>(size > 2 ? data[2] % 6 : 0);
  tools::Report one(by, std::nullopt, std::nullopt), many(by, std::nullopt, std::nullopt);
  tools::readStation(one, "fuzz", bytes, 1, limit);
  tools::readStation(many, "fuzz", bytes, parts, limit);
  one.finish();
  many.finish();
  check(outputs(one) == outputs(many), "read in parts, the report is the one reading's");
  return 0;
}
