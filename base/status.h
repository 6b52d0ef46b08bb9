// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>

namespace base {

// What went wrong, for callers that act differently on different failures.
enum class Code {
  Ok,
  NotFound,  // the file or a folder on its way is missing
  Refused,   // a value the operation will not take (a quote in a log line, a bad path)
  TooLarge,  // a file over its size limit
  Busy,      // a lock not granted in time, a drive in use by another program
  Failed,    // any other failure of the system
};

// The outcome of an operation: done, or an error with its code, its reason and, where the
// system gave one, the errno value. Nothing below the windows throws for I/O. A status is
// never dropped unseen: a caller that means to drop one says so at the call.
class [[nodiscard]] Status {
 public:
  static Status Ok() { return Status(); }
  static Status Error(std::string reason) { return Error(Code::Failed, std::move(reason)); }
  static Status Error(Code code, std::string reason, int sysError = 0) {
    Status s;
    s.code_ = code == Code::Ok ? Code::Failed : code;
    s.reason_ = std::move(reason);
    s.sysError_ = sysError;
    return s;
  }

  bool ok() const { return code_ == Code::Ok; }
  Code code() const { return code_; }
  const std::string& reason() const { return reason_; }
  int sysError() const { return sysError_; }

 private:
  Code code_ = Code::Ok;
  std::string reason_;
  int sysError_ = 0;
};

}  // namespace base
