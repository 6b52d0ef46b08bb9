// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QStyle>
#include <QStyleHints>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "gui_fixture.h"
#include "platform/qt/drive_file_dialog.h"
#include "platform/qt/look.h"
#include "platform/qt/qt_desktop.h"
#include "platform/window.h"

namespace gui::testing {
namespace {

using platform::Control;
using platform::Kind;

// A small window of our own: a plain and a masked text box and a timer.
class Panel : public platform::Window {
 public:
  // The base class gets the id, the caption and the rectangle; add() then makes the three controls
  // in the order in which the members are declared.
  explicit Panel(platform::Desktop& desktop)
      : Window(desktop, "panel", "Panel", {1500, 1500, 3000, 1500}),
        plain(add(Kind::TextBox, "plain")),
        secret(add(Kind::TextBox, "secret")),
        tick(add(Kind::Timer, "tick")) {
    plain.geometry = {60, 60, 2000, 300};
    plain.tabIndex = 0;
    secret.geometry = {60, 420, 2000, 300};
    secret.tabIndex = 1;
    // Apart from place and tab order this is all that sets the two boxes apart, so a test can type
    // into both and blame any difference on the mask.
    secret.setMasked(true);
  }
  // References to what add() returned; Panel itself owns none of the controls.
  Control& plain;
  Control& secret;
  Control& tick;
};

// Drives a QtDesktop on its own, without starting the program's windows. The temporary drive is
// declared before the desktop because the desktop is built from its path, and it is destroyed
// after the desktop for the same reason.
class Desktop : public ::testing::Test {
 protected:
  Desktop() : desktop(storage::Drive(drive.path())) {
    // An end action that does nothing, so that no test runs the desktop's usual one.
    desktop.setEndAction([] {});
  }
  ~Desktop() override {
    // The style belongs to the whole application and outlives the test. It is put back here, where
    // it also happens after a failed ASSERT.
    QApplication::setStyle(platform::passwordStyle("Fusion"));
    // Objects given to deleteLater() wait for an event loop. They are deleted now, while the
    // desktop and the drive, which are members, still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  testsupport::TempFolder drive;
  platform::QtDesktop desktop;
};

TEST_F(Desktop, PasswordsShowOneStarPerCharacterOnEveryStyle) {
  for (const char* style : {"Fusion", "Windows"}) {
    QApplication::setStyle(platform::passwordStyle(style));
    // Made anew in each round, so that its widgets are created under the style just set.
    Panel panel(desktop);
    desktop.person([&] { panel.load(); });
    auto* secret = qobject_cast<QLineEdit*>(desktop.widgetOf(panel.secret));
    auto* plain = qobject_cast<QLineEdit*>(desktop.widgetOf(panel.plain));
    ASSERT_TRUE(secret && plain) << style;
    QTest::keyClicks(secret, "s3cret!");
    QTest::keyClicks(plain, "ann");
    // The control holds the real text while the field displays seven stars for its seven
    // characters: the mask changes the display alone.
    EXPECT_EQ(panel.secret.text(), "s3cret!") << style;
    EXPECT_EQ(secret->displayText(), "*******") << style;
    EXPECT_EQ(plain->displayText(), "ann") << style;
  }
}

TEST_F(Desktop, TheMaskedInputBoxShowsStarsAndAnswersWhatWasTyped) {
  struct Case {
    const char* name;
    bool masked;
    bool cancel;
    // No value stands for a cancelled box, which keeps it apart from an empty answer.
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"masked, OK", true, false, "chief"},
      {"plain, OK", false, false, "chief"},
      {"masked, Cancel", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    QString shown;
    // The hook runs while inputBox() is waiting, so it plays the person: it types, notes what is
    // displayed and ends the box by key.
    desktop.setDialogHook([&](QDialog& dialog) {
      auto* field = dialog.findChild<QLineEdit*>("answer");
      QTest::keyClicks(field, "chief");
      shown = field->displayText();
      if (c.cancel) {
        // The text has been typed by now, so this case shows that Escape discards it.
        QTest::keyClick(field, Qt::Key_Escape);
      } else {
        QTest::keyClick(field, Qt::Key_Return);
      }
    });
    auto answer = desktop.inputBox("Supervisor password:", "Turnstile", c.masked);
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(shown, c.masked ? "*****" : "chief") << c.name;
  }
}

TEST_F(Desktop, MessageBoxesCarryTheIconAndPlaceTheirStyleAsks) {
  struct Case {
    int style;
    QMessageBox::Icon icon;
    bool onTop;
  };
  // The numbers are sums: 16 and 64 choose the icon, and adding 4096 keeps the box on top. So 4112
  // is 16 + 4096 and 4160 is 64 + 4096, each with the same icon as without it.
  const Case cases[] = {
      {0, QMessageBox::NoIcon, false},        {16, QMessageBox::Critical, false},
      {64, QMessageBox::Information, false},  {4112, QMessageBox::Critical, true},
      {4160, QMessageBox::Information, true},
  };
  for (const Case& c : cases) {
    // Reset for each case, so nothing carries over. Style 0 expects just these starting values;
    // there it is the title and the text that prove the hook ran.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onTop = false;
    QString title;
    QString text;
    desktop.setDialogHook([&](QDialog& dialog) {
      // Sound only because this hook serves messageBox() alone; an input box would not be a
      // QMessageBox.
      auto& box = static_cast<QMessageBox&>(dialog);
      icon = box.icon();
      onTop = box.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      title = box.windowTitle();
      text = box.text();
      QTimer::singleShot(0, &dialog, &QDialog::accept);
    });
    // A lone "\r" and the pair "\r\n" must each become a single "\n", and the tags must stay in
    // the text as written.
    desktop.messageBox("Logged out.\rUsage time: 5 mins.\r\n<b>bye</b>", c.style, "Bye");
    EXPECT_EQ(icon, c.icon) << c.style;
    EXPECT_EQ(onTop, c.onTop) << c.style;
    EXPECT_EQ(title, "Bye") << c.style;
    EXPECT_EQ(text, "Logged out.\nUsage time: 5 mins.\n<b>bye</b>") << c.style;
  }
}

TEST_F(Desktop, BoxesAreOfFixedSizeWithNoMinimiseOrMaximiseAndAsWideAsTheirTitles) {
  // The last title is wider than either box's text, so the width has to come from the title.
  const char* titles[] = {"Logout succesful.", "Access Denied!",
                          "A title much longer than anything the box has to say"};
  // Called from the hook, because visibility and final size can only be read while the box is
  // open.
  auto check = [](QDialog& box, const QString& title) {
    const std::string name = box.objectName().toStdString() + " \"" + title.toStdString() + "\"";
    EXPECT_TRUE(box.isVisible()) << name;
    // Equal least and greatest sizes leave nothing to drag.
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << name << ": fixed size";
    EXPECT_EQ(box.size(), box.minimumSize()) << name;
    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint)) << name;
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint)) << name;
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint)) << name;
    // Bold letters run wider, so the title is measured in bold, and 3 * 20 = 60 pixels are added
    // for what stands beside it.
    QFont bold = box.font();
    bold.setBold(true);
    // The title, the window's icon and its close button beside it.
    EXPECT_GE(box.width(), QFontMetrics(bold).horizontalAdvance(title) + 3 * 20) << name;
    EXPECT_TRUE(box.testAttribute(Qt::WA_KeyboardFocusChange)) << name << ": focus shown";
  };
  for (const char* title : titles) {
    desktop.setDialogHook([&](QDialog& box) {
      check(box, title);
      QTimer::singleShot(0, &box, &QDialog::accept);
    });
    desktop.messageBox("Bye.", 4160, title);
    desktop.inputBox("Name:", title, false);
  }
}

TEST_F(Desktop, TimerTicksRunThroughTheDispatchAndAreHeldWhileABoxWaits) {
  Panel panel(desktop);
  int ticks = 0;
  // Counts the handlers running at this moment. A tick delivered while the first one waits in its
  // box would raise it to 2, and deepest would keep that.
  int depth = 0;
  int deepest = 0;
  panel.tick.onTick = [&] {
    ++ticks;
    deepest = std::max(deepest, ++depth);
    // Only the first tick opens a box; the later ones show that the timer goes on once it is
    // closed.
    if (ticks == 1) desktop.messageBox("waiting", 0, "box");  // a handler waits in a box
    --depth;
  };
  desktop.setDialogHook([](QDialog& dialog) {
    // Leave the box open long enough for the timer to fall due several times.
    QTimer::singleShot(200, &dialog, &QDialog::accept);
  });
  desktop.person([&] { panel.load(); });
  // At 10 ms, about twenty ticks fall due during the 200 ms that the box stays open.
  panel.tick.setInterval(10);
  panel.tick.setEnabled(true);
  EXPECT_TRUE(eventually([&] { return ticks >= 3; }));
  EXPECT_EQ(deepest, 1) << "a tick never runs inside a waiting handler";
  // Stopped before the counters go out of scope, since the handler holds them by reference.
  panel.tick.setEnabled(false);
}

TEST_F(Desktop, NameFiltersOfTheEraBecomeQtFilters) {
  struct Case {
    const char* filter;
    QStringList expected;
  };
  // The text is read as pairs of description and pattern, split at each bar. "*.*" becomes "*", so
  // that names without a dot match too, and semicolons between patterns become spaces. An empty
  // filter, or a description without a pattern, falls back to "(*)".
  const Case cases[] = {
      {"All Files(*.*)|*.*", {"All Files(*.*) (*)"}},
      {"Text(*.txt)|*.txt|All Files(*.*)|*.*", {"Text(*.txt) (*.txt)", "All Files(*.*) (*)"}},
      {"Logs|*.log;*.txt", {"Logs (*.log *.txt)"}},
      {"", {"(*)"}},
      {"No pattern", {"(*)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::nameFiltersOf(c.filter), c.expected) << c.filter;
  }
}

TEST_F(Desktop, TheFileDialogStartsAtTheDriveRootAndAnswersOnlyPathsOnTheDrive) {
  // LOGS is the only folder made, so NOWHERE in the third case really is missing.
  std::filesystem::create_directories(drive.path() / "LOGS");
  const platform::FileDialogRequest request{"Location and filename of log file",
                                            "All Files(*.*)|*.*", "log.txt",
                                            platform::kPathMustExist};
  struct Case {
    const char* name;
    std::string typed;  // relative to the drive's root
    bool answered;
  };
  const Case cases[] = {
      {"a new file in a folder that exists", "LOGS/new.txt", true},
      {"the proposed name at the root", "log.txt", true},
      {"a folder that does not exist", "NOWHERE/log.txt", false},
      {"a climb above the root", "../outside.txt", false},
  };
  for (const Case& c : cases) {
    platform::DriveFileDialog dialog(desktop.drive(), request);
    // Both sides are compared in resolved form, as the temporary folder may be reached through a
    // symbolic link.
    EXPECT_EQ(std::filesystem::path(dialog.directory().absolutePath().toStdString()),
              std::filesystem::weakly_canonical(drive.path()))
        << c.name;
    EXPECT_EQ(dialog.windowTitle(), "Location and filename of log file");
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    // A refusal is told in a box of its own; the person closes it.
    QTimer closer;
    // accept() does not return while a refusal's box is waiting. This timer fires inside the box's
    // own event loop and closes it, or the test would hang.
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    closer.start(20);
    dialog.selectFile(dialog.directory().absoluteFilePath(QString::fromStdString(c.typed)));
    dialog.accept();
    closer.stop();
    EXPECT_EQ(dialog.answer().has_value(), c.answered) << c.name;
    if (c.answered) {
      // The answer is a path on the drive, not the host's path that was selected.
      EXPECT_EQ(*dialog.answer(), desktop.drive().drivePathOf(
                                      std::filesystem::weakly_canonical(drive.path()) / c.typed))
          << c.name;
      // Checked for answered cases alone.
      EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.name;
    }
  }
}

TEST_F(Desktop, TheFileDialogsParentButtonNeverLeavesTheDrive) {
  std::filesystem::create_directories(drive.path() / "LOGS");
  platform::DriveFileDialog dialog(desktop.drive(), {"Log", "All Files(*.*)|*.*", "", 0});
  const auto root = std::filesystem::weakly_canonical(drive.path());
  auto folder = [&] {
    return std::filesystem::path(dialog.directory().absolutePath().toStdString());
  };
  // This is the name Qt gives the button inside its own dialog, hence the null check that follows.
  auto* up = dialog.findChild<QToolButton*>("toParentButton");
  ASSERT_NE(up, nullptr);
  dialog.show();
  dialog.setDirectory(QString::fromStdString((root / "LOGS").string()));
  up->click();
  // The change of folder may arrive after the click, so the test waits for it.
  EXPECT_TRUE(eventually([&] { return folder() == root; })) << "up from LOGS: " << folder();
  up->click();  // up from the root
  // The root is already the current folder, so the next check would pass at once. The pause gives
  // a late move out of the drive time to show.
  QTest::qWait(50);
  EXPECT_TRUE(eventually([&] { return folder() == root; })) << "up from the root: " << folder();
  dialog.reject();
}

TEST_F(Desktop, TheFileDialogSpeaksOfItsFoldersInDrivePathsAndOffersNoHostFolder) {
  std::filesystem::create_directories(drive.path() / "LOGS" / "2026");
  std::filesystem::create_directories(drive.path() / "OLD");
  platform::DriveFileDialog dialog(desktop.drive(), {"Log", "All Files(*.*)|*.*", "", 0});
  const auto root = std::filesystem::weakly_canonical(drive.path());
  auto* lookIn = dialog.findChild<QComboBox*>("driveLookIn");
  ASSERT_NE(lookIn, nullptr);
  // The dialog is never shown here, so isVisible() would be false for everything; isVisibleTo()
  // tells whether the list would appear along with it.
  EXPECT_TRUE(lookIn->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.findChild<QComboBox*>("lookInCombo")->isVisibleTo(&dialog))
      << "Qt's own list names host folders";
  // Gathers the entries in order and leaves out those without text.
  auto items = [&] {
    std::vector<std::string> texts;
    for (int i = 0; i < lookIn->count(); ++i) {
      if (!lookIn->itemText(i).isEmpty()) texts.push_back(lookIn->itemText(i).toStdString());
    }
    return texts;
  };
  EXPECT_EQ(items(), std::vector<std::string>{"C:\\"});

  // A person opens OLD, then types LOGS and 2026 into the name field, pressing Enter.
  dialog.setDirectory(QString::fromStdString((root / "OLD").string()));
  // Returning to the root leaves OLD as a folder seen before but not on the current path, which
  // the list checked below needs.
  dialog.setDirectory(QString::fromStdString(root.string()));
  auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
  for (const char* folder : {"LOGS", "2026"}) {
    QTest::qWait(20);  // the dialog reads the folder it opened
    name->setText(folder);
    // Accepting a folder's name opens that folder instead of ending the dialog, so the loop goes
    // down from the root to LOGS and then to 2026.
    dialog.accept();
    EXPECT_TRUE(name->text().isEmpty()) << "the field is ready for the file's name";
  }
  EXPECT_EQ(std::filesystem::path(dialog.directory().absolutePath().toStdString()),
            root / "LOGS" / "2026");
  // Each level down is indented by two more spaces: none for the root, two for LOGS, four for
  // 2026. OLD is not on that way, so it comes last with no indent.
  EXPECT_EQ(items(),
            (std::vector<std::string>{"C:\\", "  C:\\LOGS", "    C:\\LOGS\\2026", "C:\\OLD"}))
      << "the way down from the drive's root, then the folders seen before";
  // Trimmed because the current entry carries the four spaces of its level.
  EXPECT_EQ(lookIn->currentText().trimmed().toStdString(), "C:\\LOGS\\2026");
  for (int i = 0; i < lookIn->count(); ++i) {
    EXPECT_FALSE(lookIn->itemText(i).contains('/')) << lookIn->itemText(i).toStdString();
  }
  // Emits the signal directly, since setting the index from code would not emit it. Entry 0 is the
  // root in the list checked above.
  lookIn->activated(0);  // a person picks the drive's root from the list
  EXPECT_EQ(std::filesystem::path(dialog.directory().absolutePath().toStdString()), root);

  auto* sidebar = dialog.findChild<QListView*>("sidebar");
  ASSERT_NE(sidebar, nullptr);
  ASSERT_EQ(sidebar->model()->rowCount(), 1) << "the drive alone";
  const QModelIndex place = sidebar->model()->index(0, 0);
  const int urlRole = Qt::UserRole + 1;  // where Qt's sidebar keeps each place's address
  EXPECT_EQ(place.data(urlRole).toUrl(),
            QUrl::fromLocalFile(QString::fromStdString(root.string())));
}

TEST_F(Desktop, TheTextCursorStopsBlinkingWhileNobodyTypesAndBlinksAgainAtAKeyOrAClick) {
  Panel panel(desktop);
  desktop.person([&] { panel.load(); });
  auto flashTime = [] { return QGuiApplication::styleHints()->cursorFlashTime(); };
  // Read before the cursor can go idle, to compare with later. Where the platform does not blink
  // at all the value is 0 and the test could show nothing, so it stops there.
  const int blink = flashTime();
  ASSERT_GT(blink, 0);
  // A short delay keeps the waits below brief.
  desktop.idleCursor().setDelay(std::chrono::milliseconds(100));
  auto* plain = qobject_cast<QLineEdit*>(desktop.widgetOf(panel.plain));
  struct Step {
    const char* name;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"a key", [&] { QTest::keyClick(plain, Qt::Key_A); }},
      {"a click", [&] { QTest::mouseClick(plain, Qt::LeftButton); }},
  };
  for (const Step& step : steps) {
    // Waits for the stop before each step, so the second round also shows that the cursor goes
    // still again after it was woken.
    EXPECT_TRUE(eventually([&] { return flashTime() == 0; })) << "before " << step.name;
    EXPECT_FALSE(desktop.idleCursor().blinking());
    step.act();
    EXPECT_EQ(flashTime(), blink) << step.name;
    EXPECT_TRUE(desktop.idleCursor().blinking()) << step.name;
  }
  // The key was typed once and the click added nothing: waking the cursor does not swallow the
  // key.
  EXPECT_EQ(panel.plain.text(), "a");
}

// Checks the shape and not the value, as the clock moves on. Time is 2 + 1 + 2 + 1 + 2 = 8
// characters, and a date of 10 leaves four after its second dash. The lengths are asserted first,
// so the indexes stay in range.
TEST_F(Desktop, ClocksAreTwoDigitTexts) {
  const std::string time = desktop.timeText();
  const std::string date = desktop.dateText();
  ASSERT_EQ(time.size(), 8u) << time;
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
  ASSERT_EQ(date.size(), 10u) << date;
  EXPECT_EQ(date[2], '-');
  EXPECT_EQ(date[5], '-');
}

}  // namespace
}  // namespace gui::testing
