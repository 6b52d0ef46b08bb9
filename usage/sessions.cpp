#include "usage/sessions.h"

#include <cmath>

namespace usage {

namespace {

// About 190 years: beyond it a figure is damage, not use.
constexpr double kMostMinutes = 1e8;

std::string_view keyOf(const Event& event) {
  return event.named ? event.name : kOpenName;
}

}  // namespace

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

Pairing::Open* Pairing::latestOpen(std::string& name) {
  Open* latest = nullptr;
  if (openCount_ == 0) return nullptr;
  for (auto& [key, open] : open_) {
    if (open.open && (!latest || open.order > latest->order)) {
      latest = &open;
      name = key;
    }
  }
  return latest;
}

void Pairing::send(const std::string& name, const Open& open, const Event* close, unsigned flags) {
  Session s;
  s.station = station_;
  s.flags = flags;
  s.named = open.named;
  s.name = name;
  s.hasStart = true;
  s.start = open.start;
  s.startLine = open.line;
  if (close) {
    s.hasEnd = true;
    s.end = close->moment();
    s.endLine = close->line;
    s.statedMinutes = close->minutes;
    if (close->kind == Kind::emergency) {
      s.minutes = countedMinutes(close->minutes);
    } else {
      s.minutes = countedMinutes(static_cast<double>(s.end - s.start));
    }
  }
  sink_.session(s);
}

void Pairing::add(const Event& event) {
  const std::string_view key = keyOf(event);
  if (event.kind == Kind::login) {
    auto found = open_.find(key);
    if (found == open_.end()) found = open_.emplace(std::string(key), Open{}).first;
    Open& slot = found->second;
    if (slot.open) {
      send(found->first, slot, nullptr, kNeverClosed);
      --openCount_;
    }
    slot = Open{true, event.named, event.moment(), event.line, ++order_};
    ++openCount_;
    return;
  }
  auto found = open_.find(key);
  Open* slot = found != open_.end() && found->second.open ? &found->second : nullptr;
  const std::string* name = slot ? &found->first : nullptr;
  std::string latestName;
  if (!slot && event.name.empty()) {
    slot = latestOpen(latestName);
    name = &latestName;
  }
  if (slot) {
    send(*name, *slot, &event, event.kind == Kind::emergency ? kCutShort : 0u);
    slot->open = false;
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
  sink_.session(s);
}

void Pairing::finish() {
  // In the order they opened, so the output does not depend on the table's order.
  while (openCount_ > 0) {
    const Open* first = nullptr;
    const std::string* name = nullptr;
    for (auto& [key, open] : open_) {
      if (open.open && (!first || open.order < first->order)) {
        first = &open;
        name = &key;
      }
    }
    // A later log-in at the station means this one was over without a close.
    send(*name, *first, nullptr, first->order < order_ ? kNeverClosed : kStillOpen);
    const_cast<Open*>(first)->open = false;
    --openCount_;
  }
}

}  // namespace usage
