#pragma once

#include <functional>

namespace platform {

class Control;

// Runs event handlers one at a time, never re-entrantly. While a handler runs (also while it
// waits inside a box), a person's event is dropped and a timer tick that falls due is held;
// at most one held tick is delivered after the handler returns. A handler that never returns
// never sees a tick again. Exceptions (switching the computer off) pass through; a tick held
// then is dropped.
class Dispatcher {
 public:
  // Runs a person's event now, or drops it when a handler is running. Returns whether it ran.
  bool event(const std::function<void()>& handler);
  // Runs the timer's onTick now, or holds it when a handler is running.
  void tick(Control& timer);
  bool busy() const { return depth_ > 0; }
  bool holding() const { return held_ != nullptr; }
  // Drops a held tick of a timer that is going away.
  void forget(const Control& timer);

 private:
  void runHeld();
  int depth_ = 0;
  Control* held_ = nullptr;
};

}  // namespace platform
