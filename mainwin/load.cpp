#include <algorithm>
#include <filesystem>
#include <optional>

#include "mainwin/turnstile.h"
#include "platform/desktop.h"
#include "setupwin/setup.h"
#include "storage/settings_file.h"

namespace mainwin {

void Turnstile::Form_Load() {
  setDefaultButton(&ok);

  // A missing, short or damaged settings file is a first run; nothing of it is kept, so a
  // damaged table can never admit anybody.
  std::filesystem::path file;
  std::optional<storage::Settings> settings;
  if (desktop().drive().resolve(platform::kSettingsPath, file).ok()) {
    settings = storage::readForMain(file);
  }
  if (!settings) {
    firstRun();
    return;
  }
  takeSettings(*settings);

  recover();
  if (!storage::perUserForMain(mode)) ok_Click();
}

void Turnstile::takeSettings(const storage::Settings& settings) {
  mode = settings.mode;
  logPath = settings.logPath;
  saveEvery = settings.saveEvery;
  superName = settings.superName;
  superPass = settings.superPass;
  if (storage::perUserForMain(mode)) {
    userCount = settings.userCount;
    const int last = std::clamp(static_cast<int>(userCount), 0, storage::kMaxUsers);
    for (int i = 1; i <= last; ++i) {
      names[i] = settings.users.names[i];
      passwords[i] = settings.users.passwords[i];
      hours[i] = settings.users.hours[i];
      fromTimes[i] = settings.users.fromTimes[i];
      toTimes[i] = settings.users.toTimes[i];
    }
  } else {
    hours[0] = settings.users.hours[0];
    fromTimes[0] = settings.users.fromTimes[0];
    toTimes[0] = settings.users.toTimes[0];
    currentUser = 0;
  }
}

void Turnstile::firstRun() {
  showSetup();
  hide();
}

}  // namespace mainwin
