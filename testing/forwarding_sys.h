// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "storage/sys.h"

namespace testsupport {

// A Sys that passes every call on to another (the real one by default): a test's Sys derives
// from it and overrides only the calls it records or makes fail, so that none of the others
// is left out by accident.
class ForwardingSys : public storage::Sys {
 public:
  explicit ForwardingSys(storage::Sys& target = storage::realSys()) : target_(target) {}

  int open(const char* path, int flags, mode_t mode) override {
    return target_.open(path, flags, mode);
  }
  ssize_t read(int fd, void* data, size_t size) override { return target_.read(fd, data, size); }
  ssize_t pread(int fd, void* data, size_t size, off_t offset) override {
    return target_.pread(fd, data, size, offset);
  }
  ssize_t write(int fd, const void* data, size_t size) override {
    return target_.write(fd, data, size);
  }
  int fsync(int fd) override { return target_.fsync(fd); }
  int fdatasync(int fd) override { return target_.fdatasync(fd); }
  int ftruncate(int fd, off_t length) override { return target_.ftruncate(fd, length); }
  int fstat(int fd, struct stat* st) override { return target_.fstat(fd, st); }
  int lockForWriting(int fd, std::chrono::milliseconds wait) override {
    return target_.lockForWriting(fd, wait);
  }
  int unlock(int fd) override { return target_.unlock(fd); }
  pid_t lockHolder(int fd) override { return target_.lockHolder(fd); }
  int close(int fd) override { return target_.close(fd); }
  int rename(const char* from, const char* to) override { return target_.rename(from, to); }
  int unlink(const char* path) override { return target_.unlink(path); }
  int link(const char* from, const char* to) override { return target_.link(from, to); }

 private:
  storage::Sys& target_;
};

}  // namespace testsupport
