// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A process a bench starts: its standard input and output on /dev/null, its standard error
// appended to a file; ended by SIGTERM and waited for when it goes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

class Child {
 public:
  // `args[0]` is the program's path.
  Child(const std::vector<std::string>& args, const std::filesystem::path& errors) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    signal(SIGTERM);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Many children end at once when each is signalled before the first is waited for.
  void signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }

  // The context switches of its main thread: each is a wakeup of a program that waits in one
  // place (another thread of it that runs only while the main one works adds none).
  long switches() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:") ||
          line.starts_with("nonvoluntary_ctxt_switches:"))
        total += std::stol(line.substr(line.find(':') + 1));
    return total;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace bench
