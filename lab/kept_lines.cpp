/*
 * Turns the bytes of a kept-lines file into numbered texts, and reads and writes the files that
 * hold a single sequence number. Records are cut at CR LF, parsed one by one and kept only while
 * their numbers rise past a given one, so a reader can go on from where it stopped. Bad records
 * are counted and skipped, while a file that cannot be read comes back as an error status.
 */
#include "lab/kept_lines.h"

#include <limits>

#include "storage/durable.h"
#include "storage/text_form.h"

namespace lab {

namespace {

// A whole number of digits only, as the station writes it; false for anything else.
bool wholeNumber(std::string_view text, std::int64_t& value) {
  // Eighteen nines still fit in 64 bits, so the sum below cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  // `value` changes even on failure: "12x" leaves 12 in it.
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// One record without its CR LF: digits, a comma, a quoted text holding no quote.
bool parseRecord(std::string_view record, KeptLine& line) {
  // The first comma ends the number, so the text may hold commas itself: 7,"a,b" gives 7 and a,b.
  const size_t comma = record.find(',');
  if (comma == std::string_view::npos || !wholeNumber(record.substr(0, comma), line.seq))
    return false;
  std::string_view text = record.substr(comma + 1);
  // The length test keeps a lone quote from serving as both ends.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  text = text.substr(1, text.size() - 2);
  if (text.find('"') != std::string_view::npos) return false;
  line.text.assign(text);
  return true;
}

}  // namespace

KeptLines parseKeptLines(std::string_view bytes, std::int64_t after) {
  KeptLines kept;
  std::int64_t last = after;
  size_t pos = 0;
  for (;;) {
    const size_t end = bytes.find("\r\n", pos);
    if (end == std::string_view::npos) break;  // nothing left, or a torn tail
    KeptLine line;
    if (!parseRecord(bytes.substr(pos, end - pos), line)) {
      ++kept.unreadable;
    } else if (line.seq > last) {
      last = line.seq;
      kept.lines.push_back(std::move(line));
    } else if (line.seq > after) {
      ++kept.unreadable;  // out of order: a number at or below one already taken
    }
    pos = end + 2;
  }
  return kept;
}

storage::Status readKeptLines(const std::filesystem::path& file, std::int64_t after,
                              KeptLines& kept) {
  std::string bytes;
  bool missing = false;
  storage::Status read = storage::readFile(file, bytes, &missing);
  if (!read.ok() && !missing) return read;
  kept = parseKeptLines(bytes, after);
  return storage::Status::Ok();
}

storage::Status readSequence(const std::filesystem::path& file, std::int64_t& seq, bool* missing) {
  std::string bytes;
  storage::Status read = storage::readFile(file, bytes, missing);
  if (!read.ok()) return read;
  std::string_view field = bytes;
  if (field.ends_with("\r\n")) field.remove_suffix(2);
  std::int64_t value = 0;
  if (!wholeNumber(field, value))
    return storage::Status::Error(file.string() + " does not hold a sequence number");
  // Set only after the whole field has parsed, so a failure leaves the caller's number as it was.
  seq = value;
  return storage::Status::Ok();
}

// readSequence takes digits only, so `seq` must be 0 or more.
storage::Status writeSequence(const std::filesystem::path& file, std::int64_t seq,
                              storage::Sys& sys) {
  storage::FieldWriter writer;
  writer.number(static_cast<double>(seq));
  writer.endLine();
  return storage::replaceFile(file, writer.bytes(), sys);
}

}  // namespace lab
