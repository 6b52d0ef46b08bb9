// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <string>

#include "mainwin/turnstile.h"
#include "platform/desktop.h"
#include "records/records.h"
#include "storage/text_form.h"
#include "storage/usage_log.h"

namespace mainwin {

namespace {

constexpr int kInformationSystemModal = platform::kStyleInformation | platform::kStyleSystemModal;

// Whole minutes between two readings as the clock shows them, seconds ignored, counted in
// real time: midnight and a change of summer time count what passed, and a clock set back
// counts nothing rather than a negative figure.
long long minutesBetween(const platform::ClockReading& from, const platform::ClockReading& to) {
  return std::max(0LL, to.instant / 60 - from.instant / 60);
}

}  // namespace

void Turnstile::logout_Click() {
  const platform::ClockReading now = desktop().clock();
  const std::string time = now.time.substr(0, 5);
  const bool admitted = loggedIn();
  const std::string minutesText =
      storage::numberText(admitted ? static_cast<double>(minutesBetween(loginClock, now)) : 0);

  // Every log-in is closed, whoever it was. Without its log-out line the entry file is the
  // only record left of this log-in: it stays for the next start to close.
  if (admitted &&
      records_.record(storage::logoutLine(mode, names[currentUser], time, now.date, minutesText))
          .ok()) {
    // The records warn of a failure; nothing more can be done at a log-out.
    (void)records_.deleteEntry();
  }

  // No tick may write the entry file again.
  beginFinalLoop();
  for (;;) {
    if (admitted) {
      desktop().messageBox("Logged out succesfully at " + time + ".\nUsage time: " + minutesText +
                               " mins.\nShutdown the computer",
                           kInformationSystemModal, "Logged out.");
    } else {
      desktop().messageBox("Logged out succesfully.\nShutdown computer.", kInformationSystemModal,
                           "Logout succesful.");
    }
    desktop().switchOff(platform::SwitchOff::AfterLogOut);
  }
}

}  // namespace mainwin
