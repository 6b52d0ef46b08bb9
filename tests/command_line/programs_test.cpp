// SPDX-License-Identifier: GPL-3.0-or-later
// Both programs' command lines, run as a person runs them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/command_line.h"
#include "records/records.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs the built programs through the shell and checks their exit status and what they print. The
// fixture sends both output streams to files in a temporary folder and reads them back into an
// Outcome after the program ends. Tables of simple command lines go through expectAll, while the
// other tests first lay out a drive folder with settings, logs or a lock and then run programs on
// it. The tests for a program are compiled only when the macro with its path is defined.
struct Outcome {
  // Stays -1 when the shell could not be started or did not exit normally; no real exit status, 0
  // to 255, can equal it.
  int status = -1;
  std::string out, err;
};

struct Case {
  const char* name;
  // Shell text, not a list of arguments: a value with blanks in it needs quotes of its own.
  std::string args;
  int status;
  std::string out;  // exactly, when the status is 0
  std::string err;  // a part of it
};

// GoogleTest builds a new fixture for each test, so files are shared between the runs of one test
// but not between tests.
class Programs : public ::testing::Test {
 protected:
  // `command` through the shell, on the offscreen platform.
  Outcome run(const std::string& command) {
    // The variable is set for this one command and does not touch the test's own environment. The
    // output redirections come last, so a command may carry its own input redirection, such as
    // "</dev/null". The blank before '>' matters: a last word made only of digits would otherwise
    // be taken for the number of the descriptor to redirect.
    const std::string line = "QT_QPA_PLATFORM=offscreen " + command + " >" +
                             (dir_ / "out").string() + " 2>" + (dir_ / "err").string();
    // Waits until the program has ended, so a program with a window must be told to quit by
    // itself. Each run empties the two files first, so nothing from an earlier run is read back.
    const int raw = std::system(line.c_str());
    Outcome outcome;
    // The result is a wait status and not the exit status: on Linux a program that exits with 2
    // gives 512 here, and WEXITSTATUS turns that back into 2.
    if (raw != -1 && WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
    outcome.out = testsupport::readBytes(dir_ / "out");
    outcome.err = testsupport::readBytes(dir_ / "err");
    return outcome;
  }
  // Each case against `program`, standard input from /dev/null.
  template <size_t N>
  void expectAll(const std::string& program, const Case (&cases)[N]) {
    for (const Case& c : cases) {
      SCOPED_TRACE(program + " " + c.args + ": " + c.name);
      // With /dev/null as its input a program that reads standard input meets the end at once and
      // does not wait for the terminal.
      const Outcome outcome = run(program + " " + c.args + " </dev/null");
      EXPECT_EQ(outcome.status, c.status) << outcome.err;
      // A row that expects success but names no output, such as the help rows, has its status
      // checked and its text left alone.
      if (c.status == 0 && !c.out.empty()) {
        EXPECT_EQ(outcome.out, c.out);
      }
      if (c.status != 0) {
        EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
        // The first line break must also be the last character: "ab\n" has it at 2 and a size of
        // 3, while "a\nb\n" has it at 1 and a size of 4. An empty text would pass, since both
        // sides are then npos, so the check above is the one that demands a message.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
      }
    }
  }

  // A drive whose settings name the log C:\LOGS\Lab.txt, found as logs/lab.TXT; no log yet.
  fs::path labDrive() {
    // The folders differ in case from the path in the settings on purpose: a program has to match
    // names without regard to case to find the log.
    const fs::path drive = dir_ / "drive";
    fs::create_directories(drive / "WINDOWS");
    fs::create_directories(drive / "logs");
    // The stream is a temporary, so the file is complete and closed at the end of this statement,
    // before any program opens it.
    std::ofstream(drive / "WINDOWS" / "DATA.DAT", std::ios::binary)
        << "1,\"C:\\LOGS\\Lab.txt\",10,\"ann\"\r\n1\r\n\"ann\",\"\",\"00:00@24:00\"\r\n";
    return drive;
  }

  // A station's key, as the sync wants it before it touches a drive.
  std::string keyFile() {
    const fs::path file = dir_ / "station.key";
    std::ofstream(file) << std::string(64, 'a') << "\n";
    // Replaces the mode outright, so group and others have no access whatever the umask was.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return file.string();
  }

  // Holds "out" and "err" of the latest run beside the files a test makes, so a test must not use
  // those two names for its own. Removed with its contents when the test ends.
  testsupport::TempFolder dir_{"command-line"};
};

#ifdef TURNSTILE_PROGRAM
TEST_F(Programs, TurnstileAnswersItsCommandLine) {
  // The expected line comes from the same function the parser's test uses, so the version number
  // is not repeated here.
  const std::string version = tools::versionLine("turnstile") + "\n";
  // A path under /proc/self that does not exist cannot be created even by root, which makes the
  // failure certain on any Linux account. The rows also keep two statuses apart: 2 for a command
  // line that is wrong in itself, 1 for a sound one whose drive cannot be used.
  const Case cases[] = {
      {"version", "--version", 0, version, ""},
      {"help", "--help", 0, "", ""},
      {"unknown option", "--fullscreen", 2, "", "turnstile: unknown option '--fullscreen'"},
      {"operand", "somewhere", 2, "", "unexpected argument 'somewhere'"},
      {"drive without a folder", "--drive", 2, "", "'--drive' needs a value"},
      {"drive that cannot be made", "--drive /proc/self/no/such", 1, "", "/proc/self/no/such"},
      {"drive that is a file", "--drive /proc/self/status", 1, "", "/proc/self/status"},
      {"no warning minutes", "--warn", 2, "", "'--warn' needs a value"},
      {"warning of no minutes", "--warn 0", 2, "", "'--warn' needs a whole number from 1 to 60"},
      {"warning of too many minutes", "--warn=61", 2, "", "from 1 to 60, not '61'"},
      {"warning of part minutes", "--warn=2.5", 2, "", "from 1 to 60, not '2.5'"},
  };
  expectAll(TURNSTILE_PROGRAM, cases);
  // The help row in the table checks the status alone, so the options that must be listed are
  // looked for here.
  const std::string help = run(std::string(TURNSTILE_PROGRAM) + " --help").out;
  EXPECT_NE(help.find("--drive=DIR"), std::string::npos);
  EXPECT_NE(help.find("--warn=MINUTES"), std::string::npos);
  EXPECT_NE(help.find("--kiosk"), std::string::npos);
}

// Qt's standard options go to Qt, as in any Qt program; the program's own are still checked.
TEST_F(Programs, TurnstilePassesQtsOptionsToQt) {
  // Without --quit-when-shown the window would stay open and the run would not return.
  const std::string drive = "--drive " + (dir_ / "qt-drive").string() + " --quit-when-shown";
  // An option on the command line outranks QT_QPA_PLATFORM in Qt, so "-platform xcb" really tries
  // a display although run asks for offscreen. In "a style with no name" the option stands last,
  // after the drive, so there is no word left that could be taken for its value.
  const Case cases[] = {
      {"a style", "-style Fusion " + drive, 0, "", ""},
      {"a style joined", "-style=Windows " + drive, 0, "", ""},
      {"right to left", "-reverse " + drive, 0, "", ""},
      {"the platform", "-platform offscreen " + drive, 0, "", ""},
      {"several, among the program's own", "-reverse " + drive + " -style Fusion", 0, "", ""},
      {"a display that is not there", "-platform xcb -display :999 " + drive, 1, "",
       "cannot open the display :999"},
      {"a style with no name", drive + " -style", 2, "", "unknown option '-style'"},
      {"the program's own still checked", "-reverse --warn 0 " + drive, 2, "",
       "'--warn' needs a whole number"},
  };
  expectAll(TURNSTILE_PROGRAM, cases);
}
#endif

#ifdef SCRIPT_PROGRAM
TEST_F(Programs, TurnstileScriptAnswersItsCommandLine) {
  const std::string version = tools::versionLine("turnstile-script") + "\n";
  // The files a and b need not exist: the second operand is refused before either is read. No
  // operand and "-" both mean standard input, which is empty here, so both runs succeed without
  // output.
  const Case cases[] = {
      {"version", "--version", 0, version, ""},
      {"empty script from standard input", "", 0, "", ""},
      {"empty script from -", "-", 0, "", ""},
      {"unknown option", "--verbose", 2, "", "turnstile-script: unknown option '--verbose'"},
      {"two scripts", "a b", 2, "", "unexpected argument 'b'"},
      {"drive that cannot be made", "--drive /proc/self/no/such", 1, "",
       "cannot create the drive /proc/self/no/such"},
      {"script that cannot be read", "/proc/self/no/such.script", 2, "",
       "cannot read /proc/self/no/such.script"},
      {"a folder as the script", "/", 2, "", "turnstile-script: cannot read /: Is a directory"},
      {"warning", "--warn 60 -", 0, "", ""},
      {"warning of no minutes", "--warn=0", 2, "", "'--warn' needs a whole number from 1 to 60"},
      {"warning of a word", "--warn soon", 2, "", "from 1 to 60, not 'soon'"},
  };
  expectAll(SCRIPT_PROGRAM, cases);

  // A read error must not pass for an empty script.
  const Outcome folder = run(std::string(SCRIPT_PROGRAM) + " - </");
  // A folder can be opened for reading, so the shell's redirection succeeds and the error shows up
  // only when the program reads.
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err, "turnstile-script: cannot read standard input\n");
}

// Two programs on one drive would share one entry file and destroy each other's records.
TEST_F(Programs, ADriveInUseIsRefusedByEveryProgram) {
  const fs::path drive = dir_ / "drive";
  std::ofstream(dir_ / "s.script") << "start\n";
  std::vector<std::string> programs = {std::string(SCRIPT_PROGRAM) + " --drive=" + drive.string() +
                                       " " + (dir_ / "s.script").string()};
#ifdef TURNSTILE_PROGRAM
  programs.push_back(std::string(TURNSTILE_PROGRAM) +
                     " --quit-when-shown --drive=" + drive.string());
#endif
  {
    // The test process itself holds the drive while the programs run as processes of their own.
    // The braces bound the holder's life: it must be gone before the second loop, which expects
    // the same commands to succeed.
    records::Records holder{storage::Drive(drive)};
    ASSERT_TRUE(holder.open().ok());
    for (const std::string& program : programs) {
      SCOPED_TRACE(program);
      const Outcome outcome = run(program);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_NE(outcome.err.find("is in use by another Turnstile"), std::string::npos)
          << outcome.err;
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
      // On a new drive this script prints "show Setup", so an empty output shows that the program
      // stopped before its first line.
      EXPECT_EQ(outcome.out, "") << "nothing ran";
    }
  }
  // The lock ends with the process that held it.
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    // The programs run one after the other on the same drive, so each must also give up its own
    // hold on leaving, or the next would be refused.
    EXPECT_EQ(run(program).status, 0);
  }
}

// A sparse 100 GB store and marks, as a damaged or hostile drive holds them: every program
// starts, and says what it refused, without reading them.
TEST_F(Programs, EveryProgramRefusesAHugeStoreByItsSize) {
  const fs::path drive = dir_ / "drive";
  fs::create_directories(drive / "windows");
  testsupport::writeBytes(
      drive / "windows" / "data.dat",
      "1.1,\"\\LOG.TXT\",10,\"ann\"\r\n1\r\n\"ann\",\"pw\",\"00:00@24:00\"\r\n");
  testsupport::writeBytes(drive / "LOG.TXT", "");
  for (const char* name : {"lines.dat", "logged.dat", "sent.dat"}) {
    // The file has to exist first, since resize_file changes a size but creates nothing. Growing
    // it leaves a hole, which takes almost no room on a file system with sparse files. The size is
    // 100 times 2^30, or 107374182400 bytes; the ull suffix keeps the shift from overflowing an
    // int.
    testsupport::writeBytes(drive / "windows" / name, "");
    fs::resize_file(drive / "windows" / name, 100ull << 30);
  }
  std::ofstream(dir_ / "s.script") << "start\n";
  std::vector<std::string> programs = {std::string(SCRIPT_PROGRAM) + " --drive=" + drive.string() +
                                           " " + (dir_ / "s.script").string(),
                                       std::string(REPORT_PROGRAM) + " --drive " + drive.string()};
#ifdef TURNSTILE_PROGRAM
  programs.push_back(std::string(TURNSTILE_PROGRAM) +
                     " --quit-when-shown --drive=" + drive.string());
#endif
#ifdef SYNC_PROGRAM
  // A host that starts with a slash is, to libpq, the folder of a local socket. There is none at
  // this path, so the sync fails to connect without any network, and the timeout bounds the wait.
  // The single quotes make the two settings one argument.
  programs.push_back(std::string(SYNC_PROGRAM) + " --drive " + drive.string() + " --key-file " +
                     keyFile() + " --server 'host=/nonexistent connect_timeout=1'");
#endif
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const Outcome outcome = run(program + " </dev/null");
    // Only the message is compared, not the status, because the programs may end differently: the
    // sync, for one, has no server to reach.
    EXPECT_NE(outcome.err.find("larger than"), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(fs::file_size(drive / "windows" / "lines.dat"), 100ull << 30) << "left as it was";
}

TEST_F(Programs, TurnstileScriptMakesAndKeepsItsDrive) {
  // Neither "new" nor "drive" exists yet, so the program has to make the parent folder as well.
  const fs::path drive = dir_ / "new" / "drive";
  std::ofstream(dir_ / "s.script") << "start\n";
  const Outcome outcome = run(std::string(SCRIPT_PROGRAM) + " --drive=" + drive.string() + " " +
                              (dir_ / "s.script").string());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "show Setup\n");
  EXPECT_TRUE(fs::is_directory(drive / "windows"));
}
#endif

#ifdef REPORT_PROGRAM
TEST_F(Programs, TurnstileReportAnswersItsCommandLine) {
  const std::string version = tools::versionLine("turnstile-report") + "\n";
  const std::string log = (dir_ / "log.txt").string();
  // One valid line, so that in the rows with a faulty option nothing but that option can be the
  // cause of the error.
  std::ofstream(log, std::ios::binary) << "\"Logged In: 08:00 03-14-1996\"\r\n";
  // Dates are taken as year-month-day or month-day-year: the row with 03-15-1996 and 1996-03-14
  // gets as far as comparing the two, and 15 March comes after 14 March. 1996-02-30 has a valid
  // form but names no day, as February 1996 had 29. In "missing log" one readable file does not
  // save the run: a single one that cannot be opened gives status 2.
  const Case cases[] = {
      {"version", "--version", 0, version, ""},
      {"unknown option", "--pdf " + log, 2, "", "turnstile-report: unknown option '--pdf'"},
      {"missing log", log + " /proc/self/no/such.log", 2, "",
       "turnstile-report: /proc/self/no/such.log: No such file or directory"},
      {"a folder as the log", "/", 2, "", "turnstile-report: /: Is a directory"},
      {"bad date", "--from 1996-02-30 " + log, 2, "", "--from: '1996-02-30' is not a date"},
      {"bad date form", "--to 14.03.1996 " + log, 2, "", "--to: '14.03.1996' is not a date"},
      {"dates the wrong way round", "--from 03-15-1996 --to 1996-03-14 " + log, 2, "",
       "--from comes after --to"},
      {"bad group", "--by year " + log, 2, "", "--by: 'year' is not one of user, day"},
      {"two formats", "--csv --json " + log, 2, "", "choose one of --csv, --json and --html"},
      {"a server it cannot use", "--server host=/proc/self/no/such", 2, "",
       "turnstile-report: --server: "},
      {"drive without settings", "--drive " + dir_.path().string(), 2, "",
       "no settings on the drive"},
      {"no drive", "--drive /proc/self/no/such", 2, "", "no drive at /proc/self/no/such"},
      {"page that cannot be written", "--html /proc/self/no/such.html " + log, 1, "",
       "cannot write /proc/self/no/such.html"},
      {"a log from standard input", "-", 0, "", ""},
  };
  expectAll(REPORT_PROGRAM, cases);
  const Outcome help = run(std::string(REPORT_PROGRAM) + " --help");
  EXPECT_NE(help.out.find("--by=GROUP"), std::string::npos);
  EXPECT_NE(help.out.find("The manual: man turnstile-report"), std::string::npos);
}

TEST_F(Programs, TurnstileReportReadsTheLogThatTheDrivesSettingsName) {
  const fs::path drive = labDrive();
  std::ofstream(drive / "logs" / "lab.TXT", std::ios::binary)
      << "\"Name: ann                               Logged In: 09:15 03-14-1996\"\r\n"
         "\"Name: ann                               Logged Out: 10:45 03-14-1996  Time "
         "taken(mins): 90\"\r\n";
  const Outcome outcome = run(std::string(REPORT_PROGRAM) + " --csv --drive " + drive.string());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // One session from 09:15 to 10:45, which is 90 minutes. The rows end in CR LF, and the
  // comparison covers that too.
  EXPECT_EQ(outcome.out,
            "user,sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n"
            "ann,1,90,0,0,0,0\r\n");
  // The log named in the settings is missing: one line, exit 2.
  fs::remove(drive / "logs" / "lab.TXT");
  const Outcome missing = run(std::string(REPORT_PROGRAM) + " --drive " + drive.string());
  EXPECT_EQ(missing.status, 2);
  // With the file gone there is no spelling on disk to show, so the message has the name as the
  // settings write it, Lab.txt and not lab.TXT.
  EXPECT_NE(missing.err.find("Lab.txt: No such file or directory"), std::string::npos)
      << missing.err;
}

// Lines the station kept while its log could not take them count too, after the log's own,
// numbered where they will stand; those the log already holds (up to logged.dat) count once.
TEST_F(Programs, TurnstileReportFromADriveAddsTheLinesItsStationKeeps) {
  const fs::path drive = labDrive();
  const std::string annIn = "Name: ann                               Logged In: 09:15 03-14-1996";
  const std::string annOut =
      "Name: ann                               Logged Out: 10:45 03-14-1996  Time taken(mins): 90";
  std::ofstream(drive / "logs" / "lab.TXT", std::ios::binary)
      << "\"" << annIn << "\"\r\n\"" << annOut << "\"\r\n";
  std::ofstream(drive / "WINDOWS" / "lines.dat", std::ios::binary)
      << "2,\"" << annOut << "\"\r\n"
      << "3,\"Name: bob                               Logged In: 11:00 03-14-1996\"\r\n"
      << "4,\"Logged Ou\"\r\n"
      << "5,\"Name: bob                               Logged Out: 11:30 03-14-1996  Time "
         "taken(mins): 30\"\r\n";
  std::ofstream(drive / "WINDOWS" / "logged.dat", std::ios::binary) << "2\r\n";

  const std::string csv =
      "user,sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n"
      "ann,1,90,0,0,0,0\r\n"
      "bob,1,30,0,0,0,0\r\n";
  const Outcome outcome = run(std::string(REPORT_PROGRAM) + " --csv --drive " + drive.string());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, csv);
  // The count is 5 less 2, so it includes the line that turns out to be unreadable.
  EXPECT_NE(outcome.err.find("3 lines kept on the station, not yet in the log, are read"),
            std::string::npos)
      << outcome.err;
  // The damaged kept line is listed as the log's fourth line: two of its own, then the kept.
  const Outcome table = run(std::string(REPORT_PROGRAM) + " --drive " + drive.string());
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("lab.TXT:4: Logged Ou\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("Unreadable lines: 1\n"), std::string::npos) << table.out;

  // The log gone (its share unreachable): the kept lines it lacks alone, said so, not an
  // error.
  fs::remove(drive / "logs" / "lab.TXT");
  const Outcome alone = run(std::string(REPORT_PROGRAM) + " --csv --drive " + drive.string());
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out,
            "user,sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n"
            "bob,1,30,0,0,0,0\r\n");
  EXPECT_NE(alone.err.find("No such file or directory; only the 3 lines kept on the station"),
            std::string::npos)
      << alone.err;

  // Everything logged: the store's lines are not counted again.
  std::ofstream(drive / "WINDOWS" / "logged.dat", std::ios::binary | std::ios::trunc) << "5\r\n";
  // The log is put back without bob's lines although logged.dat now says 5. His absence from the
  // result therefore shows that kept lines are left out by their number and not by comparing their
  // text with the log.
  std::ofstream(drive / "logs" / "lab.TXT", std::ios::binary)
      << "\"" << annIn << "\"\r\n\"" << annOut << "\"\r\n";
  const Outcome logged = run(std::string(REPORT_PROGRAM) + " --csv --drive " + drive.string());
  EXPECT_EQ(logged.status, 0) << logged.err;
  EXPECT_EQ(logged.out,
            "user,sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n"
            "ann,1,90,0,0,0,0\r\n");
  // With nothing left to add, the note about kept lines must be absent as well.
  EXPECT_EQ(logged.err, "");
}
#endif

#ifdef SYNC_PROGRAM
TEST_F(Programs, TurnstileSyncAnswersItsCommandLine) {
  const std::string version = tools::versionLine("turnstile-sync") + "\n";
  // The inner quotes are for the shell, which would otherwise split the connection string at its
  // blanks. As the host is a folder that does not exist, connecting fails without a network.
  const std::string nowhere = "'host=/nonexistent/folder user=x dbname=x'";
  // The last two rows fix the order of the checks. Both name a drive that cannot be made; with a
  // good key the drive is reported with status 1, but with an unreadable key the key is reported
  // with status 2, so the key is read before the drive is touched.
  const Case cases[] = {
      {"version", "--version", 0, version, ""},
      {"help", "--help", 0, "", ""},
      {"nothing", "", 2, "", "turnstile-sync: --server CONNINFO is needed"},
      {"no server", "--drive /tmp", 2, "", "--server CONNINFO is needed"},
      {"no drive", "--server x", 2, "", "turnstile-sync: --drive DIR is needed"},
      {"empty station", "--drive /tmp --server x --station=", 2, "", "'--station' needs a value"},
      {"unknown option", "--once", 2, "", "turnstile-sync: unknown option '--once'"},
      {"operand", "--server x somewhere", 2, "", "unexpected argument 'somewhere'"},
      {"schema with a drive", "--init-schema --server x --drive /tmp", 2, "",
       "--init-schema takes no drive"},
      {"schema without a server", "--init-schema", 2, "", "--server CONNINFO is needed"},
      {"schema on no server", "--init-schema --server " + nowhere, 1, "",
       "turnstile-sync: cannot reach the server"},
      {"drive that cannot be made",
       "--drive /proc/self/no/such --key-file " + keyFile() + " --server " + nowhere, 1, "",
       "/proc/self/no/such"},
      {"no key", "--drive /proc/self/no/such --key-file /proc/self/no/key --server " + nowhere, 2,
       "", "cannot read the station's key /proc/self/no/key"},
  };
  expectAll(SYNC_PROGRAM, cases);
  EXPECT_NE(run(std::string(SYNC_PROGRAM) + " --help").out.find("--station=NAME"),
            std::string::npos);
}
#endif

}  // namespace
