// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/station_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace app {

// Turns the reason the program switched itself off into its exit status, 0 when there was none,
// and tells a session of the curtain in text lines on a descriptor, which usable checks and marks
// close-on-exec.
int exitStatus(std::optional<platform::SwitchOff> why) {
  if (!why) return 0;
  switch (*why) {
    case platform::SwitchOff::AfterLogOut:
      return kSwitchedOff;
    case platform::SwitchOff::AfterLockOut:
      return kLockedOut;
    case platform::SwitchOff::LoadAgain:
      return kLoadAgain;
  }
  return 0;
}

bool StationSession::usable(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return false;
  // Nothing the program starts inherits it.
  ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return true;
}

void StationSession::curtain(bool drawn) const {
  const std::string_view line = drawn ? "closed\n" : "open\n";
  ssize_t written;
  // Only an interrupted write is tried again; any other failure drops the line without telling the
  // caller.
  do {
    written = ::write(fd_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

}  // namespace app
