// SPDX-License-Identifier: GPL-3.0-or-later
// The drive's path resolution on any drive path, on a drive that holds files, folders in
// other letter cases, and links to a folder outside it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "check.h"
#include "storage/drive.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A drive root and, beside it, a folder that only links reach.
class Layout {
 public:
  Layout() {
    const fs::path outside = base_.path() / "outside";
    fs::create_directories(root_ / "Windows");
    fs::create_directories(root_ / "logs" / "Old");
    fs::create_directories(outside / "inner");
    std::ofstream(root_ / "Windows" / "DATA.DAT") << "x";
    std::ofstream(root_ / "logs" / "LOG.TXT") << "x";
    std::ofstream(outside / "shared.txt") << "x";
    fs::create_directory_symlink(outside, root_ / "Shared");
    fs::create_symlink(base_.path() / "nowhere", root_ / "dangling");
    fs::create_symlink("loop", root_ / "loop");
  }
  const fs::path& root() const { return root_; }

 private:
  testsupport::TempFolder base_{"turnstile-fuzz-drive"};
  fs::path root_ = base_.path() / "drive";
};

bool within(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// True when some folder on the way from the root to `path` is a link: the one way out.
bool throughALink(const fs::path& path, const fs::path& root) {
  fs::path current = root;
  for (const fs::path& part : path.lexically_relative(root)) {
    current /= part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(current, ec))) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Layout layout;
  static const storage::Drive drive(layout.root());
  const std::string_view drivePath(reinterpret_cast<const char*>(data), size);

  fs::path host;
  if (!drive.resolve(drivePath, host).ok()) return 0;
  check(host.lexically_normal() == host || host.lexically_normal() == host / "",
        "a resolved path holds no . or .. components");
  check(within(host, layout.root()), "a resolved path lies below the root");
  if (!throughALink(host, layout.root())) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(host, ec);
    check(ec || within(real, fs::canonical(layout.root())), "only a link leads out of the drive");
  }
  const std::string back = drive.drivePathOf(host);
  check(!back.empty(), "a resolved path has a drive path");
  fs::path again;
  check(drive.resolve(back, again).ok() && again == host, "its drive path resolves to it again");
  return 0;
}
