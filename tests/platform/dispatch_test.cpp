// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "test_window.h"

namespace {

// Checks which timer ticks and person events may run while another handler is still at work, by
// letting the headless clock run inside open message boxes. SetUp starts a one-minute timer; a
// test then clicks or waits, a box moves the clock by boxMs, and the dispatcher runs, holds or
// drops the ticks that fall due. Ticks are counted from window.events, so a replaced onTick has to
// note its own there. The members must stay in order, as the desktop needs the stream and the
// window needs the desktop.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.load();
    window.Timer1.setInterval(60000);
    window.Timer1.setEnabled(true);
    window.events.clear();
  }
  int ticks() const {
    return static_cast<int>(std::count(window.events.begin(), window.events.end(), "tick"));
  }
  std::ostringstream out;
  SlowBoxDesktop desktop{out};
  LoginWindow window{desktop};
};

TEST_F(DispatchTest, TicksDueInABoxAreHandledWhileItIsOpen) {
  struct Case {
    const char* name;
    long long boxMs;
    int ticksInside;
  } cases[] = {
      {"no tick due", 30000, 0},
      {"one tick due", 60000, 1},
      {"two ticks due: both", 125000, 2},
  };
  // The clock runs on from case to case and stands 30 s, 90 s and 215 s after the timer started.
  // The boxes so pass no due moment, then 60 s, then 120 s and 180 s.
  for (const Case& c : cases) {
    // The button gets the focus before the events are cleared; otherwise its click would add a
    // focus event to the expected ones.
    window.setFocus(window.ok);
    window.events.clear();
    desktop.boxMs = c.boxMs;
    window.ok.onClick = [this, &c] {
      desktop.messageBox(c.name, 0, "t");
      window.events.push_back("returned");
    };
    window.personClicks(window.ok);
    std::vector<std::string> expected(c.ticksInside, "tick");
    expected.push_back("returned");
    EXPECT_EQ(window.events, expected) << c.name;
    EXPECT_FALSE(desktop.dispatcher().holding()) << c.name;
  }
}

TEST_F(DispatchTest, NoTickRunsOnceAFinalLoopBegins) {
  struct Case {
    const char* name;
    bool final;
    int ticks;
  } cases[] = {
      {"a box shown again and again: ticks go on", false, 2},
      {"a final loop: every tick dropped", true, 0},
  };
  for (const Case& c : cases) {
    desktop.dispatcher().reset();
    window.events.clear();
    desktop.boxMs = 60000;
    window.ok.onClick = [this, &c] {
      if (c.final) desktop.dispatcher().beginFinalLoop();
      for (;;) desktop.messageBox("Access Denied!", 4112, "Denied");  // the third ends it
    };
    // The third box throws before its wait, so only two boxes let a minute pass, which gives the
    // first case its two ticks.
    EXPECT_THROW(window.personClicks(window.ok), platform::PowerOff) << c.name;
    EXPECT_EQ(ticks(), c.ticks) << c.name;
    EXPECT_FALSE(desktop.dispatcher().busy()) << c.name;
    EXPECT_FALSE(desktop.dispatcher().holding()) << c.name;
  }
}

TEST_F(DispatchTest, PersonEventsWhileAHandlerRunsAreDropped) {
  bool inner = false;
  window.logout.onClick = [&] { inner = true; };
  window.ok.onClick = [&] {
    window.personClicks(window.logout);
    window.personTabs();
    EXPECT_FALSE(desktop.dispatcher().event([] {}));
  };
  window.personClicks(window.ok);
  EXPECT_FALSE(inner);
  EXPECT_EQ(window.focus(), &window.ok);
}

TEST_F(DispatchTest, ATickIsNotHandledInsideAnother) {
  desktop.boxMs = 60000;
  int depth = 0, deepest = 0;
  window.Timer1.onTick = [&] {
    ++depth;
    deepest = std::max(deepest, depth);
    window.events.push_back("tick");
    // Only the first tick opens a box; if each did, every box would make another tick due.
    if (ticks() == 1) desktop.messageBox("slow", 0, "t");  // the next tick falls due in it
    --depth;
  };
  desktop.wait(60000);
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(ticks(), 2) << "the tick held in the first is delivered after it";
}

TEST_F(DispatchTest, AStoppedTimerDeliversNoHeldTick) {
  desktop.boxMs = 60000;
  window.Timer1.onTick = [&] {
    window.events.push_back("tick");
    desktop.messageBox("wait", 0, "t");  // the next tick falls due in it and is held
    // The second tick is already held when the timer stops, so stopping has to discard it too.
    window.Timer1.setEnabled(false);
  };
  desktop.wait(60000);
  EXPECT_EQ(ticks(), 1);
  EXPECT_FALSE(desktop.dispatcher().holding());
}

}  // namespace
