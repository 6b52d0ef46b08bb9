// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "usage/calendar.h"
#include "usage/event.h"

namespace usage::written {

// The last date read and its day: a log's dates come in runs.
struct DateMemo {
  std::uint64_t tail = 0;  // the date's last 8 bytes, "-DD-YYYY"
  std::uint16_t head = 0;  // its first two, the month
  Day day = 0;
  bool known = false;
};

inline std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// Eight bytes of a literal as one little-endian word, and a mask of its first `n` bytes.
constexpr std::uint64_t word8(const char* s, int n = 8) {
  std::uint64_t word = 0;
  for (int i = 0; i < n; ++i) word |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return word;
}
constexpr std::uint64_t firstBytes(int n) {
  return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Whether each byte of `word` that `digits` selects is a decimal digit and each byte that
// `fixed` selects equals the same byte of `pattern` (whose digit places hold '0').
inline bool matches(std::uint64_t word, std::uint64_t pattern, std::uint64_t digits,
                    std::uint64_t fixed) {
  const std::uint64_t t = word ^ pattern;  // a digit becomes 0 to 9
  if ((t & fixed) != 0) return false;
  // A byte below 0x80 reaches the high bit when 0x76 is added only if it is 10 or more.
  return (((t + 0x7676767676767676ull) | t) & kHighBits & digits) == 0;
}

inline int digitAt(const char* p) {
  return p[0] - '0';
}
inline int twoAt(const char* p) {
  return digitAt(p) * 10 + digitAt(p + 1);
}

// "HH:MM MM-DD-YYYY" at `s`, into the event's time and day.
[[gnu::always_inline]] inline bool stamp(const char* s, Event& event, DateMemo& memo) {
  constexpr std::uint64_t kTimePattern = word8("00:00 00");
  constexpr std::uint64_t kTimeDigits = 0xFFFF00FFFF00FFFFull;
  constexpr std::uint64_t kDatePattern = word8("-00-0000");
  constexpr std::uint64_t kDateDigits = 0xFFFFFFFF00FFFF00ull;
  const std::uint64_t time = load8(s), date = load8(s + 8);
  if (!matches(time, kTimePattern, kTimeDigits, ~kTimeDigits) ||
      !matches(date, kDatePattern, kDateDigits, ~kDateDigits))
    return false;
  const int hours = twoAt(s), minutes = twoAt(s + 3);
  if (hours > 23 || minutes > 59) return false;
  event.minuteOfDay = hours * 60 + minutes;
  std::uint16_t month;
  std::memcpy(&month, s + 6, 2);
  if (memo.known && memo.tail == date && memo.head == month) {
    event.day = memo.day;
    return true;
  }
  if (!dayOf(twoAt(s + 12) * 100 + twoAt(s + 14), twoAt(s + 6), twoAt(s + 9), event.day))
    return false;
  memo = {date, month, event.day, true};
  return true;
}

// Whether the bytes from `p` to `end` hold a quote or a line end. Reads in blocks of 16
// bytes, so at least 15 readable bytes must follow `end`.
inline bool holdsBreak(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; p < end; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, cr)),
                     _mm_cmpeq_epi8(bytes, lf));
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (end - p < 16) bits &= (1u << (end - p)) - 1;
    if (bits != 0) return true;
  }
  return false;
#else
  for (; p < end; ++p) {
    if (*p == '"' || *p == '\r' || *p == '\n') return true;
  }
  return false;
#endif
}

// The text between a line's quotes, from `b` to `e`, in the exact form the writer makes it:
// the same event that parseText gives. False for anything else, which parseText then reads
// or refuses (blanks after the quote, a point in the minutes, a damaged line): false never
// means that the text is not a line of the log.
[[gnu::always_inline]] inline bool parse(const char* b, const char* e, Event& event,
                                         DateMemo& memo) {
  if constexpr (std::endian::native != std::endian::little) {
    return false;
  } else {
    constexpr std::size_t kStamp = 16;
    const auto n = static_cast<std::size_t>(e - b);
    std::size_t eventStart;
    // "Logged In: " and the stamp end a log-in line.
    if (n >= 27 && load8(e - 27) == word8("Logged I") && load8(e - 24) == word8("ged In: ")) {
      if (!stamp(e - kStamp, event, memo)) return false;
      event.kind = Kind::login;
      event.minutes = 0;
      eventStart = n - 27;
    } else {
      // "  Time taken(mins):", a blank or a minus, and up to 7 digits, found among the last
      // 8 bytes at once.
      if (n < 1 + 19 + kStamp + 1) return false;
      const std::uint64_t last = load8(e - 8);
      const std::uint64_t t = last ^ 0x3030303030303030ull;
      const std::uint64_t other = ((t + 0x7676767676767676ull) | t) & kHighBits;
      if (other == 0) return false;
      const int count = __builtin_clzll(other) / 8;  // the digits at the end
      if (count == 0) return false;
      const char* digits = e - count;
      if (static_cast<std::size_t>(digits - b) < 1 + 19 + kStamp) return false;
      const char sign = digits[-1];
      const char* taken = digits - 1 - 19;
      if (load8(taken) != word8("  Time t") || load8(taken + 8) != word8("aken(min") ||
          load8(taken + 11) != word8("n(mins):"))
        return false;
      const char* at = taken - kStamp;
      const auto before = static_cast<std::size_t>(at - b);
      if (before >= 12 && load8(at - 12) == word8("Logged O") &&
          load8(at - 8) == word8("ed Out: ")) {
        if (sign != ' ') return false;
        event.kind = Kind::logout;
        eventStart = before - 12;
      } else if (before >= 19 && load8(at - 19) == word8("Emergenc") &&
                 load8(at - 11) == word8("y Logout") && load8(at - 8) == word8("ogout?: ")) {
        if (sign != ' ' && sign != '-') return false;
        event.kind = Kind::emergency;
        eventStart = before - 19;
      } else {
        return false;
      }
      if (!stamp(at, event, memo)) return false;
      // The digits, the last of the word's eight bytes, kept with zeros before them, then
      // summed in pairs, fours and eights.
      std::uint64_t v = last & (~std::uint64_t{0} << (8 * (8 - count))) & 0x0F0F0F0F0F0F0F0Full;
      v = (v * 2561) >> 8;
      v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
      v = ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
      event.minutes = static_cast<double>(v);
      if (sign == '-') event.minutes = -event.minutes;
    }
    event.text = {b, n};
    if (eventStart == 0) {
      event.named = false;
      event.name = {};
      return true;
    }
    // "Name: ", the name, one space, padded to 40.
    constexpr std::size_t kPrefix = 40;
    if (eventStart < kPrefix || (load8(b) & firstBytes(6)) != word8("Name: ", 6) ||
        b[eventStart - 1] != ' ')
      return false;
    const char* nameEnd = b + eventStart - 1;
#ifdef __SSE2__
    if (eventStart == kPrefix) {
      // The whole prefix in three loads: the last byte that is not a blank ends the name,
      // since up to the 40th character the padding cannot be told from blanks that end it.
      const __m128i blank = _mm_set1_epi8(' '), quote = _mm_set1_epi8('"'),
                    cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
      std::uint64_t filled = 0, breaks = 0;
#pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i));
        const auto shift = static_cast<unsigned>(16 * i);
        filled |= std::uint64_t{static_cast<std::uint16_t>(
                      ~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)))}
                  << shift;
        breaks |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                      _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, cr)),
                      _mm_cmpeq_epi8(bytes, lf))))}
                  << shift;
      }
      constexpr std::uint64_t kName = ((std::uint64_t{1} << (kPrefix - 1)) - 1) & ~0x3Full;
      if ((breaks & kName) != 0) return false;
      filled &= kName;
      nameEnd = filled == 0 ? b + 6 : b + 64 - __builtin_clzll(filled);
      event.named = true;
      event.name = {b + 6, static_cast<std::size_t>(nameEnd - (b + 6))};
      return true;
    }
#endif
    // At least 27 bytes of the event follow the name, so the blocks stay inside the text.
    if (holdsBreak(b + 6, nameEnd)) return false;
    if (eventStart == kPrefix) {
      while (nameEnd > b + 6 && nameEnd[-1] == ' ') --nameEnd;
    }
    event.named = true;
    event.name = {b + 6, static_cast<std::size_t>(nameEnd - (b + 6))};
    return true;
  }
}

}  // namespace usage::written
