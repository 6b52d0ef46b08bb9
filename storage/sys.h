#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace storage {

// The system calls that the durable file operations make, behind one seam so that a test
// can record their order or make any one of them fail. Each returns what the POSIX call
// returns and leaves errno set on failure.
class Sys {
 public:
  virtual ~Sys() = default;
  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t write(int fd, const void* data, size_t size) = 0;
  virtual int fsync(int fd) = 0;
  virtual int fdatasync(int fd) = 0;
  virtual int ftruncate(int fd, off_t length) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  virtual int lockForWriting(int fd) = 0;  // fcntl F_SETLKW, F_WRLCK over the whole file
  virtual int close(int fd) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  // A second name for a file; the replacement keeps the old file under it until the new one
  // is durable. Not pure, so that a Sys written before it keeps compiling: the default makes
  // the real call.
  virtual int link(const char* from, const char* to);
};

// The real system calls.
Sys& realSys();

}  // namespace storage
