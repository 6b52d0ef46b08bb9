// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "station_window.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs a script on a fresh drive with the station window as the program.
class RunnerTest : public ::testing::Test {
 protected:
  // The transcript; `error` gets the script error, if any.
  std::string run(const std::string& script) {
    // Each call builds its own Runner, but the folder and `starts` belong to the fixture, so files
    // written by one call are still there for the next call in the same test.
    std::ostringstream out;
    // The runner calls this factory whenever the computer starts, which is what `starts` counts.
    // Capturing `this` is fine because the runner is gone before the fixture is.
    tools::Runner runner(folder.path(), out, [this](platform::Desktop& desktop, records::Records&) {
      ++starts;
      return std::make_unique<StationWindow>(desktop);
    });
    error.reset();
    try {
      // The script is parsed completely before the runner sees it, so a syntax error on the last
      // line means that nothing ran. Errors of parsing and of running both arrive in the catch
      // below.
      runner.run(tools::parseScript(script));
    } catch (const tools::ScriptError& e) {
      error = e;
    }
    // Reached after an error too, so a test can check what was written before the script stopped.
    return out.str();
  }
  testsupport::TempFolder folder;
  std::optional<tools::ScriptError> error;
  int starts = 0;
};

// The three spellings \Logs\A.TXT, \logs\a.txt and C:/LOGS/A.TXT must reach the same file: case,
// the kind of slash and the drive letter make no difference. Turning off a computer that is
// already off adds nothing to the transcript.
TEST_F(RunnerTest, FilesClockAndWaitWorkWhileTheComputerIsOff) {
  std::string transcript =
      run("write \\Logs\\A.TXT \"one\\r\\ntwo\\\\ \\\"x\\\"\\x01\"\n"
          "cat \\logs\\a.txt\n"
          "clock 12-31-1999 23:59:00\n"
          "wait 2\n"
          "poweroff\n"
          "delete C:/LOGS/A.TXT\n"
          "cat \\logs\\a.txt\n"
          "write \\empty \"\"\n"
          "cat \\empty\n");
  ASSERT_FALSE(error) << error->message;
  // The 14 bytes are "one", CR LF, "two", a backslash, a blank, the quoted x with its two quotes,
  // and the byte 01. The listing shows control characters and backslashes as escapes but leaves
  // quotes bare.
  EXPECT_EQ(transcript,
            "cat \\logs\\a.txt 14 bytes\n"
            "| one\\r\\n\n"
            "| two\\\\ \"x\"\\x01\n"
            "cat \\logs\\a.txt missing\n"
            "cat \\empty 0 bytes\n");
  EXPECT_FALSE(fs::exists(folder.path() / "windows")) << "nothing ran";
  EXPECT_EQ(starts, 0);
}

// Enter presses the default button `ok`, which admits ann, minimises the window and starts the
// timer. Two minutes of waiting from 08:00 give two ticks, and the dump shows them as the "2" in
// Label1.
TEST_F(RunnerTest, ALogInThenTicksThenDump) {
  std::string transcript =
      run("clock 01-02-1995 08:00:00\n"
          "start\n"
          "type station.Namebox \"ann\"\n"
          "type station.password \"secret\"\n"
          "enter station\n"
          "wait 2\n"
          "restore station\n"
          "dump station\n");
  ASSERT_FALSE(error) << error->message;
  EXPECT_EQ(transcript,
            "show station\n"
            "minimise station\n"
            "timer station.Timer1 on 60000\n"
            "tick 08:01\n"
            "tick 08:02\n"
            "restore station\n"
            "window station \"Station\" shown normal\n"
            "  textbox Namebox \"ann\" visible enabled\n"
            "  textbox password \"******\" visible enabled masked\n"
            "  button ok \"OK\" visible enabled default\n"
            "  button logout \"Log Out\" visible enabled\n"
            "  button supervise \"\" hidden enabled\n"
            "  label Label1 \"2\" visible enabled\n"
            "  timer Timer1 interval 60000 enabled\n"
            "  focus password\n");
  EXPECT_TRUE(fs::is_directory(folder.path() / "windows")) << "the first start makes \\windows";
}

// For bob the click handler loops for ever, so only losing the power ends it, here inside the
// third box, before its beep. The clock keeps running across the restart: five minutes of waiting
// lead to 08:05, and the one after it to the tick at 08:06.
TEST_F(RunnerTest, TheLockOutEndsInPowerOffAndTheComputerStartsAgain) {
  std::string transcript =
      run("clock 01-02-1995 08:00:00\n"
          "start\n"
          "type station.Namebox \"bob\"\n"
          "click station.ok\n"
          "wait 5\n"
          "poweroff\n"
          "start\n"
          "type station.Namebox \"ann\"\n"
          "click station.ok\n"
          "wait 1\n");
  ASSERT_FALSE(error) << error->message;
  EXPECT_EQ(transcript,
            "show station\n"
            "box 4112 \"Denied\" \"Access Denied!\"\nbeep\n"
            "box 4112 \"Denied\" \"Access Denied!\"\nbeep\n"
            "box 4112 \"Denied\" \"Access Denied!\"\n"
            "poweroff\n"
            "show station\n"
            "minimise station\n"
            "timer station.Timer1 on 60000\n"
            "tick 08:06\n");
  // The second start must build a new window; the first one is still stuck in its loop.
  EXPECT_EQ(starts, 2);
}

// With no clock command the first tick comes at 00:01. The three minutes waited without power add
// no ticks, and the second poweroff adds no line.
TEST_F(RunnerTest, APowerCutDuringAWaitStopsTheTicks) {
  std::string transcript =
      run("start\n"
          "type station.Namebox \"ann\"\n"
          "click station.ok\n"
          "wait 1\n"
          "poweroff\n"
          "wait 3\n"
          "poweroff\n");
  ASSERT_FALSE(error) << error->message;
  EXPECT_EQ(transcript,
            "show station\nminimise station\ntimer station.Timer1 on 60000\ntick 00:01\n"
            "poweroff\n");
}

TEST_F(RunnerTest, ImpossibleActionsAreScriptErrorsAtTheirLine) {
  struct Case {
    const char* name;
    const char* script;
    int line;
  } cases[] = {
      {"start twice", "start\nstart\n", 2},
      {"typing while off", "type station.Namebox \"x\"\n", 1},
      {"no such window", "start\nclick other.ok\n", 2},
      {"no such control", "start\nclick station.cancel\n", 2},
      {"disabled button", "start\nclick station.logout\n", 2},
      {"typing into a label", "start\ntype station.Label1 \"x\"\n", 2},
      {"clicking a timer", "start\nclick station.Timer1\n", 2},
      {"focus on a disabled control", "start\nfocus station.logout\n", 2},
      {"minimised window", "start\ntype station.Namebox \"ann\"\nenter station\ntab station\n", 4},
      {"restore a window that is not minimised", "start\nrestore station\n", 2},
      {"input box without an answer",
       "start\ntype station.Namebox \"ann\"\nenter station\nrestore station\n"
       "click station.logout\n",
       5},
      {"bad clock", "clock 02-30-1995 08:00:00\n", 1},
      {"delete a missing file", "delete \\nothing\n", 1},
      {"write below a file", "write \\f \"\"\nwrite \\f\\g \"\"\n", 2},
      {"dump while off", "dump station\n", 1},
      // Found by fuzzing: reading a folder used to throw out of the runner.
      {"cat a folder", "write \\logs\\a \"\"\ncat \\logs\n", 2},
      {"cat the drive root", "cat \\\n", 1},
  };
  // The rows share one folder, so files written by earlier rows remain. A row that needs a path to
  // be missing, such as \nothing, must use a name that no other row writes.
  for (const Case& c : cases) {
    run(c.script);
    // run() clears `error` first, so this sees the current row's error. It has to be an ASSERT
    // because the next line reads through the optional.
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->line, c.line) << c.name << ": " << error->message;
  }
}

TEST_F(RunnerTest, NothingRunsAfterAScriptError) {
  std::string transcript = run("start\nclick station.nothing\nwrite \\after \"x\"\n");
  ASSERT_TRUE(error);
  EXPECT_FALSE(fs::exists(folder.path() / "after"));
  EXPECT_EQ(transcript, "show station\n");
}

TEST_F(RunnerTest, MaskedAnswersAndTextNeverShowInClear) {
  std::string transcript =
      run("start\n"
          "type station.password \"hunter2\"\n"
          "type station.Namebox \"ann\"\n"
          "enter station\n"
          "restore station\n"
          "answer \"pw\"\n"
          "click station.logout\n"
          "dump station\n");
  ASSERT_FALSE(error) << error->message;
  // Searches the whole transcript, so neither the typing nor the dump may show the password.
  EXPECT_EQ(transcript.find("hunter2"), std::string::npos);
  // The "Bye" box appears only when the window receives exactly "pw". This shows that the real
  // answer gets through and only its printed form is masked, with one star per character.
  EXPECT_NE(transcript.find("input \"Log Out\" \"Password:\" masked -> \"**\"\n"
                            "box 64 \"Log Out\" \"Bye\"\n"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("textbox password \"*******\""), std::string::npos);
}

}  // namespace
