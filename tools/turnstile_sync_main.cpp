// SPDX-License-Identifier: GPL-3.0-or-later
// turnstile-sync --drive DIR --server CONNINFO [--station NAME]: feeds a station's usage lines
// to the lab's PostgreSQL server and keeps its settings in step with the lab's.
#include <unistd.h>

#include <climits>
#include <iostream>
#include <memory>
#include <string>

#include "lab/schema.h"
#include "lab/server.h"
#include "lab/sync.h"
#include "program/command_line.h"
#include "program/no_core_dumps.h"

namespace {

const tools::ProgramText kProgram = {
    "turnstile-sync",
    "--drive DIR --server CONNINFO [--station NAME]\n"
    "   or: turnstile-sync --init-schema --server CONNINFO",
    "Sends a Turnstile station's usage lines to the lab's PostgreSQL server, each once and in\n"
    "order, and keeps the station's settings file in step with the lab's. It keeps working\n"
    "while the server is away and catches up when it is back.",
    "      --drive=DIR          the station's drive folder, as turnstile --drive has it\n"
    "      --server=CONNINFO    a libpq connection string, e.g. service=turnstile\n"
    "      --station=NAME       the station's name in the lab (default: the host name)\n"
    "      --init-schema        create or upgrade the server's schema and exit\n"};

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

int initSchema(const std::string& conninfo) {
  std::unique_ptr<lab::Server> server;
  storage::Status status = lab::Server::connect(conninfo, server);
  if (status.ok()) status = server->upgradeSchema(std::cout);
  if (!status.ok()) {
    std::cerr << "turnstile-sync: " << status.reason() << "\n";
    return 1;
  }
  std::cout << "schema version " << lab::latestSchemaVersion() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tools::disableCoreDumps();
  tools::CommandLine commandLine(
      kProgram, {{"drive", true}, {"server", true}, {"station", true}, {"init-schema", false}}, 0);
  if (auto status = commandLine.parse(argc, argv, std::cout, std::cerr)) return *status;
  const auto server = commandLine.value("server");
  if (!server) return commandLine.wrong(std::cerr, "--server CONNINFO is needed");
  if (commandLine.has("init-schema")) {
    if (commandLine.has("drive") || commandLine.has("station"))
      return commandLine.wrong(std::cerr, "--init-schema takes no drive and no station");
    return initSchema(*server);
  }
  const auto drive = commandLine.value("drive");
  if (!drive) return commandLine.wrong(std::cerr, "--drive DIR is needed");
  const std::string station = commandLine.value("station").value_or(hostName());
  if (station.empty()) return commandLine.wrong(std::cerr, "no host name: give --station NAME");

  lab::Sync sync({*drive, *server, station}, std::cerr);
  storage::Status prepared = sync.prepare();
  if (!prepared.ok()) {
    std::cerr << "turnstile-sync: " << prepared.reason() << "\n";
    return 1;
  }
  return sync.run();
}
