#include <cmath>
#include <string>

#include "mainwin/text.h"
#include "mainwin/turnstile.h"
#include "platform/desktop.h"
#include "storage/text_form.h"
#include "storage/usage_log.h"

namespace mainwin {

namespace {

constexpr int kInformationSystemModal = platform::kStyleInformation | platform::kStyleSystemModal;

}  // namespace

void Turnstile::logout_Click() {
  // The difference of two times of day, with no allowance for midnight, unsigned.
  const std::string clock = desktop().timeText();
  const std::string& since = passstatus.caption();
  const double loginMinute = timeValue(midOf(since, 12, 2), rightOf(since, 2), 60);
  const double currentMinute = timeValue(leftOf(clock, 2), midOf(clock, 4, 2), 60);
  const std::string time = leftOf(clock, 2) + ":" + midOf(clock, 4, 2);
  const std::string minutesText = storage::numberText(std::fabs(currentMinute - loginMinute));

  // Without its log-out line the entry file is the only record left of this log-in: it stays
  // for the next start to close.
  if (!Namestatus.caption().empty() &&
      appendToLog(storage::logoutLine(mode, names[currentUser], time, clockDate(), minutesText))) {
    deleteEntryFile();
  }

  for (;;) {
    if (loggedIn()) {
      desktop().messageBox("Logged out succesfully at " + time + ".\nUsage time: " + minutesText +
                               " mins.\nShutdown the computer",
                           kInformationSystemModal, "Logged out.");
    } else {
      desktop().messageBox("Logged out succesfully.\nShutdown computer.", kInformationSystemModal,
                           "Logout succesful.");
    }
  }
}

}  // namespace mainwin
