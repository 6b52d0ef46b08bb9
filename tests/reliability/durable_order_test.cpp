// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which the main window's files reach the disk, seen at the system calls
// themselves: this program defines fsync, fdatasync, rename and unlink, so every call the
// storage layer makes comes here first and is recorded before it is made.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station.h"

namespace {

struct Call {
  std::string op;
  std::string path;
};

bool recording = false;
std::vector<Call>& calls() {
  static std::vector<Call> list;
  return list;
}

std::string pathOf(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

void note(const char* op, std::string path) {
  if (recording) calls().push_back({op, std::move(path)});
}

}  // namespace

extern "C" {
int fsync(int fd) {
  note("fsync", pathOf(fd));
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
int fdatasync(int fd) {
  note("fdatasync", pathOf(fd));
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
int rename(const char* from, const char* to) {
  note("rename", to);
  return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
int unlink(const char* path) {
  note("unlink", path);
  return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
}

namespace {

class DurableOrder : public mainwin::testing::Station {
 protected:
  void SetUp() override {
    put("windows/data.dat", "1.1,\"\\LOG.TXT\",10,\"\"\r\n1\r\n\"ann\",\"\",\"00:00@24:00\"\r\n");
    calls().clear();
    recording = true;
  }
  void TearDown() override { recording = false; }

  // The index of the first call of `op` on a path ending in `end`, from `start` on; -1 if none.
  int find(const std::string& op, const std::string& end, int start = 0) const {
    const std::vector<Call>& list = calls();
    for (int i = start; i < static_cast<int>(list.size()); ++i) {
      const std::string& p = list[i].path;
      if (list[i].op == op && p.size() >= end.size() &&
          p.compare(p.size() - end.size(), end.size(), end) == 0)
        return i;
    }
    return -1;
  }
  std::string windowsFolder() const { return (root() / "windows").string(); }

  // The log line is on the disk before the entry file is deleted, and the deletion is made
  // durable by a sync of its folder.
  void expectLineSyncedThenEntryDeleted(const char* what) {
    const int line = find("fdatasync", "/LOG.TXT");
    const int remove = find("unlink", "/windows/auto.dat");
    ASSERT_GE(line, 0) << what << ": the log line is synced";
    ASSERT_GT(remove, line) << what << ": the entry file goes after its line is durable";
    EXPECT_GT(find("fsync", windowsFolder(), remove), remove)
        << what << ": the folder is synced after the delete";
    EXPECT_FALSE(contents("windows/auto.dat"));
  }
};

TEST_F(DurableOrder, LogInSyncsItsLineBeforeTheEntryFileIsWritten) {
  mainwin::Turnstile& w = start();
  w.Namebox.setText("ann");
  w.ok_Click();
  const int line = find("fdatasync", "/LOG.TXT");
  const int entry = find("rename", "/windows/auto.dat");
  ASSERT_GE(line, 0) << "the log line is synced";
  ASSERT_GT(entry, line) << "the entry file appears only after the line is durable";
  EXPECT_GT(find("fsync", windowsFolder(), entry), entry) << "the folder is synced after it";
  EXPECT_TRUE(contents("windows/auto.dat"));
}

TEST_F(DurableOrder, LogOutSyncsItsLineBeforeTheEntryFileIsDeleted) {
  mainwin::Turnstile& w = start();
  w.Namebox.setText("ann");
  w.ok_Click();
  calls().clear();
  expectPowerOff([&] { w.logout_Click(); });
  expectLineSyncedThenEntryDeleted("log-out");
}

TEST_F(DurableOrder, RecoverySyncsTheEmergencyLineBeforeTheEntryFileIsDeleted) {
  put("windows/auto.dat", "\"ann\",\"09:00\",10,\"03-14-1996\"\r\n");
  start();
  expectLineSyncedThenEntryDeleted("recovery");
}

}  // namespace
