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
  switch (bad.field) {
    case storage::Field::LogPath:
      return "the path of the log file";
    case storage::Field::SuperName:
      return "the supervisor name";
    case storage::Field::SuperPass:
      return "the supervisor password";
    case storage::Field::Name:
      return "the user name" + ofUser;
    case storage::Field::Password:
      return "the password" + ofUser;
    case storage::Field::Hours:
      return "the allowed hours" + ofUser;
  }
  return "one of the settings";
}

}  // namespace

void Setup::refuseSave(std::string_view text) {
  desktop().messageBox(text, platform::kStyleStop, "Settings not saved");
}

std::optional<storage::Settings> Setup::gatherSettings() {
  const bool perUser = perUserSelected();
  if (perUser && !storeDisplay(shownUser(), Storing::ForSaving)) return std::nullopt;
  storage::Settings saved = settings_;
  const bool quiet = !messages.value();
  saved.mode = perUser ? (quiet ? 1.1 : 1) : (quiet ? 0.1 : 0);
  saved.logPath = loclog.text();
  saved.saveEvery = storage::numericValue(savetime.text());
  saved.superName = supername.text();
  if (perUser) {
    saved.userCount = userTotal();
    return saved;
  }
  saved.users.fromTimes[0] = from.text();
  saved.users.toTimes[0] = tot.text();
  if (!superpass.text().empty()) {
    std::optional<std::string> stored = storage::storePassword(superpass.text());
    if (!stored) {
      refuseSave("Nothing was saved. The supervisor password could not be stored.");
      return std::nullopt;
    }
    saved.superPass = std::move(*stored);
  }
  return saved;
}

void Setup::ok_Click() {
  const std::optional<storage::Settings> saved = gatherSettings();
  if (!saved) return;
  const storage::SaveResult result = records_.saveSettings(*saved);
  if (result.bad) {
    refuseSave("Nothing was saved. A double quote or a line break cannot be stored in " +
               fieldDescription(*result.bad) + ".");
    return;
  }
  if (result.status.code() == storage::Code::Busy) {
    refuseSave(
        "Nothing was saved: the settings were changed meanwhile, by the lab's server.\n"
        "What you entered is kept in " +
        result.status.reason() +
        ".\nCancel, and open the setup window again to start from the new settings.");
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
