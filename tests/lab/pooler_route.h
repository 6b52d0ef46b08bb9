// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The stations' way to the server. Built with LAB_THROUGH_POOLER, every station reaches its
// server through a PgBouncer in transaction mode: the lab.pooler fixture's in front of the
// shared server, and one started here in front of each private server. What the tests look
// at on the server they still read directly.
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace labtest {

#ifdef LAB_THROUGH_POOLER

// A PgBouncer of its own, gone with the test's process.
class PrivatePooler {
 public:
  explicit PrivatePooler(const std::string& server) {
    static int counter = 0;
    folder_ = "/tmp/turnstile-pool-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    control("stop " + folder_);
    if (!control("start " + folder_ + " " + server))
      throw std::runtime_error("cannot start PgBouncer in front of " + server);
  }
  ~PrivatePooler() { control("stop " + folder_); }
  PrivatePooler(const PrivatePooler&) = delete;
  PrivatePooler& operator=(const PrivatePooler&) = delete;
  const std::string& folder() const { return folder_; }

 private:
  static bool control(const std::string& words) {
    return std::system((std::string(POOLER_SCRIPT) + " " + words + " >/dev/null").c_str()) == 0;
  }
  std::string folder_;
};

// `conninfo` ("host=FOLDER user=... dbname=...", as TestDatabase makes it) through the pooler
// in front of FOLDER.
inline std::string stationRoute(std::string conninfo) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<PrivatePooler>> private_;
  const std::string key = "host=";
  if (!conninfo.starts_with(key)) return conninfo;
  const std::size_t end = conninfo.find(' ');
  const std::string server = conninfo.substr(key.size(), end - key.size());
  std::string pooler = POOLER_DIR;
  if (server != LAB_SERVER_DIR) {
    std::lock_guard lock(mutex);
    auto& started = private_[server];
    if (!started) started = std::make_unique<PrivatePooler>(server);
    pooler = started->folder();
  }
  return "host=" + pooler + " port=6432" + conninfo.substr(end);
}

#else

inline std::string stationRoute(std::string conninfo) {
  return conninfo;
}

#endif

}  // namespace labtest
