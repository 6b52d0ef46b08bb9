// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/station_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace records {

namespace fs = std::filesystem;

namespace {

// Answers two questions from one table of file names: which of the station's files are written by
// replacement, and whether a log path would land on one of them. For the second, logRefusal()
// brings the log path and the \windows folder to the same canonical form, compares the folders,
// and then matches the file name against the table. A new row takes part in both answers with no
// other change.
constexpr std::array kFiles{
    StationFile{"data.dat", "the settings file", Writer::Both, How::Replaced},
    StationFile{"auto.dat", "the entry file", Writer::Turnstile, How::Replaced},
    StationFile{"lines.dat", "the station's kept lines", Writer::Turnstile, How::Appended},
    StationFile{"logged.dat", "the mark of the lines the log holds", Writer::Turnstile,
                How::Replaced},
    StationFile{"sent.dat", "the mark of the lines the lab holds", Writer::Sync, How::Replaced},
    StationFile{"synced.dat", "the lab's record of the settings", Writer::Sync, How::Replaced},
    StationFile{"turnstile.lock", "the drive's lock", Writer::Turnstile, How::Locked},
    StationFile{"data.dat.conflict-", "a settings file the lab refused", Writer::Sync, How::Kept},
};

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts keep bytes above 0x7f from reaching tolower as negative values, which it does not allow.
bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool names(const StationFile& file, std::string_view name) {
  if (!file.name.ends_with('-')) return sameLetters(file.name, name);
  // The name must be longer than the prefix: "DATA.DAT.CONFLICT-1" matches, the bare
  // "data.dat.conflict-" does not.
  return name.size() > file.name.size() && sameLetters(file.name, name.substr(0, file.name.size()));
}

// Follows links in the part of the path that exists and normalizes the rest, so a log yet to be
// made can still be compared. On an error the path is only tidied as text, with no link followed.
fs::path realPath(const fs::path& path) {
  std::error_code error;
  fs::path found = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : found;
}

}  // namespace

std::span<const StationFile> stationFiles() {
  return kFiles;
}

// With the table as it stands this gives six names; the lock and the conflict files are left out.
// The views point into the table's literals and stay valid for the whole run.
std::vector<std::string_view> replacedFiles() {
  std::vector<std::string_view> replaced;
  for (const StationFile& file : kFiles) {
    // The store is replaced too, when the lines every consumer has are dropped.
    if (file.how == How::Replaced || file.how == How::Appended) replaced.push_back(file.name);
  }
  return replaced;
}

std::string logRefusal(const storage::Drive& drive, const fs::path& log) {
  const fs::path file = realPath(log);
  std::error_code error;
  fs::path windowsHost;
  if (drive.resolve("\\windows", windowsHost).ok()) {
    const fs::path windows = realPath(windowsHost);
    if (file == windows) return "the path of the log file names the \\WINDOWS folder";
    // Only files directly in \windows are matched, so the same name in a folder below it is not
    // refused here.
    if (file.parent_path() == windows) {
      const std::string name = file.filename().string();
      for (const StationFile& own : kFiles) {
        if (names(own, name)) {
          return "the path of the log file names " + std::string(own.what) +
                 ", which the log would overwrite";
        }
      }
    }
  }
  // The error overload does not throw: a log that does not exist, or cannot be looked at, counts
  // as no folder and passes.
  if (fs::is_directory(file, error)) return "the path of the log file names a folder";
  return {};
}

}  // namespace records
