#include "platform/dispatch.h"

#include "platform/control.h"
#include "platform/window.h"

namespace platform {

namespace {

// Keeps the depth right on every way out of a handler.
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
  runHeld();
  return true;
}

void Dispatcher::tick(Control& timer) {
  // One held tick stands for all that fall due meanwhile.
  if (held_ == nullptr) held_ = &timer;
  runHeld();
}

void Dispatcher::forget(const Control& control) {
  if (held_ == &control) held_ = nullptr;
}

void Dispatcher::runHeld() {
  // A tick held while the held tick ran is delivered in turn, never nested.
  while (held_ != nullptr && depth_ == 0) {
    Control* timer = held_;
    held_ = nullptr;
    if (!live(*timer) || !timer->onTick) continue;
    try {
      Running running(depth_);
      timer->onTick();
    } catch (...) {
      held_ = nullptr;
      throw;
    }
  }
}

}  // namespace platform
