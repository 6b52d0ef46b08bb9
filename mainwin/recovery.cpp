// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>

#include "mainwin/turnstile.h"
#include "records/records.h"
#include "storage/entry_file.h"
#include "storage/usage_log.h"

namespace mainwin {

// Closes a log-in that an earlier run never closed. A record cut short still becomes one
// emergency line from the fields that could be read. Once the line is recorded (in the log,
// or kept on the station for it) the entry file goes, so that the next log-in can never
// overwrite an unclosed record; when it could be recorded nowhere the file stays, and the
// next start tries again.
void Turnstile::recover() {
  std::optional<storage::EntryReading> reading = records_.readEntry();
  if (!reading) return;

  const storage::EntryRecord& record = reading->record;
  if (!records_
           .record(
               storage::emergencyLine(mode, record.name, record.time, record.date, record.minutes))
           .ok()) {
    return;
  }
  // The records warn of a failure; the start goes on.
  (void)records_.deleteEntry();
}

}  // namespace mainwin
