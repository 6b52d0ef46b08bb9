// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/desktop.h"
#include "records/records.h"
#include "records/station_files.h"
#include "setupwin/setup.h"
#include "storage/entry_file.h"
#include "storage/password.h"
#include "storage/settings_file.h"
#include "storage/text_form.h"

namespace setupwin {

namespace {

// Handles the setup window's save, cancel and browse buttons. ok_Click() checks the log path, has
// gatherSettings() collect the fields into a copy of settings_, and hands that copy to records_. A
// refusal at any step shows one message and leaves the window open for another try, while success
// asks for the program to be loaded again and closes the window. Typed passwords leave their
// fields as soon as they are stored in settings_, so a later refusal does not lose them.
constexpr int kRestartStyle =
    platform::kStyleOk + platform::kStyleSystemModal + platform::kStyleInformation;

// How the supervisor finds the field that holds a value the file cannot store.
std::string fieldDescription(const storage::BadValue& bad) {
  // User 0 stands for a value that belongs to no single user, and adds nothing; user 3 gives "the
  // user name of user 3". The texts are worded to fit inside a sentence.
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

// The first name over the bound the station's records hold, checking the users that would be
// written (none in open mode).
std::optional<storage::BadValue> overlongName(const storage::Settings& settings, int users) {
  // The supervisor name is checked in both modes, since it is written in both.
  if (settings.superName.size() > storage::kMaxNameBytes) {
    return storage::BadValue{storage::Field::SuperName, 0};
  }
  // Starts at 1 because slot 0 holds no user name to check; with users at 0 the loop does not run.
  for (int i = 1; i <= users; ++i) {
    if (settings.users.names[i].size() > storage::kMaxNameBytes) {
      return storage::BadValue{storage::Field::Name, i};
    }
  }
  return std::nullopt;
}

}  // namespace

// Gives the refusals of ok_Click(), gatherSettings() and storeDisplay() the same style and title.
void Setup::refuseSave(std::string_view text) {
  desktop().messageBox(text, platform::kStyleStop, "Settings not saved");
}

std::optional<storage::Settings> Setup::gatherSettings() {
  const bool perUser = perUserSelected();
  // Must come before the copy below: the user on display may hold edits that no paging has stored
  // yet, and they would be missing from the save.
  if (perUser && !storeDisplay(shownUser(), Storing::ForSaving)) return std::nullopt;
  storage::Settings saved = settings_;
  const bool quiet = !messages.value();
  // The whole part tells the protection, the fraction that messages are off: users with messages
  // give 1, users without give 1.1, open mode without gives 0.1.
  saved.mode = perUser ? (quiet ? 1.1 : 1) : (quiet ? 0.1 : 0);
  saved.logPath = loclog.text();
  saved.saveEvery = storage::numericValue(savetime.text());
  saved.superName = supername.text();
  const int users = perUser ? userTotal() : 0;
  // Comes before the supervisor password is handled, so a name that is too long leaves that
  // password in its field.
  if (const std::optional<storage::BadValue> bad = overlongName(saved, users)) {
    std::string field = fieldDescription(*bad);
    // Holds because overlongName() reports only the two name fields, whose descriptions both begin
    // with "the".
    field[0] = 'T';  // "the ..." begins the sentence
    refuseSave("Nothing was saved. " + field + " is too long (at most " +
               std::to_string(storage::kMaxNameBytes) + " bytes).");
    return std::nullopt;
  }
  // With separate users the save ends here: the supervisor password and the hours in slot 0 stay
  // as they were in settings_, whatever superpass holds.
  if (perUser) {
    saved.userCount = users;
    return saved;
  }
  saved.users.fromTimes[0] = from.text();
  saved.users.toTimes[0] = tot.text();
  // An empty field keeps the supervisor password already in settings_.
  if (!superpass.text().empty()) {
    if (superpass.text().size() > storage::kMaxPasswordBytes) {
      refuseSave("Nothing was saved. The supervisor password is too long (at most " +
                 std::to_string(storage::kMaxPasswordBytes) + " bytes).");
      return std::nullopt;
    }
    std::optional<std::string> stored = storage::storePassword(superpass.text());
    if (!stored) {
      refuseSave("Nothing was saved. The supervisor password could not be stored.");
      return std::nullopt;
    }
    // Kept in the window's own copy, so that the field can be wiped and a save tried again
    // still stores it.
    settings_.superPass = *stored;
    superpass.setText("");
    saved.superPass = std::move(*stored);
  }
  return saved;
}

// Why the station could not live with this log path, or nullopt.
std::optional<std::string> Setup::logPathRefusal(const std::string& path) const {
  // Read as unsigned so that bytes above 0x7f, as in accented letters, are not negative and taken
  // for control characters.
  for (unsigned char c : path) {
    // A line break the writer refuses with its own message.
    if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7f) {
      return "The path of the log file holds a control character.";
    }
  }
  std::filesystem::path log;
  // No objection is raised to an empty path or one the drive cannot resolve; the check against the
  // station's files needs a host path.
  if (path.empty() || !records_.resolve(path, log).ok()) return std::nullopt;
  std::string refusal = records::logRefusal(records_.drive(), log);
  if (refusal.empty()) return std::nullopt;
  refusal[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(refusal[0])));
  return refusal + ".";
}

void Setup::ok_Click() {
  // Done before gathering, so a refused path leaves the typed passwords in their fields.
  if (const std::optional<std::string> refusal = logPathRefusal(loclog.text())) {
    refuseSave("Nothing was saved. " + *refusal);
    return;
  }
  const std::optional<storage::Settings> saved = gatherSettings();
  if (!saved) return;
  const storage::SaveResult result = records_.saveSettings(*saved);
  // A value that cannot be stored is told first, because here the field can be named, which the
  // status alone does not do.
  if (result.bad) {
    refuseSave("Nothing was saved. A double quote or a line break cannot be stored in " +
               fieldDescription(*result.bad) + ".");
    return;
  }
  // The reason is shown as the place where the refused settings are kept, so the supervisor can
  // find them again.
  if (result.status.code() == storage::Code::Busy) {
    refuseSave(
        "Nothing was saved: the settings were changed meanwhile, by the lab's server.\n"
        "What you entered is kept in " +
        result.status.reason() +
        ".\nCancel, and open the setup window again to start from the new settings.");
    return;
  }
  if (!result.status.ok()) {
    // The system's own words, without the host's paths.
    const int error = result.status.sysError();
    // An error number of 0 means there is no system reason to tell, and the second line is left
    // out.
    refuseSave("The settings file could not be written. Nothing was saved." +
               (error != 0 ? "\n" + std::string(std::strerror(error)) + "." : std::string()));
    return;
  }

  desktop().messageBox("Load Turnstile again to start with these settings.", kRestartStyle,
                       "Load Turnstile again");
  // The new settings are not passed to the main window here; they take effect through loading
  // again.
  desktop().switchOff(platform::SwitchOff::LoadAgain);
  mainWindow_.show();
  close();
}

// Writes nothing: users stored while paging went only into settings_, which is not handed to
// records_ here.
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
    // Only the field changes; the chosen path is checked like a typed one when ok is clicked.
    loclog.setText(std::move(*chosen));
  }
}

}  // namespace setupwin
