// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/status.h"

namespace storage {

// The one drive the program sees, rooted at a host folder. A drive path may use '\' or '/',
// may begin with a drive letter ("C:", any letter names this drive) and is taken from the
// root when relative. Each component matches an existing entry regardless of letter case
// (an exact match first); a new component is used as written; ".." never climbs above the
// root. The drive's "\windows" folder is created when the drive is opened.
class Drive {
 public:
  explicit Drive(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // Creates the root and its "windows" folder (matching an existing one in any case), owner
  // only (0700) whatever the umask: they hold password hashes. Existing folders are kept as
  // they are.
  base::Status prepare() const;

  // The host path for a drive path, or an error (Refused: empty path, a NUL byte, a path that
  // names the root itself; Failed: a component that names a file where a folder is needed,
  // a folder that cannot be read).
  base::Status resolve(std::string_view drivePath, std::filesystem::path& hostPath) const;

  // The drive path for a host path inside the drive ("C:\LOGS\LOG.TXT"); empty when outside.
  std::string drivePathOf(const std::filesystem::path& hostPath) const;

 private:
  std::filesystem::path root_;
};

}  // namespace storage
