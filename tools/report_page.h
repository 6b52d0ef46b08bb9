// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>

#include "tools/report.h"

namespace tools {

// One self-contained HTML page, with no external files or scripts, readable offline and
// printable: the minutes per day as bars stacked for the top users, a heat map of the
// stations in use by weekday and hour, the per-user table, the flagged sessions and the
// unreadable lines. The charts are SVG drawn here.
void writePage(const Report& report, std::ostream& out);

}  // namespace tools
