// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/headless/text_escape.h"

namespace platform {

// Makes text fit on one transcript line, working byte by byte; the quotes inside are escaped so
// that only the last one ends the text.
std::string quotedText(std::string_view text) {
  return '"' + escaped(text, true) + '"';
}

std::string escaped(std::string_view text, bool escapeQuotes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // byte below.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += escapeQuotes ? "\\\"" : "\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\x";
          // Always two digits: 0x1B gives 1 and B.
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string stars(std::string_view text) {
  std::string out;
  for (char c : text) {
    // For C3 A9 only C3 counts, as A9 & C0 is 80: one star.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out += '*';
  }
  return out;
}

}  // namespace platform
