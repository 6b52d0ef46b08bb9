// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/usage_log.h"

#include "storage/durable.h"
#include "storage/text_form.h"

namespace storage {

namespace {

// Composes the texts of the usage log's lines and appends them to the log. The three line builders
// share the same prefix and event helpers and return bare text without checking it. appendLines
// then checks the texts, quotes them and joins them into a single record for appendRecord, so a
// bad name comes to light only at the append.
constexpr size_t kPrefixWidth = 40;

std::string prefixFor(double mode, std::string_view name) {
  // The same test as perUserForSetup: a mode of 1.1 gets the prefix, .1 does not.
  return mode >= 1 ? namePrefix(name) : std::string();
}

std::string event(std::string_view what, std::string_view time, std::string_view date) {
  std::string text(what);
  text += time;
  text += ' ';
  text += date;
  return text;
}

}  // namespace

std::string namePrefix(std::string_view name) {
  std::string prefix = "Name: ";
  prefix += name;
  prefix += ' ';
  // "Anna" makes 11 characters and gets 29 spaces. The size test is needed because the unsigned
  // subtraction would wrap around for a longer name.
  if (prefix.size() < kPrefixWidth) prefix.append(kPrefixWidth - prefix.size(), ' ');
  return prefix;
}

std::string loginLine(double mode, std::string_view name, std::string_view time,
                      std::string_view date) {
  return prefixFor(mode, name) + event("Logged In: ", time, date);
}

std::string logoutLine(double mode, std::string_view name, std::string_view time,
                       std::string_view date, std::string_view minutesText) {
  std::string line = prefixFor(mode, name) + event("Logged Out: ", time, date);
  line += "  Time taken(mins): ";
  line += minutesText;
  return line;
}

std::string emergencyLine(double mode, std::string_view name, std::string_view time,
                          std::string_view date, double minutes) {
  std::string line = prefixFor(mode, name) + event("Emergency Logout?: ", time, date);
  // No space after the colon, unlike logoutLine: the sign position below supplies it. 3 gives ":
  // 3" and -2.5 gives ":-2.5".
  line += "  Time taken(mins):";
  if (minutes < 0) {
    line += '-';
    line += numberText(-minutes);
  } else {
    line += ' ';
    line += numberText(minutes);
  }
  return line;
}

bool fitsLogLine(std::string_view text) {
  return !holdsLineBreakOrQuote(text);
}

Status appendLines(const std::filesystem::path& file, std::span<const std::string_view> texts,
                   Sys& sys, std::chrono::milliseconds lockWait) {
  std::size_t size = 0;
  for (std::string_view text : texts) {
    // Checked for the whole batch before the file is touched, so one bad text keeps all the others
    // out as well.
    if (!fitsLogLine(text)) return Status::Error(Code::Refused, refusedValue("a log line"));
    // The 4 are the two quotes, CR and LF around each text.
    size += text.size() + 4;
  }
  std::string record;
  record.reserve(size);
  for (std::string_view text : texts) {
    record += '"';
    record += text;
    record += "\"\r\n";
  }
  return appendRecord(file, record, sys, lockWait);
}

Status appendLine(const std::filesystem::path& file, std::string_view text, Sys& sys,
                  std::chrono::milliseconds lockWait) {
  // The span points at the local parameter, which lives until appendLines returns.
  return appendLines(file, std::span<const std::string_view>(&text, 1), sys, lockWait);
}

}  // namespace storage
