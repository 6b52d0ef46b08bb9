// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/log_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "usage/written_line.h"

namespace usage {

namespace {

std::string failure(const std::filesystem::path& path, const std::string& why) {
  return path.string() + ": " + why;
}

// Lines are read in windows of this size, so that a mapped file's pages can be given back
// behind the reading.
constexpr std::size_t kWindow = 1 << 20;

// What a reading carries from line to line.
struct Reading {
  EventSink& sink;
  ReadCounts& counts;
  Event event;
  written::DateMemo memo;
};

void readLine(std::string_view raw, Event* event, Reading& r) {
  ++r.counts.lines;
  if (event) {
    event->line = r.counts.lines;
    ++r.counts.events;
    r.sink.event(*event);
  } else {
    ++r.counts.unreadable;
    r.sink.unreadable(r.counts.lines, raw);
  }
}

// Any line the writer did not make exactly: its CR LF's CR dropped, and split at any bare CR
// inside.
[[gnu::noinline]] void readOther(std::string_view raw, Reading& r) {
  Event& event = r.event;
  // A line that reads as an event holds no CR (no event's text has one), so only the others
  // are looked through.
  const bool read = parseLine(raw, event);
  if (read || raw.find('\r') == std::string_view::npos) {
    readLine(raw, read ? &event : nullptr, r);
    return;
  }
  for (std::size_t cr; (cr = raw.find('\r')) != std::string_view::npos;) {
    const std::string_view piece = raw.substr(0, cr);
    readLine(piece, parseLine(piece, event) ? &event : nullptr, r);
    raw.remove_prefix(cr + 1);
  }
  readLine(raw, parseLine(raw, event) ? &event : nullptr, r);
}

// One line without its LF. Nearly every line is as the writer made it, and is read in place;
// the rest go the long way.
[[gnu::always_inline]] inline void readRaw(const char* begin, const char* end, Reading& r) {
  if (end > begin && end[-1] == '\r') --end;
  if (end - begin >= 2 && begin[0] == '"' && end[-1] == '"' &&
      written::parse(begin + 1, end - 1, r.event, r.memo)) {
    ++r.counts.lines;
    ++r.counts.events;
    r.event.line = r.counts.lines;
    r.sink.event(r.event);
    return;
  }
  readOther({begin, static_cast<std::size_t>(end - begin)}, r);
}

// The bytes a guess at a line's end may read past its start: the longest line in the
// writer's form with a 40-character prefix and seven digits of minutes, and a load beyond.
constexpr std::size_t kGuessReach = 1 + 40 + 55 + 8 + 3;

// A line as the writer makes it, whose closing quote lies where its prefix and kind put it:
// the pointer past its line end, or null to take the line the long way. The guess only
// says where to look; the parse over the bytes before the quote is what accepts the line,
// and it admits no CR, LF or quote in them, so the line ends exactly where the rule that
// splits lines would end it.
[[gnu::always_inline]] inline const char* readGuessed(const char* p, Reading& r) {
  using written::load8;
  using written::word8;
  if (p[0] != '"') return nullptr;
  const char* b = p + 1;
  const bool prefixed = (load8(b) & written::firstBytes(6)) == word8("Name: ", 6);
  const char* k = prefixed ? b + 40 : b;
  const std::uint64_t word = load8(k);
  const char* q;
  if (word == word8("Logged I")) {
    q = k + 27;
  } else {
    const char* digits;
    if (word == word8("Logged O")) {
      digits = k + 48;
    } else if (word == word8("Emergenc")) {
      digits = k + 55;
    } else {
      return nullptr;
    }
    const std::uint64_t t = load8(digits) ^ 0x3030303030303030ull;
    const std::uint64_t other = ((t + 0x7676767676767676ull) | t) & written::kHighBits;
    if (other == 0) return nullptr;
    q = digits + __builtin_ctzll(other) / 8;
  }
  if (q[0] != '"') return nullptr;
  const char* next;
  if (q[1] == '\r' && q[2] == '\n') {
    next = q + 3;
  } else if (q[1] == '\n') {
    next = q + 2;
  } else {
    return nullptr;
  }
  if (!written::parse(b, q, r.event, r.memo)) return nullptr;
  ++r.counts.lines;
  ++r.counts.events;
  r.event.line = r.counts.lines;
  r.sink.event(r.event);
  return next;
}

// Line by line: where the line's form gives its end, no search for it; otherwise a search.
void readLines(std::string_view bytes, EventSink& sink, ReadCounts& counts) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  Reading r{sink, counts, {}, {}};
  while (p < end) {
    if (static_cast<std::size_t>(end - p) >= kGuessReach) {
      if (const char* next = readGuessed(p, r)) {
        p = next;
        continue;
      }
    }
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* lineEnd = lf ? lf : end;
    readRaw(p, lineEnd, r);
    p = lf ? lf + 1 : end;
  }
}

}  // namespace

ReadCounts readEvents(std::string_view bytes, EventSink& sink) {
  ReadCounts counts;
  readLines(bytes, sink, counts);
  return counts;
}

ReadCounts LogFile::read(EventSink& sink) const {
  ReadCounts counts;
  const char* p = data_;
  const char* const end = data_ + size_;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  std::uintptr_t released = reinterpret_cast<std::uintptr_t>(data_);
  while (p < end) {
    const char* limit = end;
    if (static_cast<std::size_t>(end - p) > kWindow) {
      const char* lf = static_cast<const char*>(std::memchr(p + kWindow, '\n', end - p - kWindow));
      limit = lf ? lf + 1 : end;
    }
    readLines({p, static_cast<std::size_t>(limit - p)}, sink, counts);
    p = limit;
    // The pages behind are read for good: out of the resident set (the file keeps them).
    const std::uintptr_t behind = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    if (mapped_ && behind > released) {
      ::madvise(reinterpret_cast<void*>(released), behind - released, MADV_DONTNEED);
      released = behind;
    }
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
