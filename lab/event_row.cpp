// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/event_row.h"

#include <cmath>
#include <cstdio>

#include "usage/event.h"
#include "usage/utf8.h"

namespace lab {

// The reports' reading of the bytes (usage/utf8.h), and no NUL, which the server cannot hold.
std::string serverText(std::string_view bytes, bool& exact) {
  exact = bytes.find('\0') == std::string_view::npos && usage::isUtf8(bytes);
  if (exact) return std::string(bytes);
  std::string text;
  for (char c : usage::asUtf8(bytes)) {
    if (c == '\0') {
      text += "\xEF\xBF\xBD";
    } else {
      text += c;
    }
  }
  return text;
}

EventRow eventRow(const storage::KeptLine& kept) {
  EventRow row;
  row.seq = kept.seq;
  bool exact = false;
  row.line = serverText(kept.text, exact);
  if (!exact) row.lineBytes = kept.text;

  const std::optional<usage::Event> event = usage::parseText(kept.text);
  if (!event) return row;
  row.kind = std::string(usage::kindName(event->kind));
  if (event->named) row.name = serverText(event->name, exact);
  // The forms the line was written in; the reader accepted only those, so they come back as
  // they stood.
  const usage::Civil date = usage::civilOf(event->day);
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  row.date = text;
  std::snprintf(text, sizeof text, "%02d:%02d", event->minuteOfDay / 60, event->minuteOfDay % 60);
  row.time = text;
  if (event->kind != usage::Kind::login && std::isfinite(event->minutes) &&
      std::fabs(event->minutes) < 9e18)
    row.minutes = static_cast<std::int64_t>(event->minutes);
  return row;
}

}  // namespace lab
