// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/lab_rows.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tools {

namespace {

// The lowest byte goes first whatever the machine's own order: 258 is written as 2, 1 and six
// zeros. Reader::number must mirror this.
void putNumber(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
}

// Buffered reading of a pipe.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  // Exactly `size` bytes into `to` (or passed over when `to` is null); false at the end or on
  // an error, `clean` when the end came before any byte of them.
  bool take(char* to, std::size_t size, bool& clean) {
    // Stays true until a byte has been taken, so after a failure it tells an end between two items
    // from an end inside one. A read error before the first byte leaves it true as well, so
    // callers must also look at error().
    clean = true;
    while (size > 0) {
      if (at_ == filled_ && !fill()) return false;
      const std::size_t n = std::min(size, filled_ - at_);
      if (to) {
        std::memcpy(to, buffer_ + at_, n);
        to += n;
      }
      at_ += n;
      size -= n;
      clean = false;
    }
    return true;
  }
  bool number(std::uint64_t& value, bool& clean) {
    unsigned char bytes[8];
    if (!take(reinterpret_cast<char*>(bytes), 8, clean)) return false;
    value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return true;
  }
  int error() const { return error_; }

 private:
  // Call it only when the buffer is used up, as it overwrites the contents. An interrupted read is
  // tried again. At the end of the stream it returns false with error_ still 0.
  bool fill() {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = errno;
      if (got <= 0) return false;
      at_ = 0;
      filled_ = static_cast<std::size_t>(got);
      return true;
    }
  }
  int fd_;
  char buffer_[1 << 16];
  std::size_t at_ = 0, filled_ = 0;
  int error_ = 0;
};

// A text of `size` bytes, of which at most `limit` and one are kept.
bool text(Reader& reader, std::uint64_t size, std::size_t limit, std::string& kept) {
  bool clean = false;
  // The size is cut down before anything is allocated, so a huge length in the stream costs no
  // memory. With a limit of 10, a text of 50 bytes keeps 11 and skips 39, and the eleventh tells
  // the receiver that it was too long.
  kept.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit + 1)));
  return reader.take(kept.data(), kept.size(), clean) &&
         reader.take(nullptr, static_cast<std::size_t>(size - kept.size()), clean);
}

}  // namespace

std::string labRow(std::string_view station, std::int64_t seq, std::string_view line) {
  std::string out;
  // Three numbers of 8 bytes each make the 24.
  out.reserve(24 + station.size() + line.size());
  putNumber(out, station.size());
  out += station;
  putNumber(out, static_cast<std::uint64_t>(seq));
  putNumber(out, line.size());
  out += line;
  return out;
}

bool readLabRows(int fd, std::size_t limit, const LabRowVisitor& row, std::string& why) {
  Reader reader(fd);
  // Reused for each row, so the views given to the visitor hold only during its call.
  std::string station, line;
  for (;;) {
    std::uint64_t stationSize = 0, seq = 0, lineSize = 0;
    bool clean = false;
    if (!reader.number(stationSize, clean)) {
      // The end of the stream is a success only here, before the first byte of a row.
      if (clean && reader.error() == 0) return true;
      break;
    }
    if (!text(reader, stationSize, limit, station) || !reader.number(seq, clean) ||
        !reader.number(lineSize, clean) || !text(reader, lineSize, limit, line)) {
      break;
    }
    row(station, static_cast<std::int64_t>(seq), line);
  }
  why = reader.error() ? std::strerror(reader.error()) : "the lab's rows end in the middle of one";
  return false;
}

}  // namespace tools
