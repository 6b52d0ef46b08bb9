// SPDX-License-Identifier: GPL-3.0-or-later
// The boxes' frames as the window manager (openbox, on a real X display) draws them: fixed
// in size, with a close button and neither a minimise nor a maximise button.
#include <QAbstractButton>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QWindow>
#include <cstdlib>

#include "gui_fixture.h"
#include "platform/qt/box_frame.h"
#include "platform/qt/x11.h"

namespace gui::testing {
namespace {

// What xprop reads of a window's properties.
QString xprop(QWidget& box, const QStringList& properties) {
  QProcess xprop;
  xprop.setProcessChannelMode(QProcess::MergedChannels);
  xprop.start("xprop", QStringList{"-id", QString::number(box.winId())} + properties);
  if (!xprop.waitForFinished(5000)) return {};
  return QString::fromUtf8(xprop.readAllStandardOutput()).replace("\n", " / ");
}

// The actions the window manager allows on the box, once it has taken the box in.
QString allowedActions(QWidget& box) {
  QString actions;
  eventually([&] {
    actions = xprop(box, {"_NET_WM_ALLOWED_ACTIONS"});
    return actions.contains("_NET_WM_ACTION_CLOSE");
  });
  return actions;
}

class BoxFrames : public GuiStation {
 protected:
  // The frame of `box` offers only what a box may do.
  void checkFrame(QWidget& box, const std::string& name) {
    const QString actions = allowedActions(box);
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_CLOSE")) << name << ": " << actions.toStdString();
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_MOVE")) << name;
    for (const char* never : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                              "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"}) {
      EXPECT_FALSE(actions.contains(never)) << name << " allows " << never;
    }
    // Fixed in size: the least and the most are the size itself.
    const QString hints = xprop(box, {"WM_NORMAL_HINTS"});
    const QRegularExpression least("minimum size: (\\d+) by (\\d+)");
    const QRegularExpression most("maximum size: (\\d+) by (\\d+)");
    const auto a = least.match(hints);
    const auto b = most.match(hints);
    ASSERT_TRUE(a.hasMatch() && b.hasMatch()) << name << ": " << hints.toStdString();
    EXPECT_EQ(a.captured(1), b.captured(1)) << name;
    EXPECT_EQ(a.captured(2), b.captured(2)) << name;
  }
};

TEST_F(BoxFrames, UnderOpenboxOfferNeitherMinimiseNorMaximise) {
  ASSERT_TRUE(platform::underOpenbox()) << "the tests' display runs openbox";
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"message box", [&] { desktop.messageBox("Logged out.", 64, "Logged out."); }},
      {"system-modal box", [&] { desktop.messageBox("Denied.", 4112, "Access Denied!"); }},
      {"input box", [&] { desktop.inputBox("Name:", "Turnstile", false); }},
      {"password box", [&] { desktop.inputBox("Password:", "Turnstile", true); }},
  };
  for (const Case& c : cases) {
    bool checked = false;
    desktop.setDialogHook([&](QDialog& box) {
      checkFrame(box, c.name);
      checked = true;
      QTimer::singleShot(0, &box, &QDialog::reject);
    });
    c.open();
    EXPECT_TRUE(checked) << c.name;
  }
}

// A toolbar is a helper window to openbox: the input box must still take the keyboard from
// the window that had it, as the supervisor's prompts do at a station.
TEST_F(BoxFrames, AnInputBoxUnderOpenboxTakesTheKeyboardAsItOpens) {
  QLineEdit work;
  work.setWindowTitle("work");
  work.resize(300, 40);
  work.show();
  work.activateWindow();
  ASSERT_TRUE(eventually([&] { return QApplication::activeWindow() == &work; }));
  for (const bool masked : {false, true}) {
    desktop.setDialogHook([](QDialog& box) {
      QTimer::singleShot(5000, &box, &QDialog::reject);  // keys that went astray
      EXPECT_TRUE(eventually([&] { return box.isActiveWindow(); })) << "the box is not active";
      // Through the X server, as a keyboard types: the keys go where the focus is.
      EXPECT_EQ(std::system("xdotool type --delay 20 chief && xdotool key Return"), 0);
    });
    EXPECT_EQ(desktop.inputBox("Password:", "Turnstile", masked), "chief") << masked;
  }
}

TEST_F(BoxFrames, TheNoticeBoxToo) {
  desktop.notify("Turnstile", "Your time ends at 17:00. Please save your work.");
  QMessageBox* box = nullptr;
  ASSERT_TRUE(eventually([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "notice" && top->isVisible()) box = qobject_cast<QMessageBox*>(top);
    }
    return box != nullptr;
  }));
  checkFrame(*box, "notice");
  box->button(QMessageBox::Ok)->click();
}

}  // namespace
}  // namespace gui::testing
