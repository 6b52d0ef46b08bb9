// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/status.h"
#include "storage/sys.h"

namespace storage {

// Where the settings file lives on the drive.
inline constexpr std::string_view kSettingsPath = "\\windows\\data.dat";

// Users occupy indexes 1..kMaxUsers; index 0 holds the open-mode hours.
inline constexpr int kMaxUsers = 100;

// The parallel lists of the user table, indexed 0..kMaxUsers.
struct UserTable {
  std::array<std::string, kMaxUsers + 1> names;
  std::array<std::string, kMaxUsers + 1> passwords;  // always the stored form, never as typed
  std::array<std::string, kMaxUsers + 1> hours;      // "HH:MM@HH:MM" as read
  std::array<std::string, kMaxUsers + 1> fromTimes;
  std::array<std::string, kMaxUsers + 1> toTimes;
};

// The settings values and the user table, as a window holds them.
struct Settings {
  double mode = 0;  // 1, 1.1, 0 or .1 as written; any number as read
  std::string logPath;
  double saveEvery = 0;
  std::string superName;
  double userCount = 0;   // per-user mode only
  std::string superPass;  // stored form
  UserTable users;
};

// Decoding of `mode`. The main window takes per-user mode when the integer part is 1; the
// setup window when mode is 1 or more. With the fractional part taken to one decimal place,
// the main window shows messages only when it is 0, and the setup window shows them as off
// only when it is one tenth (1.1, .1); the two differ for a hand-made 1.5.
bool perUserForMain(double mode);
bool perUserForSetup(double mode);
bool messagesForMain(double mode);
bool messagesForSetup(double mode);

// Reading for the main window: all or nothing. nullopt when the bytes are shorter than
// 5, or any field the header and the user count call for cannot be read, or the user count
// asks for a user beyond index 100.
std::optional<Settings> decodeForMain(std::string_view bytes);

// Reading for the setup window: what was read before the first failure, and whether every
// field was read. Bytes of 5 or fewer are not read at all (not complete). Sets no superPass
// in per-user mode.
struct SetupReading {
  Settings settings;
  bool complete = false;
};
SetupReading decodeForSetup(std::string_view bytes);

// The settings' text fields, as a refusal names them.
enum class Field { LogPath, SuperName, SuperPass, Name, Password, Hours };

// The field's name in the file's terms: "logPath", "superName", "superPass", "name",
// "password", "hours".
std::string_view fieldName(Field field);

// A text value that the writer refuses (it holds a double quote, CR or LF).
struct BadValue {
  Field field = Field::LogPath;
  int user = 0;  // the user number for a user's field, else 0
};

// The encoded file, or the value that cannot be stored, or a hashing failure.
struct Encoding {
  Status status;
  std::string bytes;
  std::optional<BadValue> bad;
};

// Encodes the whole file from the values the setup window hands over: in per-user mode
// (mode >= 1) userCount and users 1..userCount (names, passwords, fromTimes, toTimes joined by
// "@"); otherwise the open-mode line from fromTimes[0], toTimes[0] and superPass. Passwords in
// clear text (from an older file) are stored hashed; hashed or empty ones are kept as they are.
Encoding encodeSettings(const Settings& settings);

// Far beyond any real table: a bigger file is damaged, and is never read into memory.
inline constexpr std::size_t kSettingsLimit = 16 * 1024 * 1024;

// File operations on host paths. A missing file, one over kSettingsLimit or a symbolic link
// in its place reads as no settings / not complete.
std::optional<Settings> readForMain(const std::filesystem::path& file);
SetupReading readForSetup(const std::filesystem::path& file);

// Replaces the file atomically and durably (temporary file, fsync, rename, fsync of the
// folder). On any failure the old file is left as it was. `bad` is set when a value
// cannot be stored, and then nothing is written.
struct SaveResult {
  Status status;
  std::optional<BadValue> bad;
};
SaveResult writeSettings(const std::filesystem::path& file, const Settings& settings,
                         Sys& sys = realSys());

// "data.dat.conflict-20270301-093000": the name a save that could not be installed is kept
// under beside the settings file, from the local time `when`.
std::string conflictName(std::string_view settingsName, std::time_t when);

// Keeps `bytes` durably beside `settings` under its conflict name (a number added when that
// name is taken); `keptAs` is where.
Status keepConflict(const std::filesystem::path& settings, std::string_view bytes, std::time_t when,
                    std::filesystem::path& keptAs, Sys& sys = realSys());

}  // namespace storage
