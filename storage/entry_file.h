// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/status.h"
#include "storage/sys.h"

namespace storage {

// Where the entry file lives on the drive.
inline constexpr std::string_view kEntryPath = "\\windows\\auto.dat";

// The record of the log-in in progress.
struct EntryRecord {
  std::string name;  // empty in open mode
  std::string time;  // HH:MM
  double minutes = 0;
  std::string date;  // MM-DD-YYYY
};

// One line: "name","HH:MM",minutes,"MM-DD-YYYY" CR LF. Fails (naming the value) when the
// name, time or date holds a double quote, CR or LF, or the name is over kMaxNameBytes.
Status encodeEntry(const EntryRecord& record, std::string& bytes);

// The fields in file order, as many as there are (a rewrite cut short may leave fewer than
// four): `fields` counts them, the rest keep their defaults. Minutes that are not a number
// read as 0.
struct EntryReading {
  EntryRecord record;
  int fields = 0;
};
EntryReading decodeEntry(std::string_view bytes);

// Writes the record anew, atomically and durably; on failure the previous record stays.
Status writeEntry(const std::filesystem::path& file, const EntryRecord& record,
                  Sys& sys = realSys());

// A record is a few dozen bytes; a bigger file is torn, and only its head is read.
inline constexpr std::size_t kEntryLimit = 64 * 1024;

// The longest user or supervisor name, in bytes, that the station takes. The entry file's
// reader is the only one with a ceiling a name could reach (the settings' is 16 MiB, the
// usage log's readers have none), so a name must leave room there for the rest of the record:
// a few dozen bytes, a few hundred with the longest minutes. 4096 is far more than anyone
// types, and keeps a full table of such names well inside the settings' ceiling.
inline constexpr std::size_t kMaxNameBytes = 4096;

// nullopt when the file is missing, 1 byte long or shorter, or cannot be read (a symbolic
// link in its place included): nothing to recover. A file over kEntryLimit is decoded from
// its first kEntryLimit bytes.
std::optional<EntryReading> readEntry(const std::filesystem::path& file);

// Unlinks the file, then syncs its folder. A file already gone is an error with its reason.
Status deleteEntry(const std::filesystem::path& file, Sys& sys = realSys());

}  // namespace storage
