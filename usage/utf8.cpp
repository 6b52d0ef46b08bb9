// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/utf8.h"

#include <cstdio>

namespace usage {

namespace {

// The format characters (general category Cf) of Unicode 15, as ranges.
constexpr char32_t kFormat[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

}  // namespace

// Precondition: `length` is what utf8Length gave for `i`; nothing is checked again here.
char32_t codePoint(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  if (length == 1) return byte(0);
  // The shift drops the lead byte's length marker: lengths 2, 3 and 4 keep 5, 4 and 3 bits. E2 80
  // AE starts at 2, then becomes 0x80, then 0x202E.
  char32_t value = byte(0) & (0xff >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(k) & 0x3f);
  return value;
}

bool isHidden(char32_t c) {
  if ((c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029) return true;
  if (c < 0xAD) return false;
  for (const auto& range : kFormat) {
    // The ranges ascend, so the first one starting above `c` ends the search.
    if (c < range[0]) return false;
    if (c <= range[1]) return true;
  }
  return false;
}

std::string escaped(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, c > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(c));
  return text;
}

// `i` must lie inside the text, as the lead byte is read before any bounds check.
std::size_t utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  std::size_t length = 0;
  unsigned value = 0;
  if (c < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, so the overlong test below needs no case for length
  // 2.
  if (c >= 0xc2 && c <= 0xdf) {
    length = 2;
    value = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    length = 3;
    value = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    length = 4;
    value = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as none; this must precede the loop's reads.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3f);
  }
  // E0 80 AF would give 0x2F, overlong in three bytes; ED A0 80 gives the surrogate 0xD800; F4 90
  // 80 80 gives 0x110000, past the last code point.
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (overlong || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  return length;
}

bool isUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = utf8Length(bytes, i);
    // Stopping at 0 also keeps the loop from standing still.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string asUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8Length(text, i);
    if (length == 0) {
      const auto c = static_cast<unsigned char>(text[i]);
      // Only bytes from 0x80 up get here, so two bytes always suffice: FF becomes C3 BF. Just one
      // byte is consumed, and the next is tried afresh as a lead byte.
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace usage
