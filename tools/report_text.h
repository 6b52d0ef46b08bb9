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
void writeCsv(const Report& report, std::ostream& out);

// One JSON document: the range, the stations, the groups, the total, the flagged sessions and
// the unreadable lines.
void writeJson(const Report& report, std::ostream& out);

// Text from the log, made safe to show: valid UTF-8 is kept, any other byte is read as
// Latin-1; control characters become \xHH in `shown`.
std::string shown(std::string_view text);
std::string asUtf8(std::string_view text);
// How many characters a terminal gives to valid UTF-8 text (one per code point).
std::size_t columns(std::string_view utf8);

// "unmatched, cut short": every flag of a session.
std::string flagsText(unsigned flags);
// "5:10" for 310 minutes.
std::string hoursText(std::int64_t minutes);
// "1996-03-14T09:15", or "" when the moment is unknown.
std::string startText(const usage::Session& s);
std::string endText(const usage::Session& s);

}  // namespace tools
