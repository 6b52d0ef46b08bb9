// SPDX-License-Identifier: GPL-3.0-or-later
// Both readings of the settings file on any bytes, and the writer's output read back.
#include <cstdint>
#include <string_view>

#include "check.h"
#include "storage/password.h"
#include "storage/settings_file.h"

namespace {

using storage::Settings;

bool passwordsKeptAsTheyAre(const Settings& s) {
  // Clear-text passwords are hashed on writing, which takes tens of milliseconds each: such
  // inputs are read, not written.
  auto kept = [](const std::string& p) { return storage::isStoredForm(p); };
  if (!kept(s.superPass)) return false;
  for (const std::string& p : s.users.passwords)
    if (!kept(p)) return false;
  return true;
}

bool sameHeader(const Settings& a, const Settings& b) {
  return a.mode == b.mode && a.logPath == b.logPath && a.saveEvery == b.saveEvery &&
         a.superName == b.superName;
}

// The users' names, passwords and hours that both readers take alike.
bool sameUsers(const Settings& a, const Settings& b, int count) {
  for (int i = 1; i <= count; ++i) {
    if (a.users.names[i] != b.users.names[i] || a.users.passwords[i] != b.users.passwords[i] ||
        a.users.hours[i] != b.users.hours[i])
      return false;
  }
  return true;
}

int usersRead(double userCount) {
  if (!(userCount >= 1)) return 0;
  return userCount >= storage::kMaxUsers ? storage::kMaxUsers : static_cast<int>(userCount);
}

// What the setup window read, written and read again, gives the same values.
void roundTrip(const Settings& read) {
  if (!passwordsKeptAsTheyAre(read)) return;
  const storage::Encoding encoding = storage::encodeSettings(read);
  if (!encoding.status.ok()) {
    check(encoding.bad.has_value(), "the writer refuses only values it cannot store");
    return;
  }
  const storage::SetupReading again = storage::decodeForSetup(encoding.bytes);
  check(again.complete, "the writer's output reads back complete");
  const Settings& s = again.settings;
  check(sameHeader(read, s), "the header reads back as written");
  if (!storage::perUserForSetup(read.mode)) {
    check(s.users.fromTimes[0] == read.users.fromTimes[0] || read.users.fromTimes[0].size() != 5 ||
              read.users.toTimes[0].size() != 5,
          "the open-mode hours read back");
    check(s.superPass == read.superPass, "the supervisor's password reads back");
    return;
  }
  const int n = usersRead(read.userCount);
  for (int i = 1; i <= n; ++i) {
    check(s.users.names[i] == read.users.names[i], "a user's name reads back");
    check(s.users.passwords[i] == read.users.passwords[i], "a user's password reads back");
    if (read.users.fromTimes[i].size() == 5 && read.users.toTimes[i].size() == 5) {
      check(s.users.fromTimes[i] == read.users.fromTimes[i] &&
                s.users.toTimes[i] == read.users.toTimes[i],
            "a user's hours read back");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<Settings> main = storage::decodeForMain(bytes);
  const storage::SetupReading setup = storage::decodeForSetup(bytes);

  if (main) {
    check(storage::perUserForMain(main->mode) || main->users.hours[1].empty(),
          "open mode reads no user table");
    // For the modes below 2 both readers take the same protection mode and fields.
    if (bytes.size() > 5 && main->mode < 2) {
      check(setup.complete, "a file the main window reads whole, the setup window reads whole");
      check(sameHeader(*main, setup.settings), "both readers read the same header");
      check(sameUsers(*main, setup.settings, usersRead(main->userCount)),
            "both readers read the same users");
    }
  }
  if (setup.complete) roundTrip(setup.settings);
  return 0;
}
