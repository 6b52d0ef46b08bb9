// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/station_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace lab {

using storage::Code;
using storage::Status;

namespace {

// A missing file gets a code of its own, NotFound, so a caller can tell it from other failures.
Status failed(const std::filesystem::path& file, std::string_view what, int error) {
  return Status::Error(error == ENOENT ? Code::NotFound : Code::Failed,
                       std::string(what) + " " + file.string() + ": " + std::strerror(error),
                       error);
}

// Capital hex digits are refused, since newKey writes only small ones.
bool isKey(std::string_view text) {
  if (text.size() != kKeyDigits) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string newKey() {
  std::array<unsigned char, kKeyDigits / 2> random{};
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from `got` until the array is full.
  for (size_t got = 0; got < random.size();) {
    const ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
    if (n < 0 && errno != EINTR) return "";
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string key;
  // High half first: byte 0xa7 becomes "a7", so 32 bytes give 64 digits.
  for (unsigned char byte : random) {
    key += kHex[byte >> 4];
    key += kHex[byte & 15];
  }
  return key;
}

// `key` is set before the file exists, so it counts only when the answer is Ok.
Status makeKeyFile(const std::filesystem::path& file, std::string& key) {
  key = newKey();
  if (key.empty()) return Status::Error("no random bytes for a key");
  // O_EXCL keeps an existing key from being overwritten, and the mode given here leaves no moment
  // when others could open the file.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failed(file, "cannot make", errno);
  const std::string line = key + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const bool synced = written && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  // A file left behind would make the next try fail at O_EXCL.
  if (!synced) {
    ::unlink(file.c_str());
    return failed(file, "cannot write", error);
  }
  return Status::Ok();
}

Status readKeyFile(const std::filesystem::path& file, std::string& key) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(file, "cannot read the station's key", errno);
  struct stat about {};
  // Room for the digits, a line break and one byte more, so that a longer file fails the length
  // check instead of passing cut short.
  std::array<char, kKeyDigits + 2> bytes{};
  ssize_t n = -1;
  // Asked of the open descriptor, so the file checked is the file read; mode 0640 leaves 040 under
  // the mask and is refused.
  if (::fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && (about.st_mode & 077) == 0)
    n = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (!S_ISREG(about.st_mode) || (about.st_mode & 077) != 0)
    return Status::Error(Code::Refused, "the station's key " + file.string() +
                                            " may be read by others: chmod 0600 it");
  std::string_view text(bytes.data(), n > 0 ? static_cast<size_t>(n) : 0);
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (!isKey(text))
    return Status::Error(Code::Refused, file.string() + " holds no station key (" +
                                            std::to_string(kKeyDigits) + " hex digits)");
  key = text;
  return Status::Ok();
}

}  // namespace lab
