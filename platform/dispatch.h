// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace platform {

class Control;

// Runs event handlers one at a time. A person's event never runs inside another handler: it
// is dropped while one runs, also while one waits inside a box. A timer tick runs at once,
// also inside a handler that waits in a box (the hours must end on time while a prompt is
// left open), but never inside another tick's handler: such a tick is held, at most one,
// and delivered after that handler returns. Once a final loop has begun (a lock-out or a
// log-out, which never end), every tick is dropped. Exceptions (switching the computer
// off) pass through; a tick held then is dropped.
class Dispatcher {
 public:
  // Runs a person's event now, or drops it when a handler is running. Returns whether it ran.
  bool event(const std::function<void()>& handler);
  // Runs the timer's onTick now, holds it inside another tick, or drops it in a final loop.
  void tick(Control& timer);
  bool busy() const { return depth_ > 0; }
  bool holding() const { return held_ != nullptr; }
  // Drops a held tick of a timer that is going away.
  void forget(const Control& timer);

  // A loop that never ends begins: from now on no tick runs. A handler that was waiting in
  // a box below it never resumes.
  void beginFinalLoop();
  bool finalLoop() const { return final_; }
  // A new run of the program on the same desktop.
  void reset();

 private:
  void runTick(Control& timer);
  void runHeld();
  int depth_ = 0;
  bool inTick_ = false;
  bool final_ = false;
  Control* held_ = nullptr;
};

}  // namespace platform
