// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "storage/status.h"
#include "storage/sys.h"

namespace lab {

// The sync's own memory of the station's settings: the server's version that the station's
// settings file last agreed with, and a digest of those bytes. A settings file whose digest
// differs was saved on the station since.
inline constexpr std::string_view kSyncedPath = "\\windows\\synced.dat";

struct SyncedSettings {
  std::int64_t version = 0;  // 0: never agreed with the server
  std::string digest;        // empty: no bytes agreed
};

// 64-bit FNV-1a of the bytes, as 16 hex digits. It tells a save apart from the bytes last
// agreed, nothing more: the settings file is the station's own, not an adversary's.
std::string settingsDigest(std::string_view bytes);

// One line: the version (number) and the digest (string). A missing file reads as never
// agreed; a damaged one is an error.
storage::Status readSynced(const std::filesystem::path& file, SyncedSettings& synced,
                           storage::Sys& sys = storage::realSys());
storage::Status writeSynced(const std::filesystem::path& file, const SyncedSettings& synced,
                            storage::Sys& sys = storage::realSys());

}  // namespace lab
