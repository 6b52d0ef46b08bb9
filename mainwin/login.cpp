// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "mainwin/turnstile.h"
#include "platform/desktop.h"
#include "records/records.h"
#include "storage/password.h"
#include "storage/settings_file.h"
#include "storage/usage_log.h"

namespace mainwin {

bool Turnstile::loggedIn() const {
  return passstatus.caption().find("Logged") != std::string::npos;
}

void Turnstile::ok_Click() {
  if (loggedIn()) {
    minimise();
    return;
  }

  if (hours[0].empty()) {
    // The first entry of that exact name counts; no entry of that name is refused like a
    // wrong password.
    int found = 0;
    for (int i = 1; i <= storage::kMaxUsers && i <= userCount; ++i) {
      if (names[i] == Namebox.text()) {
        found = i;
        break;
      }
    }
    if (found == 0) {
      storage::checkNoPassword(password.text());  // as long as a wrong password takes
      password.setText("");
      refuse();
    }
    currentUser = found;
    const bool match = storage::checkPassword(password.text(), passwords[currentUser]);
    password.setText("");  // checked: the typed password is kept nowhere
    if (!match) refuse();
  }
  if (!withinHours(currentUser)) {
    showOutOfHours(currentUser);
    lockOut();
  }
  admit();
}

void Turnstile::admit() {
  // One reading, so that the time and the date of the line always belong together.
  const platform::ClockReading now = desktop().clock();
  const std::string time = now.time.substr(0, 5);
  const std::string& name = names[currentUser];
  // A log-in that nothing records would be a period of use that never happened.
  const records::Status recorded = records_.record(storage::loginLine(mode, name, time, now.date));
  if (!recorded.ok()) {
    desktop().messageBox(
        "The log-in could not be recorded, so it was not made.\n" + recorded.reason(),
        platform::kStyleStop, "Turnstile");
    return;
  }
  // Warned by the records; the log-in is in the log, which the entry file only backs up.
  (void)records_.writeEntry({name, time, 0, now.date});
  loginClock = now;
  // The first tick is due a minute after the log-in, whether or not its box is still open.
  Timer1.setInterval(60000);
  Timer1.setEnabled(true);
  desktop().setCurtain(false);

  if (storage::messagesForMain(mode)) {
    desktop().messageBox("Time of entry logged as " + time + ".", platform::kStyleInformation,
                         "Login succesful!");
  }

  Namestatus.setCaption(Namebox.text());
  passstatus.setCaption("Logged In: " + time);
  Namebox.setVisible(false);
  password.setVisible(false);
  Namestatus.setVisible(true);
  passstatus.setVisible(true);
  if ((name == superName && passwords[currentUser] == superPass) || mode < 1) {
    supervise.setVisible(true);
  }
  minimise();
}

}  // namespace mainwin
