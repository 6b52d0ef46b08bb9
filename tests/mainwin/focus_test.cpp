// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include "station.h"

namespace mainwin::testing {
namespace {

using FocusTest = Station;

// Names of the controls that Tab visits, from the focus on, once round.
std::vector<std::string> tabRound(platform::Window& window) {
  std::vector<std::string> visited;
  const platform::Control* first = window.focus();
  // With nothing focused there is no place to start from, and the list comes back empty.
  if (first == nullptr) return visited;
  visited.push_back(first->name());
  // The round ends when the focus is back on the first control, which is not listed twice. The
  // limit of 20 steps keeps a Tab order that never returns there from looping for ever.
  for (int step = 0; step < 20; ++step) {
    window.personTabs();
    if (window.focus() == first) break;
    visited.push_back(window.focus()->name());
  }
  return visited;
}

TEST_F(FocusTest, EntryStateTypesIntoNameboxAndTabSkipsHiddenSupervise) {
  put("windows/data.dat", kTwoUsers);
  Turnstile& station = start();
  ASSERT_NE(station.focus(), nullptr);
  EXPECT_EQ(station.focus(), &station.Namebox);
  EXPECT_EQ(tabRound(station), (std::vector<std::string>{"Namebox", "password", "ok", "logout"}));
}

// After the log-in the round starts at ok, where the focus then is, and the two text boxes are no
// longer in it. Checking first that supervise is visible tells a failed log-in apart from a wrong
// Tab order.
TEST_F(FocusTest, SuperviseComesBetweenOkAndLogoutOnceShown) {
  put("windows/data.dat", kTwoUsers);
  Turnstile& station = start();
  station.personTypes(station.Namebox, "ann");
  station.personTypes(station.password, "pw");
  station.personClicks(station.ok);
  ASSERT_TRUE(station.supervise.visible());
  station.restore();
  EXPECT_EQ(tabRound(station), (std::vector<std::string>{"ok", "supervise", "logout"}));
}

struct EnterCase {
  const char* name;
  bool inPassword;  // Enter pressed in password rather than in Namebox
};

TEST_F(FocusTest, EnterInEitherBoxPressesOk) {
  const EnterCase cases[] = {{"in Namebox", false}, {"in password", true}};
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous window goes before its files are touched. An entry file left by the case before
    // would be taken at the next start for a log-in that was never closed.
    window.reset();
    std::filesystem::remove(root() / "windows" / "auto.dat");
    put("windows/data.dat", kTwoUsers);
    Turnstile& station = start();
    // The password is typed first so that the focus ends in Namebox; the other case then moves it
    // back to password before Enter.
    station.personTypes(station.password, "pw");
    station.personTypes(station.Namebox, "ann");
    if (c.inPassword) station.personGivesFocus(station.password);
    station.personPressesEnter();
    EXPECT_EQ(station.passstatus.caption(), "Logged In: 09:15");
    EXPECT_EQ(station.Namestatus.caption(), "ann");
    EXPECT_TRUE(station.minimised());
    EXPECT_TRUE(station.Timer1.enabled());
  }
}

// The stored password is "pw", so "PW" differs only in case and must still be refused. Enter leads
// to the same lock-out as a click on ok, and no entry file may be left for a log-in that never
// happened.
TEST_F(FocusTest, EnterWithWrongPasswordLocksOut) {
  put("windows/data.dat", kTwoUsers);
  Turnstile& station = start();
  station.personTypes(station.Namebox, "ann");
  station.personTypes(station.password, "PW");
  expectPowerOff([&] { station.personPressesEnter(); });
  EXPECT_NE(transcript.str().find("\"Login Failed!\" \"Invalid name or password.\""),
            std::string::npos)
      << transcript.str();
  EXPECT_FALSE(contents("windows/auto.dat"));
}

}  // namespace
}  // namespace mainwin::testing
