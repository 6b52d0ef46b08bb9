// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bench's server and pooler: a PostgreSQL of its own (with fsync on, passwords checked
// by SCRAM for every role but the owner, each connection logged) and, unless direct, a
// PgBouncer in transaction mode in front of it, whose auth file holds the roles' SCRAM
// secrets.
#include <string>

#include "bench/lab_scale.h"

namespace scale {

class BenchLab {
 public:
  explicit BenchLab(const Settings& settings);
  ~BenchLab();
  BenchLab(const BenchLab&) = delete;
  BenchLab& operator=(const BenchLab&) = delete;

  const Lab& lab() const { return lab_; }
  const std::string& serverFolder() const { return server_; }
  // The pooler's log, or empty when direct.
  std::string poolerLog() const;
  std::string serverLog() const { return server_ + "/server.log"; }
  void stopServer();
  void startServer();

 private:
  static bool run(const std::string& line);
  int connections() const;
  Settings settings_;
  std::string server_, pooler_;
  Lab lab_;
};

}  // namespace scale
