// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/synced_settings.h"

#include <cmath>
#include <ctime>

#include "storage/durable.h"
#include "storage/text_form.h"

namespace lab {

std::string settingsDigest(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string digest(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) digest[i] = kHex[hash & 15];
  return digest;
}

storage::Status readSynced(const std::filesystem::path& file, SyncedSettings& synced,
                           storage::Sys& sys) {
  std::string bytes;
  storage::Status read = storage::readFile(file, bytes, 4096, storage::Links::Refuse, sys);
  if (read.code() == storage::Code::NotFound) {
    synced = {};
    return storage::Status::Ok();
  }
  if (!read.ok()) return read;
  storage::FieldReader reader(bytes);
  std::optional<double> version = reader.number();
  std::optional<std::string> digest = reader.text();
  if (!version || !digest || *version < 0 || *version != std::floor(*version) || *version > 9e15 ||
      !reader.atEnd())
    return storage::Status::Error(file.string() + " is damaged");
  synced.version = static_cast<std::int64_t>(*version);
  synced.digest = *digest;
  return storage::Status::Ok();
}

storage::Status writeSynced(const std::filesystem::path& file, const SyncedSettings& synced,
                            storage::Sys& sys) {
  storage::FieldWriter writer;
  writer.number(static_cast<double>(synced.version));
  writer.string(synced.digest);
  writer.endLine();
  return storage::replaceFile(file, writer.bytes(), sys);
}

}  // namespace lab
