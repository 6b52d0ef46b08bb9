// SPDX-License-Identifier: GPL-3.0-or-later
// The kiosk curtain on the offscreen platform: where it is drawn and when. What it holds
// against other programs needs a real display: see curtain_test.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <string>

#include "gui_fixture.h"
#include "platform/qt/curtain.h"
#include "platform/qt/input_hold.h"
#include "testing/temp_folder.h"

namespace gui::testing {
namespace {

class Kiosk : public GuiStation {
 protected:
  Kiosk() { desktop.useCurtain(); }

  bool drawn() const { return desktop.curtain()->drawn(); }
  // Each screen, and only it, is covered by a shown pane.
  void expectEveryScreenCovered() {
    const auto panes = desktop.curtain()->panes();
    ASSERT_EQ(panes.size(), QGuiApplication::screens().size());
    for (QScreen* screen : QGuiApplication::screens()) {
      bool covered = false;
      for (QWidget* pane : panes) {
        covered |=
            pane->isVisible() && pane->screen() == screen && pane->geometry() == screen->geometry();
      }
      EXPECT_TRUE(covered) << screen->name().toStdString();
    }
  }

  // Whether the curtain was drawn when the first box came up, with that title.
  void expectDrawnAtTheBox(const std::function<void()>& act, const std::string& title) {
    seen.clear();
    bool drawnAtTheBox = false;
    answer = [this, &drawnAtTheBox](QDialog&, const Seen&) {
      drawnAtTheBox = drawn();
      desktop.endProgram();
      return true;
    };
    act();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().title, title);
    EXPECT_TRUE(drawnAtTheBox);
  }
};

TEST_F(Kiosk, IsDrawnOverEveryScreenBeforeTheEntryWindowAndLiftedByTheLogIn) {
  writeSettings({{"ann", "secret"}});
  start();
  ASSERT_TRUE(drawn());
  expectEveryScreenCovered();
  EXPECT_TRUE(view(*main)->isVisible());
  EXPECT_TRUE(view(*main)->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "over it";
  for (QWidget* pane : desktop.curtain()->panes()) {
    EXPECT_TRUE(pane->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "over the others";
  }

  logIn("ann", "secret");
  ASSERT_TRUE(main->minimised());
  EXPECT_FALSE(drawn());
  for (QWidget* pane : desktop.curtain()->panes()) EXPECT_FALSE(pane->isVisible());
}

TEST_F(Kiosk, FallsAgainAtTheLogOut) {
  writeSettings({{"ann", "secret"}});
  start();
  logIn("ann", "secret");
  ASSERT_FALSE(drawn());
  view(*main)->showNormal();
  expectDrawnAtTheBox(
      [this] { QTest::mouseClick(widget<QPushButton>(main->logout), Qt::LeftButton); },
      "Logged out.");
}

// Lifted by hand first, as if somebody were logged in: the refusal's box, and the lock-out's,
// are under it again.
TEST_F(Kiosk, FallsAgainAtARefusal) {
  writeSettings({{"ann", "secret"}});
  start();
  desktop.setCurtain(false);
  expectDrawnAtTheBox([this] { logIn("ann", "wrong"); }, "Login Failed!");
}

TEST_F(Kiosk, FallsAgainOutsideTheHours) {
  writeSettings({{"ann", "secret", "00:00", "00:00"}});
  start();
  desktop.setCurtain(false);
  expectDrawnAtTheBox([this] { logIn("ann", "secret"); }, "Outside hours!");
}

TEST_F(Kiosk, AFirstRunsSetupIsUnderTheCurtainToo) {
  start();  // no settings
  ASSERT_NE(setup(), nullptr);
  EXPECT_TRUE(drawn());
  EXPECT_TRUE(view(*setup())->isVisible());
  EXPECT_TRUE(view(*setup())->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// Left open at the log-out, the setup window goes under the curtain with the desktop: only
// the entry window and the boxes stay above it, so the user table is never left in view.
TEST_F(Kiosk, ASetupWindowLeftOpenGoesUnderItAtTheLogOut) {
  writeSettings({{"ann", "secret"}});
  start();
  logIn("ann", "secret");
  ASSERT_FALSE(drawn());
  desktop.person([this] { main->supervise_Click(); });
  ASSERT_NE(setup(), nullptr);
  ASSERT_TRUE(view(*setup())->isVisible());
  view(*main)->showNormal();

  bool setupAbove = true, entryAbove = false;
  answer = [&](QDialog&, const Seen& box) {
    setupAbove = view(*setup())->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    entryAbove = view(*main)->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(box.onTop) << box.title;
    desktop.endProgram();
    return true;
  };
  QTest::mouseClick(widget<QPushButton>(main->logout), Qt::LeftButton);
  EXPECT_EQ(count("Logged out."), 1);
  EXPECT_TRUE(drawn());
  EXPECT_FALSE(setupAbove) << "the setup window stays over the curtain";
  EXPECT_TRUE(entryAbove) << "the entry window is under the curtain";
}

// Asked for at the entry window while the curtain is drawn, a setup window under it comes
// over it again.
TEST_F(Kiosk, ASetupWindowAskedForAgainComesOverIt) {
  writeSettings({{"ann", "secret"}});
  start();
  desktop.setCurtain(false);
  desktop.person([this] { main->supervise_Click(); });
  ASSERT_NE(setup(), nullptr);
  desktop.setCurtain(true);
  ASSERT_FALSE(view(*setup())->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  desktop.person([this] { main->supervise_Click(); });
  EXPECT_TRUE(view(*setup())->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(view(*main)->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

class Station : public GuiStation {};

TEST_F(Station, WithoutKioskThereIsNoCurtain) {
  writeSettings({{"ann", "secret"}});
  start();
  EXPECT_EQ(desktop.curtain(), nullptr);
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_NE(widget->objectName(), "curtain");
  }
  EXPECT_FALSE(view(*main)->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The offscreen platform refuses every grab: the hold says so once and asks no more, nor
// does any hold after it.
TEST(InputHold, OnADisplayThatRefusesSaysSoOnceAndStopsAsking) {
  testsupport::TempFolder folder;
  const std::string errors = (folder.path() / "stderr").string();
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_NE(std::freopen(errors.c_str(), "w", stderr), nullptr);

  QWidget box;
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  bool stopped = false;
  bool laterAsked = true;
  {
    platform::InputHold hold(box);
    stopped = QTest::qWaitFor([&hold] { return !hold.asking(); }, 20000);
    platform::InputHold later(box);
    laterAsked = later.asking();
    QTest::qWait(300);
  }

  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(laterAsked);
  std::FILE* file = std::fopen(errors.c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::string said;
  char line[256];
  while (std::fgets(line, sizeof line, file)) said += line;
  std::fclose(file);
  EXPECT_EQ(said, "turnstile: the keyboard and the mouse cannot be held on this display\n");
}

}  // namespace
}  // namespace gui::testing
