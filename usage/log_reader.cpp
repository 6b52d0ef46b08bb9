#include "usage/log_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace usage {

namespace {

std::string failure(const std::filesystem::path& path, const std::string& why) {
  return path.string() + ": " + why;
}

}  // namespace

ReadCounts readEvents(std::string_view bytes, EventSink& sink) {
  ReadCounts counts;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* lineEnd = lf ? lf : end;
    const char* next = lf ? lf + 1 : end;
    if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
    // A bare CR inside ends a line as well; the writer never puts one in a line.
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', lineEnd - p));
    if (cr) {
      lineEnd = cr;
      next = cr + 1;
    }
    const std::string_view raw(p, lineEnd - p);
    ++counts.lines;
    if (std::optional<Event> event = parseLine(raw)) {
      event->line = counts.lines;
      ++counts.events;
      sink.event(*event);
    } else {
      ++counts.unreadable;
      sink.unreadable(counts.lines, raw);
    }
    p = next;
  }
  return counts;
}

LogFile::~LogFile() {
  release();
}

LogFile::LogFile(LogFile&& other) noexcept {
  *this = std::move(other);
}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this == &other) return *this;
  release();
  mapped_ = std::exchange(other.mapped_, false);
  size_ = std::exchange(other.size_, 0);
  copy_ = std::move(other.copy_);
  data_ = mapped_ ? std::exchange(other.data_, nullptr) : copy_.data();
  other.data_ = nullptr;
  return *this;
}

void LogFile::release() {
  if (mapped_ && data_) ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
  copy_.clear();
}

storage::Status LogFile::open(const std::filesystem::path& path) {
  release();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return storage::Status::Error(failure(path, std::strerror(errno)));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return storage::Status::Error(failure(path, std::strerror(error)));
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return storage::Status::Error(failure(path, std::strerror(EISDIR)));
  }
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    void* map =
        ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      ::madvise(map, static_cast<std::size_t>(info.st_size), MADV_SEQUENTIAL);
      ::close(fd);
      data_ = static_cast<const char*>(map);
      size_ = static_cast<std::size_t>(info.st_size);
      mapped_ = true;
      return storage::Status::Ok();
    }
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      copy_.clear();
      return storage::Status::Error(failure(path, std::strerror(error)));
    }
    copy_.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  data_ = copy_.data();
  size_ = copy_.size();
  return storage::Status::Ok();
}

}  // namespace usage
