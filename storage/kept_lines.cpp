// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/kept_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "storage/durable.h"

namespace storage {

namespace {

// Digits only, at most `most` of them: 18 for the numbers of one drive, which never come near
// that; 19 for a file's size, device or inode, which an unsigned 64 bits holds.
template <typename Number>
bool readDigits(std::string_view& rest, Number& value, size_t most) {
  size_t n = 0;
  value = 0;
  while (n < rest.size() && n < most && rest[n] >= '0' && rest[n] <= '9') {
    value = value * 10 + static_cast<Number>(rest[n] - '0');
    ++n;
  }
  // A digit left over after `most` of them fails the read rather than cutting the number: with 18
  // allowed, a run of 19 is refused. On failure `rest` is not advanced, though `value` has already
  // been overwritten.
  if (n == 0 || (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')) return false;
  rest.remove_prefix(n);
  return true;
}

bool readNumber(std::string_view& rest, long long& value) {
  // Eighteen nines stay below the largest long long (about 9.22e18), so the sum cannot overflow. A
  // minus sign is not a digit and is refused.
  return readDigits(rest, value, 18);
}

bool readUnsigned(std::string_view& rest, unsigned long long& value) {
  return readDigits(rest, value, 19);
}

bool decodeRecord(std::string_view record, KeptLine& line) {
  // After the number at least `,""` must remain. The minimum of 3 keeps one quote from serving as
  // both the opening and the closing one; exactly 3 gives an empty text.
  if (!readNumber(record, line.seq) || record.size() < 3 || record[0] != ',' || record[1] != '"' ||
      record.back() != '"') {
    return false;
  }
  std::string_view text = record.substr(2, record.size() - 3);
  if (text.find('"') != std::string_view::npos) return false;
  line.text.assign(text);
  return true;
}

}  // namespace

std::string encodeKept(const KeptLine& line) {
  // The text goes in unescaped and unchecked, so it must hold no quote and no CR LF, or decodeKept
  // skips the record.
  std::string record = std::to_string(line.seq);
  record.reserve(record.size() + line.text.size() + 5);
  record += ",\"";
  record += line.text;
  record += "\"\r\n";
  return record;
}

std::vector<KeptLine> decodeKept(std::string_view bytes) {
  std::vector<KeptLine> lines;
  while (!bytes.empty()) {
    const size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) break;  // a torn tail
    KeptLine line;
    if (decodeRecord(bytes.substr(0, end), line)) lines.push_back(std::move(line));
    // Steps past the CR LF whether or not the record was readable, so one bad record costs only
    // itself and the loop still ends.
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

Status readKept(const std::filesystem::path& file, std::vector<KeptLine>& lines, Sys& sys) {
  // Emptied first, so that a failed read does not leave the caller with lines from an earlier one.
  lines.clear();
  std::string bytes;
  Status status = readFile(file, bytes, kKeptLimit, Links::Refuse, sys);
  if (status.ok()) lines = decodeKept(bytes);
  return status;
}

Status appendKept(const std::filesystem::path& file, const KeptLine& line, Sys& sys) {
  return appendRecord(file, encodeKept(line), sys, kLockWait, Links::Refuse);
}

Status replaceKept(const std::filesystem::path& file, std::span<const KeptLine> lines, Sys& sys) {
  if (lines.empty()) {
    Status removed = removeFile(file, sys);
    // A file already gone is the wanted result, so emptying an empty store succeeds.
    return removed.code() == Code::NotFound ? Status::Ok() : removed;
  }
  std::string bytes;
  for (const KeptLine& line : lines) bytes += encodeKept(line);
  return replaceFile(file, bytes, sys);
}

Status readMark(const std::filesystem::path& file, long long& mark, Sys& sys) {
  // On failure the mark stays 0, so only the status tells an unreadable file from a real 0.
  mark = 0;
  std::string bytes;
  Status status = readFile(file, bytes, kMarkLimit, Links::Refuse, sys);
  if (!status.ok()) return status;
  std::string_view rest = bytes;
  long long read = 0;
  if (!readNumber(rest, read) || (rest != "\r\n" && !rest.empty())) {
    return Status::Error(Code::Failed, "cannot read " + file.string() + ": not a mark", EINVAL);
  }
  mark = read;
  return Status::Ok();
}

Status writeMark(const std::filesystem::path& file, long long mark, Sys& sys) {
  return replaceFile(file, std::to_string(mark) + "\r\n", sys);
}

namespace {

// The longest content readLogged accepts is 100 bytes: 18 digits and CR LF, then 18, 19, 19 and 19
// digits with three commas and CR LF.
constexpr std::size_t kLoggedLimit = 128;

bool skip(std::string_view& rest, std::string_view what) {
  if (!rest.starts_with(what)) return false;
  rest.remove_prefix(what.size());
  return true;
}

}  // namespace

Status readLogged(const std::filesystem::path& file, long long& mark, std::optional<Replay>& replay,
                  Sys& sys) {
  mark = 0;
  replay.reset();
  std::string bytes;
  Status status = readFile(file, bytes, kLoggedLimit, Links::Refuse, sys);
  if (!status.ok()) return status;
  std::string_view rest = bytes;
  long long read = 0;
  const auto notAMark = [&file] {
    return Status::Error(Code::Failed, "cannot read " + file.string() + ": not a mark", EINVAL);
  };
  if (!readNumber(rest, read)) return notAMark();
  // A mark standing alone, as writeMark leaves it, means that no replay is pending.
  if (rest.empty() || rest == "\r\n") {
    mark = read;
    return Status::Ok();
  }
  Replay r;
  unsigned long long size = 0;
  // Each step consumes its part of `rest`, so the order of the tests is the order of the fields.
  // Nineteen digits can exceed what a long long holds, hence the test of the size before the cast
  // below.
  if (!skip(rest, "\r\n") || !readNumber(rest, r.upTo) || !skip(rest, ",") ||
      !readUnsigned(rest, size) || !skip(rest, ",") || !readUnsigned(rest, r.device) ||
      !skip(rest, ",") || !readUnsigned(rest, r.inode) || (rest != "\r\n" && !rest.empty()) ||
      size > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
    return notAMark();
  }
  r.size = static_cast<long long>(size);
  // The results are set only once both lines have been read whole, so a damaged second line does
  // not hand out the first line's mark.
  mark = read;
  replay = r;
  return Status::Ok();
}

Status writeLogged(const std::filesystem::path& file, long long mark, const Replay& replay,
                   Sys& sys) {
  // Mark and replay go out in one replacement, so a reader cannot find one without the other. Mark
  // 12 with a replay up to 15 into a log of 4096 bytes gives "12", then "15,4096,device,inode".
  return replaceFile(file,
                     std::to_string(mark) + "\r\n" + std::to_string(replay.upTo) + "," +
                         std::to_string(replay.size) + "," + std::to_string(replay.device) + "," +
                         std::to_string(replay.inode) + "\r\n",
                     sys);
}

namespace {

// At most kReplaySearch bytes of an open file from `from`.
std::string readFrom(Sys& sys, int fd, long long from, long long size) {
  // `from` must not lie beyond `size`: a negative difference would become a huge length. The
  // caller checks this first.
  const auto length = static_cast<std::size_t>(
      std::min<long long>(size - from, static_cast<long long>(kReplaySearch)));
  std::string window(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    // One pread may return fewer bytes than asked for, so reading goes on from where the last one
    // stopped.
    const ssize_t n = sys.pread(fd, window.data() + got, length - got,
                                static_cast<off_t>(from + static_cast<long long>(got)));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  window.resize(got);
  return window;
}

// Whether the bytes from the replay's size to the end are the first part of the block, after
// the CR LF that the append may have put first.
bool cutShort(std::string_view tail, std::string_view block) {
  // With the block "abcd", a tail of CR LF and "ab" counts as cut short; "abx" does not, being
  // someone else's bytes. A lone CR LF becomes empty here and is left in place.
  if (tail.starts_with("\r\n") && !block.starts_with("\r\n")) tail.remove_prefix(2);
  return !tail.empty() && tail.size() < block.size() && block.starts_with(tail);
}

}  // namespace

bool replayed(const std::filesystem::path& log, const Replay& replay, std::string_view block,
              Sys& sys, bool mend) {
  // Mending needs write access for the lock and the truncation. O_NONBLOCK keeps the open from
  // hanging on a FIFO, which the S_ISREG test then turns away.
  const int fd = sys.open(log.c_str(), (mend ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st {};
  bool found = false;
  // Inode 0 means there was no log when the replay was noted, so there is no identity to compare.
  // A log now shorter than the noted size cannot be searched from there.
  if (sys.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      (replay.inode == 0 || (st.st_dev == replay.device && st.st_ino == replay.inode)) &&
      st.st_size >= replay.size) {
    const std::string tail = readFrom(sys, fd, replay.size, st.st_size);
    // Searched for anywhere in the tail, since a CR LF or another writer's lines may stand before
    // the block.
    found = tail.find(block) != std::string::npos;
    // The lock is tried last, only when there is a part to cut off. With a noted size of 100, a
    // log of 130 and a block of 80, the 30 extra bytes must match the block's start; the log then
    // goes back to 100.
    if (!found && mend && cutShort(tail, block) && sys.lockForWriting(fd, kLockWait) == 0) {
      // Looked at again under the lock: nobody may have written after it meanwhile.
      struct stat locked {};
      if (sys.fstat(fd, &locked) == 0 && locked.st_size == st.st_size &&
          sys.ftruncate(fd, static_cast<off_t>(replay.size)) == 0) {
        sys.fdatasync(fd);
      }
      sys.unlock(fd);
    }
  }
  sys.close(fd);
  // Still false after a mend: the part was removed, not completed, so the replay has yet to be
  // made.
  return found;
}

}  // namespace storage
