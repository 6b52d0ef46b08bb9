// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/status.h"
#include "storage/sys.h"

namespace storage {

// The station's own files beside the settings, in \windows (docs/file-formats.md):
// the usage lines kept on the station, numbered in order; the highest number the usage log
// holds; the highest number the lab server has acknowledged (written by turnstile-sync
// alone; its presence means the station feeds a server); the one-program-per-drive lock.
inline constexpr std::string_view kKeptPath = "\\windows\\lines.dat";
inline constexpr std::string_view kLoggedPath = "\\windows\\logged.dat";
inline constexpr std::string_view kSentPath = "\\windows\\sent.dat";
inline constexpr std::string_view kLockPath = "\\windows\\turnstile.lock";

// The ceilings of the store and of a mark, judged by a file's size before any byte is read.
// The store holds at most what years of a busy station's lines would fill.
inline constexpr std::size_t kKeptLimit = 64 << 20;
inline constexpr std::size_t kMarkLimit = 64;
// The highest number a line gets: 18 digits, which every reader reads. A store that would
// number past it takes no more lines rather than wrap.
inline constexpr long long kMaxSeq = 999'999'999'999'999'999;

// A usage line's text, as it stands between the quotes in the log, with its number.
struct KeptLine {
  long long seq = 0;
  std::string text;
};

// One record: seq,"text" CR LF.
std::string encodeKept(const KeptLine& line);

// The records in file order. A record that cannot be read (a tail torn by a power cut, which
// the next append closes with CR LF) is skipped, never a reason to drop the rest.
std::vector<KeptLine> decodeKept(std::string_view bytes);

// NotFound when there is no file: nothing is kept. TooLarge over kKeptLimit.
Status readKept(const std::filesystem::path& file, std::vector<KeptLine>& lines,
                Sys& sys = realSys());
// Appends one record durably (the append of the usage log: lock, one write, fdatasync); never
// through a symbolic link, as the read refuses one.
Status appendKept(const std::filesystem::path& file, const KeptLine& line, Sys& sys);
// Replaces the file with these records (atomically), or removes it when there are none.
Status replaceKept(const std::filesystem::path& file, std::span<const KeptLine> lines, Sys& sys);

// A mark file: one number of at most 18 digits and CR LF. NotFound when missing; Failed for
// one that holds anything else, or cannot be read: never taken as 0.
Status readMark(const std::filesystem::path& file, long long& mark, Sys& sys = realSys());
Status writeMark(const std::filesystem::path& file, long long mark, Sys& sys);

// A replay of kept lines into the log, written into logged.dat before the append: the lines
// up to `upTo` go to the log that was `size` bytes long (the file `device`, `inode`; 0 when
// there was none). At the next start it tells whether the append was made, whatever
// stopped the station meanwhile.
struct Replay {
  long long upTo = 0;
  long long size = 0;
  unsigned long long device = 0;
  unsigned long long inode = 0;
};

// logged.dat: the mark, and a second line "upTo,size,device,inode" while a replay is made.
// As readMark; a second line that cannot be read is Failed.
Status readLogged(const std::filesystem::path& file, long long& mark, std::optional<Replay>& replay,
                  Sys& sys = realSys());
Status writeLogged(const std::filesystem::path& file, long long mark, const Replay& replay,
                   Sys& sys);

// Whether `block` (the replay's lines as the log holds them) stands in `log` at or after the
// replay's size, in the same file: read from there, at most kReplaySearch bytes. A kill in
// the middle of the append leaves the first part of the block as the log's end: with
// `mend`, that part is cut off again under the log's lock (as a short append is), so that
// the replay can be made whole.
inline constexpr std::size_t kReplaySearch = 16 << 20;
bool replayed(const std::filesystem::path& log, const Replay& replay, std::string_view block,
              Sys& sys, bool mend);

}  // namespace storage
