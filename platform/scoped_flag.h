// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// Raises a flag while it lives and gives the flag back the value it had, on every way out.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = was_; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
  bool was_;
};

}  // namespace platform
