// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include "setup_fixture.h"

namespace setupwin {
namespace {

using platform::Control;

// Checks that the selected option decides which fields of the setup window are enabled, and that
// changing it alters no text, counter or stored user. Each test brings the window into a mode by a
// loaded file, by clicks or by calling the focus handler, and most then let expectLayout compare
// it with the two lists of controls. Settings must be written before open(), because the window
// reads them while loading.
std::vector<Control*> userRows(SetupWindow& s) {
  return {&s.namelabel, &s.passwordlabel, &s.username, &s.password,
          &s.Label9,    &s.Label11,       &s.x,        &s.y};
}

std::vector<Control*> alwaysEnabled(SetupWindow& s) {
  return {&s.from,   &s.tot,      &s.prev,     &s.next, &s.supername, &s.loclog,
          &s.browse, &s.savetime, &s.messages, &s.ok,   &s.cancel};
}

// The option must be 0 or 1, since 1 - option picks the other button: for 1 it reads Option1[0].
// The supervisor password is enabled exactly when the user rows are not.
void expectLayout(SetupWindow& s, int option) {
  const bool perUser = option == 0;
  EXPECT_TRUE(s.Option1[option].value());
  EXPECT_FALSE(s.Option1[1 - option].value());
  EXPECT_EQ(s.focus(), &s.Option1[option]);
  for (Control* c : userRows(s)) EXPECT_EQ(c->enabled(), perUser) << c->id();
  EXPECT_EQ(s.Label4.enabled(), !perUser);
  EXPECT_EQ(s.superpass.enabled(), !perUser);
  for (Control* c : alwaysEnabled(s)) EXPECT_TRUE(c->enabled()) << c->id();
}

struct LayoutCase {
  const char* name;
  Act act;
  int option;
};

TEST_F(SetupTest, LayoutFollowsTheOptionAndTheLabelBelowIt) {
  const LayoutCase cases[] = {
      {"as opened", [](SetupTest&, SetupWindow&) {}, 0},
      {"click on element 1", [](SetupTest& t, SetupWindow& s) { t.click(s.Option1[1]); }, 1},
      {"click on the label below element 1",
       [](SetupTest& t, SetupWindow& s) { t.click(s.Label2); }, 1},
      {"element 1, then element 0",
       [](SetupTest& t, SetupWindow& s) {
         t.click(s.Option1[1]);
         t.click(s.Option1[0]);
       },
       0},
      {"label below element 1, then the label below element 0",
       [](SetupTest& t, SetupWindow& s) {
         t.click(s.Label2);
         t.click(s.Label1);
       },
       0},
      {"element 1, then the focus elsewhere and tabbed back round",
       [](SetupTest& t, SetupWindow& s) {
         t.click(s.Option1[1]);
         t.click(s.supername);
         // With option 1 selected there are 13 tab stops and supername is the second, so 12 steps
         // wrap round to Option1[1].
         for (int i = 0; i < 12; ++i) s.personTabs();
       },
       1},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeSettings(kThreeUsers);
    SetupWindow& setup = open();
    c.act(*this, setup);
    expectLayout(setup, c.option);
    // Switching changes no text, no counter and writes nothing.
    EXPECT_EQ(setup.username.text(), "ann");
    EXPECT_EQ(setup.from.text(), "08:00");
    EXPECT_EQ(counter(), "1 of 3");
    EXPECT_EQ(settingsBytes(), kThreeUsers);
  }
}

TEST_F(SetupTest, OpenModeLoadOpensInTheOpenLayout) {
  writeSettings(kOpenMode);
  SetupWindow& setup = open();
  expectLayout(setup, 1);
  click(setup.Label1);
  expectLayout(setup, 0);
}

TEST_F(SetupTest, AnIndexOutsideTheGroupChangesNothing) {
  SetupWindow& setup = open();
  // Both sides of the valid range 0 to 1 are tried; option 0 must stay selected and focused.
  for (int index : {-1, 2, 7}) {
    setup.Option1_GotFocus(index);
    expectLayout(setup, 0);
  }
}

TEST_F(SetupTest, SwitchingToOpenModeAndBackShowsTheSameUser) {
  writeSettings(kThreeUsers);
  SetupWindow& setup = open();
  click(setup.next);
  type(setup.username, "bobby");
  type(setup.password, "typed");
  click(setup.Label2);
  EXPECT_EQ(setup.username.text(), "bobby");
  EXPECT_EQ(setup.password.text(), "typed");
  click(setup.Label1);
  EXPECT_EQ(setup.username.text(), "bobby");
  EXPECT_EQ(setup.password.text(), "typed");
  EXPECT_EQ(counter(), "2 of 3");
  // The typed name is still only in the text box: the stored record of user 2, counted from 1,
  // keeps its old value.
  EXPECT_EQ(setup.settings().users.names[2], "bob");
}

}  // namespace
}  // namespace setupwin
