// SPDX-License-Identifier: GPL-3.0-or-later
// A kiosk station that switches itself off where a box asks the person to: after the first
// OK of the lock-out's or the log-out's box, and after a save from the setup window while
// nobody is logged in. Its session is told when a person is let in and when the curtain falls.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "gui_fixture.h"

namespace gui::testing {
namespace {

using platform::SwitchOff;

class SwitchingOff : public GuiStation {
 protected:
  SwitchingOff() {
    desktop.useCurtain();
    desktop.setCurtainListener([this](bool drawn) { told.push_back(drawn ? "closed" : "open"); });
  }

  // Answers every box; a loop that goes on past its third box is ended by the test.
  void answerBoxes() {
    answer = [this](QDialog& dialog, const Seen&) {
      if (seen.size() > 6) {
        desktop.endProgram();
        return true;
      }
      QTimer::singleShot(0, &dialog, [&dialog] { dialog.accept(); });
      return true;
    };
  }

  QWidget* find(const char* id) { return view(*setup())->findChild<QWidget*>(id); }

  std::vector<std::string> told;
};

struct LoopCase {
  const char* name;
  std::vector<User> users;
  const char* password;
  bool logOut;  // after the log-in
  const char* loopTitle;
  SwitchOff why;
};

class FinalLoops : public SwitchingOff, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(FinalLoops, EndAfterTheFirstOkOfTheLoopsBox) {
  const LoopCase& loop = GetParam();
  desktop.switchOffItself();
  writeSettings(loop.users);
  answerBoxes();
  start();
  logIn(loop.users[0].name.c_str(), loop.password);
  if (loop.logOut) {
    ASSERT_TRUE(eventually([this] { return main->minimised(); }));
    view(*main)->showNormal();
    QTest::mouseClick(widget<QPushButton>(main->logout), Qt::LeftButton);
  }
  ASSERT_TRUE(eventually([this] { return desktop.ending(); }));
  EXPECT_EQ(count(loop.loopTitle), 1);
  EXPECT_EQ(seen.back().title, loop.loopTitle);
  EXPECT_EQ(desktop.switchedOff(), loop.why);
}

INSTANTIATE_TEST_SUITE_P(Kiosk, FinalLoops,
                         ::testing::Values(LoopCase{"refused",
                                                    {{"ann", "secret"}},
                                                    "wrong",
                                                    false,
                                                    "Access Denied!",
                                                    SwitchOff::AfterLockOut},
                                           LoopCase{"outside_hours",
                                                    {{"ann", "secret", "00:00", "00:00"}},
                                                    "secret",
                                                    false,
                                                    "Access Denied!",
                                                    SwitchOff::AfterLockOut},
                                           LoopCase{"logged_out",
                                                    {{"ann", "secret"}},
                                                    "secret",
                                                    true,
                                                    "Logged out.",
                                                    SwitchOff::AfterLogOut}),
                         [](const auto& info) { return std::string(info.param.name); });

// --kiosk without a session that starts the program again: the loops are as they always were.
TEST_F(SwitchingOff, WithoutTheSessionTheLockOutLoopGoesOn) {
  writeSettings({{"ann", "secret"}});
  answerBoxes();
  start();
  logIn("ann", "wrong");
  ASSERT_TRUE(eventually([this] { return desktop.ending(); }));
  EXPECT_GT(count("Access Denied!"), 1);
  EXPECT_EQ(desktop.switchedOff(), std::nullopt);
}

TEST_F(SwitchingOff, TheSessionHearsOfEachLogInAndEachFallOfTheCurtainOnce) {
  desktop.switchOffItself();
  writeSettings({{"ann", "secret"}});
  answerBoxes();
  start();
  EXPECT_EQ(told, (std::vector<std::string>{"closed"})) << "drawn before the entry window";
  logIn("ann", "secret");
  ASSERT_TRUE(eventually([this] { return main->minimised(); }));
  EXPECT_EQ(told, (std::vector<std::string>{"closed", "open"}));
  view(*main)->showNormal();
  QTest::mouseClick(widget<QPushButton>(main->logout), Qt::LeftButton);
  ASSERT_TRUE(eventually([this] { return desktop.ending(); }));
  EXPECT_EQ(told, (std::vector<std::string>{"closed", "open", "closed"}));
}

TEST_F(SwitchingOff, AFirstRunsSaveLoadsTheProgramAgain) {
  desktop.switchOffItself();
  answerBoxes();
  start();  // no settings: a first run
  ASSERT_NE(setup(), nullptr);
  QTest::keyClicks(find("supername"), "boss");
  QTest::keyClicks(find("username"), "boss");
  QTest::keyClicks(find("password"), "chief");
  QTest::mouseClick(qobject_cast<QPushButton*>(find("ok")), Qt::LeftButton);
  ASSERT_TRUE(eventually([this] { return desktop.ending(); }));
  EXPECT_EQ(count("Load Turnstile again"), 1);
  EXPECT_EQ(desktop.switchedOff(), SwitchOff::LoadAgain);
  EXPECT_TRUE(storage::readForMain(settingsFile()).has_value()) << "saved before it ended";
}

// The supervisor saves while logged in: the person's session is not ended by it.
TEST_F(SwitchingOff, ASaveWhileLoggedInEndsNothing) {
  desktop.switchOffItself();
  writeSettings({{"boss", "chief"}}, "boss");
  answerBoxes();
  start();
  logIn("boss", "chief");
  ASSERT_TRUE(eventually([this] { return main->minimised(); }));
  view(*main)->showNormal();
  QTest::mouseClick(widget<QPushButton>(main->supervise), Qt::LeftButton);
  ASSERT_NE(setup(), nullptr);
  QTest::mouseClick(qobject_cast<QPushButton*>(find("ok")), Qt::LeftButton);
  ASSERT_TRUE(eventually([this] { return count("Load Turnstile again") == 1; }));
  EXPECT_FALSE(desktop.ending());
  EXPECT_EQ(desktop.switchedOff(), std::nullopt);
}

}  // namespace
}  // namespace gui::testing
