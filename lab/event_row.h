// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/kept_lines.h"

namespace lab {

// A kept line as the server's events table holds it.
struct EventRow {
  std::int64_t seq = 0;
  std::optional<std::string> kind;  // "login", "logout", "emergency"; none when not understood
  std::optional<std::string> name;  // none in open mode
  std::optional<std::string> date;  // MM-DD-YYYY as written
  std::optional<std::string> time;  // HH:MM as written
  std::optional<std::int64_t> minutes;
  std::string line;                      // the line as UTF-8 text
  std::optional<std::string> lineBytes;  // its exact bytes, when `line` could not be them
};

// The line's text as the server's text type can hold it: unchanged when it is UTF-8 with no
// NUL; otherwise each byte read as one Latin-1 character (the files are one byte per
// character), NUL as U+FFFD. `exact` tells whether the text is the bytes unchanged.
std::string serverText(std::string_view bytes, bool& exact);

EventRow eventRow(const storage::KeptLine& kept);

}  // namespace lab
