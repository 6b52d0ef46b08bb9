// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/sys.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace storage {

namespace {

// Carries out file operations through the POSIX calls of the same name, behind the Sys interface
// and one shared object that holds no state. Opening and reading start again when a signal
// interrupts them, while writes, syncs and the other plain pass-throughs hand EINTR back to the
// caller. Locking first tries without blocking and only then waits in the kernel, borrowing
// SIGALRM and the real-time interval timer to limit the wait.
void onLockTimeout(int) {}

// Waits in F_SETLKW until the lock comes or an interval timer breaks the wait off. The
// program has one thread, and the timer and its handler are put back as they were.
int waitForLock(int fd, struct flock& lock, std::chrono::milliseconds wait) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = onLockTimeout;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait must end with EINTR
  // The handler must be in place before the timer starts, since the default action of SIGALRM ends
  // the process.
  if (::sigaction(SIGALRM, &action, &previous) != 0) return -1;
  struct itimerval timer {
  }, previousTimer{};
  // 1500 ms becomes 1 s and 500000 us, as tv_usec must stay below a million. The caller passes
  // only waits above zero: a zero it_value would disarm the timer and leave the wait without a
  // limit.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
  timer.it_value.tv_sec = static_cast<time_t>(us / 1000000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(us % 1000000);
  ::setitimer(ITIMER_REAL, &timer, &previousTimer);
  const int rc = ::fcntl(fd, F_SETLKW, &lock);
  // Saved at once, because the clean-up calls below may overwrite errno.
  const int error = errno;
  // The timer is disarmed before the previous handler returns, so this wait's alarm cannot reach
  // it.
  struct itimerval off {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  if (previousTimer.it_value.tv_sec != 0 || previousTimer.it_value.tv_usec != 0) {
    ::setitimer(ITIMER_REAL, &previousTimer, nullptr);
  }
  // A wait broken off by a signal reports EAGAIN, the same answer lockForWriting gives for a busy
  // lock when there is no time to wait.
  errno = rc == 0 ? 0 : (error == EINTR ? EAGAIN : error);
  return rc;
}

class RealSys final : public Sys {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
  }
  ssize_t write(int fd, const void* data, size_t size) override { return ::write(fd, data, size); }
  int fsync(int fd) override { return ::fsync(fd); }
  int fdatasync(int fd) override { return ::fdatasync(fd); }
  int ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int lockForWriting(int fd, std::chrono::milliseconds wait) override {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // A length of 0 reaches to the end of the file however far it grows, so appended bytes are
    // covered too.
    lock.l_len = 0;
    int rc;
    do rc = ::fcntl(fd, F_SETLK, &lock);
    while (rc < 0 && errno == EINTR);
    // POSIX allows either EAGAIN or EACCES for a lock held elsewhere; any other error is a real
    // failure and waiting would not help.
    if (rc == 0 || (errno != EAGAIN && errno != EACCES)) return rc;
    if (wait.count() <= 0) {
      errno = EAGAIN;
      return -1;
    }
    return waitForLock(fd, lock, wait);
  }
  int close(int fd) override { return ::close(fd); }
  int rename(const char* from, const char* to) override { return ::rename(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
  int link(const char* from, const char* to) override { return ::link(from, to); }
  ssize_t read(int fd, void* data, size_t size) override {
    ssize_t n;
    do n = ::read(fd, data, size);
    while (n < 0 && errno == EINTR);
    return n;
  }
  ssize_t pread(int fd, void* data, size_t size, off_t offset) override {
    ssize_t n;
    do n = ::pread(fd, data, size, offset);
    while (n < 0 && errno == EINTR);
    return n;
  }
  int unlock(int fd) override {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lock);
  }
  pid_t lockHolder(int fd) override {
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    // F_GETLK overwrites the probe with a conflicting lock, or sets its type to F_UNLCK when there
    // is none. A process's own locks never conflict with it, so they give 0, as does a failed
    // query.
    if (::fcntl(fd, F_GETLK, &holder) != 0 || holder.l_type == F_UNLCK) return 0;
    return holder.l_pid;
  }
};

}  // namespace

Sys& realSys() {
  static RealSys sys;
  return sys;
}

}  // namespace storage
