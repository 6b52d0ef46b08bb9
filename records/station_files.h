// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/drive.h"

namespace records {

// Who writes a file of the station's, and how.
enum class Writer { Turnstile, Sync, Both };
enum class How { Replaced, Appended, Locked, Kept };

// One of the station's own files in \windows (docs/file-formats.md). A name ending in '-'
// stands for every file whose name begins with it.
struct StationFile {
  std::string_view name;
  std::string_view what;  // for a person: "the settings file"
  Writer writer;
  How how;
};

// The one table of the station's own files: Setup's refusal of a log path, the append's, the
// settings that turnstile-sync installs and the start's clean-up all ask it.
std::span<const StationFile> stationFiles();

// The names of the files written by the durable replace, whose killed saves leave temporary
// files beside them.
std::vector<std::string_view> replacedFiles();

// Why a log at `log` (a host path on `drive`) would break the station, or empty: it names
// one of the station's files (in any letter case, as the drive matches names, so also a
// file yet to be made), the \windows folder, or a folder.
std::string logRefusal(const storage::Drive& drive, const std::filesystem::path& log);

}  // namespace records
