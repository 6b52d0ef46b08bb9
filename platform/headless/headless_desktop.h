// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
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
//   open "TITLE" "FILTER" "FILE" FLAGS -> "PATH" | cancel | beep | notify "TITLE" "TEXT"
//   show W | hide W | minimise W | restore W | close W
//   timer W.C on INTERVAL | timer W.C off | tick HH:MM [dropped] | poweroff
// Every message box is answered with its one button. The third showing in a row of the
// same box, with only beeps between, switches the computer off (throws PowerOff). A box
// that lingers is written with "lingering" when it opens (an input box or file dialog once
// more with its answer when it is answered).
class HeadlessDesktop : public Desktop {
 public:
  explicit HeadlessDesktop(std::ostream& transcript);

  // Clock: set it (a jump delivers no tick), or let it run, delivering the ticks of every
  // running timer that fall due, in time order.
  void setClock(const std::string& date, const std::string& time);  // MM-DD-YYYY, HH:MM:SS
  void wait(long long milliseconds);

  // The answer of the next input box or file dialog; nullopt answers Cancel.
  void queueAnswer(std::optional<std::string> answer);
  // The next box of any kind stays open while the clock runs this long, then is answered.
  void linger(long long milliseconds) { linger_ = milliseconds; }

  // The computer was switched off: forget timers and windows' registrations.
  void reset();

  // The window of that name that is alive: the newest one not closed, else the newest closed.
  // nullptr when there is none.
  Window* findWindow(std::string_view name) const;
  // Windows are registered when they are created (load) and forgotten when destroyed.
  const std::vector<Window*>& windows() const { return windows_; }

  // Writes one line of the transcript; any line but a box or a beep breaks a run of boxes.
  void print(const std::string& line);

  // A person did something (typed, clicked, pressed a key): a box shown again after that is
  // a new answer to a new action, not the same box coming back, so the run starts over.
  void personActs();

  // Milliseconds since 01-01-1970 00:00:00 of the clock. It starts at 01-01-2000 00:00:00.
  long long now() const { return now_; }
  // Whether the timer runs, and when it ticks next.
  bool running(const Control& timer) const;

  // Desktop
  void messageBox(std::string_view text, int style, std::string_view title) override;
  std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                      bool masked) override;
  std::optional<std::string> openFileDialog(const FileDialogRequest& request) override;
  void beep() override;
  void notify(std::string_view title, std::string_view text) override;
  ClockReading clock() override;
  void windowChanged(Window& window, WindowEvent event) override;
  void controlChanged(Control& control) override;
  void timerChanged(Control& timer) override;

 private:
  struct RunningTimer {
    Control* timer;
    long long due;  // clock in ms
    int interval;   // as started, to tell a new interval from a repeated start
  };
  void dropTimers(const Window& window);
  // Lets the clock run to `target`, delivering ticks. When the computer goes off meanwhile,
  // the rest passes with nothing running if `restPasses`, else the clock stays.
  void pass(long long target, bool restPasses);
  // The linger of the box opening now (0: none); the next box does not linger.
  long long takeLinger();

  std::ostream& out_;
  long long now_;
  std::vector<Window*> windows_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<RunningTimer> timers_;
  std::string lastBox_;
  int sameBoxCount_ = 0;
  long long linger_ = 0;
};

}  // namespace platform
