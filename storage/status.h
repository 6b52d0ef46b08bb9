#pragma once

#include <string>
#include <utility>

namespace storage {

// The outcome of a storage operation: done, or an error with its reason.
// Storage never throws for I/O; the caller decides what a failure means.
class Status {
 public:
  static Status Ok() { return Status(); }
  static Status Error(std::string reason) {
    Status s;
    s.failed_ = true;
    s.reason_ = std::move(reason);
    return s;
  }

  bool ok() const { return !failed_; }
  const std::string& reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};

}  // namespace storage
