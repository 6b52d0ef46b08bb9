#include <string>

#include "mainwin/text.h"
#include "mainwin/turnstile.h"
#include "platform/desktop.h"

namespace mainwin {

namespace {

constexpr int kStopSystemModal = platform::kStyleStop | platform::kStyleSystemModal;

}  // namespace

// Both ends are allowed; the hours never wrap past midnight.
bool Turnstile::withinHours(int entry) {
  const std::string time = desktop().timeText();
  const double now = timeValue(leftOf(time, 2), midOf(time, 4, 2), 100);
  const double from = timeValue(leftOf(fromTimes[entry], 2), rightOf(fromTimes[entry], 2), 100);
  const double to = timeValue(leftOf(toTimes[entry], 2), rightOf(toTimes[entry], 2), 100);
  return !(now < from || now > to);
}

void Turnstile::showOutOfHours(int entry) {
  desktop().messageBox("You are outside of your allowed usage time,\nFrom: " + fromTimes[entry] +
                           " To: " + toTimes[entry] + ".",
                       kStopSystemModal, "Outside hours!");
}

void Turnstile::lockOut() {
  for (;;) {
    desktop().beep();
    desktop().messageBox("Please turn the computer off.", kStopSystemModal, "Access Denied!");
  }
}

void Turnstile::refuse() {
  desktop().messageBox("Invalid name or password.", kStopSystemModal, "Login Failed!");
  lockOut();
}

}  // namespace mainwin
