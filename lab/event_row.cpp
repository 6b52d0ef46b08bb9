// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/event_row.h"

#include <cmath>
#include <cstdio>

#include "usage/event.h"

namespace lab {

namespace {

bool isUtf8WithoutNul(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    int more = 0;
    unsigned int code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + more >= bytes.size()) return false;  // cut short
    for (int k = 1; k <= more; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += more + 1;
  }
  return true;
}

}  // namespace

std::string serverText(std::string_view bytes, bool& exact) {
  exact = isUtf8WithoutNul(bytes);
  if (exact) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char byte : bytes) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c == 0) {
      text += "\xEF\xBF\xBD";
    } else if (c < 0x80) {
      text += byte;
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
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
