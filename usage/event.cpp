// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/event.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace usage {

namespace {

constexpr char kNameMark[] = "Name: ";
constexpr std::size_t kPrefixWidth = 40;
constexpr char kLogin[] = "Logged In: ";
constexpr char kLogout[] = "Logged Out: ";
constexpr char kEmergency[] = "Emergency Logout?: ";
constexpr char kTaken[] = "  Time taken(mins):";

template <std::size_t N>
constexpr std::size_t lengthOf(const char (&)[N]) {
  return N - 1;
}
constexpr std::size_t kStampWidth = 16;  // "HH:MM MM-DD-YYYY"

// Whether `text` holds `literal` at `at`. The literal's length is known where it is
// called, so the compare is a few word loads, not a call.
template <std::size_t N>
bool holds(std::string_view text, std::size_t at, const char (&literal)[N]) {
  constexpr std::size_t length = N - 1;
  return at <= text.size() && text.size() - at >= length &&
         __builtin_memcmp(text.data() + at, literal, length) == 0;
}

template <std::size_t N>
bool endsWith(std::string_view text, const char (&literal)[N]) {
  return text.size() >= N - 1 && holds(text, text.size() - (N - 1), literal);
}

// The name without the blanks that pad it, eight at a time while there are as many.
std::string_view withoutPadding(std::string_view name) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
  while (name.size() >= 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + name.size() - 8, 8);
    if (word != kBlanks) break;
    name.remove_suffix(8);
  }
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

bool twoDigits(std::string_view text, std::size_t at, int& value) {
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  value = (a - '0') * 10 + (b - '0');
  return true;
}

// "HH:MM MM-DD-YYYY". A log's dates come in runs, so the last date's text and day are kept
// and a date like it is not read again.
bool parseStamp(std::string_view stamp, Event& event) {
  if (stamp.size() != kStampWidth || stamp[2] != ':' || stamp[5] != ' ') return false;
  int hours = 0, minutes = 0;
  if (!twoDigits(stamp, 0, hours) || !twoDigits(stamp, 3, minutes)) return false;
  if (hours > 23 || minutes > 59) return false;
  event.minuteOfDay = hours * 60 + minutes;

  constexpr std::size_t kDateWidth = 10;
  thread_local char lastDate[kDateWidth] = {};
  thread_local Day lastDay = 0;
  thread_local bool known = false;
  const char* date = stamp.data() + 6;
  if (known && __builtin_memcmp(date, lastDate, kDateWidth) == 0) {
    event.day = lastDay;
    return true;
  }
  int month = 0, day = 0, century = 0, year = 0;
  if (stamp[8] != '-' || stamp[11] != '-' || !twoDigits(stamp, 6, month) ||
      !twoDigits(stamp, 9, day) || !twoDigits(stamp, 12, century) || !twoDigits(stamp, 14, year))
    return false;
  if (!dayOf(century * 100 + year, month, day, event.day)) return false;
  std::memcpy(lastDate, date, kDateWidth);
  lastDay = event.day;
  known = true;
  return true;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal digits with at most one point and at least one digit, as the writer makes them.
bool parseNumber(std::string_view text, double& value) {
  bool point = false, digit = false;
  std::uint64_t whole = 0;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (isDigit(c)) {
      digit = true;
      whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
    } else {
      return false;
    }
  }
  if (!digit) return false;
  if (!point && text.size() <= 15) {
    value = static_cast<double>(whole);
    return true;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The prefix before the event: empty, or "Name: ", the name, one space, padded to 40.
bool parsePrefix(std::string_view prefix, Event& event) {
  if (prefix.empty()) return true;
  if (prefix.size() < kPrefixWidth || !holds(prefix, 0, kNameMark) || prefix.back() != ' ')
    return false;
  std::string_view name =
      prefix.substr(lengthOf(kNameMark), prefix.size() - lengthOf(kNameMark) - 1);
  // Up to the 40th character the padding cannot be told from blanks that end a name.
  if (prefix.size() == kPrefixWidth) name = withoutPadding(name);
  // The writer never puts a quote or a line end in a name.
  for (const char c : name) {
    if (c == '"' || c == '\r' || c == '\n') return false;
  }
  event.named = true;
  event.name = name;
  return true;
}

// "Logged Out: " or "Emergency Logout?: ", the stamp, "  Time taken(mins):", the minutes: read
// from the end, where every piece has its place.
bool parseClose(std::string_view text, Event& event, std::size_t& eventStart) {
  std::size_t m = text.size();
  while (m > 0 && (isDigit(text[m - 1]) || text[m - 1] == '.')) --m;
  if (m == text.size() || m == 0) return false;
  const char sign = text[m - 1];
  if (sign != ' ' && sign != '-') return false;
  if (m - 1 < lengthOf(kTaken) + kStampWidth) return false;
  const std::size_t taken = m - 1 - lengthOf(kTaken);
  if (!holds(text, taken, kTaken)) return false;
  const std::size_t stampStart = taken - kStampWidth;
  const std::string_view before = text.substr(0, stampStart);
  const std::string_view minutes = text.substr(m);
  if (endsWith(before, kLogout)) {
    // Digits only, after one space.
    if (sign != ' ' || minutes.find('.') != std::string_view::npos) return false;
    event.kind = Kind::logout;
    eventStart = stampStart - lengthOf(kLogout);
  } else if (endsWith(before, kEmergency)) {
    event.kind = Kind::emergency;
    eventStart = stampStart - lengthOf(kEmergency);
  } else {
    return false;
  }
  if (!parseStamp(text.substr(stampStart, kStampWidth), event)) return false;
  if (!parseNumber(minutes, event.minutes)) return false;
  if (sign == '-') event.minutes = -event.minutes;
  return true;
}

}  // namespace

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::login:
      return "login";
    case Kind::logout:
      return "logout";
    case Kind::emergency:
      return "emergency";
  }
  return "";
}

bool parseText(std::string_view text, Event& event) {
  event = Event{};
  event.text = text;
  std::size_t eventStart = 0;
  // A log-in line ends with its stamp; the name before it may hold anything.
  constexpr std::size_t kLoginWidth = lengthOf(kLogin) + kStampWidth;
  if (text.size() >= kLoginWidth && holds(text, text.size() - kLoginWidth, kLogin)) {
    eventStart = text.size() - kLoginWidth;
    event.kind = Kind::login;
    if (!parseStamp(text.substr(eventStart + lengthOf(kLogin)), event)) return false;
  } else if (!parseClose(text, event, eventStart)) {
    return false;
  }
  return parsePrefix(text.substr(0, eventStart), event);
}

bool parseLine(std::string_view raw, Event& event) {
  while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return false;
  // The event's pieces hold no quote; parseText looks for one in the name.
  return parseText(raw.substr(1, raw.size() - 2), event);
}

std::optional<Event> parseText(std::string_view text) {
  Event event;
  if (!parseText(text, event)) return std::nullopt;
  return event;
}

std::optional<Event> parseLine(std::string_view raw) {
  Event event;
  if (!parseLine(raw, event)) return std::nullopt;
  return event;
}

}  // namespace usage
