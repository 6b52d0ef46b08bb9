// SPDX-License-Identifier: GPL-3.0-or-later
// The entry file's reader on any bytes, and a record it read written and read back.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "storage/entry_file.h"

// Decodes the input as an entry and, when all four fields were read, encodes that record and
// decodes the result, so any disagreement between writer and reader aborts through check().
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const storage::EntryReading reading = storage::decodeEntry(bytes);
  check(reading.fields >= 0 && reading.fields <= 4, "at most four fields");
  if (reading.fields < 4) return 0;

  std::string written;
  // The encoder may refuse a record the reader accepted; only a successful write has to read back.
  if (!storage::encodeEntry(reading.record, written).ok()) return 0;
  const storage::EntryReading again = storage::decodeEntry(written);
  check(again.fields == 4, "a written record reads back whole");
  // Records are compared, not bytes, so input spelled differently from the encoder's output still
  // passes if its values survive.
  check(again.record.name == reading.record.name && again.record.time == reading.record.time &&
            again.record.date == reading.record.date,
        "a written record's texts read back");
  check(again.record.minutes == reading.record.minutes, "a written record's minutes read back");
  return 0;
}
