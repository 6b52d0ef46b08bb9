// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tools {

// SIGINT and SIGTERM end the program at once, as by default, after removing the temporary
// file that writeBeside is writing, if any.
void endAtOnceOnSignals();

// Writes `bytes` to a new file beside `file` and renames it over `file`, so that `file` is
// either as it was or whole, never empty or cut short; the new file has the mode a new file
// gets (0666 less the umask). False, with the reason in `why`, when it cannot.
bool writeBeside(const std::filesystem::path& file, std::string_view bytes, std::string& why);

}  // namespace tools
