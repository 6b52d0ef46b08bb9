// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "storage/status.h"
#include "usage/event.h"

namespace usage {

// What a reading of a log hands on, line by line, in order.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void event(const Event& event) = 0;
  // A line that is none of the three kinds: its number and its bytes without the line end.
  virtual void unreadable(std::uint64_t line, std::string_view raw) = 0;
};

// Each line of `bytes` to the sink. CR LF, LF and a bare CR end a line; a last line without
// a line end is read too. One pass, nothing allocated.
struct ReadCounts {
  std::uint64_t lines = 0;
  std::uint64_t events = 0;
  std::uint64_t unreadable = 0;
};
ReadCounts readEvents(std::string_view bytes, EventSink& sink);

// A log's bytes: mapped read-only when the file can be mapped, otherwise read whole (a pipe).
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
  std::string_view bytes() const { return {data_, size_}; }
  // readEvents over the whole file; a mapped file's pages leave the resident set once read,
  // so the memory does not grow with the file. The views handed to the sink stay valid.
  ReadCounts read(EventSink& sink) const;

 private:
  void release();

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  std::string copy_;
};

}  // namespace usage
