// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/sessions.h"

#include <algorithm>
#include <cmath>

namespace usage {

std::string_view flagName(unsigned flags) {
  if (flags & kUnmatched) return "unmatched";
  if (flags & kNeverClosed) return "never closed";
  if (flags & kStillOpen) return "still open";
  if (flags & kCutShort) return "cut short";
  return "";
}

std::int64_t countedMinutes(double stated) {
  if (!(stated > 0)) return 0;
  return static_cast<std::int64_t>(std::llround(std::min(stated, kMostMinutes)));
}

Pairing::Entry* Pairing::latestOpen() {
  Entry* latest = nullptr;
  if (openCount_ == 0) return nullptr;
  open_.forEach([&latest](Entry& entry) {
    if (entry.value.open && (!latest || entry.value.order > latest->value.order)) latest = &entry;
  });
  return latest;
}

bool Pairing::firstInPart(Entry& entry, const Event& event) {
  entry.value.seen = true;
  // Whether the name was open before the part is known in follow; a close without a name
  // that finds none open here might have ended any log-in before.
  if (event.kind != Kind::login && event.name.empty()) {
    undecided_ = true;
    return false;
  }
  firsts_.push_back(event);
  firsts_.back().name = firstNames_.emplace_back(event.name);
  firsts_.back().text = {};
  return event.kind == Kind::login;
}

void Pairing::follow(const Pairing& part, std::uint64_t lineOffset) {
  const std::uint64_t base = order_;
  for (Event first : part.firsts_) {
    first.line += lineOffset;
    add(first);
  }
  part.open_.forEach([&](const Entry& entry) {
    if (!entry.value.seen) return;
    Open& slot = open_.at(entry.name).value;
    slot = entry.value;
    slot.seen = false;
    slot.line += lineOffset;
    slot.order += base;
  });
  order_ = base + part.order_;
  last_ = nullptr;
  openCount_ = 0;
  open_.forEach([this](const Entry& entry) { openCount_ += entry.value.open; });
}

void Pairing::closeAlone(const Event& event, std::string_view key) {
  Entry* open = event.name.empty() ? latestOpen() : nullptr;
  // In a part, one open before it may be later than any here.
  if (part_ && event.name.empty() && !open) {
    undecided_ = true;
    return;
  }
  if (open) {
    send(*open, &event, event.kind == Kind::emergency ? kCutShort : 0u, event.line);
    open->value.open = false;
    --openCount_;
    return;
  }
  Session s;
  s.station = station_;
  s.flags = kUnmatched | (event.kind == Kind::emergency ? kCutShort : 0u);
  s.named = event.named;
  s.name = key;
  s.hasEnd = true;
  s.end = event.moment();
  s.endLine = event.line;
  s.statedMinutes = event.minutes;
  s.minutes = countedMinutes(event.minutes);
  s.sentAt = event.line;
  sink_.session(s);
}

void Pairing::finish() {
  // In the order they opened, so the output does not depend on the table's order.
  while (openCount_ > 0) {
    Entry* first = nullptr;
    open_.forEach([&first](Entry& entry) {
      if (entry.value.open && (!first || entry.value.order < first->value.order)) first = &entry;
    });
    // A later log-in at the station means this one was over without a close.
    send(*first, nullptr, first->value.order < order_ ? kNeverClosed : kStillOpen, kSentAtEnd);
    first->value.open = false;
    --openCount_;
  }
}

}  // namespace usage
