// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mainwin/turnstile.h"
#include "platform/qt/qt_desktop.h"
#include "records/records.h"
#include "setupwin/setup.h"
#include "storage/settings_file.h"
#include "testing/temp_folder.h"

// Rectangles printed as x,y wxh when a check fails.
inline void PrintTo(const QRect& r, std::ostream* out) {
  *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace gui::testing {

// Lets the event loop run until `done` holds or a generous while has passed; whether it holds.
// The while is on the clock, not a count of waits, so that a loaded machine gets it whole.
inline bool eventually(const std::function<bool()>& done) {
  QDeadlineTimer deadline(20000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

// A box or dialog as a person saw it.
struct Seen {
  std::string kind;  // "box", "input", "file"
  std::string title;
  std::string text;  // a message box's text, an input box's prompt
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool onTop = false;
  bool masked = false;
};

struct User {
  std::string name;
  std::string password;
  std::string from = "00:00";
  std::string to = "24:00";
};

// A drive, the Qt desktop on it and the main window. Boxes and dialogs are answered by
// `answer`, called for each once it is open; by default a message box is closed (from a
// timer, as a person would) and any other dialog cancelled.
class GuiStation : public ::testing::Test {
 protected:
  GuiStation() : desktop(storage::Drive(drive.path())), records(storage::Drive(drive.path())) {
    std::filesystem::create_directories(drive.path() / "windows");
    desktop.setEndAction([] {});  // the test's own event loop keeps running
    desktop.setDialogHook([this](QDialog& dialog) { onDialog(dialog); });
  }
  ~GuiStation() override {
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Per-user settings with these users; `superName` names the supervisor.
  void writeSettings(const std::vector<User>& users, const std::string& superName = "",
                     double mode = 1) {
    storage::Settings settings;
    settings.mode = mode;
    settings.logPath = "\\LOG.TXT";
    settings.saveEvery = 10;
    settings.superName = superName;
    settings.userCount = static_cast<double>(users.size());
    for (size_t i = 0; i < users.size(); ++i) {
      settings.users.names[i + 1] = users[i].name;
      settings.users.passwords[i + 1] = users[i].password;
      settings.users.fromTimes[i + 1] = users[i].from;
      settings.users.toTimes[i + 1] = users[i].to;
    }
    ASSERT_TRUE(storage::writeSettings(settingsFile(), settings).status.ok());
  }

  // Open-mode settings: everybody within the hours; the supervisor's name and password.
  void writeOpenSettings(const std::string& superName, const std::string& superPass) {
    storage::Settings settings;
    settings.mode = 0;
    settings.logPath = "\\LOG.TXT";
    settings.saveEvery = 10;
    settings.superName = superName;
    settings.superPass = superPass;
    settings.users.fromTimes[0] = "00:00";
    settings.users.toTimes[0] = "24:00";
    ASSERT_TRUE(storage::writeSettings(settingsFile(), settings).status.ok());
  }

  std::filesystem::path settingsFile() const { return drive.path() / "windows" / "data.dat"; }

  // Starts the program: creates and loads the main window.
  void start() {
    EXPECT_TRUE(records.open().ok());
    main = std::make_unique<mainwin::Turnstile>(desktop, records);
    desktop.person([this] { main->load(); });
  }

  // A person types a name and a password into the main window and presses Enter.
  void logIn(const char* name, const char* password) {
    QTest::keyClicks(widget<QLineEdit>(main->Namebox), name);
    QTest::keyClicks(widget<QLineEdit>(main->password), password);
    QTest::keyClick(widget<QLineEdit>(main->password), Qt::Key_Return);
  }

  // The controls that Tab visits from `first` around the window, among those a person can
  // reach now: the chain Qt follows, which the offscreen platform can show without focus.
  std::vector<std::string> tabChain(platform::Window& window, platform::Control& first) {
    std::vector<std::string> chain;
    QWidget* top = view(window);
    QWidget* start = desktop.widgetOf(first);
    QWidget* at = start;
    do {
      if (at->isVisibleTo(top) && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus) &&
          !at->objectName().isEmpty() && at->window() == top) {
        chain.push_back(at->objectName().toStdString());
      }
      at = at->nextInFocusChain();
    } while (at != start);
    return chain;
  }

  setupwin::Setup* setup() const { return main ? main->setupWindow() : nullptr; }

  // The widget that shows a control, of the type it must have.
  template <typename W>
  W* widget(platform::Control& control) {
    auto* found = qobject_cast<W*>(desktop.widgetOf(control));
    EXPECT_NE(found, nullptr) << control.id();
    return found;
  }
  QWidget* view(platform::Window& window) { return desktop.widgetOf(window); }

  // The texts of the boxes seen with this title.
  int count(const std::string& title) const {
    int n = 0;
    for (const auto& box : seen) n += box.title == title;
    return n;
  }

  testsupport::TempFolder drive;
  platform::QtDesktop desktop;
  records::Records records;
  std::unique_ptr<mainwin::Turnstile> main;
  std::vector<Seen> seen;
  // Answers the open dialog; return false to leave it to the default.
  std::function<bool(QDialog&, const Seen&)> answer;

 private:
  void onDialog(QDialog& dialog) {
    Seen box;
    box.title = dialog.windowTitle().toStdString();
    box.onTop = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (auto* message = qobject_cast<QMessageBox*>(&dialog)) {
      box.kind = "box";
      box.text = message->text().toStdString();
      box.icon = message->icon();
    } else if (dialog.objectName() == "inputBox") {
      box.kind = "input";
      box.text = dialog.findChild<QLabel*>("prompt")->text().toStdString();
      box.masked = dialog.findChild<QLineEdit*>("answer")->echoMode() == QLineEdit::Password;
    } else {
      box.kind = "file";
    }
    seen.push_back(box);
    if (answer && answer(dialog, box)) return;
    QTimer::singleShot(0, &dialog, [&dialog, kind = box.kind] {
      if (kind == "box") {
        dialog.accept();
      } else {
        dialog.reject();
      }
    });
  }
};

}  // namespace gui::testing
