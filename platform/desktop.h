#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch.h"
#include "platform/drive.h"

namespace platform {

class Window;
class Control;

// Message box style flags.
inline constexpr int kStyleOk = 0;
inline constexpr int kStyleStop = 16;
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

// Thrown by a desktop when the computer is switched off: it unwinds the running handler to
// the runner. It is not an error and derives from nothing.
struct PowerOff {};

// The desktop the program runs on: boxes, dialogs, the beep, the clock, and the showing of
// windows, controls and timers. One thread; every handler runs through dispatcher().
class Desktop {
 public:
  explicit Desktop(Drive drive) : drive_(std::move(drive)) {}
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

  virtual std::string timeText() = 0;  // HH:MM:SS, 24-hour
  virtual std::string dateText() = 0;  // MM-DD-YYYY

  // Told by windows and controls of every change, so that the desktop shows it.
  virtual void windowChanged(Window& window, WindowEvent event) = 0;
  virtual void controlChanged(Control& control) = 0;
  // A timer's interval or running state changed.
  virtual void timerChanged(Control& timer) = 0;
  // The focus moved to a control (by a handler or a person).
  virtual void focusChanged(Control& control) { (void)control; }

  // One line for a failure the program carries on from (a log or entry file that could not
  // be written). Never holds a password. Standard error by default.
  virtual void warn(std::string_view line);

  const Drive& drive() const { return drive_; }
  Dispatcher& dispatcher() { return dispatcher_; }

 private:
  Drive drive_;
  Dispatcher dispatcher_;
};

}  // namespace platform
