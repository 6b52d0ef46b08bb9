// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lab {

// Ends a wait for the server that has gone on too long. The library waits in poll() for as
// long as the socket stays open, and a frozen peer or a stopped server process keeps it open
// (the kernel still acknowledges), so a watcher thread shuts the socket down at the deadline:
// the wait then ends as a lost connection, which the caller drops and makes anew.
class AnswerDeadline {
 public:
  AnswerDeadline() = default;
  ~AnswerDeadline();
  AnswerDeadline(const AnswerDeadline&) = delete;
  AnswerDeadline& operator=(const AnswerDeadline&) = delete;

  // From now, `socket` has `within` to be done with.
  void arm(int socket, std::chrono::milliseconds within);
  // Done in time, or not: true when the deadline passed and the socket was shut down.
  bool disarm();

 private:
  void watch();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread watcher_;
  int socket_ = -1;
  std::chrono::steady_clock::time_point due_;
  bool fired_ = false;
  bool stopping_ = false;
};

}  // namespace lab
