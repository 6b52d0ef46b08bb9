#include "usage/event.h"

#include <charconv>

namespace usage {

namespace {

constexpr std::string_view kNameMark = "Name: ";
constexpr std::size_t kPrefixWidth = 40;
constexpr std::string_view kLogin = "Logged In: ";
constexpr std::string_view kLogout = "Logged Out: ";
constexpr std::string_view kEmergency = "Emergency Logout?: ";
constexpr std::string_view kTaken = "  Time taken(mins):";
constexpr std::size_t kStampWidth = 16;  // "HH:MM MM-DD-YYYY"

bool twoDigits(std::string_view text, std::size_t at, int& value) {
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  value = (a - '0') * 10 + (b - '0');
  return true;
}

// "HH:MM MM-DD-YYYY".
bool parseStamp(std::string_view stamp, Event& event) {
  if (stamp.size() != kStampWidth || stamp[2] != ':' || stamp[5] != ' ' || stamp[8] != '-' ||
      stamp[11] != '-')
    return false;
  int hours = 0, minutes = 0, month = 0, day = 0, century = 0, year = 0;
  if (!twoDigits(stamp, 0, hours) || !twoDigits(stamp, 3, minutes) || !twoDigits(stamp, 6, month) ||
      !twoDigits(stamp, 9, day) || !twoDigits(stamp, 12, century) || !twoDigits(stamp, 14, year))
    return false;
  if (hours > 23 || minutes > 59) return false;
  event.minuteOfDay = hours * 60 + minutes;
  return dayOf(century * 100 + year, month, day, event.day);
}

// Decimal digits with at most one point and at least one digit, as the writer makes them.
bool parseNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  bool point = false, digit = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool parseMinutes(Kind kind, std::string_view text, double& value) {
  if (kind == Kind::logout) {
    // A space, then digits only.
    if (!text.starts_with(' ')) return false;
    text.remove_prefix(1);
    for (const char c : text) {
      if (c < '0' || c > '9') return false;
    }
    return parseNumber(text, value);
  }
  if (text.empty() || (text[0] != ' ' && text[0] != '-')) return false;
  const bool negative = text[0] == '-';
  if (!parseNumber(text.substr(1), value)) return false;
  if (negative) value = -value;
  return true;
}

// The prefix before the event: empty, or "Name: ", the name, one space, padded to 40.
bool parsePrefix(std::string_view prefix, Event& event) {
  if (prefix.empty()) return true;
  if (prefix.size() < kPrefixWidth || !prefix.starts_with(kNameMark) || !prefix.ends_with(' '))
    return false;
  std::string_view name = prefix.substr(kNameMark.size(), prefix.size() - kNameMark.size() - 1);
  // Up to the 40th character the padding cannot be told from blanks that end a name.
  if (prefix.size() == kPrefixWidth) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  }
  event.named = true;
  event.name = name;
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

std::optional<Event> parseText(std::string_view text) {
  Event event;
  event.text = text;
  std::size_t eventStart = 0;
  // A log-in line ends with its stamp; the name before it may hold anything.
  const std::size_t loginWidth = kLogin.size() + kStampWidth;
  const std::size_t taken = text.rfind(kTaken);
  if (text.size() >= loginWidth && text.substr(text.size() - loginWidth, kLogin.size()) == kLogin) {
    eventStart = text.size() - loginWidth;
    event.kind = Kind::login;
    if (!parseStamp(text.substr(eventStart + kLogin.size()), event)) return std::nullopt;
  } else if (taken != std::string_view::npos && taken >= kStampWidth) {
    const std::size_t stampStart = taken - kStampWidth;
    const std::string_view before = text.substr(0, stampStart);
    if (before.ends_with(kLogout)) {
      event.kind = Kind::logout;
      eventStart = stampStart - kLogout.size();
    } else if (before.ends_with(kEmergency)) {
      event.kind = Kind::emergency;
      eventStart = stampStart - kEmergency.size();
    } else {
      return std::nullopt;
    }
    if (!parseStamp(text.substr(stampStart, kStampWidth), event)) return std::nullopt;
    if (!parseMinutes(event.kind, text.substr(taken + kTaken.size()), event.minutes))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!parsePrefix(text.substr(0, eventStart), event)) return std::nullopt;
  return event;
}

std::optional<Event> parseLine(std::string_view raw) {
  while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  const std::string_view text = raw.substr(1, raw.size() - 2);
  if (text.find('"') != std::string_view::npos) return std::nullopt;
  return parseText(text);
}

}  // namespace usage
