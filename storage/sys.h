// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>

namespace storage {

// The system calls that the station's files are read and written with, behind one seam so
// that a test can record their order or make any one of them fail. Each returns what the
// POSIX call returns and leaves errno set on failure. Every call is pure: a test's Sys says
// what each one does (testing/forwarding_sys.h passes each on, so a test overrides only
// what it means to).
class Sys {
 public:
  virtual ~Sys() = default;
  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t read(int fd, void* data, size_t size) = 0;
  // Reads at an offset; the append looks at the log's last byte with it.
  virtual ssize_t pread(int fd, void* data, size_t size, off_t offset) = 0;
  virtual ssize_t write(int fd, const void* data, size_t size) = 0;
  virtual int fsync(int fd) = 0;
  virtual int fdatasync(int fd) = 0;
  virtual int ftruncate(int fd, off_t length) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  // An fcntl write lock over the whole file (F_WRLCK), waited for at most `wait` in the
  // kernel's own queue (F_SETLKW, broken off by a timer): -1 with EAGAIN when it was not
  // granted in time.
  virtual int lockForWriting(int fd, std::chrono::milliseconds wait) = 0;
  // Gives up the lock of lockForWriting (fcntl F_UNLCK).
  virtual int unlock(int fd) = 0;
  // The process that holds a write lock on the file, or 0 (fcntl F_GETLK).
  virtual pid_t lockHolder(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  // A second name for a file; the replacement keeps the old file under it until the new one
  // is durable.
  virtual int link(const char* from, const char* to) = 0;
};

// The real system calls.
Sys& realSys();

}  // namespace storage
