// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "storage/status.h"
#include "storage/sys.h"

namespace storage {

// How long an append waits for the log's lock before it gives up: any local user who can
// read the log could otherwise hold a read lock on it for ever.
inline constexpr std::chrono::milliseconds kLockWait{2000};

// Replaces `file` with `bytes` so that a reader, also after a power cut, finds the old file
// or the new one, never a torn one: a temporary file (0600, owner only) in the same folder,
// fsync, rename over the old one, fsync of the folder. On any failure the old file is left
// as it was (or stays missing) and no temporary file remains. Leftovers of processes killed
// in the middle of a replacement are cleared by removeLeftovers, not here, so that a save
// costs the same in a folder of any size.
Status replaceFile(const std::filesystem::path& file, std::string_view bytes, Sys& sys);

// Removes the temporary files and second names that killed replacements of the files named
// `names` (in any letter case, as the drive matches them) left in `folder`, those of
// processes that are gone. Lists the folder once; for the start-up.
void removeLeftovers(const std::filesystem::path& folder, std::span<const std::string_view> names,
                     Sys& sys);

// Whether the last component of a path may be a symbolic link. The program's own files may
// not: a link planted in their place would have a private file copied into the log.
enum class Links { Follow, Refuse };

// Appends `record` at the end of `file` (created with the umask when missing, its folder then
// synced too; an existing file keeps its permissions) under an fcntl write lock, granted
// within `lockWait` or Busy. A file that does not end with a line break gets CR LF first, so
// that a line another writer left unfinished never swallows this one. One write(), the lock
// given up, then fdatasync: done only when it returned 0. A short write is truncated back to
// where the record began, under the lock. With Links::Refuse, never through a symbolic link.
Status appendRecord(const std::filesystem::path& file, std::string_view record, Sys& sys,
                    std::chrono::milliseconds lockWait = kLockWait, Links links = Links::Follow);

// Unlinks `file`, then syncs its folder. A missing file is NotFound.
Status removeFile(const std::filesystem::path& file, Sys& sys);

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The whole content of a regular file of at most `limit` bytes, never read beyond it:
// NotFound for a missing file, TooLarge for a bigger one (judged by its size before any
// byte is read, so a sparse file of any size costs nothing), Failed for anything else.
Status readFile(const std::filesystem::path& file, std::string& bytes, std::size_t limit = kNoLimit,
                Links links = Links::Follow, Sys& sys = realSys());

// At most the first `limit` bytes of a regular file; `whole` tells whether that is all.
Status readHead(const std::filesystem::path& file, std::string& bytes, std::size_t limit,
                bool& whole, Links links = Links::Follow, Sys& sys = realSys());

}  // namespace storage
