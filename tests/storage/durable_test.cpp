// SPDX-License-Identifier: GPL-3.0-or-later
// Durability of the three files: what reaches the disk in which order, what a failure at
// each system call leaves behind, and who may read what was written.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "storage/entry_file.h"
#include "storage/settings_file.h"
#include "storage/usage_log.h"
#include "testing/forwarding_sys.h"
#include "testing/settings_fixtures.h"
#include "testing/temp_folder.h"

namespace storage {
namespace {

// Passes every call on to the real system, recording it, except the calls made to fail.
class TestSys : public testsupport::ForwardingSys {
 public:
  // One call in the order it was made. rc is what the caller got, so an injected failure shows -1
  // and a shortened write its smaller count. fd stays -1 for calls that act on a path and for an
  // open that failed.
  struct Call {
    std::string op;
    std::string path;  // the file the call acts on (for calls on a descriptor, its path)
    int fd = -1;
    long rc = 0;
  };

  // Adds a fault: the n-th call of `op` fails with `error`.
  void failAt(std::string op, int nth, int error = EIO) {
    // Calls are counted from 1 for each op name, whatever file they act on: ("fsync", 2) is the
    // second fsync of the whole save, which falls on the folder. Several faults can be set on one
    // TestSys.
    faults_.push_back({std::move(op), nth, error});
  }
  // The n-th write writes only its first `bytes` bytes.
  void shortWriteAt(int nth, size_t bytes) {
    // The default of 0 shortens nothing, because the write counter is at least 1 when it is
    // compared.
    shortNth_ = nth;
    shortBytes_ = bytes;
  }

  std::vector<Call> calls;

  // The fault is checked before the real call, so an open made to fail creates no file. A
  // successful one stores its path under the descriptor, which lets later calls on that descriptor
  // be recorded by path.
  int open(const char* path, int flags, mode_t mode) override {
    if (fails("open")) return record("open", path, -1, -1);
    const int fd = realSys().open(path, flags, mode);
    if (fd >= 0) paths_[fd] = path;
    return record("open", path, fd, fd);
  }
  ssize_t write(int fd, const void* data, size_t size) override {
    if (fails("write")) return record("write", fd, -1);
    // Only writes that pass the fault check are counted here. min() leaves a write alone that is
    // already smaller than the limit.
    if (++writes_ == shortNth_) size = std::min(size, shortBytes_);
    return record("write", fd, realSys().write(fd, data, size));
  }
  int fsync(int fd) override {
    if (fails("fsync")) return record("fsync", fd, -1);
    return record("fsync", fd, realSys().fsync(fd));
  }
  int fdatasync(int fd) override {
    if (fails("fdatasync")) return record("fdatasync", fd, -1);
    return record("fdatasync", fd, realSys().fdatasync(fd));
  }
  int ftruncate(int fd, off_t length) override {
    if (fails("ftruncate")) return record("ftruncate", fd, -1);
    return record("ftruncate", fd, realSys().ftruncate(fd, length));
  }
  int fstat(int fd, struct stat* st) override {
    if (fails("fstat")) return record("fstat", fd, -1);
    return record("fstat", fd, realSys().fstat(fd, st));
  }
  ssize_t read(int fd, void* data, size_t size) override {
    if (fails("read")) return record("read", fd, -1);
    return record("read", fd, realSys().read(fd, data, size));
  }
  // An injected lock failure returns at once without using up the wait, so a test of a refused
  // lock takes no time.
  int lockForWriting(int fd, std::chrono::milliseconds wait) override {
    if (fails("lock")) return record("lock", fd, -1);
    return record("lock", fd, realSys().lockForWriting(fd, wait));
  }
  int close(int fd) override {
    // A failed close still releases the descriptor, as on Linux.
    const int rc = realSys().close(fd);
    // fails() comes after the real close because it sets errno, which the real call could
    // otherwise overwrite.
    const int result = fails("close") ? -1 : rc;
    record("close", fd, result);
    // Must follow record(), which looks the path up in this map. The system may hand out the same
    // number again for another file.
    paths_.erase(fd);
    return result;
  }
  // Recorded under the target name, so a search for the final file name finds the step that puts
  // it in place; link() does the same.
  int rename(const char* from, const char* to) override {
    if (fails("rename")) return record("rename", to, -1, -1);
    return record("rename", to, -1, realSys().rename(from, to));
  }
  int unlink(const char* path) override {
    if (fails("unlink")) return record("unlink", path, -1, -1);
    return record("unlink", path, -1, realSys().unlink(path));
  }
  int link(const char* from, const char* to) override {
    if (fails("link")) return record("link", to, -1, -1);
    return record("link", to, -1, realSys().link(from, to));
  }

  // The index of the first call matching, from `start` on; -1 when none.
  int find(const std::string& op, const std::string& pathPart, int start = 0) const {
    for (int i = start; i < static_cast<int>(calls.size()); ++i) {
      // Matches a part of the path, so a folder's path also matches the files inside it. To find a
      // call on the folder itself, start the search after the last call of that op on its files.
      if (calls[i].op == op && calls[i].path.find(pathPart) != std::string::npos) return i;
    }
    return -1;
  }
  // Failed calls count too, which is how a retry after a failure would show.
  int count(const std::string& op) const {
    int n = 0;
    for (const Call& c : calls) n += c.op == op;
    return n;
  }

 private:
  // Counts the call as well as judging it, so each override must ask exactly once per system call;
  // a second question would shift every later fault. A fault fires on its n-th call only, and the
  // calls after it go through again.
  bool fails(const std::string& op) {
    const int nth = ++seen_[op];
    for (const Fault& f : faults_) {
      if (f.op == op && f.nth == nth) {
        errno = f.error;
        return true;
      }
    }
    return false;
  }
  long record(const char* op, const std::string& path, int fd, long rc) {
    // push_back may allocate and change errno, while the code under test reads errno right after a
    // result of -1.
    const int saved = errno;
    calls.push_back({op, path, fd, rc});
    errno = saved;
    return rc;
  }
  long record(const char* op, int fd, long rc) {
    // A descriptor that was not opened through this object is recorded with an empty path.
    auto it = paths_.find(fd);
    return record(op, it == paths_.end() ? "" : it->second, fd, rc);
  }

  // Holds open descriptors only: open() adds an entry and close() removes it.
  std::map<int, std::string> paths_;
  std::map<std::string, int> seen_;
  struct Fault {
    std::string op;
    int nth;
    int error;
  };
  std::vector<Fault> faults_;
  int writes_ = 0;
  int shortNth_ = 0;
  size_t shortBytes_ = 0;
};

// Both replaced files go the same way; each case saves new content over `old`.
struct Replacement {
  const char* name;
  const char* file;
  // One signature for both writers, so the tests below can run the same steps over either file.
  Status (*save)(const std::filesystem::path&, Sys&);
};

Status saveSettings(const std::filesystem::path& file, Sys& sys) {
  // writeSettings returns more than a status; only the status matters to these tests.
  return writeSettings(file, testing::perUserSettings(3), sys).status;
}
Status saveEntry(const std::filesystem::path& file, Sys& sys) {
  // The record is a valid one, so a failure can come only from the system calls and not from a
  // refused value.
  return writeEntry(file, {"ann", "09:25", 10, "03-14-1996"}, sys);
}

const Replacement kReplacements[] = {
    {"settings", "data.dat", saveSettings},
    {"entry", "auto.dat", saveEntry},
};

// Without the file's sync before the rename, a crash could leave the final name on content that
// never reached the disk. Without the folder's sync after it, the rename itself could be lost.
TEST(DurableReplace, SyncsTheFileBeforeTheRenameAndTheFolderAfterIt) {
  for (const Replacement& r : kReplacements) {
    testsupport::TempFolder dir;
    const auto file = dir / r.file;
    testsupport::writeBytes(file, "old");
    TestSys sys;
    ASSERT_TRUE(r.save(file, sys).ok()) << r.name;

    const int create = sys.find("open", ".new-");
    // Stops the test here, since the index is used to look into calls on the next line.
    ASSERT_GE(create, 0) << r.name;
    const std::string temp = sys.calls[create].path;
    // A rename replaces a file in one step only within one file system, which the same folder
    // ensures.
    EXPECT_EQ(std::filesystem::path(temp).parent_path(), dir.path()) << r.name << ": same folder";
    const int write = sys.find("write", temp);
    const int sync = sys.find("fsync", temp);
    const int close = sys.find("close", temp);
    const int rename = sys.find("rename", r.file);
    // The search starts at the rename because the folder's path is also part of the temporary
    // file's path, and an earlier open or fsync would match.
    const int openFolder = sys.find("open", dir.path().string(), rename);
    const int syncFolder = sys.find("fsync", dir.path().string(), rename);
    // A missing call gives -1 and breaks the chain, so this checks that each step happened as well
    // as their order.
    EXPECT_TRUE(create < write && write < sync && sync < close && close < rename) << r.name;
    ASSERT_GE(openFolder, 0) << r.name;
    EXPECT_EQ(sys.calls[openFolder].path, dir.path().string()) << r.name;
    EXPECT_LT(rename, syncFolder) << r.name << ": the folder is synced after the rename";
    EXPECT_EQ(sys.calls[syncFolder].path, dir.path().string()) << r.name;
    for (const auto& c : sys.calls) EXPECT_GE(c.rc, 0) << r.name << ": " << c.op;
    // No temporary name and no second name for the old content may remain after a save that
    // succeeded.
    EXPECT_EQ(dir.names(), std::set<std::string>{r.file}) << r.name;
    EXPECT_NE(testsupport::readBytes(file), "old") << r.name;
  }
}

TEST(DurableReplace, AFailureAtAnyStepLeavesTheOldFileAsItWas) {
  struct Step {
    const char* op;
    int nth;
  } steps[] = {
      {"open", 1},    // the temporary file
      {"write", 1},   // its content
      {"fsync", 1},   // the temporary file's sync
      {"close", 1},   // the temporary file's close
      {"rename", 1},  // over the old file
      {"open", 2},    // the folder
      {"fsync", 2},   // the folder's sync
      {"close", 2},   // the folder's close
  };
  for (const Replacement& r : kReplacements) {
    for (const Step& step : steps) {
      // Each step fails once over an existing file and once on a first save: 2 files, 8 steps and
      // 2 starting states make 32 runs.
      for (bool oldExists : {true, false}) {
        const std::string label = std::string(r.name) + ", " + step.op + " #" +
                                  std::to_string(step.nth) + (oldExists ? "" : ", first save");
        testsupport::TempFolder dir;
        const auto file = dir / r.file;
        const std::string old = "the old content\r\n";
        if (oldExists) testsupport::writeBytes(file, old);
        TestSys sys;
        // Not the default EIO, so the text looked for in the reason shows that the errno of the
        // failed call was carried through.
        sys.failAt(step.op, step.nth, ENOSPC);
        const Status s = r.save(file, sys);
        EXPECT_FALSE(s.ok()) << label;
        EXPECT_NE(s.reason().find(std::strerror(ENOSPC)), std::string::npos)
            << label << ": " << s.reason();
        EXPECT_NE(s.reason().find(dir.path().string()), std::string::npos)
            << label << ": " << s.reason();
        // The second open, fsync and close come after the rename, when the new content already has
        // the final name. The save must then put the old file back, or remove the new one if there
        // was none, before it reports the failure.
        if (oldExists) {
          EXPECT_EQ(testsupport::readBytes(file), old) << label;
          EXPECT_EQ(dir.names(), std::set<std::string>{r.file}) << label;
        } else {
          EXPECT_TRUE(dir.names().empty()) << label;
        }
      }
    }
  }
}

TEST(DurableReplace, FileSystemWithoutHardLinks) {
  struct Case {
    const char* name;
    bool folderSyncFails;
  } cases[] = {{"saves", false}, {"a failed folder sync leaves the new file whole", true}};
  for (const Case& c : cases) {
    testsupport::TempFolder dir;
    const auto file = dir / "data.dat";
    testsupport::writeBytes(file, "old");
    TestSys sys;
    // Without a link the old file gets no second name, so nothing is there to put back once the
    // rename is done.
    sys.failAt("link", 1, EPERM);
    if (c.folderSyncFails) sys.failAt("fsync", 2);
    // A failed folder sync is still reported, although the file is whole, because the rename may
    // not survive a crash.
    EXPECT_EQ(saveSettings(file, sys).ok(), !c.folderSyncFails) << c.name;
    EXPECT_TRUE(readForMain(file)) << c.name << ": never an empty or torn file";
    EXPECT_EQ(dir.names(), std::set<std::string>{"data.dat"}) << c.name;
  }
}

TEST(DurableReplace, RemovesWhatAKilledSaveLeftBehind) {
  // The pid of a process that has ended.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and buffers that the child inherited from the test program.
  if (child == 0) ::_exit(0);
  // Until it is waited for, an ended child keeps its pid and would still look like a running
  // process.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(::getpid());

  testsupport::TempFolder dir;
  const auto file = dir / "data.dat";
  const std::set<std::string> kept = {
      "data.dat",
      ".data.dat.new-" + live + "-99-0",  // this process may be saving it
      ".auto.dat.new-" + dead + "-0-0",   // another file's
      ".data.dat.new-x-0-0",              // not a name the save makes
      "other",
  };
  for (const std::string& name : kept) testsupport::writeBytes(dir / name, "x");
  // These two are the leftovers to go: they carry the listed file's name and the pid of an ended
  // process. Each name in kept fails one of those conditions or is the file itself.
  testsupport::writeBytes(dir / (".data.dat.new-" + dead + "-0-0"), "torn");
  testsupport::writeBytes(dir / (".data.dat.old-" + dead + "-1-0"), "old");
  // A save leaves them: it must cost the same in a folder of any size.
  ASSERT_TRUE(saveSettings(file, realSys()).ok());
  // The 5 kept names and the 2 leftovers make 7; the save replaced data.dat and added no name.
  EXPECT_EQ(dir.names().size(), kept.size() + 2);
  // Only leftovers of the files listed here are removed, which is why the one of auto.dat stays
  // although its process has ended.
  const std::string_view names[] = {"data.dat"};
  removeLeftovers(dir.path(), names, realSys());
  EXPECT_EQ(dir.names(), kept);
}

TEST(DurableReplace, ShortWritesAreResumed) {
  testsupport::TempFolder dir;
  const auto file = dir / "data.dat";
  TestSys sys;
  // The first write stores 7 bytes without an error, so the save has to compare the count with
  // what it asked for and write the rest.
  sys.shortWriteAt(1, 7);
  ASSERT_TRUE(saveSettings(file, sys).ok());
  auto read = readForMain(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->users.names[3], "u3");
}

TEST(DurableReplace, FilesHoldingSecretsAreForTheirOwnerOnly) {
  for (const Replacement& r : kReplacements) {
    for (bool oldExists : {false, true}) {
      testsupport::TempFolder dir;
      const auto file = dir / r.file;
      if (oldExists) {
        testsupport::writeBytes(file, "old");
        // A replaced file that others could read must not pass its mode on to the new one.
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
      }
      // With the mask at 0 the mode is the one the save asks for. A mask of 077 would turn even
      // 0666 into 0600 and hide a mistake. It is restored before the assertion, which may leave
      // the test early.
      const mode_t old = ::umask(0);
      const Status s = r.save(file, realSys());
      ::umask(old);
      ASSERT_TRUE(s.ok()) << r.name;
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      // st_mode also holds the file type; the mask leaves the nine permission bits.
      EXPECT_EQ(st.st_mode & 0777, 0600u) << r.name << (oldExists ? ", replaced" : ", new");
    }
  }
}

TEST(DurableDelete, SyncsTheFolderAfterTheUnlink) {
  testsupport::TempFolder dir;
  const auto file = dir / "auto.dat";
  testsupport::writeBytes(file, "\"ann\",\"09:15\",0,\"03-14-1996\"\r\n");
  TestSys sys;
  ASSERT_TRUE(deleteEntry(file, sys).ok());
  const int unlink = sys.find("unlink", "auto.dat");
  ASSERT_GE(unlink, 0);
  // Searched from the unlink on, since a sync made before it would not cover the removal. A result
  // of -1 fails the comparison below.
  const int sync = sys.find("fsync", dir.path().string(), unlink);
  EXPECT_GT(sync, unlink);
  EXPECT_TRUE(dir.names().empty());

  for (const char* op : {"open", "fsync"}) {
    // Written anew in each round, because the successful delete above removed the file.
    testsupport::writeBytes(file, "x");
    TestSys failing;
    failing.failAt(op, 1);
    const Status s = deleteEntry(file, failing);
    EXPECT_FALSE(s.ok()) << op;
    EXPECT_NE(s.reason().find(std::strerror(EIO)), std::string::npos) << s.reason();
  }
}

// The write has to happen under the lock, and the sync before the close, because closing the
// descriptor gives the lock up.
TEST(DurableAppend, LocksWritesOnceThenSyncs) {
  testsupport::TempFolder dir;
  const auto log = dir / "LOG.TXT";
  testsupport::writeBytes(log, "\"earlier\"\r\n");
  TestSys sys;
  ASSERT_TRUE(appendLine(log, "Logged In: 09:15 03-14-1996", sys).ok());
  const int open = sys.find("open", "LOG.TXT");
  const int lock = sys.find("lock", "LOG.TXT");
  const int write = sys.find("write", "LOG.TXT");
  const int sync = sys.find("fdatasync", "LOG.TXT");
  const int close = sys.find("close", "LOG.TXT");
  EXPECT_TRUE(open >= 0 && open < lock && lock < write && write < sync && sync < close);
  EXPECT_EQ(sys.count("write"), 1) << "one write() per line, so lines never interleave";
  EXPECT_EQ(testsupport::readBytes(log), "\"earlier\"\r\n\"Logged In: 09:15 03-14-1996\"\r\n");
}

TEST(DurableAppend, AFailureReportsItsReasonAndLeavesNoPartOfTheLine) {
  const std::string old = "\"earlier\"\r\n";
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each sets its fault
    // on the TestSys of its own round.
    void (*arrange)(TestSys&);
  } cases[] = {
      {"open", [](TestSys& s) { s.failAt("open", 1); }},
      {"lock", [](TestSys& s) { s.failAt("lock", 1); }},
      {"fstat", [](TestSys& s) { s.failAt("fstat", 1); }},
      {"write", [](TestSys& s) { s.failAt("write", 1); }},
      {"short write", [](TestSys& s) { s.shortWriteAt(1, 5); }},
      {"lock not granted", [](TestSys& s) { s.failAt("lock", 1, EAGAIN); }},
  };
  for (const Case& c : cases) {
    testsupport::TempFolder dir;
    const auto log = dir / "LOG.TXT";
    testsupport::writeBytes(log, old);
    TestSys sys;
    c.arrange(sys);
    const Status s = appendLine(log, "Logged In: 09:15 03-14-1996", sys);
    EXPECT_FALSE(s.ok()) << c.name;
    EXPECT_NE(s.reason().find("LOG.TXT"), std::string::npos) << c.name << ": " << s.reason();
    // In the short write case 5 bytes really reach the log, so the append has to cut it back to
    // its former 11. Unlike a save it does not write the rest, since a line must come from one
    // write().
    EXPECT_EQ(testsupport::readBytes(log), old) << c.name;
  }
}

TEST(DurableAppend, EachFailureHasItsCode) {
  struct Case {
    const char* name;
    void (*arrange)(TestSys&);
    // EAGAIN from the lock becomes Busy, which lets a caller tell a log in use from a disk that
    // fails.
    Code code;
    const char* says;
  } cases[] = {
      {"lock held by another", [](TestSys& s) { s.failAt("lock", 1, EAGAIN); }, Code::Busy,
       "not granted within"},
      {"short write", [](TestSys& s) { s.shortWriteAt(1, 5); }, Code::Failed, "short write"},
      {"disk full", [](TestSys& s) { s.failAt("write", 1, ENOSPC); }, Code::Failed,
       "No space left on device"},
  };
  for (const Case& c : cases) {
    testsupport::TempFolder dir;
    testsupport::writeBytes(dir / "LOG.TXT", "\"earlier\"\r\n");
    TestSys sys;
    c.arrange(sys);
    const Status s = appendLine(dir / "LOG.TXT", "Logged In: 09:15 03-14-1996", sys);
    EXPECT_EQ(s.code(), c.code) << c.name;
    EXPECT_NE(s.reason().find(c.says), std::string::npos) << c.name << ": " << s.reason();
  }
}

// A reader that holds a read lock for ever must not hold the station up: the wait is bounded.
TEST(DurableAppend, ALockHeldByAnotherProcessIsWaitedForABoundedTime) {
  testsupport::TempFolder dir;
  const auto log = dir / "LOG.TXT";
  testsupport::writeBytes(log, "\"earlier\"\r\n");
  // ready tells the test that the child holds its lock, and release tells the child to end.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  // A second process is needed because these locks belong to a process and never conflict with its
  // own.
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  // The child first drops its copy of the write end of release; while it held one, its read below
  // would never see the end of the pipe.
  if (reader == 0) {
    ::close(release[1]);
    const int fd = ::open(log.c_str(), O_RDONLY);
    struct flock lock {};
    // The zeroed start and length cover the whole file, however far it grows. A read lock is
    // enough to keep a writer out.
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(1);
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    // The read returns 0 once the test closes its end, and the lock lasts until the child exits.
    if (::read(release[0], &byte, 1) < 0) ::_exit(1);  // until the test is done
    ::_exit(0);
  }
  char byte;
  // Waiting for the byte makes sure the lock is held before the append tries for it.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const Status held = appendLine(log, "x", realSys(), std::chrono::milliseconds(100));
  EXPECT_EQ(held.code(), Code::Busy) << held.reason();
  EXPECT_EQ(testsupport::readBytes(log), "\"earlier\"\r\n");
  ::close(release[1]);
  int status = 0;
  // Once the child has ended its lock is gone, so the second append below must succeed within the
  // same 100 ms.
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(appendLine(log, "x", realSys(), std::chrono::milliseconds(100)).ok());
  EXPECT_EQ(testsupport::readBytes(log), "\"earlier\"\r\n\"x\"\r\n");
  ::close(ready[0]);
  ::close(ready[1]);
  ::close(release[0]);
}

// A station killed in the middle of its line leaves it unfinished; the next line must not run
// into it, whoever writes it.
TEST(DurableAppend, AnUnfinishedLastLineIsClosedFirst) {
  // The last byte decides. After LF the new line follows directly; after anything else CR LF goes
  // in first. A log ending in CR therefore keeps it and shows CR CR LF.
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"empty log", "", "\"x\"\r\n"},
      {"whole lines", "\"a\"\r\n", "\"a\"\r\n\"x\"\r\n"},
      {"a line ended by LF alone", "\"a\"\n", "\"a\"\n\"x\"\r\n"},
      {"a line cut short", "\"a\"\r\n\"Name: b", "\"a\"\r\n\"Name: b\r\n\"x\"\r\n"},
      {"cut after its CR", "\"a\"\r", "\"a\"\r\r\n\"x\"\r\n"},
  };
  for (const Case& c : cases) {
    testsupport::TempFolder dir;
    testsupport::writeBytes(dir / "LOG.TXT", c.before);
    TestSys sys;
    ASSERT_TRUE(appendLine(dir / "LOG.TXT", "x", sys).ok()) << c.name;
    EXPECT_EQ(testsupport::readBytes(dir / "LOG.TXT"), c.after) << c.name;
    // The closing CR LF and the new line go out together, so no other writer can get between them.
    EXPECT_EQ(sys.count("write"), 1) << c.name << ": still one write()";
  }
}

// A log the append creates is a new name in its folder, which must reach the disk too.
TEST(DurableAppend, ALogItCreatesHasItsFolderSynced) {
  for (bool exists : {false, true}) {
    testsupport::TempFolder dir;
    if (exists) testsupport::writeBytes(dir / "LOG.TXT", "");
    TestSys sys;
    ASSERT_TRUE(appendLine(dir / "LOG.TXT", "x", sys).ok());
    // The log itself is synced with fdatasync, so the fsync counted here is the folder's: one for
    // a new name, none for a name already there.
    EXPECT_EQ(sys.count("fsync"), exists ? 0 : 1) << (exists ? "existing" : "new");
  }
}

// After a failed sync the system may drop the unwritten data and let the next sync succeed, so a
// retry could report a line as stored that is lost.
TEST(DurableAppend, AFailedSyncIsReportedNotRetried) {
  testsupport::TempFolder dir;
  TestSys sys;
  sys.failAt("fdatasync", 1);
  const Status s = appendLine(dir / "LOG.TXT", "x", sys);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(sys.count("fdatasync"), 1);
  EXPECT_NE(s.reason().find(std::strerror(EIO)), std::string::npos) << s.reason();
}

// Reads go through the seam too: a failure at any of their calls reaches the caller, and no
// part of the file is taken for the whole.
TEST(DurableRead, AFailureAtAnyStepIsReportedWithNothingRead) {
  testsupport::TempFolder dir;
  const auto file = dir / "data.dat";
  // Long enough to need at least four reads; with a shorter file the fault on the fourth would
  // never fire and the read would succeed.
  testsupport::writeBytes(file, std::string(200000, 'x'));
  for (const auto& [op, nth] : std::vector<std::pair<std::string, int>>{
           {"open", 1}, {"fstat", 1}, {"read", 1}, {"read", 2}, {"read", 4}}) {
    SCOPED_TRACE(op + " " + std::to_string(nth));
    TestSys sys;
    sys.failAt(op, nth);
    // Starts with text so that the check for an empty result proves the failed read cleared it.
    std::string bytes = "before";
    const Status status = readFile(file, bytes, kNoLimit, Links::Refuse, sys);
    EXPECT_EQ(status.code(), Code::Failed);
    EXPECT_EQ(status.sysError(), EIO);
    EXPECT_TRUE(bytes.empty());
    // A failed open is recorded but has nothing to close, so it gives 1 open and 0 closes; the
    // other faults must give equal counts.
    EXPECT_EQ(sys.count("open"), sys.count("close") + (op == "open" ? 1 : 0))
        << "nothing left open";
  }
}

}  // namespace
}  // namespace storage
