// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "platform/desktop.h"

namespace app {

// The statuses with which turnstile ends where it switched itself off; turnstile-session
// starts it again on them, at once or after the lock-out's pause.
inline constexpr int kSwitchedOff = 10;  // after the log-out's box
inline constexpr int kLockedOut = 11;    // after the lock-out's box
inline constexpr int kLoadAgain = 12;    // after the setup window's save

int exitStatus(std::optional<platform::SwitchOff> why);

// The station's session, told on a descriptor it gave the program: one line "open" when a
// person has been let in and the curtain lifted, "closed" whenever it is drawn (the first time
// before the entry window). A session that has gone away costs nothing and ends nothing.
class StationSession {
 public:
  // False when `fd` is no open descriptor.
  static bool usable(int fd);
  explicit StationSession(int fd) : fd_(fd) {}
  void curtain(bool drawn) const;

 private:
  int fd_;
};

}  // namespace app
