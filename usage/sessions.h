// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "usage/calendar.h"
#include "usage/event.h"
#include "usage/name_table.h"

namespace usage {

enum Flag : unsigned {
  kCutShort = 1,     // closed by an emergency line: the computer went off, or the program
  kNeverClosed = 2,  // followed by another log-in before any close
  kUnmatched = 4,    // a log-out or emergency line with no log-in before it
  kStillOpen = 8,    // no close before the end of the log: in use, or its close was lost
};

// "cut short", "never closed", "unmatched", "still open"; the first flag set.
std::string_view flagName(unsigned flags);

// What the report counts a session without a name as.
inline constexpr std::string_view kOpenName = "(open)";

// One period of use at one station. The name's view lives until the sink returns.
struct Session {
  int station = 0;
  bool named = false;
  std::string_view name;  // kOpenName when not named
  unsigned flags = 0;
  // The log-in and the close, when there is one; moments in minutes since 1970.
  bool hasStart = false, hasEnd = false;
  Minute start = 0, end = 0;
  std::uint64_t startLine = 0, endLine = 0;
  // The minutes used: from the log-in's date and time to the log-out's (0 for a clock set
  // back), the emergency line's own minutes, an unmatched line's own minutes, and 0 for a
  // session never closed or still open.
  std::int64_t minutes = 0;
  double statedMinutes = 0;  // what the closing line says, when there is one
  // The line whose reading sent the session, or kSentAtEnd: with the log-in's line, the
  // order in which a reading of the station sends its sessions.
  std::uint64_t sentAt = 0;

  // Where the minutes lie: from the log-in, or back from the close when there is no log-in.
  Minute from() const { return hasStart ? start : end - minutes; }
};

inline constexpr std::uint64_t kSentAtEnd = UINT64_MAX;

class SessionSink {
 public:
  virtual ~SessionSink() = default;
  virtual void session(const Session& session) = 0;
};

// Pairs one station's events, in their order, into sessions. A log-in is closed by the next
// log-out or emergency line of the same name; a close with no name, or an empty one, closes
// the latest open log-in whatever its name (the emergency line's prefix follows the mode at
// the start-up that writes it, not at the log-in). A log-in followed by another log-in before
// its close was never closed. Names are kept apart until the end, so that a log which several
// stations share still pairs each person's own lines. Holds one entry per name, not per line.
//
// A part of a station's lines can be paired on its own, as if nothing came before it
// (Pairing::Part), and followed on after the lines before it: what it could not know (how
// each name's first line there ends what was open before) waits for follow. A close without
// a name that could end a log-in of the lines before it makes the part undecided: it is to
// be read again, in order.
class Pairing {
 public:
  enum class Part { no, yes };
  Pairing(int station, SessionSink& sink, Part part = Part::no)
      : station_(station), sink_(sink), part_(part == Part::yes) {}
  Pairing(const Pairing&) = delete;
  Pairing& operator=(const Pairing&) = delete;

  // Inline, as it is called once a line.
  [[gnu::always_inline]] void add(const Event& event);
  // The log-ins left open: never closed when a later log-in followed them, else still open.
  void finish();

  // A part's pairing, after the lines before it and before any after: its lines numbered
  // `lineOffset` on from its own numbers.
  void follow(const Pairing& part, std::uint64_t lineOffset);
  bool undecided() const { return undecided_; }

 private:
  struct Open {
    bool open = false;
    bool named = false;
    Minute start = 0;
    std::uint64_t line = 0;
    std::uint64_t order = 0;  // when it opened, to find the latest
    bool seen = false;        // in a part: the name has had a line there
  };
  using Entry = NameTable<Open>::Entry;

  // A part's first line of a name: whether it goes on to be paired here.
  bool firstInPart(Entry& entry, const Event& event);

  Entry* latestOpen();
  // Inline too: a session is sent for every second line.
  [[gnu::always_inline]] void send(const Entry& entry, const Event* close, unsigned flags,
                                   std::uint64_t sentAt);
  // A close whose name has no log-in open.
  void closeAlone(const Event& event, std::string_view key);

  int station_;
  SessionSink& sink_;
  NameTable<Open> open_;
  Entry* last_ = nullptr;  // valid until the table takes a new name
  std::uint64_t order_ = 0;
  std::size_t openCount_ = 0;
  bool part_ = false;
  bool undecided_ = false;
  std::vector<Event> firsts_;           // a part's first line of each name, in order
  std::deque<std::string> firstNames_;  // their names, which outlive the lines read
};

// About 190 years: beyond it a figure is damage, not use.
inline constexpr double kMostMinutes = 1e8;

// The minutes to count for a stated number: whole, and never below 0 nor absurdly large.
std::int64_t countedMinutes(double stated);

[[gnu::always_inline]] inline void Pairing::send(const Entry& entry, const Event* close,
                                                 unsigned flags, std::uint64_t sentAt) {
  const Open& open = entry.value;
  Session s;
  s.station = station_;
  s.flags = flags;
  s.named = open.named;
  s.name = entry.name;
  s.hasStart = true;
  s.start = open.start;
  s.startLine = open.line;
  s.sentAt = sentAt;
  if (close) {
    s.hasEnd = true;
    s.end = close->moment();
    s.endLine = close->line;
    s.statedMinutes = close->minutes;
    if (close->kind == Kind::emergency) {
      s.minutes = countedMinutes(close->minutes);
    } else {
      // Whole already: the rule of countedMinutes without the rounding.
      const std::int64_t used = s.end - s.start;
      s.minutes = used > 0 ? std::min(used, static_cast<std::int64_t>(kMostMinutes)) : 0;
    }
  }
  sink_.session(s);
}

[[gnu::always_inline]] inline void Pairing::add(const Event& event) {
  const std::string_view key = event.named ? event.name : kOpenName;
  // A close mostly follows its own log-in: the last entry is tried first. A log-in mostly
  // follows someone else's close, so it goes to the table at once.
  if (event.kind == Kind::login || !last_ || !sameName(last_->name, key)) last_ = &open_.at(key);
  Entry& entry = *last_;
  Open& slot = entry.value;
  if (part_ && !slot.seen && !firstInPart(entry, event)) return;
  if (event.kind == Kind::login) {
    if (slot.open) {
      send(entry, nullptr, kNeverClosed, event.line);
      --openCount_;
    }
    slot = Open{true, event.named, event.moment(), event.line, ++order_, slot.seen};
    ++openCount_;
    return;
  }
  if (!slot.open) {
    closeAlone(event, key);
    return;
  }
  send(entry, &event, event.kind == Kind::emergency ? kCutShort : 0u, event.line);
  slot.open = false;
  --openCount_;
}

}  // namespace usage
