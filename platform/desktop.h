// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch.h"

namespace platform {

class Window;
class Control;

// Message box style flags.
inline constexpr int kStyleOk = 0;
inline constexpr int kStyleStop = 16;
inline constexpr int kStyleExclamation = 48;
inline constexpr int kStyleInformation = 64;
inline constexpr int kStyleSystemModal = 4096;

// The open-file dialog's request. flags: 2048 = the typed folder must exist.
inline constexpr int kPathMustExist = 2048;
struct FileDialogRequest {
  std::string title;
  std::string filter;  // "All Files(*.*)|*.*": description and pattern pairs
  std::string fileName;
  int flags = 0;
};

// What happened to a window, as the desktop is told.
// Raised: shown again while already shown, so it comes to the front.
enum class WindowEvent { Created, Shown, Raised, Hidden, Minimised, Restored, Closed, Destroyed };

// One reading of the clock: the date and the time of day as the desktop shows them, and the
// instant, so that a span is counted in real time whatever the clock's zone does meanwhile.
struct ClockReading {
  std::string date;     // MM-DD-YYYY
  std::string time;     // HH:MM:SS, 24-hour
  long long instant{};  // seconds since 01-01-1970 00:00:00 UTC
};

// Thrown by a desktop when the computer is switched off: it unwinds the running handler to
// the runner. It is not an error and derives from nothing.
struct PowerOff {};

// What a text has just asked the person to do with the computer.
enum class SwitchOff {
  AfterLogOut,   // the log-out's box: shut the computer down
  AfterLockOut,  // the lock-out's box: turn the computer off
  LoadAgain,     // the setup window's save: load the program again
};

// The desktop the program runs on: boxes, dialogs, the beep, the clock, and the showing of
// windows, controls and timers. One thread; every handler runs through dispatcher().
class Desktop {
 public:
  Desktop() = default;
  virtual ~Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Each returns when the person closes it.
  virtual void messageBox(std::string_view text, int style, std::string_view title) = 0;
  // The answer, or nullopt for Cancel.
  virtual std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                              bool masked) = 0;
  // The chosen file as a drive path, or nullopt for Cancel.
  virtual std::optional<std::string> openFileDialog(const FileDialogRequest& request) = 0;
  virtual void beep() = 0;
  // A notice that asks nothing: shown beside the person's work, it returns at once and
  // holds neither the keyboard nor the running handler.
  virtual void notify(std::string_view title, std::string_view text) = 0;

  virtual ClockReading clock() = 0;
  std::string timeText() { return clock().time; }
  std::string dateText() { return clock().date; }

  // Told by windows and controls of every change, so that the desktop shows it.
  virtual void windowChanged(Window& window, WindowEvent event) = 0;
  virtual void controlChanged(Control& control) = 0;
  // A timer's interval or running state changed.
  virtual void timerChanged(Control& timer) = 0;
  // The focus moved to a control (by a handler or a person).
  virtual void focusChanged(Control& control) { (void)control; }

  // While nobody is logged in, a kiosk station draws a curtain over every screen, under the
  // program's own windows, so that nothing else can be seen or reached; it is lifted while
  // somebody is. Drawing it again, or lifting it again, changes nothing. A desktop without a
  // curtain ignores it.
  virtual void setCurtain(bool drawn) { (void)drawn; }

  // Called once the person has read a text that asks them to switch the computer off or to
  // load the program again. A kiosk station does it itself: the program ends (the running
  // handler is unwound by PowerOff) and the station's session starts it again. Elsewhere
  // nothing happens, and the text stands as the person's to follow.
  virtual void switchOff(SwitchOff why) { (void)why; }

  Dispatcher& dispatcher() { return dispatcher_; }

 private:
  Dispatcher dispatcher_;
};

}  // namespace platform
