// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "storage/durable.h"
#include "storage/status.h"
#include "storage/sys.h"

namespace storage {

// "Name: ", the name and one space, padded with spaces to 40 characters (a longer text is
// never cut).
std::string namePrefix(std::string_view name);

// The texts of the three lines, without their quotes; the prefix only when mode >= 1.
std::string loginLine(double mode, std::string_view name, std::string_view time,
                      std::string_view date);
std::string logoutLine(double mode, std::string_view name, std::string_view time,
                       std::string_view date, std::string_view minutesText);
// The minutes in signed form: a space before a number of 0 or more, "-" before a negative.
std::string emergencyLine(double mode, std::string_view name, std::string_view time,
                          std::string_view date, double minutes);

// Whether a text can stand as a line of the log: no double quote, CR or LF.
bool fitsLogLine(std::string_view text);

// Appends `"text"` CR LF to the log for each text, in one write under the append lock (see
// appendRecord): all of them or none. Refused when a text holds a double quote, CR or LF.
Status appendLines(const std::filesystem::path& file, std::span<const std::string_view> texts,
                   Sys& sys = realSys(), std::chrono::milliseconds lockWait = kLockWait);
Status appendLine(const std::filesystem::path& file, std::string_view text, Sys& sys = realSys(),
                  std::chrono::milliseconds lockWait = kLockWait);

}  // namespace storage
