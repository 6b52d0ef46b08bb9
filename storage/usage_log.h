#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// Appends `"text"` CR LF to the log: opened for appending (created with the umask when
// missing), an fcntl write lock, one write(), fdatasync, close. A short write is truncated
// back to where the line began. Fails when the text holds a double quote, CR or LF.
Status appendLine(const std::filesystem::path& file, std::string_view text, Sys& sys = realSys());

}  // namespace storage
