// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "tools/report.h"

namespace tools {

// The table for a terminal: a heading, one row per group, the totals, then the unreadable
// lines with their stations and numbers.
void writeTable(const Report& report, std::ostream& out);

// RFC 4180: a header row, one row per group, CR LF line ends, fields quoted when they must be.
// The names come from a log that anyone admitted can add to, so a field that a spreadsheet
// would take as a formula (its first character =, +, -, @, TAB or CR) has a ' put before it,
// unless `raw`.
enum class CsvCells { guarded, raw };
void writeCsv(const Report& report, std::ostream& out, CsvCells cells = CsvCells::guarded);

// One JSON document: the range, the stations, the groups, the total, the flagged sessions and
// the unreadable lines.
void writeJson(const Report& report, std::ostream& out);

// Text from the log, made safe to show: valid UTF-8 is kept, any other byte is read as
// Latin-1; control characters become \xHH in `shown`, and the characters that show nothing
// yet change the text around them \uHHHH (see usage::isHidden).
std::string shown(std::string_view text);
std::string asUtf8(std::string_view text);
// How many characters a terminal gives to valid UTF-8 text (one per code point).
std::size_t columns(std::string_view utf8);
// Valid UTF-8 text of more than `most` characters cut to `most`, the last of them "…".
inline constexpr std::size_t kNameColumns = 40;
std::string elided(std::string_view utf8, std::size_t most = kNameColumns);

// "unmatched, cut short": every flag of a session.
std::string flagsText(unsigned flags);
// "5:10" for 310 minutes.
std::string hoursText(std::int64_t minutes);
// "1996-03-14T09:15", or "" when the moment is unknown.
std::string startText(const usage::Session& s);
std::string endText(const usage::Session& s);

}  // namespace tools
