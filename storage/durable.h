#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "storage/status.h"
#include "storage/sys.h"

namespace storage {

// Replaces `file` with `bytes` so that a reader, also after a power cut, finds the old file
// or the new one, never a torn one: a temporary file (0600, owner only) in the same folder,
// fsync, rename over the old one, fsync of the folder. On any failure the old file is left
// as it was (or stays missing) and no temporary file remains.
Status replaceFile(const std::filesystem::path& file, std::string_view bytes, Sys& sys);

// Appends `record` at the end of `file` (created with the umask when missing; an existing
// file keeps its permissions) under an fcntl write lock, with one write() and fdatasync. A
// short write is truncated back to where the record began.
Status appendRecord(const std::filesystem::path& file, std::string_view record, Sys& sys);

// Unlinks `file`, then syncs its folder. A missing file is an error.
Status removeFile(const std::filesystem::path& file, Sys& sys);

// The whole content of a regular file; an error for a missing file or anything else.
// `missing` tells a missing file from other failures.
Status readFile(const std::filesystem::path& file, std::string& bytes, bool* missing = nullptr);

}  // namespace storage
