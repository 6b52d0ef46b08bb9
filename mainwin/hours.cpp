// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <string>

#include "mainwin/text.h"
#include "mainwin/turnstile.h"
#include "platform/desktop.h"

namespace mainwin {

namespace {

constexpr int kStopSystemModal = platform::kStyleStop | platform::kStyleSystemModal;

// A stored time as a clock number: 17:30 is 1730.
double clockNumber(const std::string& stored) {
  return timeValue(leftOf(stored, 2), rightOf(stored, 2), 100);
}

}  // namespace

// Both ends are allowed; the hours never wrap past midnight.
bool Turnstile::withinHours(int entry) {
  const std::string time = desktop().timeText();
  const double now = timeValue(leftOf(time, 2), midOf(time, 4, 2), 100);
  return !(now < clockNumber(fromTimes[entry]) || now > clockNumber(toTimes[entry]));
}

// The last minute of the day, 0 to 1439, that the entry's to time allows, as the hours test
// counts it: 17:75 allows 17:59. None for 24:00 (the end of the day, which the timer never
// reaches) and for a to time that allows no minute at all.
std::optional<int> Turnstile::lastMinute(int entry) {
  const double to = clockNumber(toTimes[entry]);
  if (!(to >= 0 && to < 2400)) return std::nullopt;
  const double hour = std::floor(to / 100);
  return static_cast<int>(hour * 60 + std::min(std::floor(to - hour * 100), 59.0));
}

// The out-of-hours box, the lock-out and the log-out are final: no tick runs from there on,
// and nobody is logged in any more.
void Turnstile::beginFinalLoop() {
  desktop().dispatcher().beginFinalLoop();
  desktop().setCurtain(true);
}

// The out-of-hours box leads only to the lock-out: no tick runs from here on.
void Turnstile::showOutOfHours(int entry) {
  beginFinalLoop();
  desktop().messageBox("You are outside of your allowed usage time,\nFrom: " + fromTimes[entry] +
                           " To: " + toTimes[entry] + ".",
                       kStopSystemModal, "Outside hours!");
}

void Turnstile::lockOut() {
  beginFinalLoop();
  for (;;) {
    desktop().beep();
    desktop().messageBox("Please turn the computer off.", kStopSystemModal, "Access Denied!");
    desktop().switchOff(platform::SwitchOff::AfterLockOut);
  }
}

void Turnstile::refuse() {
  beginFinalLoop();
  desktop().messageBox("Invalid name or password.", kStopSystemModal, "Login Failed!");
  lockOut();
}

}  // namespace mainwin
