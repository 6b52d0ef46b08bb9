// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

// Where Turnstile opens. Its lock-out and log-out boxes hold the keyboard and the mouse until
// the computer is switched off: right for a kiosk, a trap on somebody's own desktop.
enum class Place {
  ThisDisplay,          // a kiosk, a display of its own (no window manager), or asked for
  NestedServer,         // a desktop: inside a nested X server, in a window of its own
  ThisDisplayOnceTold,  // a desktop with no nested server to be had: a box tells first
};

// `display` is the X display the program would open (-display, else $DISPLAY).
Place placeFor(bool kiosk, bool sameDisplay, const std::optional<std::string>& display);

// Runs the program again inside a nested X server (Xephyr) in a window on this desktop,
// with `args` (argv less argv[0]) and --same-display; closing that window ends it, and
// SIGTERM, SIGINT and SIGHUP go on to it. The program's status; 1 where the server does
// not start, told on standard error.
int runNested(const std::vector<std::string>& args);

// What the first box says where Turnstile holds the desktop it is started on.
inline constexpr const char* kHoldsThisDesktop =
    "Turnstile is made for a shared computer. Its log-out and lock-out boxes keep this "
    "desktop's keyboard and mouse until the computer is switched off.\n\n"
    "To try it in a window of its own instead, install Xephyr (the Debian package "
    "xserver-xephyr) and start it again.\n\nStart Turnstile on this desktop?";

}  // namespace app
