#include <optional>
#include <string>

#include "platform/desktop.h"
#include "records/records.h"
#include "setupwin/setup.h"
#include "storage/password.h"
#include "storage/text_form.h"

namespace setupwin {

namespace {

constexpr int kRestartStyle =
    platform::kStyleOk + platform::kStyleSystemModal + platform::kStyleInformation;

// How the supervisor finds the field that holds a value the file cannot store.
std::string fieldDescription(const storage::BadValue& bad) {
  const std::string ofUser = bad.user > 0 ? " of user " + std::to_string(bad.user) : "";
  if (bad.field == "logPath") return "the path of the log file";
  if (bad.field == "superName") return "the supervisor name";
  if (bad.field == "superPass") return "the supervisor password";
  if (bad.field == "name") return "the user name" + ofUser;
  if (bad.field == "password") return "the password" + ofUser;
  if (bad.field == "hours") return "the allowed hours" + ofUser;
  return "one of the settings";
}

}  // namespace

void Setup::refuseSave(std::string_view text) {
  desktop().messageBox(text, platform::kStyleStop, "Settings not saved");
}

void Setup::ok_Click() {
  const bool perUser = perUserSelected();
  if (perUser && !storeDisplay(shownUser(), true)) return;

  // The values go into a copy, so that a save that fails keeps the supervisor password read
  // at load for the next attempt.
  storage::Settings saved = settings_;
  const bool quiet = !messages.value();
  saved.mode = perUser ? (quiet ? 1.1 : 1) : (quiet ? 0.1 : 0);
  saved.logPath = loclog.text();
  saved.saveEvery = storage::numericValue(savetime.text());
  saved.superName = supername.text();
  if (perUser) {
    saved.userCount = userTotal();
  } else {
    saved.users.fromTimes[0] = from.text();
    saved.users.toTimes[0] = tot.text();
    if (!superpass.text().empty()) {
      std::optional<std::string> stored = storage::storePassword(superpass.text());
      if (!stored) {
        refuseSave("Nothing was saved. The supervisor password could not be stored.");
        return;
      }
      saved.superPass = std::move(*stored);
    }
  }

  const storage::SaveResult result = records_.saveSettings(saved);
  if (result.bad) {
    refuseSave("Nothing was saved. A double quote or a line break cannot be stored in " +
               fieldDescription(*result.bad) + ".");
    return;
  }
  if (!result.status.ok()) {
    refuseSave("The settings file could not be written. Nothing was saved.");
    return;
  }

  desktop().messageBox("Load Turnstile again to start with these settings.", kRestartStyle,
                       "Load Turnstile again");
  mainWindow_.show();
  close();
}

void Setup::cancel_Click() {
  mainWindow_.show();
  close();
}

void Setup::browse_Click() {
  platform::FileDialogRequest request;
  request.flags = platform::kPathMustExist;
  request.title = "Location and filename of log file";
  request.filter = "All Files(*.*)|*.*";
  request.fileName = "log.txt";
  // A cancelled dialog must not change where the log goes.
  if (std::optional<std::string> chosen = desktop().openFileDialog(request)) {
    loclog.setText(std::move(*chosen));
  }
}

}  // namespace setupwin
