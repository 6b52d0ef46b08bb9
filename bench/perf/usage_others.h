// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What a supervisor would use instead of turnstile-report for the per-user totals: the same
// sessions as a wtmp file for `ac -p`, and as rows for SQLite to sum with one GROUP BY.
namespace bench {

struct UsedSession {
  std::string name;
  std::int64_t start = 0;    // minutes since 1970
  std::int64_t minutes = 0;  // as the report counts them
};

// A USER_PROCESS record at each session's start and a DEAD_PROCESS at its end, in the order
// of time, each session on a terminal line that no other session holds meanwhile.
void writeWtmp(const std::vector<UsedSession>& sessions, const std::filesystem::path& file);

// "name,minutes" with a header row, one row per session, for sqlite3's .import.
void writeRows(const std::vector<UsedSession>& sessions, const std::filesystem::path& file);

// Minutes per user: from turnstile-report's CSV, from `ac -p` (which prints hours to two
// decimals) and from sqlite3's CSV of name and sum.
std::map<std::string, double> reportTotals(const std::string& csv);
std::map<std::string, double> acTotals(const std::string& text);
std::map<std::string, double> sqliteTotals(const std::string& csv);

// The whole standard output of a command run by the shell; throws when it fails.
std::string outputOf(const std::string& command);

// How many bytes of a name wtmp keeps.
std::size_t wtmpNameBytes();

}  // namespace bench
