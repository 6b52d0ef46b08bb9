// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/log_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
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

// Over the ceiling: one unreadable line, of which its head is handed on.
[[gnu::noinline]] void readTooLong(const char* begin, std::size_t limit, Reading& r) {
  readLine({begin, limit + 1}, nullptr, r);
}

// Line by line: where the line's form gives its end, no search for it; otherwise a search,
// no further than the ceiling.
void readLines(std::string_view bytes, Reading& r, std::size_t limit) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  // A guessed line is shorter than its reach, so within any ceiling that is longer.
  const bool guess = limit >= kGuessReach;
  while (p < end) {
    const auto left = static_cast<std::size_t>(end - p);
    if (guess && left >= kGuessReach) {
      if (const char* next = readGuessed(p, r)) {
        p = next;
        continue;
      }
    }
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', std::min(left, limit + 1)));
    if (!lf && left > limit) {
      readTooLong(p, limit, r);
      lf = static_cast<const char*>(std::memchr(p + limit + 1, '\n', left - limit - 1));
      p = lf ? lf + 1 : end;
      continue;
    }
    const char* lineEnd = lf ? lf : end;
    readRaw(p, lineEnd, r);
    p = lf ? lf + 1 : end;
  }
}

// A reading fed a window at a time: the lines it holds whole are read; a line that the
// window cuts waits for the next one, unless it is over the ceiling already, when its head
// is read as unreadable and the rest skipped up to its LF.
class Windows {
 public:
  Windows(EventSink& sink, ReadCounts& counts, std::size_t limit)
      : r_{sink, counts, {}, {}}, limit_(limit) {}

  // The bytes used of [data, data + size): the rest is to be offered again, with more after
  // it. `last` when nothing follows them.
  std::size_t feed(const char* data, std::size_t size, bool last) {
    const char* p = data;
    const char* const end = data + size;
    if (skipping_) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', size));
      if (!lf) return size;
      skipping_ = false;
      p = lf + 1;
    }
    if (last) {
      readLines({p, static_cast<std::size_t>(end - p)}, r_, limit_);
      return size;
    }
    const char* lastLf = static_cast<const char*>(::memrchr(p, '\n', end - p));
    const char* whole = lastLf ? lastLf + 1 : p;
    readLines({p, static_cast<std::size_t>(whole - p)}, r_, limit_);
    if (static_cast<std::size_t>(end - whole) > limit_) {
      readTooLong(whole, limit_, r_);
      skipping_ = true;
      return size;
    }
    return static_cast<std::size_t>(whole - data);
  }

 private:
  Reading r_;
  std::size_t limit_;
  bool skipping_ = false;
};

}  // namespace

ReadCounts readEvents(std::string_view bytes, EventSink& sink, std::size_t limit) {
  ReadCounts counts;
  readEvents(bytes, sink, counts, limit);
  return counts;
}

void readEvents(std::string_view bytes, EventSink& sink, ReadCounts& counts, std::size_t limit) {
  Reading r{sink, counts, {}, {}};
  readLines(bytes, r, limit);
}

void LogFile::readRange(std::size_t begin, std::size_t end, EventSink& sink, ReadCounts& counts,
                        std::size_t limit) const {
  // Read, not looked at through the map: a mapped page costs a fault at the first look and
  // its release a flush of every thread's TLB, more than the copy.
  Windows windows(sink, counts, limit);
  // Smaller than a stream's: each of several at once costs its pages' first faults.
  const std::size_t size = std::min(kWindow / 4 + limit + 1, end - begin);
  const std::unique_ptr<char[]> bytes(new char[size]);
  const std::span<char> buffer(bytes.get(), size);
  std::size_t filled = 0;
  for (std::size_t at = begin; at < end || filled > 0;) {
    const std::size_t want = std::min(buffer.size() - filled, end - at);
    const ssize_t got =
        want > 0 ? ::pread(fd_, buffer.data() + filled, want, static_cast<off_t>(at)) : 0;
    if (got < 0 && errno == EINTR) continue;
    // A file cut short meanwhile ends its reading there.
    const bool last = got <= 0 || at + static_cast<std::size_t>(got) == end;
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
      at += static_cast<std::size_t>(got);
    }
    const std::size_t used = windows.feed(buffer.data(), filled, last);
    std::memmove(buffer.data(), buffer.data() + used, filled - used);
    filled -= used;
    if (last) break;
  }
}

void LogFile::readStream(EventSink& sink, ReadCounts& counts, std::size_t limit) {
  Windows windows(sink, counts, limit);
  std::string buffer(kWindow + limit + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      failure_ = failure(name_, std::strerror(errno));
      return;
    }
    filled += static_cast<std::size_t>(got);
    const std::size_t used = windows.feed(buffer.data(), filled, got == 0);
    if (got == 0) return;
    std::memmove(buffer.data(), buffer.data() + used, filled - used);
    filled -= used;
  }
}

ReadCounts LogFile::read(EventSink& sink, std::size_t limit) {
  ReadCounts counts;
  if (mapped_) {
    readRange(0, size_, sink, counts, limit);
  } else if (fd_ >= 0) {
    readStream(sink, counts, limit);
    ::close(std::exchange(fd_, -1));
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
  data_ = std::exchange(other.data_, nullptr);
  fd_ = std::exchange(other.fd_, -1);
  name_ = std::move(other.name_);
  failure_ = std::move(other.failure_);
  return *this;
}

void LogFile::release() {
  if (mapped_ && data_) ::munmap(const_cast<char*>(data_), size_);
  if (fd_ >= 0) ::close(fd_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
  fd_ = -1;
  failure_.clear();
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
      fd_ = fd;
      data_ = static_cast<const char*>(map);
      size_ = static_cast<std::size_t>(info.st_size);
      mapped_ = true;
      return storage::Status::Ok();
    }
  }
  if (S_ISREG(info.st_mode) && info.st_size == 0) {
    ::close(fd);
    return storage::Status::Ok();
  }
  // A stream, or a file that cannot be mapped: read as it comes.
  fd_ = fd;
  name_ = path.string();
  return storage::Status::Ok();
}

}  // namespace usage
