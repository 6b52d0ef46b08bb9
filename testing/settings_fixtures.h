// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "storage/settings_file.h"

namespace storage::testing {

// A per-user table of `count` users named u1, u2, ... with the given stored password.
inline Settings perUserSettings(int count, const std::string& password = "") {
  Settings s;
  s.mode = 1;
  s.logPath = "\\WINDOWS\\LOG.TXT";
  s.saveEvery = 10;
  s.superName = "u1";
  s.userCount = count;
  for (int i = 1; i <= count; ++i) {
    s.users.names[i] = "u" + std::to_string(i);
    s.users.passwords[i] = password;
    s.users.fromTimes[i] = "08:00";
    s.users.toTimes[i] = "18:00";
  }
  return s;
}

inline Settings openSettings() {
  Settings s;
  s.mode = 0;
  s.logPath = "\\WINDOWS\\LOG.TXT";
  s.saveEvery = 10;
  s.superName = "boss";
  s.users.fromTimes[0] = "08:00";
  s.users.toTimes[0] = "22:00";
  return s;
}

}  // namespace storage::testing
