// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/synced_settings.h"

#include <cmath>
#include <cstdint>
#include <ctime>

#include "storage/durable.h"
#include "storage/text_form.h"

namespace lab {

std::string settingsDigest(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  // Unsigned, so byte 0xE9 mixes in as 233; a sign-extended char would change the upper bits too.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string digest(16, '0');
  // Filled from the right, lowest four bits first, so the digits read most significant first and
  // leading zeros stay: 0x1f gives fourteen zeros, then 1f.
  for (int i = 15; i >= 0; --i, hash >>= 4) digest[i] = kHex[hash & 15];
  return digest;
}

namespace {

// The version: digits only, at most the largest bigint, as the server keeps it. Never a
// double, which above 2^53 is not the server's number any more.
bool readVersion(std::string_view& rest, std::int64_t& version) {
  std::size_t n = 0;
  std::uint64_t value = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
    const auto digit = static_cast<std::uint64_t>(rest[n] - '0');
    // Tested before the multiplication, so value never passes INT64_MAX: after 922337203685477580
    // a 7 is still taken, an 8 is refused.
    if (value > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10) return false;
    value = value * 10 + digit;
    ++n;
  }
  if (n == 0) return false;
  rest.remove_prefix(n);
  version = static_cast<std::int64_t>(value);
  return true;
}

}  // namespace

storage::Status readSynced(const std::filesystem::path& file, SyncedSettings& synced,
                           storage::Sys& sys) {
  std::string bytes;
  storage::Status read = storage::readFile(file, bytes, 4096, storage::Links::Refuse, sys);
  if (read.code() == storage::Code::NotFound) {
    // Clears whatever the caller passed in, so a missing file cannot leave an old version or
    // digest standing.
    synced = {};
    return storage::Status::Ok();
  }
  if (!read.ok()) return read;
  std::string_view rest = bytes;
  std::int64_t version = 0;
  if (!readVersion(rest, version) || !rest.starts_with(',')) {
    return storage::Status::Error(file.string() + " is damaged");
  }
  rest.remove_prefix(1);
  storage::FieldReader reader(rest);
  std::optional<std::string> digest = reader.text();
  if (!digest || !reader.atEnd()) return storage::Status::Error(file.string() + " is damaged");
  // Set only once the whole line has parsed; on an error the caller's values stay as they were.
  synced.version = version;
  synced.digest = *digest;
  return storage::Status::Ok();
}

storage::Status writeSynced(const std::filesystem::path& file, const SyncedSettings& synced,
                            storage::Sys& sys) {
  storage::FieldWriter writer;
  writer.string(synced.digest);
  writer.endLine();
  // The comma is added here because the writer holds the digest alone; readSynced splits the line
  // at the same place.
  return storage::replaceFile(file, std::to_string(synced.version) + "," + writer.bytes(), sys);
}

}  // namespace lab
