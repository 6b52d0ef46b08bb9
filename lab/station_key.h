// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

#include "storage/status.h"

namespace lab {

// A station's key: 32 random bytes as 64 hex digits, in a file of its own that only its
// account may read, as libpq asks of ~/.pgpass.
inline constexpr std::size_t kKeyDigits = 64;

// A new key; empty when the system gives no random bytes.
std::string newKey();

// Makes a new key in `file`, which must not exist yet (mode 0600, synced).
storage::Status makeKeyFile(const std::filesystem::path& file, std::string& key);

// Reads the key; refuses a file that others may read or write, a link, or anything but the
// digits (a line break after them is allowed).
storage::Status readKeyFile(const std::filesystem::path& file, std::string& key);

}  // namespace lab
