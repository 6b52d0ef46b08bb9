// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tools {

namespace {

// The temporary file being written, for the signal handler; empty when none.
char pending[4096];
// Tells the handler that pending holds a whole path: writeBeside sets it after the copy and clears
// it after the rename or removal.
std::atomic<bool> pendingSet{false};

// The signal is blocked while its handler runs, so the raised one arrives on return and, with the
// default action restored, ends the program as a death by signal.
extern "C" void endNow(int signal) {
  if (pendingSet.load()) ::unlink(pending);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// write may take only some of the bytes, so the loop drops those taken and goes on; an interrupted
// call is repeated, and a result of zero counts as failure.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

void endAtOnceOnSignals() {
  struct sigaction action {};
  action.sa_handler = endNow;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM}) {
    // A signal ignored from the start (a job in the background) stays ignored.
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

bool writeBeside(const std::filesystem::path& file, std::string_view bytes, std::string& why) {
  const std::string temp = file.string() + ".new-" + std::to_string(::getpid());
  if (temp.size() >= sizeof pending) {
    why = "the name is too long";
    return false;
  }
  std::memcpy(pending, temp.c_str(), temp.size() + 1);
  pendingSet = true;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // fsync comes before the rename, so the contents are on their way to disk before the name points
  // at them.
  bool ok = fd >= 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  // Saved here because close and unlink may change errno.
  int error = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) ::unlink(temp.c_str());
  pendingSet = false;
  if (!ok) why = std::strerror(error);
  return ok;
}

}  // namespace tools
