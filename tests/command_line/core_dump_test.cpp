// SPDX-License-Identifier: GPL-3.0-or-later
// No program leaves a core dump, whatever kills it: their memory may hold passwords.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Ended {
  bool aborted = false;
  bool dumped = false;
  std::string coreLimit;  // the "Max core file size" line of /proc/PID/limits
};

std::string coreLimitOf(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.starts_with("Max core file size")) return line;
  }
  return {};
}

// Starts `argv` in `dir` with core dumps allowed and standard input a pipe left open (so
// that it waits), lets it settle, then sends SIGABRT.
Ended abortInFolder(const std::vector<std::string>& argv, const fs::path& dir) {
  int input[2];
  if (pipe(input) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(input[0], 0);
    close(input[1]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(input[0]);
  Ended ended;
  // The program takes its holds first thing; a while is plenty for it to get there.
  for (int i = 0; i < 100; ++i) {
    ended.coreLimit = coreLimitOf(pid);
    if (ended.coreLimit.find(" 0 ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGABRT);
  int status = 0;
  waitpid(pid, &status, 0);
  close(input[1]);
  ended.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
  ended.dumped = WIFSIGNALED(status) && WCOREDUMP(status);
  return ended;
}

bool anyCoreIn(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("core")) return true;
  }
  return false;
}

TEST(CoreDumps, NoProgramLeavesOneWhenAborted) {
  std::vector<std::vector<std::string>> programs;
#ifdef SCRIPT_PROGRAM
  programs.push_back({SCRIPT_PROGRAM});
#endif
#ifdef TURNSTILE_PROGRAM
  programs.push_back({TURNSTILE_PROGRAM, "--drive", "drive"});
#endif
  ASSERT_FALSE(programs.empty());

  // A program without the holds, to know whether this system writes core dumps at all.
  testsupport::TempFolder plainDir("core-plain");
  const Ended plain = abortInFolder({"/bin/sleep", "30"}, plainDir.path());
  ASSERT_TRUE(plain.aborted);

  for (const auto& argv : programs) {
    SCOPED_TRACE(argv[0]);
    testsupport::TempFolder dir("core");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const Ended ended = abortInFolder(argv, dir.path());
    EXPECT_TRUE(ended.aborted);
    EXPECT_NE(ended.coreLimit.find(" 0 "), std::string::npos) << ended.coreLimit;
    EXPECT_FALSE(ended.dumped);
    EXPECT_FALSE(anyCoreIn(dir.path()));
  }
  if (!plain.dumped) {
    std::cout << "note: this system writes no core dump even for a plain program; only the "
                 "limits were seen\n";
  }
}

}  // namespace
