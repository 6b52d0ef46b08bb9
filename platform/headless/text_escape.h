// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A text between double quotes as the transcript writes it: \" \\ \r \n \t, and \xHH for any
// other control byte. The script language reads the same escapes back.
std::string quotedText(std::string_view text);

// The same escapes without the quotes around; a double quote is escaped only when asked.
std::string escaped(std::string_view text, bool escapeQuotes);

// One '*' per character (UTF-8 continuation bytes do not count): what a masked field shows.
std::string stars(std::string_view text);

}  // namespace platform
