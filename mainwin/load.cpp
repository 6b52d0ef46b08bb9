// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>

#include "mainwin/turnstile.h"
#include "platform/desktop.h"
#include "records/records.h"
#include "setupwin/setup.h"
#include "storage/settings_file.h"

namespace mainwin {

void Turnstile::Form_Load() {
  setDefaultButton(&ok);
  desktop().setCurtain(true);  // before any window: nobody is logged in yet

  // A missing, short or damaged settings file is a first run; nothing of it is kept, so a
  // damaged table can never admit anybody.
  std::optional<storage::Settings> settings = records_.settingsForMain();
  if (!settings) {
    firstRun();
    return;
  }
  takeSettings(*settings);

  // Lines an earlier run could only keep on the station go first, before any of this run.
  // Whatever stops them is warned by the records and keeps them: the start goes on.
  (void)records_.flush();
  recover();
  if (!storage::perUserForMain(mode)) ok_Click();
}

// The reading has already followed the mode: per-user mode fills entries 1 to userCount and
// leaves entry 0 empty, open mode fills entry 0 only.
void Turnstile::takeSettings(const storage::Settings& settings) {
  mode = settings.mode;
  logPath = settings.logPath;
  saveEvery = settings.saveEvery;
  superName = settings.superName;
  superPass = settings.superPass;
  names = settings.users.names;
  passwords = settings.users.passwords;
  hours = settings.users.hours;
  fromTimes = settings.users.fromTimes;
  toTimes = settings.users.toTimes;
  if (storage::perUserForMain(mode)) {
    userCount = settings.userCount;
  } else {
    currentUser = 0;
  }
}

void Turnstile::firstRun() {
  showSetup();
  hide();
}

}  // namespace mainwin
