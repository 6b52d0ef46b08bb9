// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/entry_file.h"

#include "storage/durable.h"
#include "storage/text_form.h"

namespace storage {

namespace {

// The rest of a record at its longest: quotes, commas, CR LF, the time, the date, and the
// minutes written in full ("-" and 309 digits for the largest number).
constexpr std::size_t kLongestRest = 2 + 3 + 7 + 12 + 2 + 310;
static_assert(kMaxNameBytes + kLongestRest <= kEntryLimit,
              "a record with the longest name must be read whole");

}  // namespace

Status encodeEntry(const EntryRecord& record, std::string& bytes) {
  if (record.name.size() > kMaxNameBytes) {
    return Status::Error(Code::Refused, "the entry's name is longer than " +
                                            std::to_string(kMaxNameBytes) +
                                            " bytes and cannot be stored");
  }
  const std::pair<const char*, const std::string*> texts[] = {
      {"name", &record.name}, {"time", &record.time}, {"date", &record.date}};
  for (const auto& [field, value] : texts) {
    if (holdsLineBreakOrQuote(*value)) {
      return Status::Error(Code::Refused, refusedValue(std::string("the entry's ") + field));
    }
  }
  FieldWriter out;
  out.string(record.name);
  out.string(record.time);
  out.number(record.minutes);
  out.string(record.date);
  out.endLine();
  bytes = out.bytes();
  return Status::Ok();
}

EntryReading decodeEntry(std::string_view bytes) {
  EntryReading reading;
  FieldReader in(bytes);
  auto name = in.view();
  if (!name) return reading;
  reading.record.name = *name;
  reading.fields = 1;
  auto time = in.view();
  if (!time) return reading;
  reading.record.time = *time;
  reading.fields = 2;
  if (in.atEnd()) return reading;
  // Minutes that are not a number count as 0; the date after them is still worth keeping.
  reading.record.minutes = in.number().value_or(0);
  reading.fields = 3;
  auto date = in.view();
  if (!date) return reading;
  reading.record.date = *date;
  reading.fields = 4;
  return reading;
}

Status writeEntry(const std::filesystem::path& file, const EntryRecord& record, Sys& sys) {
  std::string bytes;
  if (Status s = encodeEntry(record, bytes); !s.ok()) return s;
  return replaceFile(file, bytes, sys);
}

std::optional<EntryReading> readEntry(const std::filesystem::path& file) {
  std::string bytes;
  bool whole = false;
  if (!readHead(file, bytes, kEntryLimit, whole, Links::Refuse).ok() || bytes.size() <= 1) {
    return std::nullopt;
  }
  return decodeEntry(bytes);
}

Status deleteEntry(const std::filesystem::path& file, Sys& sys) {
  return removeFile(file, sys);
}

}  // namespace storage
