// SPDX-License-Identifier: GPL-3.0-or-later
// The windows on screens of other sizes. Each run of this program sees one screen, which
// CTest chooses: a large one at 96 dpi, 640 x 480, and 1024 x 768 and 1024 x 600 scaled
// twice.
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "gui_fixture.h"

namespace gui::testing {
namespace {

class Screen : public GuiStation {
 protected:
  // The setup window of a first run, and the main window behind it made visible again.
  void openBoth() {
    start();
    ASSERT_NE(setup(), nullptr);
    main->show();
  }
  QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
  QWidget* find(const char* id) { return view(*setup())->findChild<QWidget*>(id); }
  QScrollBar* bar(const char* id) { return view(*setup())->findChild<QScrollBar*>(id); }

  // The part of the setup window that is not covered by its scroll bars.
  QRect seen() {
    QWidget* window = view(*setup());
    QRect area = window->rect();
    if (bar("scrollDown")->isVisible()) area.setRight(bar("scrollDown")->x() - 1);
    if (bar("scrollAcross")->isVisible()) area.setBottom(bar("scrollAcross")->y() - 1);
    return area;
  }
  QRect inWindow(QWidget* widget) {
    return {widget->mapTo(view(*setup()), QPoint(0, 0)), widget->size()};
  }
};

TEST_F(Screen, OnALargeScreenBothWindowsStandExactlyWhereTheirTwipsPutThem) {
  openBoth();
  ASSERT_EQ(available(), QRect(0, 0, 1024, 768));
  EXPECT_EQ(view(*main)->geometry(), QRect(265, 264, 247, 105));
  EXPECT_EQ(view(*setup())->geometry(), QRect(101, 118, 433, 382));
  EXPECT_FALSE(bar("scrollDown")->isVisible());
  EXPECT_FALSE(bar("scrollAcross")->isVisible());
  EXPECT_EQ(find("ok")->geometry(), QRect(124, 344, 81, 25));
}

TEST_F(Screen, OnASmallScreenTheSetupWindowMovesUpUntilItIsWhole) {
  openBoth();
  ASSERT_EQ(available(), QRect(0, 0, 640, 480));
  EXPECT_EQ(view(*main)->geometry(), QRect(265, 264, 247, 105)) << "it fits: left as it is";
  EXPECT_EQ(view(*setup())->geometry(), QRect(101, 96, 433, 382)) << "its frame too";
  EXPECT_FALSE(bar("scrollDown")->isVisible());
  EXPECT_EQ(find("ok")->geometry(), QRect(124, 344, 81, 25)) << "nothing inside moves";
}

TEST_F(Screen, OnAScaledScreenBothWindowsMoveUntilTheyAreWhole) {
  openBoth();
  ASSERT_EQ(available(), QRect(0, 0, 512, 384)) << "1024 x 768 at twice the scale";
  for (QWidget* window : {view(*main), view(*setup())}) {
    EXPECT_TRUE(available().contains(window->frameGeometry()))
        << window->objectName().toStdString();
  }
  EXPECT_EQ(view(*main)->geometry(), QRect(264, 264, 247, 105));
  EXPECT_EQ(view(*setup())->geometry(), QRect(78, 1, 433, 382));
  EXPECT_FALSE(bar("scrollDown")->isVisible());
}

TEST_F(Screen, OnAScaledNetbookAWindowTallerThanTheScreenScrollsToItsOkAndCancel) {
  openBoth();
  const QRect screen = available();
  ASSERT_EQ(screen, QRect(0, 0, 512, 300)) << "1024 x 600 at twice the scale";
  for (QWidget* window : {view(*main), view(*setup())}) {
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->objectName().toStdString();
  }
  EXPECT_EQ(view(*main)->geometry(), QRect(264, 194, 247, 105));
  QWidget* window = view(*setup());
  EXPECT_EQ(window->geometry(), QRect(78, 1, 433, 298)) << "moved, and as tall as fits";
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "still of fixed size";
  ASSERT_TRUE(bar("scrollDown")->isVisible());
  EXPECT_FALSE(bar("scrollAcross")->isVisible());
  EXPECT_FALSE(seen().contains(inWindow(find("ok")))) << "below the screen at first";

  // Tab reaches OK and Cancel, and the window scrolls to show them.
  for (const char* id : {"ok", "cancel"}) {
    QFocusEvent tabbed(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(find(id), &tabbed);
    EXPECT_TRUE(seen().contains(inWindow(find(id)))) << id;
  }
  // Scrolled back to the top, the frames are where they were; the wheel goes down again.
  bar("scrollDown")->setValue(0);
  EXPECT_EQ(find("Frame1")->geometry(), QRect(8, 8, 161, 97));
  QWheelEvent wheel(QPointF(50, 50), window->mapToGlobal(QPointF(50, 50)), {}, {0, -480},
                    Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(window, &wheel);
  EXPECT_EQ(bar("scrollDown")->value(), bar("scrollDown")->maximum());
  EXPECT_TRUE(seen().contains(inWindow(find("cancel"))));

  // OK still answers a click.
  QTest::mouseClick(qobject_cast<QPushButton*>(find("ok")), Qt::LeftButton);
  EXPECT_EQ(count("Load Turnstile again"), 1);
}

}  // namespace
}  // namespace gui::testing
