// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The lab's rows between turnstile-report-lab, which alone links the PostgreSQL client (whose
// libraries cost every start of turnstile-report more than wc -l takes over a million lines),
// and turnstile-report: each row its station, its number and its line, lengths first.
namespace tools {

// One row as the helper writes it.
std::string labRow(std::string_view station, std::int64_t seq, std::string_view line);

// Reads rows from `fd` to its end, each to `row`; a station or a line longer than `limit`
// bytes is handed on by its first `limit` and one bytes, the rest passed over, so that the
// memory never follows what the server holds. False, with why, on a broken stream.
using LabRowVisitor =
    std::function<void(std::string_view station, std::int64_t seq, std::string_view line)>;
bool readLabRows(int fd, std::size_t limit, const LabRowVisitor& row, std::string& why);

}  // namespace tools
