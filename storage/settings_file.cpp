// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/settings_file.h"

#include <cmath>

#include "storage/durable.h"
#include "storage/password.h"
#include "storage/text_form.h"

namespace storage {

namespace {

struct Times {
  std::string from, to;
};

// The first and the last five characters; a text of five or fewer is both.
Times cutHours(const std::string& hours) {
  if (hours.size() <= 5) return {hours, hours};
  return {hours.substr(0, 5), hours.substr(hours.size() - 5)};
}

void setHours(UserTable& users, int i, std::string_view hours, bool cut) {
  users.hours[i] = hours;
  if (cut) {
    Times t = cutHours(users.hours[i]);
    users.fromTimes[i] = std::move(t.from);
    users.toTimes[i] = std::move(t.to);
  }
}

// Reads the header into `s`; false when a field is missing.
bool readHeader(FieldReader& in, Settings& s) {
  auto mode = in.number();
  if (!mode) return false;
  s.mode = *mode;
  auto logPath = in.view();
  if (!logPath) return false;
  s.logPath = *logPath;
  auto saveEvery = in.number();
  if (!saveEvery) return false;
  s.saveEvery = *saveEvery;
  auto superName = in.view();
  if (!superName) return false;
  s.superName = *superName;
  return true;
}

// How the two readings differ on the users' lines.
struct UserReading {
  bool cutHoursAlways;  // cut the hours whatever their length, else only when longer than 2
  bool takeSuperPass;   // the supervisor's password is the one of the user of that name
};
constexpr UserReading kForMain{.cutHoursAlways = false, .takeSuperPass = true};
constexpr UserReading kForSetup{.cutHoursAlways = true, .takeSuperPass = false};

// Reads user `i`'s three fields straight into the table, so that a reading cut short keeps
// what it got.
bool readUser(FieldReader& in, Settings& s, int i, UserReading how) {
  auto name = in.view();
  if (!name) return false;
  s.users.names[i] = *name;
  auto password = in.view();
  if (!password) return false;
  s.users.passwords[i] = *password;
  if (how.takeSuperPass && s.users.names[i] == s.superName) s.superPass = s.users.passwords[i];
  auto hours = in.view();
  if (!hours) return false;
  const bool cut = how.cutHoursAlways || hours->size() > 2;
  setHours(s.users, i, *hours, cut);
  return true;
}

// Reads the user count and the users it calls for. A count that is not a number, or one
// that reaches past the table, fails.
bool readUsers(FieldReader& in, Settings& s, UserReading how) {
  auto count = in.number();
  if (!count) return false;
  s.userCount = *count;
  for (int i = 1; i <= s.userCount; ++i) {
    if (i > kMaxUsers) return false;
    if (!readUser(in, s, i, how)) return false;
  }
  return true;
}

bool readOpenLine(FieldReader& in, Settings& s) {
  auto hours = in.view();
  if (!hours) return false;
  setHours(s.users, 0, *hours, true);
  auto superPass = in.view();
  if (!superPass) return false;
  s.superPass = *superPass;
  return true;
}

// Writes a password field in its stored form: clear text from an older file is hashed; a
// hash of any scheme and a locked entry stay as they are.
bool writePassword(FieldWriter& out, const std::string& password) {
  if (isStoredForm(password)) {
    out.string(password);
    return true;
  }
  std::optional<std::string> hashed = storePassword(password);
  if (!hashed) return false;
  out.string(*hashed);
  return true;
}

void writeHours(FieldWriter& out, const UserTable& users, int i, std::string& buffer) {
  buffer.assign(users.fromTimes[i]);
  buffer += '@';
  buffer += users.toTimes[i];
  out.string(buffer);
}

bool badHours(const UserTable& users, int i) {
  return holdsLineBreakOrQuote(users.fromTimes[i]) || holdsLineBreakOrQuote(users.toTimes[i]);
}

// The number of user lines the writer produces for a count.
int usersToWrite(double userCount) {
  if (!(userCount >= 1)) return 0;
  return userCount >= kMaxUsers ? kMaxUsers : static_cast<int>(userCount);
}

std::optional<BadValue> findBadValue(const Settings& s) {
  if (holdsLineBreakOrQuote(s.logPath)) return BadValue{Field::LogPath, 0};
  if (holdsLineBreakOrQuote(s.superName)) return BadValue{Field::SuperName, 0};
  if (perUserForSetup(s.mode)) {
    const int n = usersToWrite(s.userCount);
    for (int i = 1; i <= n; ++i) {
      if (holdsLineBreakOrQuote(s.users.names[i])) return BadValue{Field::Name, i};
      if (holdsLineBreakOrQuote(s.users.passwords[i])) return BadValue{Field::Password, i};
      if (badHours(s.users, i)) return BadValue{Field::Hours, i};
    }
  } else {
    if (badHours(s.users, 0)) return BadValue{Field::Hours, 0};
    if (holdsLineBreakOrQuote(s.superPass)) return BadValue{Field::SuperPass, 0};
  }
  return std::nullopt;
}

}  // namespace

std::string_view fieldName(Field field) {
  switch (field) {
    case Field::LogPath:
      return "logPath";
    case Field::SuperName:
      return "superName";
    case Field::SuperPass:
      return "superPass";
    case Field::Name:
      return "name";
    case Field::Password:
      return "password";
    case Field::Hours:
      return "hours";
  }
  return "a field";
}

namespace {

std::string describe(const BadValue& bad) {
  std::string text = "the value of " + std::string(fieldName(bad.field));
  if (bad.user > 0) text += " for user " + std::to_string(bad.user);
  return refusedValue(text);
}

// The fractional part of `mode` in tenths, rounded to one decimal place.
double tenths(double mode) {
  return std::round((mode - std::trunc(mode)) * 10);
}

}  // namespace

bool perUserForMain(double mode) {
  return std::trunc(mode) == 1;
}

bool perUserForSetup(double mode) {
  return mode >= 1;
}

// A mode that is not finite never comes from a file; it counts as the writer stores it.
bool messagesForMain(double mode) {
  return !std::isfinite(mode) || tenths(mode) == 0;
}

bool messagesForSetup(double mode) {
  return !std::isfinite(mode) || tenths(mode) != 1;
}

std::optional<Settings> decodeForMain(std::string_view bytes) {
  if (bytes.size() < 5) return std::nullopt;
  FieldReader in(bytes);
  std::optional<Settings> result(std::in_place);  // built in place: a table is 505 strings
  Settings& s = *result;
  if (!readHeader(in, s)) return std::nullopt;
  const bool ok = perUserForMain(s.mode) ? readUsers(in, s, kForMain) : readOpenLine(in, s);
  if (!ok) return std::nullopt;
  return result;
}

SetupReading decodeForSetup(std::string_view bytes) {
  SetupReading reading;
  if (bytes.size() <= 5) return reading;
  FieldReader in(bytes);
  Settings& s = reading.settings;
  if (!readHeader(in, s)) return reading;
  reading.complete = perUserForSetup(s.mode) ? readUsers(in, s, kForSetup) : readOpenLine(in, s);
  return reading;
}

Encoding encodeSettings(const Settings& settings) {
  Encoding result;
  if (auto bad = findBadValue(settings)) {
    result.status = Status::Error(describe(*bad));
    result.bad = std::move(bad);
    return result;
  }
  auto hashingFailed = [&](std::string_view field) {
    result.status = Status::Error("cannot hash the " + std::string(field));
    result.bytes.clear();
    return result;
  };
  FieldWriter out;
  out.reserve(4096);
  out.number(settings.mode);
  out.string(settings.logPath);
  out.number(settings.saveEvery);
  out.string(settings.superName);
  out.endLine();
  const UserTable& users = settings.users;
  std::string hours;
  if (perUserForSetup(settings.mode)) {
    const int n = usersToWrite(settings.userCount);
    // A count the table cannot hold is written as the users it does hold.
    const bool countFits = settings.userCount >= 0 && settings.userCount <= kMaxUsers;
    out.number(countFits ? settings.userCount : n);
    out.endLine();
    for (int i = 1; i <= n; ++i) {
      out.string(users.names[i]);
      if (!writePassword(out, users.passwords[i]))
        return hashingFailed("password of user " + std::to_string(i));
      writeHours(out, users, i, hours);
      out.endLine();
    }
  } else {
    writeHours(out, users, 0, hours);
    if (!writePassword(out, settings.superPass)) return hashingFailed("supervisor's password");
    out.endLine();
  }
  result.bytes = out.release();
  return result;
}

std::optional<Settings> readForMain(const std::filesystem::path& file) {
  std::string bytes;
  if (!readFile(file, bytes, kSettingsLimit, Links::Refuse).ok()) return std::nullopt;
  return decodeForMain(bytes);
}

SetupReading readForSetup(const std::filesystem::path& file) {
  std::string bytes;
  if (!readFile(file, bytes, kSettingsLimit, Links::Refuse).ok()) return SetupReading{};
  return decodeForSetup(bytes);
}

SaveResult writeSettings(const std::filesystem::path& file, const Settings& settings, Sys& sys) {
  Encoding encoding = encodeSettings(settings);
  if (!encoding.status.ok()) return {encoding.status, encoding.bad};
  return {replaceFile(file, encoding.bytes, sys), std::nullopt};
}

std::string conflictName(std::string_view settingsName, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name(settingsName);
  name += ".conflict-";
  name += stamp;
  return name;
}

Status keepConflict(const std::filesystem::path& settings, std::string_view bytes, std::time_t when,
                    std::filesystem::path& keptAs, Sys& sys) {
  const std::string base = conflictName(settings.filename().string(), when);
  keptAs = settings.parent_path() / base;
  std::error_code error;
  for (int n = 2; std::filesystem::exists(keptAs, error); ++n) {
    keptAs = settings.parent_path() / (base + "-" + std::to_string(n));
  }
  return replaceFile(keptAs, bytes, sys);
}

}  // namespace storage
