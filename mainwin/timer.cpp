// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>

#include "mainwin/text.h"
#include "mainwin/turnstile.h"
#include "platform/desktop.h"
#include "records/records.h"

namespace mainwin {

void Turnstile::Timer1_Timer() {
  ++tickCount;
  if (!withinHours(currentUser)) {
    showOutOfHours(currentUser);
    lockOut();
  }
  if (tickCount == saveEvery) {
    minutesUsed += saveEvery;
    const platform::ClockReading now = desktop().clock();
    // Warned by the records; the next rewrite tries again.
    (void)records_.writeEntry({names[currentUser], now.time.substr(0, 5), minutesUsed, now.date});
    tickCount = 0;
  }
  warnBeforeEnd();
}

// Once when the end comes within warnMinutes, once more a minute before it. A notice, not a
// box: the next tick, and so the lock-out, comes on time.
void Turnstile::warnBeforeEnd() {
  if (warnMinutes <= 0) return;
  const std::optional<int> last = lastMinute(currentUser);
  const std::string time = desktop().timeText();
  const int now = static_cast<int>(timeValue(leftOf(time, 2), midOf(time, 4, 2), 60));
  if (!last || *last - now > warnMinutes) {
    warned_ = Warned::None;  // the end is far, or the clock went back and made it so
    return;
  }
  const Warned due = *last - now <= 1 ? Warned::Last : Warned::First;
  if (warned_ == Warned::Last || warned_ == due) return;
  warned_ = due;
  char end[16];
  std::snprintf(end, sizeof end, "%02d:%02d", *last / 60, *last % 60);
  desktop().notify("Turnstile",
                   std::string("Your time ends at ") + end + ". Please save your work.");
}

}  // namespace mainwin
