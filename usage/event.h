// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "usage/calendar.h"

namespace usage {

enum class Kind : std::uint8_t { login, logout, emergency };

// "login", "logout", "emergency".
std::string_view kindName(Kind kind);

// One line of the usage log, read back. The views point into the text that was parsed and
// live as long as it does.
struct Event {
  Kind kind = Kind::login;
  bool named = false;     // the line has a name prefix (per-user mode)
  std::string_view name;  // empty when not named; may be empty when named too
  Day day = 0;            // the line's date
  int minuteOfDay = 0;    // the line's time, 60 x hours + minutes
  // The minutes the line states: digits for a log-out, a signed number for an emergency line
  // (whose time and minutes are the entry file's last rewrite); 0 for a log-in.
  double minutes = 0;
  std::string_view text;   // the line's exact text, between its quotes
  std::uint64_t line = 0;  // 1 for the first line of its log; 0 when parsed alone

  Minute moment() const { return Minute{day} * kMinutesPerDay + minuteOfDay; }
};

// The text between a line's quotes, in the forms the writer makes: an optional name prefix
// ("Name: ", the name, one space, padded to 40 characters), then "Logged In: HH:MM MM-DD-YYYY",
// "Logged Out: HH:MM MM-DD-YYYY  Time taken(mins): N" or
// "Emergency Logout?: HH:MM MM-DD-YYYY  Time taken(mins): N" (or "...(mins):-N").
// nullopt for anything else, a date that does not exist or a time past 23:59 included.
std::optional<Event> parseText(std::string_view text);

// A whole line of the log: `"`, the text, `"`, with or without its CR, LF or CR LF; blanks
// after the closing quote are allowed.
std::optional<Event> parseLine(std::string_view raw);

// The same into `event`, for a reader that keeps one; false, and `event` unspecified, when
// the text is not a line of the log.
bool parseText(std::string_view text, Event& event);
bool parseLine(std::string_view raw, Event& event);

}  // namespace usage
