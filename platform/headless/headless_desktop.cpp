// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/headless/headless_desktop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/headless/text_escape.h"
#include "platform/window.h"

namespace platform {

namespace {

constexpr long long kDayMs = 24LL * 60 * 60 * 1000;

// Digits at [at, at + count) of text as a number, or -1.
int digits(const std::string& text, size_t at, size_t count) {
  // setClock reads the digits before it checks the shape, so a text that is too short must give -1
  // here.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days since 01-01-1970: 1 January 2000 gives 10957. The date must exist, which setClock checks
// before it calls this.
long long daysOf(int year, int month, int day) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / month / day}.time_since_epoch().count();
}

std::string two(long long n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(n));
  return buffer;
}

std::string timerName(const Control& timer) {
  return timer.window().name() + "." + timer.id();
}

}  // namespace

// The clock starts at midnight on 1 January 2000, not at the host's time, so a script gives the
// same times on every run.
HeadlessDesktop::HeadlessDesktop(std::ostream& transcript)
    : out_(transcript), now_(daysOf(2000, 1, 1) * kDayMs) {}

void HeadlessDesktop::setClock(const std::string& date, const std::string& time) {
  int month = digits(date, 0, 2), day = digits(date, 3, 2), year = digits(date, 6, 4);
  int hour = digits(time, 0, 2), minute = digits(time, 3, 2), second = digits(time, 6, 2);
  bool shaped = date.size() == 10 && date[2] == '-' && date[5] == '-' && time.size() == 8 &&
                time[2] == ':' && time[5] == ':';
  if (!shaped || month < 0 || day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0) {
    throw ScriptFault{"the clock needs MM-DD-YYYY HH:MM:SS"};
  }
  // Digits in the right shape can still name no day: 02-30-2000 gets this far and fails ok(). Each
  // fault is thrown before the clock or a timer is touched.
  std::chrono::year_month_day ymd{std::chrono::year{year} / month / day};
  if (!ymd.ok() || year < 1980 || hour > 23 || minute > 59 || second > 59) {
    throw ScriptFault{"no such date or time: " + date + " " + time};
  }
  long long next =
      daysOf(year, month, day) * kDayMs + ((hour * 60LL + minute) * 60 + second) * 1000;
  // A timer counts the time that passes, not the clock's reading: it keeps what remains.
  for (RunningTimer& running : timers_) running.due += next - now_;
  now_ = next;
}

// A negative wait counts as zero, which still runs a timer due at this very moment.
void HeadlessDesktop::wait(long long milliseconds) {
  pass(now_ + std::max(0LL, milliseconds), true);
}

// Moves the clock to target, stopping at each timer's due time on the way. restPasses says whether
// the clock still reaches target after a PowerOff: wait() asks for that, while a lingering box
// leaves the clock at the moment of the switch-off.
void HeadlessDesktop::pass(long long target, bool restPasses) {
  // A tick's handler may itself let time pass (a box that lingers): this loop then finds
  // the clock moved and the timers' next ticks moved with it.
  try {
    for (;;) {
      // Searched afresh on each round, because a handler may start, stop or remove timers. Of two
      // due at the same moment, the one earlier in the list goes first.
      auto next = std::min_element(
          timers_.begin(), timers_.end(),
          [](const RunningTimer& a, const RunningTimer& b) { return a.due < b.due; });
      if (next == timers_.end() || next->due > target) break;
      now_ = std::max(now_, next->due);
      Control* timer = next->timer;
      // Moved on before the handler runs: the handler may change timers_ and leave `next` invalid,
      // and a box lingering inside it would find the same tick due again. With an interval of
      // 60000, a tick due at 60000 is next due at 120000. The minimum of 1 keeps the loop
      // advancing.
      next->due += std::max(1, timer->interval());
      // A tick shows nothing on the screen, so it does not break a run of the same box.
      out_ << "tick " << timeText().substr(0, 5) << (dispatcher().finalLoop() ? " dropped" : "")
           << '\n';
      dispatcher().tick(*timer);
    }
  } catch (const PowerOff&) {
    // The computer is off: the rest of the wait passes with nothing running.
    timers_.clear();
    if (restPasses) now_ = std::max(now_, target);
    throw;
  }
  // A box that lingered in the last tick may have carried the clock beyond target, and it must not
  // be set back.
  now_ = std::max(now_, target);
}

// A linger serves one box or dialog only: taking it sets it back to zero.
long long HeadlessDesktop::takeLinger() {
  const long long ms = linger_;
  linger_ = 0;
  return ms;
}

// Input boxes and file dialogs draw on this one queue, first in, first out; nullopt stands for
// Cancel.
void HeadlessDesktop::queueAnswer(std::optional<std::string> answer) {
  answers_.push_back(std::move(answer));
}

// The clock, the queued answers and a pending linger are kept for the next run.
void HeadlessDesktop::reset() {
  timers_.clear();
  windows_.clear();
  dispatcher().reset();
  personActs();
}

// Searches from the newest window back. An open window wins even over a newer closed one; failing
// that the newest closed one is returned, or nullptr when none has the name.
Window* HeadlessDesktop::findWindow(std::string_view name) const {
  Window* closed = nullptr;
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if ((*it)->name() != name) continue;
    if (!(*it)->closed()) return *it;
    if (closed == nullptr) closed = *it;
  }
  return closed;
}

void HeadlessDesktop::print(const std::string& line) {
  personActs();
  out_ << line << '\n';
}

void HeadlessDesktop::personActs() {
  lastBox_.clear();
  sameBoxCount_ = 0;
}

bool HeadlessDesktop::running(const Control& timer) const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [&timer](const RunningTimer& r) { return r.timer == &timer; });
}

void HeadlessDesktop::messageBox(std::string_view text, int style, std::string_view title) {
  std::string line =
      "box " + std::to_string(style) + " " + quotedText(title) + " " + quotedText(text);
  // Style, title and text must all match the box before: three equal boxes in a row count 1, 2, 3,
  // and the third switches the computer off.
  int count = line == lastBox_ ? sameBoxCount_ + 1 : 1;
  // Nobody gets past a box that keeps coming back: the person switches the computer off.
  const long long linger = count >= 3 ? 0 : takeLinger();
  out_ << line << (linger > 0 ? " lingering" : "") << '\n';
  // Stored before the linger passes, so that an equal box opened by a tick meanwhile counts on
  // from this one.
  lastBox_ = line;
  sameBoxCount_ = count;
  if (count >= 3) {
    // print() also clears the count, so the first box after the switch-off starts again at 1.
    print("poweroff");
    out_.flush();
    throw PowerOff{};
  }
  if (linger > 0) pass(now_ + linger, false);
}

std::optional<std::string> HeadlessDesktop::inputBox(std::string_view prompt,
                                                     std::string_view title, bool masked) {
  std::string line =
      "input " + quotedText(title) + " " + quotedText(prompt) + (masked ? " masked" : " plain");
  // Time passes before the answer is taken, so a tick that opens an input box of its own takes the
  // front answer first, and a PowerOff leaves the queue as it was.
  if (const long long linger = takeLinger(); linger > 0) {
    print(line + " lingering");
    pass(now_ + linger, false);
  }
  if (answers_.empty()) {
    throw ScriptFault{"an input box " + quotedText(title) + " needs an answer"};
  }
  std::optional<std::string> answer = std::move(answers_.front());
  answers_.pop_front();
  if (!answer) {
    print(line + " -> cancel");
  } else {
    print(line + " -> " + (masked ? quotedText(stars(*answer)) : quotedText(*answer)));
  }
  return answer;
}

std::optional<std::string> HeadlessDesktop::openFileDialog(const FileDialogRequest& request) {
  std::string line = "open " + quotedText(request.title) + " " + quotedText(request.filter) + " " +
                     quotedText(request.fileName) + " " + std::to_string(request.flags);
  if (const long long linger = takeLinger(); linger > 0) {
    print(line + " lingering");
    pass(now_ + linger, false);
  }
  if (answers_.empty()) {
    throw ScriptFault{"a file dialog " + quotedText(request.title) + " needs an answer"};
  }
  std::optional<std::string> answer = std::move(answers_.front());
  answers_.pop_front();
  print(line + " -> " + (answer ? quotedText(*answer) : std::string("cancel")));
  return answer;
}

// Written straight to the transcript, so a beep between two equal boxes does not break their run;
// a notice, which goes through print(), does.
void HeadlessDesktop::beep() {
  out_ << "beep\n";
}

void HeadlessDesktop::notify(std::string_view title, std::string_view text) {
  print("notify " + quotedText(title) + " " + quotedText(text));
}

// The clock has no zone: its readings are the instant's own, so nothing jumps but `clock`.
ClockReading HeadlessDesktop::clock() {
  ClockReading reading;
  // The second remainder brings a negative one into the range of a day. 5400000 ms gives 5400
  // seconds, shown as 01:30:00.
  long long ms = ((now_ % kDayMs) + kDayMs) % kDayMs;
  long long seconds = ms / 1000;
  reading.time = two(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
  long long days = now_ / kDayMs;
  // Division rounds towards zero, so -1 ms would fall on day 0 instead of the day before.
  if (now_ % kDayMs < 0) --days;
  std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  reading.date = two(static_cast<unsigned>(ymd.month())) + "-" +
                 two(static_cast<unsigned>(ymd.day())) + "-" +
                 std::to_string(static_cast<int>(ymd.year()));
  reading.instant = now_ / 1000;  // the clock never goes before 1980
  return reading;
}

void HeadlessDesktop::windowChanged(Window& window, WindowEvent event) {
  switch (event) {
    case WindowEvent::Created:
      // The list holds each window once, and a closed one stays in it until it is destroyed, so
      // that findWindow can still return it.
      if (std::find(windows_.begin(), windows_.end(), &window) == windows_.end()) {
        windows_.push_back(&window);
      }
      break;
    case WindowEvent::Destroyed:
      dropTimers(window);
      windows_.erase(std::remove(windows_.begin(), windows_.end(), &window), windows_.end());
      break;
    case WindowEvent::Shown:
      print("show " + window.name());
      break;
    case WindowEvent::Raised:
      break;  // the transcript has no stacking order
    case WindowEvent::Hidden:
      print("hide " + window.name());
      break;
    case WindowEvent::Minimised:
      print("minimise " + window.name());
      break;
    case WindowEvent::Restored:
      print("restore " + window.name());
      break;
    case WindowEvent::Closed:
      // A closed window's timers stop with it.
      dropTimers(window);
      print("close " + window.name());
      break;
  }
}

void HeadlessDesktop::controlChanged(Control& control) {
  (void)control;
}

// Called after a change of either the interval or the running state, in any order: a timer enters
// the list once it is enabled, has an interval above zero and its window is open.
void HeadlessDesktop::timerChanged(Control& timer) {
  auto found = std::find_if(timers_.begin(), timers_.end(),
                            [&timer](const RunningTimer& r) { return r.timer == &timer; });
  bool runs = timer.enabled() && timer.interval() > 0 && !timer.window().closed();
  if (!runs) {
    if (found == timers_.end()) return;
    timers_.erase(found);
    print("timer " + timerName(timer) + " off");
    return;
  }
  // Enabling a running timer again with the same interval keeps its due time and prints nothing.
  if (found != timers_.end() && found->interval == timer.interval()) return;
  // Starting a timer, or giving a running one a new interval, counts from now.
  if (found == timers_.end()) {
    timers_.push_back({&timer, now_ + timer.interval(), timer.interval()});
  } else {
    *found = {&timer, now_ + timer.interval(), timer.interval()};
  }
  print("timer " + timerName(timer) + " on " + std::to_string(timer.interval()));
}

// Writes no "off" line. It asks each timer for its window, so the controls must still exist when
// the window reports Closed or Destroyed.
void HeadlessDesktop::dropTimers(const Window& window) {
  timers_.erase(
      std::remove_if(timers_.begin(), timers_.end(),
                     [&window](const RunningTimer& r) { return &r.timer->window() == &window; }),
      timers_.end());
}

}  // namespace platform
