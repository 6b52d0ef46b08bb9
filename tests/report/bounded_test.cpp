// SPDX-License-Identifier: GPL-3.0-or-later
// turnstile-report as a child process on inputs without end or without line ends: its peak
// memory read from the child, its end at a signal, and the page it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage/usage_log.h"
#include "testing/temp_folder.h"
#include "usage/log_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr long kMostKilobytes = 64 * 1024;

// The program running, its standard input from `input` (or /dev/null) and its output to
// `output` (or /dev/null).
class Child {
 public:
  explicit Child(const std::vector<std::string>& args, int input = -1,
                 const fs::path& output = {}) {
    std::vector<std::string> argv = {REPORT_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGPIPE, SIG_DFL);
      const int in = input >= 0 ? input : ::open("/dev/null", O_RDONLY);
      const int out =
          ::open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::execv(pointers[0], pointers.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Its peak resident set while it runs, from /proc.
  long peakKilobytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

  // Waits for its end, at most `patience`; false if it is still running then.
  bool ended(std::chrono::seconds patience = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
      struct rusage usage {};
      const pid_t got = ::wait4(pid_, &status_, WNOHANG, &usage);
      if (got == pid_) {
        ended_ = true;
        peakAtEnd_ = usage.ru_maxrss;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  pid_t pid() const { return pid_; }
  int status() const { return status_; }
  long peakAtEndKilobytes() const { return peakAtEnd_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  long peakAtEnd_ = 0;
};

std::string line(const std::string& text) {
  return "\"" + text + "\"\r\n";
}

// Lines without end into a pipe's write end, until told to stop; the pipe closed after.
class Feeder {
 public:
  Feeder(int fd, std::string chunk) : fd_(fd), chunk_(std::move(chunk)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (::write(fd_, chunk_.data(), chunk_.size()) <= 0) break;
      }
      ::close(fd_);
    });
  }
  ~Feeder() {
    stop_ = true;
    thread_.join();
  }
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

 private:
  int fd_;
  std::string chunk_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A log-in, its log-out and a line of ten thousand NUL bytes, again and again.
std::string endlessChunk() {
  return line(storage::loginLine(1, "ann", "09:00", "03-11-1996")) +
         line(storage::logoutLine(1, "ann", "09:30", "03-11-1996", "30")) +
         std::string(10000, '\0') + "\n";
}

TEST(BoundedInput, EndlessInputsStayWithinTheirMemoryAndEndAtASignal) {
  testsupport::TempFolder dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The feeders write on after the child has gone.
  ::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    int signal;
  } cases[] = {{"/dev/zero", SIGTERM}, {"fifo", SIGINT}, {"standard input", SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2] = {-1, -1};
    std::unique_ptr<Feeder> feeder;
    std::unique_ptr<Child> child;
    const std::string which = c.name;
    if (which == "/dev/zero") {
      child = std::make_unique<Child>(std::vector<std::string>{"/dev/zero"});
    } else if (which == "fifo") {
      child = std::make_unique<Child>(std::vector<std::string>{fifo.string()});
      const int writer = ::open(fifo.c_str(), O_WRONLY);  // waits for the child to open it
      ASSERT_GE(writer, 0);
      feeder = std::make_unique<Feeder>(writer, endlessChunk());
    } else {
      ASSERT_EQ(::pipe(fds), 0);
      child = std::make_unique<Child>(std::vector<std::string>{"--json", "-"}, fds[0]);
      ::close(fds[0]);
      feeder = std::make_unique<Feeder>(fds[1], endlessChunk());
    }
    // Long enough for a reading that keeps what it reads to pass the ceiling many times over.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long peak = child->peakKilobytes();
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kMostKilobytes);
    ASSERT_EQ(::kill(child->pid(), c.signal), 0);
    ASSERT_TRUE(child->ended(std::chrono::seconds(10))) << "still running after the signal";
    EXPECT_TRUE(WIFSIGNALED(child->status()) && WTERMSIG(child->status()) == c.signal)
        << "status " << child->status();
    feeder.reset();
  }
}

TEST(BoundedInput, AGigabyteLineIsOneUnreadableLineShownByItsHead) {
  testsupport::TempFolder dir;
  const fs::path log = dir / "zeros.log";
  {
    // Sparse: a gigabyte of NUL bytes that costs no disk.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string tail = "\n" + line(storage::loginLine(1, "ann", "09:00", "03-11-1996"));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t{1} << 30),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  const fs::path page = dir / "page.html", json = dir / "report.json";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--html", page.string(), log.string()},
        std::vector<std::string>{"--json", log.string()}}) {
    SCOPED_TRACE(args[0]);
    Child child(args, -1, args[0] == "--json" ? json : fs::path());
    ASSERT_TRUE(child.ended(std::chrono::seconds(120)));
    EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0);
    EXPECT_LT(child.peakAtEndKilobytes(), kMostKilobytes);
  }
  std::ifstream in(json);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::string head;
  for (std::size_t i = 0; i < 120; ++i) head += "\\u0000";
  EXPECT_NE(text.find("\"line\": 1, \"text\": \"" + head + "\", \"cut\": true}"), std::string::npos)
      << text.substr(0, 2000);
  EXPECT_NE(text.find("\"still_open\": 1"), std::string::npos) << "the line after it is read";
  EXPECT_GT(fs::file_size(page), 1000u);
  EXPECT_LT(fs::file_size(page), 100000u);
}

TEST(BoundedInput, APageThatCannotBeWrittenLeavesNothingBehind) {
  testsupport::TempFolder dir;
  const fs::path log = dir / "a.log";
  std::ofstream(log, std::ios::binary) << line(storage::loginLine(1, "ann", "09:00", "03-11-1996"));
  const fs::path folder = dir / "page.html";  // a folder where the page would go
  fs::create_directory(folder);
  std::ofstream(folder / "kept", std::ios::binary) << "x";
  for (const fs::path& target : {folder, dir / "missing" / "page.html"}) {
    SCOPED_TRACE(target.string());
    Child child({"--html", target.string(), log.string()});
    ASSERT_TRUE(child.ended());
    EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 1);
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.log", "page.html"}));
  EXPECT_TRUE(fs::exists(folder / "kept"));

  // Written whole over the page before, with the mode of a new file.
  const fs::path page = dir / "usage.html";
  std::ofstream(page, std::ios::binary) << "the page before";
  Child child({"--html", page.string(), log.string()});
  ASSERT_TRUE(child.ended());
  EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0);
  std::ifstream in(page);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(text.find("</html>\n"), std::string::npos);
}

}  // namespace
