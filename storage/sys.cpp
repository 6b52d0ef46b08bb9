#include "storage/sys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace storage {

int Sys::link(const char* from, const char* to) {
  return ::link(from, to);
}

namespace {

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
  int lockForWriting(int fd) override {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    int rc;
    do rc = ::fcntl(fd, F_SETLKW, &lock);
    while (rc < 0 && errno == EINTR);
    return rc;
  }
  int close(int fd) override { return ::close(fd); }
  int rename(const char* from, const char* to) override { return ::rename(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
};

}  // namespace

Sys& realSys() {
  static RealSys sys;
  return sys;
}

}  // namespace storage
