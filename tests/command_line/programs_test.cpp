// Both programs' command lines, run as a person runs them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_folder.h"
#include "tools/command_line.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

struct Case {
  const char* name;
  const char* args;
  int status;
  std::string out;  // exactly, when the status is 0
  std::string err;  // a part of it
};

class Programs : public ::testing::Test {
 protected:
  // `command` through the shell, on the offscreen platform.
  Outcome run(const std::string& command) {
    const std::string line = "QT_QPA_PLATFORM=offscreen " + command + " >" +
                             (dir_ / "out").string() + " 2>" + (dir_ / "err").string();
    const int raw = std::system(line.c_str());
    Outcome outcome;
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
      const Outcome outcome = run(program + " " + c.args + " </dev/null");
      EXPECT_EQ(outcome.status, c.status) << outcome.err;
      if (c.status == 0 && !c.out.empty()) {
        EXPECT_EQ(outcome.out, c.out);
      }
      if (c.status != 0) {
        EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
      }
    }
  }

  testsupport::TempFolder dir_{"command-line"};
};

#ifdef TURNSTILE_PROGRAM
TEST_F(Programs, TurnstileAnswersItsCommandLine) {
  const std::string version = tools::versionLine("turnstile") + "\n";
  const Case cases[] = {
      {"version", "--version", 0, version, ""},
      {"help", "--help", 0, "", ""},
      {"unknown option", "--fullscreen", 2, "", "turnstile: unknown option '--fullscreen'"},
      {"operand", "somewhere", 2, "", "unexpected argument 'somewhere'"},
      {"drive without a folder", "--drive", 2, "", "'--drive' needs a value"},
      {"drive that cannot be made", "--drive /proc/self/no/such", 1, "", "/proc/self/no/such"},
      {"drive that is a file", "--drive /proc/self/status", 1, "", "/proc/self/status"},
  };
  expectAll(TURNSTILE_PROGRAM, cases);
  EXPECT_NE(run(std::string(TURNSTILE_PROGRAM) + " --help").out.find("--drive=DIR"),
            std::string::npos);
}
#endif

#ifdef SCRIPT_PROGRAM
TEST_F(Programs, TurnstileScriptAnswersItsCommandLine) {
  const std::string version = tools::versionLine("turnstile-script") + "\n";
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
  };
  expectAll(SCRIPT_PROGRAM, cases);

  // A read error must not pass for an empty script.
  const Outcome folder = run(std::string(SCRIPT_PROGRAM) + " - </");
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err, "turnstile-script: cannot read standard input\n");
}

TEST_F(Programs, TurnstileScriptMakesAndKeepsItsDrive) {
  const fs::path drive = dir_ / "new" / "drive";
  std::ofstream(dir_ / "s.script") << "start\n";
  const Outcome outcome = run(std::string(SCRIPT_PROGRAM) + " --drive=" + drive.string() + " " +
                              (dir_ / "s.script").string());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "show Setup\n");
  EXPECT_TRUE(fs::is_directory(drive / "windows"));
}
#endif

}  // namespace
