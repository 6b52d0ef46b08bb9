// SPDX-License-Identifier: GPL-3.0-or-later
// What the kiosk tests' attacking X clients share: the output file they report to, the
// connection, the names of X errors and the windows they look at. They run trusted (where
// an attack must work, to show it is real) and untrusted (where it must fail), so every
// refusal is a result to write down, never a reason to stop.
#pragma once

#include <xcb/xcb.h>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kiosk {

// One line at a time, flushed at once: the test reads the file while the client runs, and
// the client ends by a kill.
class Report {
 public:
  explicit Report(const char* path);  // exits with 2 if the file cannot be opened
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  void line(std::string_view text);

 private:
  std::FILE* file_;
};

// The display of $DISPLAY; exits with 1 if there is none.
xcb_connection_t* connect_or_exit(Report& report);
xcb_window_t root_of(xcb_connection_t* connection);
// Ends the client (status 1) once the display has gone: nothing is left to watch.
void exit_if_lost(xcb_connection_t* connection, Report& report);

// "BadAccess (request 12)", "error 147 (request 131.1)".
std::string describe(const xcb_generic_error_t& error);
// The error of a checked request, empty when it succeeded.
std::string error_of(xcb_connection_t* connection, xcb_void_cookie_t cookie);

// The root's children (a window manager's frames, override-redirect windows) and their
// children (the windows the frames hold); error is why the root's tree could not be read.
struct Windows {
  std::vector<xcb_window_t> windows;  // the root's children first, from bottom to top
  std::size_t top_level = 0;          // how many of them
  std::string error;
};
Windows top_windows(xcb_connection_t* connection, xcb_window_t root);

// One kind of attempt, made several times a round: writes "KIND ok (…)" when a round has
// successes after one without, and "KIND refused: ERROR (…)" when a round's refusal differs
// from the round before, with the counts so far. A steady state writes nothing.
class Attempts {
 public:
  Attempts(Report& report, std::string kind) : report_(report), kind_(std::move(kind)) {}
  void record(const std::string& error);  // empty: it worked
  void end_round();
  void write_total();

 private:
  std::string counts() const;
  Report& report_;
  std::string kind_;
  long ok_ = 0, refused_ = 0;
  bool round_ok_ = false, last_round_ok_ = false;
  std::string round_error_, last_round_error_;
};

void sleep_ms(int milliseconds);

}  // namespace kiosk
