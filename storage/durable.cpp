// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/durable.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace storage {

namespace fs = std::filesystem;

namespace {

Code codeOf(int error) {
  return error == ENOENT || error == ENOTDIR ? Code::NotFound : Code::Failed;
}

Status failure(std::string_view what, const fs::path& path, int error) {
  std::string reason(what);
  reason += " ";
  reason += path.string();
  reason += ": ";
  reason += std::strerror(error);
  return Status::Error(codeOf(error), std::move(reason), error);
}

fs::path folderOf(const fs::path& file) {
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// A name beside `file` that no other process or call is using at the moment it is made.
fs::path siblingName(const fs::path& file, std::string_view kind) {
  static std::atomic<unsigned long> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name = ".";
  name += file.filename().string();
  name += kind;
  name += std::to_string(::getpid());
  name += "-";
  name += std::to_string(counter++);
  name += "-";
  name += std::to_string(static_cast<unsigned long long>(now) % 1000000007ULL);
  return folderOf(file) / name;
}

}  // namespace

// Only the leftovers whose process is gone: a live one may be saving.
void removeLeftovers(const fs::path& folder, std::span<const std::string_view> names, Sys& sys) {
  // ".name" at the start of `entry`, in any letter case: what is left after it.
  auto after = [](std::string_view entry,
                  std::string_view name) -> std::optional<std::string_view> {
    if (entry.size() <= name.size() || entry[0] != '.') return std::nullopt;
    for (size_t i = 0; i < name.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(entry[i + 1])) !=
          std::tolower(static_cast<unsigned char>(name[i]))) {
        return std::nullopt;
      }
    }
    return entry.substr(name.size() + 1);
  };
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::optional<std::string_view> left;
    for (std::string_view file : names) {
      if ((left = after(name, file))) break;
    }
    if (!left) continue;
    std::string_view rest = *left;
    if (!rest.starts_with(".new-") && !rest.starts_with(".old-")) continue;
    rest.remove_prefix(5);
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos) continue;
    long pid = 0;
    for (char c : rest.substr(0, dash)) {
      if (c < '0' || c > '9' || pid > 1'000'000'000) {
        pid = 0;
        break;
      }
      pid = pid * 10 + (c - '0');
    }
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    sys.unlink(it->path().c_str());  // a failure leaves only litter
  }
}

namespace {

// Writes all of `bytes`, resuming after a short write.
bool writeAll(Sys& sys, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = sys.write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

Status syncFolder(const fs::path& folder, Sys& sys) {
  const int fd = sys.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return failure("cannot open the folder", folder, errno);
  if (sys.fsync(fd) != 0) {
    const int error = errno;
    sys.close(fd);
    return failure("cannot sync the folder", folder, error);
  }
  if (sys.close(fd) != 0) return failure("cannot close the folder", folder, errno);
  return Status::Ok();
}

// Writes and syncs a new temporary file; on failure none is left behind.
Status writeTemporary(const fs::path& file, std::string_view bytes, Sys& sys, fs::path& temp) {
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = siblingName(file, ".new-");
    fd = sys.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return failure("cannot create a temporary file for", file, errno);
  const char* step = nullptr;
  if (!writeAll(sys, fd, bytes)) {
    step = "cannot write";
  } else if (sys.fsync(fd) != 0) {
    step = "cannot sync";  // never retried: the kernel may have dropped the pages
  }
  const int error = errno;
  if (step) {
    sys.close(fd);
    sys.unlink(temp.c_str());
    return failure(step, temp, error);
  }
  if (sys.close(fd) != 0) {
    const int closeError = errno;
    sys.unlink(temp.c_str());
    return failure("cannot close", temp, closeError);
  }
  return Status::Ok();
}

}  // namespace

Status replaceFile(const fs::path& file, std::string_view bytes, Sys& sys) {
  const fs::path folder = folderOf(file);
  fs::path temp;
  if (Status s = writeTemporary(file, bytes, sys, temp); !s.ok()) return s;

  // The old file keeps a second name until the new one is durable, so that a failed sync of
  // the folder can put it back. A file system without hard links saves without that net.
  fs::path keep;
  bool noOldFile = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    keep = siblingName(file, ".old-");
    if (sys.link(file.c_str(), keep.c_str()) == 0) break;
    const int error = errno;
    keep.clear();
    noOldFile = error == ENOENT;
    if (error != EEXIST) break;
  }

  if (sys.rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    sys.unlink(temp.c_str());
    if (!keep.empty()) sys.unlink(keep.c_str());
    return failure("cannot rename the temporary file over", file, error);
  }
  if (Status s = syncFolder(folder, sys); !s.ok()) {
    // Not durable, so not saved: show the old file again (or none, if there was none).
    // Without a second name the old file is gone, and the new one, whole, is the best left.
    if (!keep.empty()) {
      sys.rename(keep.c_str(), file.c_str());
    } else if (noOldFile) {
      sys.unlink(file.c_str());
    }
    return s;
  }
  if (!keep.empty() && sys.unlink(keep.c_str()) != 0) {
    // The new file is durable; a stray second name of the old one is only litter.
  }
  return Status::Ok();
}

namespace {

// The log opened for appending, read and write where the permissions allow, so that its last
// byte can be looked at. Non-blocking, so that a FIFO in the log's place fails instead of
// waiting for a reader.
int openForAppend(const fs::path& file, Sys& sys, Links links, bool& created) {
  const int kFlags = O_APPEND | O_NONBLOCK | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
  created = false;
  int fd = sys.open(file.c_str(), O_RDWR | kFlags, 0);
  if (fd < 0 && errno == EACCES) fd = sys.open(file.c_str(), O_WRONLY | kFlags, 0);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = sys.open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
  if (fd >= 0) {
    created = true;
    return fd;
  }
  // Another station made it meanwhile.
  if (errno == EEXIST) fd = sys.open(file.c_str(), O_RDWR | kFlags, 0);
  return fd;
}

}  // namespace

Status appendRecord(const fs::path& file, std::string_view record, Sys& sys,
                    std::chrono::milliseconds lockWait, Links links) {
  bool created = false;
  const int fd = openForAppend(file, sys, links, created);
  if (fd < 0 && errno == ELOOP && links == Links::Refuse) {
    return Status::Error(Code::Failed, "cannot append to " + file.string() + ": a symbolic link",
                         ELOOP);
  }
  if (fd < 0) return failure("cannot open", file, errno);
  auto fail = [&](std::string_view what) {
    const int error = errno;
    sys.close(fd);
    return failure(what, file, error);
  };
  if (sys.lockForWriting(fd, lockWait) != 0) {
    if (errno != EAGAIN) return fail("cannot lock");
    sys.close(fd);
    return Status::Error(Code::Busy,
                         "cannot lock " + file.string() + ": not granted within " +
                             std::to_string(lockWait.count()) + " ms",
                         EAGAIN);
  }
  struct stat st {};
  if (sys.fstat(fd, &st) != 0) return fail("cannot examine");
  if (!S_ISREG(st.st_mode)) {
    sys.close(fd);
    return failure("cannot append to", file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  std::string_view bytes = record;
  std::string mended;
  if (st.st_size > 0) {
    char last = '\n';
    // A log opened write-only cannot be looked at; it is taken as whole.
    if (sys.pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
      mended.reserve(record.size() + 2);
      mended = "\r\n";
      mended += record;
      bytes = mended;
    }
  }
  ssize_t n;
  do n = sys.write(fd, bytes.data(), bytes.size());
  while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(bytes.size())) {
    const int error = n < 0 ? errno : 0;
    // A line cut short would run into the next one: take it back out.
    if (n > 0 && sys.ftruncate(fd, st.st_size) != 0) {
      const int truncateError = errno;
      sys.close(fd);
      return failure("cannot take back a line cut short in", file, truncateError);
    }
    sys.close(fd);
    if (n < 0) return failure("cannot write", file, error);
    return Status::Error(Code::Failed,
                         "short write to " + file.string() + ": " + std::to_string(n) + " of " +
                             std::to_string(bytes.size()) + " bytes written, taken back",
                         EIO);
  }
  // The line is whole and in its place: the other stations need not wait for the disk too.
  sys.unlock(fd);
  if (sys.fdatasync(fd) != 0) return fail("cannot sync");
  if (sys.close(fd) != 0) return failure("cannot close", file, errno);
  if (created) return syncFolder(folderOf(file), sys);
  return Status::Ok();
}

Status removeFile(const fs::path& file, Sys& sys) {
  if (sys.unlink(file.c_str()) != 0) return failure("cannot delete", file, errno);
  return syncFolder(folderOf(file), sys);
}

namespace {

Status tooLarge(const fs::path& file, std::size_t limit) {
  return Status::Error(
      Code::TooLarge,
      "cannot read " + file.string() + ": larger than " + std::to_string(limit) + " bytes", EFBIG);
}

// At most `limit` bytes of a regular file, and whether that is all of it. With `wholeOnly`, a
// file whose size is over the limit is TooLarge before a byte is read, so that a huge (or
// sparse) file costs nothing.
Status readUpTo(const fs::path& file, std::string& bytes, std::size_t limit, Links links,
                bool wholeOnly, bool& whole, Sys& sys) {
  bytes.clear();
  whole = false;
  // Non-blocking, so that a FIFO in the file's place cannot hang the reader.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
  const int fd = sys.open(file.c_str(), flags, 0);
  if (fd < 0 && errno == ELOOP && links == Links::Refuse) {
    return Status::Error(Code::Failed, "cannot read " + file.string() + ": a symbolic link", ELOOP);
  }
  if (fd < 0) return failure("cannot read", file, errno);
  auto fail = [&](std::string_view what, int error) {
    sys.close(fd);
    bytes.clear();
    return failure(what, file, error);
  };
  struct stat st {};
  if (sys.fstat(fd, &st) != 0) return fail("cannot examine", errno);
  if (!S_ISREG(st.st_mode)) return fail("cannot read", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (wholeOnly && size > limit) {
    sys.close(fd);
    return tooLarge(file, limit);
  }
  bytes.reserve(std::min(size, limit));
  char buffer[65536];
  while (bytes.size() < limit) {
    const ssize_t n = sys.read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n < 0) return fail("cannot read", errno);
    if (n == 0) {
      whole = true;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  if (!whole) {
    // Exactly `limit` bytes may still be the whole file.
    char probe;
    whole = sys.read(fd, &probe, 1) == 0;
  }
  sys.close(fd);
  return Status::Ok();
}

}  // namespace

Status readHead(const fs::path& file, std::string& bytes, std::size_t limit, bool& whole,
                Links links, Sys& sys) {
  return readUpTo(file, bytes, limit, links, false, whole, sys);
}

Status readFile(const fs::path& file, std::string& bytes, std::size_t limit, Links links,
                Sys& sys) {
  bool whole = false;
  Status status = readUpTo(file, bytes, limit, links, true, whole, sys);
  if (status.ok() && !whole) {  // it grew while it was read
    bytes.clear();
    return tooLarge(file, limit);
  }
  return status;
}

}  // namespace storage
