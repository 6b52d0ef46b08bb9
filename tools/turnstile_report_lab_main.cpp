// SPDX-License-Identifier: GPL-3.0-or-later
// turnstile-report-lab CONNINFO [FIRST LAST]: the lab server's events on standard output as
// rows for turnstile-report (tools/lab_rows.h), in the server's order; why it failed on
// standard error, with status 1. FIRST and LAST (YYYY-MM-01, or - for an open end) bound the
// months read.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "lab/server.h"
#include "program/no_core_dumps.h"
#include "tools/lab_rows.h"
#include "usage/log_reader.h"

namespace {

bool writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(1, bytes.data(), bytes.size());
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tools::disableCoreDumps();
  if (argc != 2 && argc != 4) {
    std::cerr << "usage: turnstile-report-lab CONNINFO [FIRST LAST] (started by turnstile-report "
                 "--server)\n";
    return 2;
  }
  lab::Server::Months months;
  if (argc == 4) {
    months.first = std::string(argv[2]) == "-" ? "" : argv[2];
    months.last = std::string(argv[3]) == "-" ? "" : argv[3];
  }
  std::unique_ptr<lab::Server> server;
  if (storage::Status status = lab::Server::connect(argv[1], server); !status.ok()) {
    std::cerr << status.reason();
    return 1;
  }
  std::string batch;
  bool written = true;
  const storage::Status status = server->forEachEvent(
      [&](std::string_view station, std::int64_t seq, std::string_view line) {
        // The report keeps no more of a row than this: a longer one is unreadable there.
        const std::size_t most = usage::kLineLimit + 1;
        batch += tools::labRow(station.substr(0, most), seq, line.substr(0, most));
        if (batch.size() >= (1u << 16)) {
          written = written && writeAll(batch);
          batch.clear();
        }
      },
      months);
  if (!status.ok()) {
    std::cerr << status.reason();
    return 1;
  }
  if (!(written && writeAll(batch))) return 1;  // the report is gone
  return 0;
}
