// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/drive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace storage {

namespace fs = std::filesystem;

namespace {

// The sizes are compared first because std::equal is given no end for b and would read past a
// shorter one. Bytes are folded one at a time, so case is not matched for letters stored in
// several bytes.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, which a plain char can hold for bytes
           // above 127.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The components of a drive path below the root, with "." and ".." applied.
std::vector<std::string> components(std::string_view path) {
  // The letter is dropped without being looked at further: "C:\LOGS" and "d:LOGS" both give the
  // single component LOGS.
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    path.remove_prefix(2);
  }
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    // Applied to the text before any lookup, so "\A\..\B" is B even if A is a symbolic link to
    // elsewhere. With nothing left to drop, ".." has no effect.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : path) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      part += c;
    }
  }
  // The last component has no separator after it to trigger the flush.
  flush();
  return parts;
}

// The entry of `folder` that `name` names: the exact name first, then the first (in name order)
// that matches regardless of letter case. Empty when there is none.
base::Status matchEntry(const fs::path& folder, const std::string& name, std::string& found) {
  found.clear();
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as an existing entry. An
  // error here is not reported but falls through to the scan.
  if (fs::symlink_status(folder / name, ec).type() != fs::file_type::not_found && !ec) {
    found = name;
    return base::Status::Ok();
  }
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // A folder that does not exist holds no match, so the caller treats the name as new.
    if (ec == std::errc::no_such_file_or_directory) return base::Status::Ok();
    return base::Status::Error("cannot read the folder " + folder.string() + ": " + ec.message());
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string entry = it->path().filename().string();
    // Directory order is unspecified; keeping the smallest name makes the choice repeatable. Asked
    // for "log.txt" with "Log.txt" and "LOG.TXT" present, it picks "LOG.TXT".
    if (sameIgnoringCase(entry, name) && (found.empty() || entry < found)) found = entry;
  }
  // A failed increment also ends the loop, so without this check a partial scan would pass for a
  // complete one.
  if (ec) {
    return base::Status::Error("cannot read the folder " + folder.string() + ": " + ec.message());
  }
  return base::Status::Ok();
}

// Creates each missing folder of `path` owner only; an existing one is left as it is.
base::Status makeFolders(const fs::path& path, std::string_view what) {
  fs::path current;
  for (const fs::path& part : path) {
    current /= part;
    // EEXIST is also what a plain file gives, which is why the finished path is checked after the
    // loop.
    if (::mkdir(current.c_str(), 0700) == 0 || errno == EEXIST) continue;
    // Saved at once, since building the message may change errno.
    const int error = errno;
    return base::Status::Error(
        base::Code::Failed,
        "cannot create " + std::string(what) + " " + path.string() + ": " + std::strerror(error),
        error);
  }
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    return base::Status::Error(base::Code::Failed, path.string() + " is not a folder", ENOTDIR);
  }
  return base::Status::Ok();
}

}  // namespace

Drive::Drive(fs::path root) : root_(std::move(root)) {}

// The root comes first so that resolve can search it; an existing "WINDOWS" is then found and
// reused rather than joined by a second folder.
base::Status Drive::prepare() const {
  if (base::Status made = makeFolders(root_, "the drive"); !made.ok()) return made;
  fs::path windows;
  base::Status status = resolve("\\windows", windows);
  if (!status.ok()) return status;
  return makeFolders(windows, "the folder");
}

// Walks down from the root, swapping each component for the spelling on disk. With WINDOWS present
// but no log in it, "\windows\Log.txt" becomes WINDOWS/Log.txt under the root. hostPath is written
// only on success.
base::Status Drive::resolve(std::string_view drivePath, fs::path& hostPath) const {
  using base::Code;
  if (drivePath.empty()) return base::Status::Error(Code::Refused, "empty path");
  // System calls end a path at the first NUL and would act on a shorter name than the one given.
  if (drivePath.find('\0') != std::string_view::npos) {
    return base::Status::Error(Code::Refused, "path holds a NUL byte");
  }
  std::vector<std::string> parts = components(drivePath);
  // "C:", "\" and "\A\.." all end up here.
  if (parts.empty()) return base::Status::Error(Code::Refused, "path names the root of the drive");

  fs::path current = root_;
  bool existing = true;  // below a new component nothing exists yet
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name = parts[i];
    if (existing) {
      std::string found;
      base::Status status = matchEntry(current, name, found);
      if (!status.ok()) return status;
      if (found.empty()) {
        existing = false;
      } else {
        name = found;
      }
    }
    current /= name;
    // The last component is exempt: it may be a file, a folder or not there yet.
    if (existing && i + 1 < parts.size()) {
      std::error_code ec;
      // Follows symbolic links: a folder may link to one shared by several stations.
      if (!fs::is_directory(current, ec)) {
        return base::Status::Error(current.string() + " is not a folder");
      }
    }
  }
  hostPath = current;
  return base::Status::Ok();
}

// Works on the text of the paths alone, without touching the disk or following links.
std::string Drive::drivePathOf(const fs::path& hostPath) const {
  fs::path relative = hostPath.lexically_normal().lexically_relative(root_.lexically_normal());
  if (relative.empty()) return "";
  std::string result = "C:";
  if (relative == ".") return result + "\\";
  for (const fs::path& part : relative) {
    std::string text = part.string();
    // A path beside the root, such as /srv/other for the root /srv/drive, comes out as "../other"
    // and so counts as outside.
    if (text == "..") return "";
    if (text.empty() || text == ".") continue;
    result += "\\" + text;
  }
  return result == "C:" ? "C:\\" : result;
}

}  // namespace storage
