// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch.h"

#include "platform/control.h"
#include "platform/scoped_flag.h"
#include "platform/window.h"

namespace platform {

namespace {

// Keeps a counter or a flag right on every way out of a handler.
struct Running {
  explicit Running(int& depth) : depth_(depth) { ++depth_; }
  ~Running() { --depth_; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  int& depth_;
};

bool live(const Control& timer) {
  return timer.enabled() && !timer.window().closed();
}

}  // namespace

bool Dispatcher::event(const std::function<void()>& handler) {
  if (depth_ > 0) return false;
  try {
    Running running(depth_);
    handler();
  } catch (...) {
    held_ = nullptr;
    throw;
  }
  return true;
}

void Dispatcher::tick(Control& timer) {
  if (final_) return;
  if (inTick_) {
    // One held tick stands for all that fall due meanwhile.
    if (held_ == nullptr) held_ = &timer;
    return;
  }
  runTick(timer);
  runHeld();
}

void Dispatcher::forget(const Control& control) {
  if (held_ == &control) held_ = nullptr;
}

void Dispatcher::beginFinalLoop() {
  final_ = true;
  held_ = nullptr;
}

void Dispatcher::reset() {
  final_ = false;
  held_ = nullptr;
}

void Dispatcher::runTick(Control& timer) {
  if (!live(timer) || !timer.onTick) return;
  try {
    Running running(depth_);
    ScopedFlag ticking(inTick_);
    timer.onTick();
  } catch (...) {
    held_ = nullptr;
    throw;
  }
}

void Dispatcher::runHeld() {
  // A tick held while the held tick ran is delivered in turn, never nested.
  while (held_ != nullptr && !inTick_ && !final_) {
    Control* timer = held_;
    held_ = nullptr;
    runTick(*timer);
  }
}

}  // namespace platform
