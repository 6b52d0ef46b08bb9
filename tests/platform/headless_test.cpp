// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/headless/headless_desktop.h"

#include <gtest/gtest.h>

#include "test_window.h"

namespace {

using platform::HeadlessDesktop;

// Drives the headless desktop directly and compares its behaviour and the transcript it writes
// with exact expectations. Answers for input boxes and file dialogs are queued beforehand; the
// clock is set by setClock and moved by wait, which runs the ticks that fall due on the way. Tests
// that need a window build a LoginWindow on the fixture's desktop, and it notes its load, focus
// and tick events unless a test replaces the handler.
class HeadlessTest : public ::testing::Test {
 protected:
  // A shown window whose timer runs every minute from the given clock.
  void startTimer(LoginWindow& window, const char* date, const char* time) {
    window.load();
    desktop.setClock(date, time);
    // The interval is set before the timer is switched on, so the transcript's single "on" line
    // carries 60000.
    window.Timer1.setInterval(60000);
    window.Timer1.setEnabled(true);
  }
  std::ostringstream out;
  HeadlessDesktop desktop{out};
};

TEST_F(HeadlessTest, TheThirdSameBoxInARowSwitchesOff) {
  struct Case {
    const char* name;
    const char* steps;  // A, B: boxes; b: beep; s: another transcript line
    bool off;
  } cases[] = {
      {"three in a row", "AAA", true},
      {"beeps between", "AbAbbA", true},
      {"another box between", "AABAA", false},
      {"another line between", "AAsAA", false},
      {"same text, other box after two", "AABBB", true},
  };
  for (const Case& c : cases) {
    std::ostringstream transcript;
    // A desktop of its own gives each case an empty transcript and a fresh count of repeated
    // boxes.
    HeadlessDesktop d(transcript);
    bool off = false;
    try {
      // Beeps leave a run of equal boxes intact, while another box or a printed line ends it: in
      // AABAA the last two A boxes count as one and two, and in AABBB the three B boxes switch
      // off.
      for (const char* s = c.steps; *s != '\0'; ++s) {
        if (*s == 'A') d.messageBox("Access Denied!", 4112, "Denied");
        if (*s == 'B') d.messageBox("Logged out", 4160, "Bye");
        if (*s == 'b') d.beep();
        if (*s == 's') d.print("show x");
      }
    } catch (const platform::PowerOff&) {
      off = true;
    }
    EXPECT_EQ(off, c.off) << c.name;
    bool printed = transcript.str().ends_with("\npoweroff\n");
    EXPECT_EQ(printed, c.off) << c.name << ":\n" << transcript.str();
  }
}

TEST_F(HeadlessTest, BoxLinesShowLineBreaksAndQuotes) {
  // Quotes, the carriage return and the backslash are written as escapes, so one box stays one
  // transcript line and its text can be told from the quotes around it.
  desktop.messageBox("Say \"hi\"\rnow\\", 64, "T");
  EXPECT_EQ(out.str(), "box 64 \"T\" \"Say \\\"hi\\\"\\rnow\\\\\"\n");
}

TEST_F(HeadlessTest, InputBoxesTakeQueuedAnswersAndHideMaskedOnes) {
  desktop.queueAnswer("sup");
  // Seven bytes but six characters, since the accented letter takes two bytes in UTF-8; the six
  // stars in the transcript count characters.
  desktop.queueAnswer("s3cr\xC3\xA9t");
  desktop.queueAnswer(std::nullopt);
  EXPECT_EQ(desktop.inputBox("Name:", "Supervisor", false), "sup");
  EXPECT_EQ(desktop.inputBox("Password:", "Supervisor", true), "s3cr\xC3\xA9t");
  EXPECT_EQ(desktop.inputBox("Name:", "Supervisor", false), std::nullopt);
  EXPECT_EQ(out.str(),
            "input \"Supervisor\" \"Name:\" plain -> \"sup\"\n"
            "input \"Supervisor\" \"Password:\" masked -> \"******\"\n"
            "input \"Supervisor\" \"Name:\" plain -> cancel\n");
  // With the queue empty a dialog raises a fault instead of acting as if the person had cancelled,
  // so a script that is too short cannot pass unnoticed.
  EXPECT_THROW(desktop.inputBox("Name:", "Supervisor", false), platform::ScriptFault);
  EXPECT_THROW(desktop.openFileDialog({"Log", "All Files(*.*)|*.*", "", 2048}),
               platform::ScriptFault);
}

TEST_F(HeadlessTest, FileDialogLine) {
  desktop.queueAnswer("C:\\LOGS\\LOG.TXT");
  EXPECT_EQ(desktop.openFileDialog({"Log", "All Files(*.*)|*.*", "LOG.TXT", 2048}),
            "C:\\LOGS\\LOG.TXT");
  EXPECT_EQ(out.str(),
            "open \"Log\" \"All Files(*.*)|*.*\" \"LOG.TXT\" 2048 -> \"C:\\\\LOGS\\\\LOG.TXT\"\n");
}

TEST_F(HeadlessTest, TimersTickThroughMidnightInTimeOrder) {
  LoginWindow window(desktop);
  startTimer(window, "12-31-1999", "23:58:30");
  window.Timer1.setEnabled(true);  // already running: no restart
  std::vector<std::string> seen;
  window.Timer1.onTick = [&] { seen.push_back(desktop.dateText() + " " + desktop.timeText()); };
  // One wait covers three due moments, and the clock stands at each while its handler runs:
  // 23:58:30 plus a minute is 23:59:30, and the next tick already falls in the new year.
  desktop.wait(3 * 60000);
  EXPECT_EQ(seen, (std::vector<std::string>{"12-31-1999 23:59:30", "01-01-2000 00:00:30",
                                            "01-01-2000 00:01:30"}));
  EXPECT_EQ(out.str(),
            "show login\ntimer login.Timer1 on 60000\ntick 23:59\ntick 00:00\ntick 00:01\n");
  window.Timer1.setEnabled(false);
  desktop.wait(60000);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(out.str().ends_with("timer login.Timer1 off\n"));
  EXPECT_EQ(desktop.timeText(), "00:02:30");
}

TEST_F(HeadlessTest, AClockJumpDeliversNoTick) {
  LoginWindow window(desktop);
  startTimer(window, "02-28-2000", "08:00:00");
  desktop.wait(20000);
  desktop.setClock("02-28-2000", "12:00:00");
  EXPECT_EQ(window.events.size(), 2u) << "load and focus only";
  // Of the minute 20 s had passed before the jump, so 40 s remain: 39999 ms bring no tick, and one
  // more brings it at 12:00:40.
  desktop.wait(39999);
  EXPECT_FALSE(out.str().ends_with("tick 12:00\n"));
  desktop.wait(1);
  EXPECT_TRUE(out.str().ends_with("tick 12:00\n")) << "the timer keeps what remained";
  desktop.setClock("02-28-2000", "23:59:59");
  desktop.wait(1000);
  EXPECT_EQ(desktop.dateText(), "02-29-2000");
}

TEST_F(HeadlessTest, RefusesClockTextsThatAreNoDate) {
  // In turn: no such month, no such day, the year first, and leading zeros missing.
  for (const char* date : {"13-01-2000", "02-30-2001", "2000-01-01", "1-1-2000"}) {
    EXPECT_THROW(desktop.setClock(date, "00:00:00"), platform::ScriptFault) << date;
  }
  for (const char* time : {"24:00:00", "12:60:00", "8:00:00", "12:00"}) {
    EXPECT_THROW(desktop.setClock("01-01-2000", time), platform::ScriptFault) << time;
  }
}

TEST_F(HeadlessTest, FindsWindowsByNameWhileTheyLive) {
  auto first = std::make_unique<LoginWindow>(desktop);
  first->load();
  EXPECT_EQ(desktop.findWindow("login"), first.get());
  // Closing does not take a window out of the search, only its destruction does; that is why the
  // closed one is found again once the second is gone.
  first->close();
  auto second = std::make_unique<LoginWindow>(desktop);
  second->load();
  EXPECT_EQ(desktop.findWindow("login"), second.get()) << "the open one before a closed one";
  second.reset();
  EXPECT_EQ(desktop.findWindow("login"), first.get());
  first.reset();
  EXPECT_EQ(desktop.findWindow("login"), nullptr);
}

TEST_F(HeadlessTest, AClosedWindowsTimerStops) {
  LoginWindow window(desktop);
  window.load();
  window.Timer1.setInterval(1000);
  window.Timer1.setEnabled(true);
  window.close();
  desktop.wait(5000);
  // The two events are the load and the first focus; five intervals have passed without a tick.
  EXPECT_TRUE(window.events.size() == 2u);
  EXPECT_FALSE(desktop.running(window.Timer1));
}

}  // namespace
