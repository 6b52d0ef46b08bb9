// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The tests' PostgreSQL: the throwaway server that the lab.server fixture starts (its folder
// in LAB_SERVER_DIR), a fresh database on it for each test, and private servers for tests
// that stop and start theirs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <pqxx/pqxx>
#include <set>
#include <sstream>
#include <string>

#include "lab/schema.h"
#include "lab/server.h"
#include "lab/station_key.h"

namespace labtest {

// The names of the conflict files that saves of the settings left in a `windows` folder.
inline std::set<std::string> conflictFiles(const std::filesystem::path& windows) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(windows))
    if (entry.path().filename().string().starts_with("data.dat.conflict-"))
      names.insert(entry.path().filename().string());
  return names;
}

inline std::string conninfoFor(const std::string& folder, const std::string& database) {
  return "host=" + folder + " user=turnstile dbname=" + database;
}

inline std::string sharedFolder() {
  return LAB_SERVER_DIR;
}

// A database of its own on a server, with the schema, dropped at the end.
class TestDatabase {
 public:
  explicit TestDatabase(std::string folder = sharedFolder()) : folder_(std::move(folder)) {
    create();
    std::unique_ptr<lab::Server> server;
    storage::Status status = lab::Server::connect(conninfo(), server);
    if (status.ok()) {
      std::ostringstream ignored;
      status = server->upgradeSchema(ignored);
    }
    if (!status.ok()) throw std::runtime_error(status.reason());
  }
  ~TestDatabase() {
    try {
      pqxx::connection admin(conninfoFor(folder_, "postgres"));
      pqxx::nontransaction(admin).exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
      // A server already stopped takes its databases with it.
    }
  }
  // A lab made by an older program: the migrations up to `version` only.
  struct UpTo {
    int version;
  };
  explicit TestDatabase(UpTo upTo) : folder_(sharedFolder()) {
    create();
    exec(
        "CREATE TABLE schema_version (version integer PRIMARY KEY, name text NOT NULL, "
        "applied timestamptz NOT NULL DEFAULT now())");
    for (const lab::Migration& migration : lab::migrations()) {
      if (migration.version > upTo.version) break;
      exec(std::string(migration.sql));
      exec("INSERT INTO schema_version (version, name) VALUES (" +
           std::to_string(migration.version) + ", '" + std::string(migration.name) + "')");
    }
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  std::string conninfo() const { return conninfoFor(folder_, name_); }
  const std::string& name() const { return name_; }

  // A station of the lab, added by the owner with a key of its own.
  lab::StationId station(const std::string& name) const {
    lab::StationId id{name, lab::newKey()};
    std::unique_ptr<lab::Server> server;
    bool added = false;
    storage::Status status = lab::Server::connect(conninfo(), server);
    if (status.ok()) status = server->addStation(id.name, id.key, added);
    if (!status.ok()) throw std::runtime_error(status.reason());
    return id;
  }

  // One query's answer as text: the first field of the first row.
  std::string scalar(const std::string& sql) const {
    pqxx::connection db(conninfo());
    pqxx::nontransaction tx(db);
    const pqxx::result result = tx.exec(sql);
    if (result.empty() || result[0][0].is_null()) return "";
    return result[0][0].c_str();
  }
  void exec(const std::string& sql) const {
    pqxx::connection db(conninfo());
    pqxx::nontransaction(db).exec(sql);
  }

 private:
  void create() {
    static std::atomic<int> counter{0};
    name_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    pqxx::connection admin(conninfoFor(folder_, "postgres"));
    pqxx::nontransaction(admin).exec("CREATE DATABASE " + name_);
  }

  std::string folder_;
  std::string name_;
};

// A server of the test's own, for tests that stop and start it.
class PrivateServer {
 public:
  PrivateServer() {
    static std::atomic<int> counter{0};
    folder_ = "/tmp/turnstile-pg-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    control("stop");  // leftovers of a killed run
    if (!control("start")) throw std::runtime_error("cannot start a server in " + folder_);
  }
  ~PrivateServer() { control("stop"); }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  const std::string& folder() const { return folder_; }
  bool pause() { return control("pause"); }
  bool resume() { return control("resume"); }

 private:
  bool control(const std::string& command) {
    const std::string line =
        std::string(PG_SERVER_SCRIPT) + " " + command + " " + folder_ + " >/dev/null";
    return std::system(line.c_str()) == 0;
  }
  std::string folder_;
};

inline std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Roles are the server's, not a database's: each test's own, dropped at the end.
struct Roles {
  Roles() : suffix("_" + std::to_string(::getpid()) + "_" + std::to_string(++count)) {}
  ~Roles() {
    try {
      TestDatabase admin;
      admin.exec("DROP OWNED BY " + station() + ", " + report() + " CASCADE");
      admin.exec("DROP ROLE IF EXISTS " + station() + ", " + report());
    } catch (const std::exception&) {
    }
  }
  Roles(const Roles&) = delete;
  Roles& operator=(const Roles&) = delete;
  std::string station() const { return "turnstile_station" + suffix; }
  std::string report() const { return "turnstile_report" + suffix; }
  // `sql` with this test's names for the two roles.
  std::string named(std::string sql) const {
    for (const std::string role : {"turnstile_station", "turnstile_report"}) {
      for (size_t at = sql.find(role); at != std::string::npos;
           at = sql.find(role, at + role.size() + suffix.size()))
        sql.insert(at + role.size(), suffix);
    }
    return sql;
  }
  std::string suffix;
  static inline std::atomic<int> count{0};
};

// What `user` gets for `statement`: "ok", "denied", or the refusal's SQLSTATE (the library
// keeps it only for the errors it has no class of its own for), else its message.
inline std::string outcome(const TestDatabase& db, const std::string& user,
                           const std::string& statement) {
  try {
    pqxx::connection c(db.conninfo() + " user=" + user);
    pqxx::nontransaction tx(c);
    tx.exec("SET statement_timeout = 2000");
    tx.exec(statement);
    return "ok";
  } catch (const pqxx::insufficient_privilege&) {
    return "denied";
  } catch (const pqxx::sql_error& error) {
    return error.sqlstate().empty() ? error.what() : error.sqlstate();
  }
}

}  // namespace labtest
