// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "test_window.h"

namespace {

using platform::Control;

// Checks how a window moves the focus, orders its tab stops, handles a person's clicks, keys and
// typing, and shows itself on load. The tests act on a LoginWindow through its person calls or its
// controls, then compare the focus, the order of the noted events and the transcript. Load runs
// Form_Load before it shows the window and gives the first control the focus, so tests that look
// only at later events clear the list after it. The desktop must be declared before the window
// that is built on it.
class WindowTest : public ::testing::Test {
 protected:
  // A window may have no focused control at all, which reads as "none" here.
  std::string focusId() const { return window.focus() ? window.focus()->id() : "none"; }
  // A group of two option buttons and a check box after the window's own controls.
  struct Extras {
    Control& option0;
    Control& option1;
    Control& check;
  };
  Extras addExtras() {
    // Both option buttons share one name and differ by index, which gives the ids Option1(0) and
    // Option1(1).
    Extras e{window.add(platform::Kind::OptionButton, "Option1", 0),
             window.add(platform::Kind::OptionButton, "Option1", 1),
             window.add(platform::Kind::CheckBox, "messages")};
    // The window's own controls use tab indexes 0 to 5 and a test's frame takes 6, so these follow
    // from 7.
    e.option0.tabIndex = 7;
    e.option1.tabIndex = 8;
    e.check.tabIndex = 9;
    return e;
  }
  std::ostringstream out;
  SlowBoxDesktop desktop{out};
  LoginWindow window{desktop};
};

TEST_F(WindowTest, ShowingGivesTheFirstControlTheFocus) {
  window.load();
  EXPECT_TRUE(window.visible());
  EXPECT_EQ(focusId(), "Namebox");
  EXPECT_EQ(window.events, (std::vector<std::string>{"load", "focus Namebox"}));
  EXPECT_EQ(out.str(), "show login\n");
}

TEST_F(WindowTest, ShowingAShownWindowBringsItToTheFrontOnly) {
  window.load();
  window.show();
  EXPECT_EQ(desktop.raised, (std::vector<std::string>{"login"}));
  EXPECT_EQ(out.str(), "show login\n") << "shown once";
  EXPECT_EQ(window.events, (std::vector<std::string>{"load", "focus Namebox"}));
}

TEST_F(WindowTest, TabSkipsHiddenControlsAndWraps) {
  window.load();
  std::vector<std::string> visited;
  // Indexes 0, 1, 2 and 4 take part, as supervise at 3 is hidden and Label1 at 5 is a label. Five
  // tabs from Namebox therefore wrap once and end on password.
  for (int i = 0; i < 5; ++i) {
    window.personTabs();
    visited.push_back(focusId());
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"password", "ok", "logout", "Namebox", "password"}));

  window.supervise.setVisible(true);
  visited.clear();
  for (int i = 0; i < 3; ++i) {
    window.personTabs();
    visited.push_back(focusId());
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"ok", "supervise", "logout"}));
}

TEST_F(WindowTest, TheFocusMovesOnWhenItsControlLeavesTheTabOrder) {
  window.load();
  window.personTabs();  // password
  window.events.clear();
  // The focus goes to the next control by tab index that can take it: from password at 1 to ok at
  // 2, and later past the hidden supervise to logout at 4.
  window.password.setEnabled(false);
  EXPECT_EQ(focusId(), "ok");
  window.ok.setVisible(false);
  EXPECT_EQ(focusId(), "logout");
  window.logout.setVisible(false);
  EXPECT_EQ(focusId(), "Namebox") << "wraps";
  EXPECT_EQ(window.events, (std::vector<std::string>{"focus ok", "focus logout", "focus Namebox"}));
  // Nothing else can take the focus now, so the window is left with none.
  window.Namebox.setVisible(false);
  EXPECT_EQ(focusId(), "none");
  window.ok.setVisible(true);
  // Tab has no focused control to start from here and must still find the only one in the order.
  window.personTabs();
  EXPECT_EQ(focusId(), "ok");
}

TEST_F(WindowTest, TabOrderLeavesOutWhatCannotTakeTheFocus) {
  Control& frame = window.add(platform::Kind::Frame, "Frame1");
  frame.tabIndex = 6;
  // The bindings name the struct's reference members, so they stand for the window's own controls,
  // not for copies.
  auto [option0, option1, check] = addExtras();
  option0.container = option1.container = &frame;
  // Of an option group only the selected button is a tab stop, so the selection decides which id
  // appears.
  option1.setValue(true);
  // A tab index does not make a timer a tab stop; the frame and the label stay out in the same
  // way.
  window.Timer1.tabIndex = 10;
  auto ids = [&] {
    std::string joined;
    for (Control* c : window.tabOrder()) joined += c->id() + " ";
    return joined;
  };
  EXPECT_EQ(ids(), "Namebox password ok logout Option1(1) messages ");
  option0.setValue(true);
  EXPECT_FALSE(option1.value()) << "selecting one option clears the others";
  EXPECT_EQ(ids(), "Namebox password ok logout Option1(0) messages ");
  // Disabling the container takes its option button out too, though that was not disabled itself;
  // the check box lies outside the frame and remains.
  frame.setEnabled(false);
  EXPECT_EQ(ids(), "Namebox password ok logout messages ");
}

TEST_F(WindowTest, EnterInATextBoxPressesTheDefaultButton) {
  window.load();
  // Form_Load made ok the default button. Enter runs its click handler without the focus event
  // that a person's click on it would add.
  window.personPressesEnter();
  window.personGivesFocus(window.password);
  window.personPressesEnter();
  EXPECT_EQ(window.events, (std::vector<std::string>{"load", "focus Namebox", "click ok",
                                                     "focus password", "click ok"}));
  EXPECT_EQ(focusId(), "password") << "Enter does not move the focus";

  window.events.clear();
  window.personGivesFocus(window.logout);
  window.personPressesEnter();
  EXPECT_EQ(window.events, (std::vector<std::string>{"focus logout"}))
      << "Enter on a button is not a click of the default button";

  // Without a default button Enter has nothing to press, so the focus event must stay the last
  // one.
  window.setDefaultButton(nullptr);
  window.personGivesFocus(window.Namebox);
  window.personPressesEnter();
  EXPECT_EQ(window.events.back(), "focus Namebox");
}

TEST_F(WindowTest, ClicksFocusSelectAndTick) {
  auto [option0, option1, check] = addExtras();
  option0.setValue(true);
  std::vector<std::string> seen;
  // Noting the value inside the handler reveals the order: the option is selected first, then
  // comes the focus, then the click.
  option1.onGotFocus = [&] {
    seen.push_back("focus 1 selected=" + std::to_string(option1.value()));
  };
  option1.onClick = [&] { seen.push_back("click 1"); };
  window.load();

  window.personClicks(option1);
  EXPECT_TRUE(option1.value());
  EXPECT_FALSE(option0.value());
  EXPECT_EQ(seen, (std::vector<std::string>{"focus 1 selected=1", "click 1"}));

  window.personClicks(check);
  EXPECT_TRUE(check.value());
  window.personClicks(check);
  EXPECT_FALSE(check.value());
  EXPECT_EQ(focusId(), "messages");

  window.events.clear();
  window.personClicks(window.Label1);
  EXPECT_EQ(window.events, (std::vector<std::string>{"click Label1"}));
  EXPECT_EQ(focusId(), "messages") << "a label never takes the focus";
}

TEST_F(WindowTest, GivingTheFocusToTheControlThatHasItRunsNothing) {
  window.load();
  window.events.clear();
  // Both the program's and the person's way are tried, since either could run onGotFocus a second
  // time.
  window.setFocus(window.Namebox);
  window.personGivesFocus(window.Namebox);
  EXPECT_TRUE(window.events.empty());
  window.setFocus(window.supervise);  // hidden: cannot take it
  EXPECT_EQ(focusId(), "Namebox");
}

TEST_F(WindowTest, TypingReplacesTheTextWhereTheFocusGoes) {
  window.load();
  window.personTypes(window.password, "secret");
  EXPECT_EQ(window.password.text(), "secret");
  EXPECT_EQ(focusId(), "password");
  window.Namebox.setEnabled(false);
  window.personTypes(window.Namebox, "ann");
  EXPECT_EQ(window.Namebox.text(), "") << "a disabled text box takes no input";
}

TEST_F(WindowTest, LoadShowsUnlessItHidOrClosed) {
  struct Case {
    const char* name;
    std::function<void(LoginWindow&)> action;
    bool visible;
    bool minimised;
    const char* transcript;
  } cases[] = {
      {"nothing", nullptr, true, false, "show login\n"},
      {"hid", [](LoginWindow& w) { w.hide(); }, false, false, ""},
      {"closed", [](LoginWindow& w) { w.close(); }, false, false, "close login\n"},
      {"minimised", [](LoginWindow& w) { w.minimise(); }, true, true,
       "minimise login\nshow login\n"},
      {"hid, then showed",
       [](LoginWindow& w) {
         // Hiding a window that was not shown yet prints nothing. The show after it has to cancel
         // the hiding, and load must not then show the window again, so the transcript keeps a
         // single line.
         w.hide();
         w.show();
       },
       true, false, "show login\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream transcript;
    SlowBoxDesktop d(transcript);
    LoginWindow w(d);
    // Form_Load calls the action during load, so it has to be set before.
    w.loadAction = c.action;
    w.load();
    EXPECT_EQ(w.visible(), c.visible) << c.name;
    EXPECT_EQ(w.minimised(), c.minimised) << c.name;
    EXPECT_EQ(transcript.str(), c.transcript) << c.name;
  }
}

TEST_F(WindowTest, LoadFromAHandlerRunsDirectly) {
  window.load();
  LoginWindow second(desktop);
  // The click handler is still running here. Person events would be dropped at this point, but
  // load is the program's own call and has to go through.
  window.ok.onClick = [&] { second.load(); };
  window.personClicks(window.ok);
  EXPECT_TRUE(second.visible());
  EXPECT_EQ(second.events, (std::vector<std::string>{"load", "focus Namebox"}));
}

TEST_F(WindowTest, PersonActionsOnAnUnusableWindowDoNothing) {
  window.load();
  window.minimise();
  window.events.clear();
  window.personClicks(window.ok);
  window.personTabs();
  EXPECT_TRUE(window.events.empty());
  window.restore();
  // The focus event appears because the click made while the window was minimised did not already
  // move the focus to ok.
  window.personClicks(window.ok);
  EXPECT_EQ(window.events, (std::vector<std::string>{"focus ok", "click ok"}));
}

}  // namespace
