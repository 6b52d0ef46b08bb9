#pragma once

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace platform {

// Thrown when a box or dialog needs an answer that nobody queued, or a person's action is
// impossible; the script runner turns it into a script error.
struct ScriptFault {
  std::string message;
};

// The in-memory desktop: a clock that moves only when told, answers from a queue, and a
// transcript of what a person would see, one event a line:
//   box STYLE "TITLE" "TEXT" | input "TITLE" "PROMPT" plain|masked -> "ANSWER" | cancel
//   open "TITLE" "FILTER" "FILE" FLAGS -> "PATH" | cancel | beep
//   show W | hide W | minimise W | restore W | close W
//   timer W.C on INTERVAL | timer W.C off | tick HH:MM | poweroff
// Every message box is answered with its one button. The third showing in a row of the
// same box, with only beeps between, switches the computer off (throws PowerOff).
class HeadlessDesktop : public Desktop {
 public:
  HeadlessDesktop(Drive drive, std::ostream& transcript);

  // Clock: set it (a jump delivers no tick), or let it run, delivering the ticks of every
  // running timer that fall due, in time order.
  void setClock(const std::string& date, const std::string& time);  // MM-DD-YYYY, HH:MM:SS
  void wait(long long milliseconds);

  // The answer of the next input box or file dialog; nullopt answers Cancel.
  void queueAnswer(std::optional<std::string> answer);

  // The computer was switched off: forget timers and windows' registrations.
  void reset();

  // Desktop
  void messageBox(std::string_view text, int style, std::string_view title) override;
  std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                      bool masked) override;
  std::optional<std::string> openFileDialog(const FileDialogRequest& request) override;
  void beep() override;
  std::string timeText() override;
  std::string dateText() override;
  void windowChanged(Window& window, WindowEvent event) override;
  void controlChanged(Control& control) override;
  void timerChanged(Control& timer) override;

 private:
  struct RunningTimer {
    Control* timer;
    long long due;  // clock in ms
  };
  void noteBox(const std::string& line);

  std::ostream& out_;
  long long days_ = 0;  // days since 01-01-1970 of the clock's date
  long long clockMs_ = 0;  // ms since the start of days_
  std::deque<std::optional<std::string>> answers_;
  std::vector<RunningTimer> timers_;
  std::string lastBox_;
  int sameBoxCount_ = 0;
};

}  // namespace platform
