// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/perf/usage_others.h"

#include <utmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

// The last field of a line, and what comes before it, blanks trimmed.
bool splitLast(const std::string& line, char separator, std::string& name, double& value) {
  // A trailing carriage return is skipped along with blanks, so lines with CRLF endings parse too;
  // an empty or blank line returns false and leaves the outputs untouched.
  const std::size_t end = line.find_last_not_of(" \t\r");
  if (end == std::string::npos) return false;
  // A space separator also accepts a tab, and the search starts at the last visible character so
  // trailing blanks are not taken for the separator. For "  alice   12.50 " this is the blank just
  // before 12.50, which gives the name "alice" and the value 12.5.
  const std::size_t at = separator == ' ' ? line.find_last_of(" \t", end) : line.rfind(',', end);
  if (at == std::string::npos) return false;
  const std::size_t first = line.find_first_not_of(" \t");
  std::size_t last = at;
  while (last > first && (line[last - 1] == ' ' || line[last - 1] == '\t')) --last;
  name = line.substr(first, last - first);
  // A last field that is not a number makes std::stod throw instead of returning false, so a
  // heading line must not reach this function.
  value = std::stod(line.substr(at + 1, end - at));
  return true;
}

}  // namespace

std::size_t wtmpNameBytes() {
  // The size is taken from the type alone, with no record needed; it is the same field that
  // writeWtmp fills with the name.
  return sizeof(utmp::ut_user);
}

void writeWtmp(const std::vector<UsedSession>& sessions, const std::filesystem::path& file) {
  struct Mark {
    std::int64_t second;
    bool login;
    std::size_t session;
  };
  // Indices are sorted rather than the sessions, so the caller's vector stays as it is and each
  // mark can still point back to its session.
  std::vector<std::size_t> byStart(sessions.size());
  for (std::size_t i = 0; i < byStart.size(); ++i) byStart[i] = i;
  std::stable_sort(byStart.begin(), byStart.end(), [&](std::size_t a, std::size_t b) {
    return sessions[a].start < sessions[b].start;
  });
  // Lines taken in turn in the order of the starts: a line comes round again thousands of
  // sessions later, long after the session before on it ended.
  std::vector<int> lineOf(sessions.size());
  std::vector<Mark> marks;
  marks.reserve(sessions.size() * 2);
  for (std::size_t k = 0; k < byStart.size(); ++k) {
    const std::size_t i = byStart[k];
    lineOf[i] = static_cast<int>(k % 8192);
    // Starts and lengths are in minutes and the records need seconds: start 100 with 5 minutes
    // gives a login at 6000 and a logout at 6300.
    marks.push_back({sessions[i].start * 60, true, i});
    marks.push_back({(sessions[i].start + sessions[i].minutes) * 60, false, i});
  }
  // The records must be in time order over all sessions, so logins and logouts of overlapping
  // sessions end up interleaved.
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    if (a.second != b.second) return a.second < b.second;
    return !a.login && b.login;  // the line freed before it is taken
  });
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const Mark& m : marks) {
    // Zeroed first, so unused fields and the tails of the short strings hold no stray bytes when
    // the raw struct is written.
    utmp record{};
    record.ut_type = m.login ? USER_PROCESS : DEAD_PROCESS;
    record.ut_pid = static_cast<pid_t>(1000 + lineOf[m.session]);
    std::snprintf(record.ut_line, sizeof record.ut_line, "pts/%d", lineOf[m.session]);
    std::snprintf(record.ut_id, sizeof record.ut_id, "%u",
                  static_cast<unsigned>(lineOf[m.session]) % 1000u);
    // A logout carries no name; it is tied to its login by the line. A name as long as the field
    // is stored without a terminator, which the utmp format allows.
    if (m.login) {
      std::strncpy(record.ut_user, sessions[m.session].name.c_str(), sizeof record.ut_user);
    }
    record.ut_tv.tv_sec = static_cast<std::int32_t>(m.second);
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
  }
  // Stream errors stick, so this one check covers a failed open and any failed write before it.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

void writeRows(const std::vector<UsedSession>& sessions, const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "name,minutes\n";
  for (const UsedSession& s : sessions) out << '"' << s.name << "\"," << s.minutes << '\n';
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::map<std::string, double> reportTotals(const std::string& csv) {
  std::map<std::string, double> totals;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    // user,sessions,minutes,...: the third field from the left, names hold no comma here.
    const std::size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
    if (c == std::string::npos) continue;
    // Rows with the same name are added up, and the name is kept just as it stands in the first
    // field, quotes included.
    totals[line.substr(0, a)] += std::stod(line.substr(b + 1, c - b - 1));
  }
  return totals;
}

std::map<std::string, double> acTotals(const std::string& text) {
  std::map<std::string, double> totals;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::string name;
    double hours = 0;
    // The value is in hours, so 1.50 becomes 90 minutes. The "total" line is left out because it
    // is a sum and not a user.
    if (splitLast(line, ' ', name, hours) && name != "total") totals[name] += hours * 60;
  }
  return totals;
}

std::map<std::string, double> sqliteTotals(const std::string& csv) {
  std::map<std::string, double> totals;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    std::string name;
    double minutes = 0;
    if (!splitLast(line, ',', name, minutes)) continue;
    // Strips the quotes around the name so that "bob" and bob share one key; the size test keeps a
    // lone quote from being cut.
    if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    totals[name] += minutes;
  }
  return totals;
}

std::string outputOf(const std::string& command) {
  // The deleter closes the pipe if appending to the text throws.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string text;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
    text.append(buffer, got);
  }
  // Ownership is released first so that the pipe is closed just once, here, where the exit status
  // can be read. Any status but zero throws, and the output read so far is dropped.
  if (::pclose(pipe.release()) != 0) throw std::runtime_error(command + " failed");
  return text;
}

}  // namespace bench
