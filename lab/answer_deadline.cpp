// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/answer_deadline.h"

#include <sys/socket.h>

namespace lab {

AnswerDeadline::~AnswerDeadline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  if (watcher_.joinable()) watcher_.join();
}

void AnswerDeadline::arm(int socket, std::chrono::milliseconds within) {
  {
    std::lock_guard lock(mutex_);
    socket_ = socket;
    due_ = std::chrono::steady_clock::now() + within;
    fired_ = false;
    // Started at the first use, so that a program that never waits on a server has no thread.
    if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
  }
  changed_.notify_one();
}

bool AnswerDeadline::disarm() {
  std::lock_guard lock(mutex_);
  socket_ = -1;
  return fired_;
}

void AnswerDeadline::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (socket_ < 0) {
      changed_.wait(lock);
    } else if (std::chrono::steady_clock::now() >= due_) {
      // shutdown() and not close(): the descriptor stays the library's, so its number cannot
      // be taken by another file before the library closes it.
      ::shutdown(socket_, SHUT_RDWR);
      fired_ = true;
      socket_ = -1;
    } else {
      changed_.wait_until(lock, due_);
    }
  }
}

}  // namespace lab
