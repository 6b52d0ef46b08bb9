// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/kept_lines.h"

#include <cerrno>

#include "storage/durable.h"

namespace storage {

namespace {

// Digits only, at most 18 of them: the numbers of one drive never come near that.
bool readNumber(std::string_view& rest, long long& value) {
  size_t n = 0;
  value = 0;
  while (n < rest.size() && n < 18 && rest[n] >= '0' && rest[n] <= '9') {
    value = value * 10 + (rest[n] - '0');
    ++n;
  }
  if (n == 0 || (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')) return false;
  rest.remove_prefix(n);
  return true;
}

bool decodeRecord(std::string_view record, KeptLine& line) {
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
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

Status readKept(const std::filesystem::path& file, std::vector<KeptLine>& lines) {
  lines.clear();
  std::string bytes;
  Status status = readFile(file, bytes, kKeptLimit, Links::Refuse);
  if (status.ok()) lines = decodeKept(bytes);
  return status;
}

Status appendKept(const std::filesystem::path& file, const KeptLine& line, Sys& sys) {
  return appendRecord(file, encodeKept(line), sys, kLockWait, Links::Refuse);
}

Status replaceKept(const std::filesystem::path& file, std::span<const KeptLine> lines, Sys& sys) {
  if (lines.empty()) {
    Status removed = removeFile(file, sys);
    return removed.code() == Code::NotFound ? Status::Ok() : removed;
  }
  std::string bytes;
  for (const KeptLine& line : lines) bytes += encodeKept(line);
  return replaceFile(file, bytes, sys);
}

Status readMark(const std::filesystem::path& file, long long& mark) {
  mark = 0;
  std::string bytes;
  Status status = readFile(file, bytes, kMarkLimit, Links::Refuse);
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

}  // namespace storage
