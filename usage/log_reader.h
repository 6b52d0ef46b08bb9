// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "storage/entry_file.h"
#include "storage/status.h"
#include "usage/event.h"

namespace usage {

// The longest line read as a line: more bytes before its LF make it unreadable, whatever
// follows. A log line carries what the entry record does (a name, a time, a date, the
// minutes), and the entry file's reader takes that whole up to this ceiling, so no line the
// station writes of a log-in it can account for is longer.
inline constexpr std::size_t kLineLimit = storage::kEntryLimit;

// What a reading of a log hands on, line by line, in order.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void event(const Event& event) = 0;
  // A line that is none of the three kinds: its number and its bytes without the line end;
  // of a line over the ceiling, only its first ceiling and one bytes.
  virtual void unreadable(std::uint64_t line, std::string_view raw) = 0;
};

// Each line of `bytes` to the sink. CR LF, LF and a bare CR end a line; a last line without
// a line end is read too. One pass, nothing allocated. Lines are numbered on from
// `counts.lines`.
struct ReadCounts {
  std::uint64_t lines = 0;
  std::uint64_t events = 0;
  std::uint64_t unreadable = 0;
};
ReadCounts readEvents(std::string_view bytes, EventSink& sink, std::size_t limit = kLineLimit);
void readEvents(std::string_view bytes, EventSink& sink, ReadCounts& counts,
                std::size_t limit = kLineLimit);

// A log's bytes: a regular file is mapped read-only; anything else (a pipe, a terminal, a
// device) is read as a stream, a window at a time, so that memory never follows its length.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&& other) noexcept;

  // Fails, naming the file and the system's reason, when it is missing, a folder or unreadable.
  storage::Status open(const std::filesystem::path& path);
  bool mapped() const { return mapped_; }
  // A mapped file's bytes; nothing for a stream.
  std::string_view bytes() const { return {data_, size_}; }
  // readEvents over the whole file, or the stream to its end; a mapped file's pages leave
  // the resident set once read, so the memory does not grow with the file. The views handed
  // to the sink stay valid for a mapped file, and until the sink returns for a stream, which
  // is read once.
  ReadCounts read(EventSink& sink, std::size_t limit = kLineLimit);
  // The lines of a mapped file from `begin` to `end`, both at a line's start, numbered on from
  // `counts.lines`; its pages given back behind.
  void readRange(std::size_t begin, std::size_t end, EventSink& sink, ReadCounts& counts,
                 std::size_t limit = kLineLimit) const;
  // Why the stream's reading stopped short, if it did.
  const std::string& streamError() const { return failure_; }

 private:
  void release();
  void readStream(EventSink& sink, ReadCounts& counts, std::size_t limit);

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  int fd_ = -1;
  std::string name_, failure_;
};

}  // namespace usage
