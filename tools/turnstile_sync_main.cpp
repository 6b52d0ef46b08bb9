// SPDX-License-Identifier: GPL-3.0-or-later
// turnstile-sync --drive DIR --server CONNINFO [--station NAME]: feeds a station's usage lines
// to the lab's PostgreSQL server and keeps its settings in step with the lab's.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "lab/schema.h"
#include "lab/server.h"
#include "lab/station_key.h"
#include "lab/sync.h"
#include "program/command_line.h"
#include "program/no_core_dumps.h"

namespace {

const tools::ProgramText kProgram = {
    "turnstile-sync",
    "--drive DIR --server CONNINFO [--station NAME] [--key-file FILE]\n"
    "   or: turnstile-sync --init-schema --server CONNINFO\n"
    "   or: turnstile-sync --add-station NAME --key-file FILE --server CONNINFO",
    "Sends a Turnstile station's usage lines to the lab's PostgreSQL server, each once and in\n"
    "order, and keeps the station's settings file in step with the lab's. It keeps working\n"
    "while the server is away and catches up when it is back.",
    "      --drive=DIR          the station's drive folder, as turnstile --drive has it\n"
    "      --server=CONNINFO    a libpq connection string, e.g. service=turnstile\n"
    "      --station=NAME       the station's name in the lab (default: $TURNSTILE_STATION,\n"
    "                           else the host name)\n"
    "      --key-file=FILE      the station's key (default: $TURNSTILE_KEY_FILE, else\n"
    "                           ~/.config/turnstile/station.key)\n"
    "      --answer-within=SECONDS  drop a connection whose answer takes longer (default 20)\n"
    "      --check-after=SECONDS    check a link silent this long (default 120)\n"
    "      --init-schema        create or upgrade the server's schema and exit\n"
    "      --add-station=NAME   as the schema's owner: add a station, or give it a new key,\n"
    "                           written to the new file --key-file, and exit\n"};

// The buffer starts zeroed and its last byte is never offered to gethostname, so the name is
// terminated even if it was cut. A failure gives an empty name, which main refuses.
std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// Makes an unset variable and an empty one the same to the callers, which then fall back to their
// defaults.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::filesystem::path defaultKeyFile() {
  if (std::string file = environment("TURNSTILE_KEY_FILE"); !file.empty()) return file;
  return std::filesystem::path(environment("HOME")) / ".config/turnstile/station.key";
}

// Prints the reason and returns the status 1, so that a caller can end with it in one statement.
int failed(const storage::Status& status) {
  std::cerr << "turnstile-sync: " << status.reason() << "\n";
  return 1;
}

// Connects and upgrades under one status: the upgrade is skipped if the connection failed, and a
// single check covers both. The version printed is the latest one this program knows, reached only
// after a successful upgrade.
int initSchema(const std::string& conninfo) {
  std::unique_ptr<lab::Server> server;
  // A migration may wait for another one, or take a while on a big table.
  storage::Status status = lab::Server::connect(conninfo, server, {.answerWithin = 600});
  if (status.ok()) status = server->upgradeSchema(std::cout);
  if (!status.ok()) return failed(status);
  std::cout << "schema version " << lab::latestSchemaVersion() << "\n";
  return 0;
}

// The order matters: the connection comes first, so an unreachable server leaves no key file
// behind, and the key is in its file before the server learns of it, so the server never accepts a
// key that could not be saved.
int addStation(const std::string& conninfo, const std::string& name,
               const std::filesystem::path& keyFile) {
  std::unique_ptr<lab::Server> server;
  storage::Status status = lab::Server::connect(conninfo, server);
  if (!status.ok()) return failed(status);
  std::string key;
  if (!(status = lab::makeKeyFile(keyFile, key)).ok()) return failed(status);
  bool added = false;
  if (!(status = server->addStation(name, key, added)).ok()) {
    // The server did not take this key, so its file is of no use, and it would stand in the way of
    // a second try, which wants a new file.
    std::filesystem::remove(keyFile);
    return failed(status);
  }
  // added tells a new station from one that was known and now has another key.
  std::cout << (added ? "added station " : "a new key for station ") << name << "; its key is in "
            << keyFile.string()
            << ": put it on the station as ~/.config/turnstile/station.key, mode 0600\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tools::disableCoreDumps();
  // The ranges are in seconds, up to an hour for an answer and up to a day for the others. The
  // final 0 allows no operands: everything is given by options.
  tools::CommandLine commandLine(kProgram,
                                 {{"drive", true},
                                  {"server", true},
                                  {"station", true},
                                  {"key-file", true},
                                  {"answer-within", true, tools::Range{1, 3600}},
                                  {"check-after", true, tools::Range{1, 86400}},
                                  {"poll", true, tools::Range{1, 86400}},
                                  {"release-after", true, tools::Range{1, 86400}},
                                  {"listen", false},
                                  {"init-schema", false},
                                  {"add-station", true}},
                                 0);
  if (auto status = commandLine.parse(argc, argv, std::cout, std::cerr)) return *status;
  const auto server = commandLine.value("server");
  // Checked before the modes part, because --init-schema, --add-station and the normal run all
  // need a server.
  if (!server) return commandLine.wrong(std::cerr, "--server CONNINFO is needed");
  if (commandLine.has("init-schema")) {
    // Refuses options of the other modes instead of ignoring them, so that a mixed command line
    // does not change the schema by mistake.
    if (commandLine.has("drive") || commandLine.has("station") || commandLine.has("add-station"))
      return commandLine.wrong(std::cerr, "--init-schema takes no drive and no station");
    return initSchema(*server);
  }
  if (const auto name = commandLine.value("add-station")) {
    const auto keyFile = commandLine.value("key-file");
    // The default key file is not used here: it is the place of a station's own key, while this
    // command writes a key meant for another machine.
    if (!keyFile) return commandLine.wrong(std::cerr, "--add-station needs --key-file FILE");
    // The limit counts bytes, not characters: in UTF-8 a name of 128 letters é has 256 bytes and
    // is refused.
    if (name->empty() || name->size() > 255)
      return commandLine.wrong(std::cerr, "--add-station: a name of 1 to 255 bytes");
    return addStation(*server, *name, *keyFile);
  }
  const auto drive = commandLine.value("drive");
  if (!drive) return commandLine.wrong(std::cerr, "--drive DIR is needed");
  // The option comes before the environment variable, and the host name is asked for only when
  // they leave the name empty.
  std::string station = commandLine.value("station").value_or(environment("TURNSTILE_STATION"));
  if (station.empty()) station = hostName();
  if (station.empty()) return commandLine.wrong(std::cerr, "no host name: give --station NAME");

  lab::SyncOptions options;
  options.drive = *drive;
  options.conninfo = *server;
  options.station.name = station;
  // A field is set only when its option was given; otherwise the default in SyncOptions stays.
  if (auto seconds = commandLine.number("answer-within")) options.patience.answerWithin = *seconds;
  if (auto seconds = commandLine.number("check-after")) options.checkAfter = *seconds;
  if (auto seconds = commandLine.number("release-after")) options.releaseAfter = *seconds;
  options.listen = commandLine.has("listen");
  // --poll wins over TURNSTILE_POLL, which is not even looked at when the option is given, so a
  // bad value there does no harm then.
  if (auto seconds = commandLine.number("poll")) {
    options.poll = *seconds;
  } else if (const std::string poll = environment("TURNSTILE_POLL"); !poll.empty()) {
    const int seconds = std::atoi(poll.c_str());
    // atoi stops at the first character that is no digit and would take 30s as 30; the search for
    // other characters refuses that. An empty variable counts as unset and never gets here.
    if (seconds < 1 || seconds > 86400 || poll.find_first_not_of("0123456789") != std::string::npos)
      return commandLine.wrong(std::cerr, "TURNSTILE_POLL: a whole number of seconds, 1 to 86400");
    options.poll = seconds;
  }

  const std::filesystem::path keyFile =
      commandLine.value("key-file").value_or(defaultKeyFile().string());
  // Without its key a station can send nothing: it is not put in lab mode (sent.dat, which
  // makes Turnstile keep every line) and status 2 tells the service not to restart.
  if (storage::Status read = lab::readKeyFile(keyFile, options.station.key); !read.ok()) {
    std::cerr << "turnstile-sync: " << read.reason()
              << " (the lab's administrator makes it with turnstile-sync --add-station)\n";
    return 2;
  }
  lab::Sync sync(options, std::cerr);
  // prepare has to succeed before run; if it fails the program ends with status 1, otherwise run's
  // result is the exit status.
  storage::Status prepared = sync.prepare();
  if (!prepared.ok()) return failed(prepared);
  return sync.run();
}
