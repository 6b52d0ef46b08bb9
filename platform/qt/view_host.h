// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace platform {

class Control;
class Window;

// What a window's view asks of the desktop that shows it: the view tells of what a person
// or a timer did, the desktop runs it.
class ViewHost {
 public:
  // Runs a person's event; a program ended meanwhile unwinds it to here.
  virtual void person(const std::function<void()>& event) = 0;
  // A person closed a window by its frame (or the window manager asked to).
  virtual void frameClosed(Window& window) = 0;
  // A timer of the window fell due.
  virtual void timerFell(Control& timer) = 0;

 protected:
  ~ViewHost() = default;
};

}  // namespace platform
