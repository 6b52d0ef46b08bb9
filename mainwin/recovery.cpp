#include <filesystem>
#include <optional>

#include "mainwin/turnstile.h"
#include "platform/desktop.h"
#include "storage/entry_file.h"
#include "storage/usage_log.h"

namespace mainwin {

// Closes a log-in that an earlier run never closed. A record cut short still becomes one
// emergency line from the fields that could be read. The entry file is kept when its line
// could not be written, so the next start tries again and nothing is lost.
void Turnstile::recover() {
  std::filesystem::path file;
  if (!desktop().drive().resolve(storage::kEntryPath, file).ok()) return;
  std::optional<storage::EntryReading> reading = storage::readEntry(file);
  if (!reading) return;

  const storage::EntryRecord& record = reading->record;
  if (!appendToLog(
          storage::emergencyLine(mode, record.name, record.time, record.date, record.minutes))) {
    return;
  }
  deleteEntryFile();
}

}  // namespace mainwin
