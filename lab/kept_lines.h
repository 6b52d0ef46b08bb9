#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "storage/status.h"
#include "storage/sys.h"

namespace lab {

// Where the station keeps its numbered usage lines, and how far the server has them.
inline constexpr std::string_view kKeptLinesPath = "\\windows\\lines.dat";
inline constexpr std::string_view kSentPath = "\\windows\\sent.dat";

// One record of the kept lines: the station's sequence number and the usage line's text as
// it stands between the quotes in the usage log.
struct KeptLine {
  std::int64_t seq = 0;
  std::string text;
};

struct KeptLines {
  std::vector<KeptLine> lines;  // those past `after`, in the order of the file
  std::size_t unreadable = 0;   // whole records that are not `number,"text"`, skipped
};

// The records of a kept-lines file whose numbers exceed `after`, each number above the one
// before it (a record out of order is skipped as unreadable). A last record without its
// CR LF is an append cut short and is ignored.
KeptLines parseKeptLines(std::string_view bytes, std::int64_t after);

// The same from the file; a missing file holds no lines.
storage::Status readKeptLines(const std::filesystem::path& file, std::int64_t after,
                              KeptLines& kept);

// A sequence file: one number field and CR LF. `missing` tells a missing file apart; a file
// that holds anything but a whole number of 0 or more is an error.
storage::Status readSequence(const std::filesystem::path& file, std::int64_t& seq,
                             bool* missing = nullptr);
storage::Status writeSequence(const std::filesystem::path& file, std::int64_t seq,
                              storage::Sys& sys = storage::realSys());

}  // namespace lab
