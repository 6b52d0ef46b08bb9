// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>
#include <vector>

namespace lab {

// One step of the server's schema, from lab/migrations/NNNN_name.sql. Applied in one
// transaction, and recorded in the schema_version table with its number.
struct Migration {
  int version;
  std::string_view name;
  std::string_view sql;
};

// Every migration, oldest first; the last one's number is the schema this program needs.
const std::vector<Migration>& migrations();

inline int latestSchemaVersion() {
  return migrations().empty() ? 0 : migrations().back().version;
}

}  // namespace lab
