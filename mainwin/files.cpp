/*
 * Gives the turnstile its clock texts and its access to the usage log and the entry file. The file
 * methods first resolve a drive path to a host path and touch the file only if that worked. One
 * status carries the failure of either step to warn, which names the drive path.
 */
#include <filesystem>
#include <string>

#include "mainwin/text.h"
#include "mainwin/turnstile.h"
#include "platform/desktop.h"
#include "storage/entry_file.h"
#include "storage/usage_log.h"

namespace mainwin {

std::string Turnstile::clockTime() {
  // The first five characters are the hour and minute, such as 17:30.
  return leftOf(desktop().timeText(), 5);
}

std::string Turnstile::clockDate() {
  return desktop().dateText();
}

void Turnstile::warn(std::string_view what, std::string_view path, std::string_view reason) {
  std::string line(what);
  line += " \"";
  line += path;
  line += "\": ";
  line += reason;
  desktop().warn(line);
}

bool Turnstile::appendToLog(std::string_view line) {
  std::filesystem::path file;
  storage::Status status = desktop().drive().resolve(logPath, file);
  if (status.ok()) status = storage::appendLine(file, line);
  if (!status.ok()) warn("cannot append to the usage log", logPath, status.reason());
  return status.ok();
}

// A failure is only warned of, not returned. The date is read at the writing, while the time is
// the caller's.
void Turnstile::writeEntryFile(const std::string& name, const std::string& time, double minutes) {
  std::filesystem::path file;
  storage::Status status = desktop().drive().resolve(storage::kEntryPath, file);
  if (status.ok()) status = storage::writeEntry(file, {name, time, minutes, clockDate()});
  if (!status.ok()) warn("cannot write the entry file", storage::kEntryPath, status.reason());
}

bool Turnstile::deleteEntryFile() {
  std::filesystem::path file;
  storage::Status status = desktop().drive().resolve(storage::kEntryPath, file);
  if (status.ok()) status = storage::deleteEntry(file);
  if (!status.ok()) warn("cannot delete the entry file", storage::kEntryPath, status.reason());
  return status.ok();
}

}  // namespace mainwin
