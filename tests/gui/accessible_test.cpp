// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader finds in the windows, through Qt's accessibility interfaces (the
// ones its AT-SPI bridge reads out).
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <map>

#include "gui_fixture.h"

namespace gui::testing {
namespace {

using platform::Kind;

// Opens the program's own windows and boxes and compares what Qt's accessible interfaces say of
// them with the controls behind them. The helpers all pass through one lookup that records a
// failure when a widget has no interface, so a caller only has to guard against a null pointer.
// Window tests write settings first, start the program and then read its widgets. Box tests set a
// dialog hook before they open a box: the hook reads the box while it is open and queues its
// closing, and the test checks what was gathered once the call has returned.
QAccessible::Role roleOf(Kind kind) {
  switch (kind) {
    case Kind::Label:
      return QAccessible::StaticText;
    case Kind::TextBox:
      return QAccessible::EditableText;
    case Kind::CommandButton:
      return QAccessible::Button;
    case Kind::ComboBox:
      return QAccessible::ComboBox;
    case Kind::CheckBox:
      return QAccessible::CheckBox;
    case Kind::OptionButton:
      return QAccessible::RadioButton;
    case Kind::Frame:
      return QAccessible::Grouping;
    // A timer is nothing a reader can meet, so it ends in NoRole. The switch has no default, which
    // lets a compiler warn when a new Kind is not handled here.
    case Kind::Timer:
      break;
  }
  return QAccessible::NoRole;
}

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. The test therefore
// goes on after a failure, and callers must check for null before they use the result. Qt's cache
// owns the interface, so nobody deletes it.
QAccessibleInterface* reader(QObject* object) {
  QAccessibleInterface* found = QAccessible::queryAccessibleInterface(object);
  EXPECT_NE(found, nullptr) << object->objectName().toStdString();
  return found;
}

// An empty answer means either no name or no interface; in the second case reader() has already
// recorded the failure.
std::string name(QObject* object) {
  QAccessibleInterface* found = reader(object);
  return found ? found->text(QAccessible::Name).toStdString() : "";
}

// The names of the labels that a screen reader takes as the caption of `object`.
std::vector<std::string> labelledBy(QObject* object) {
  std::vector<std::string> names;
  QAccessibleInterface* found = reader(object);
  if (!found) return names;
  // The filter leaves only label relations, so the second half of each pair is not needed. Their
  // order is kept, and the setup window's test relies on it.
  for (const auto& [label, relation] : found->relations(QAccessible::Label)) {
    names.push_back(label->text(QAccessible::Name).toStdString());
  }
  return names;
}

// Every text that a reader finds under `object`, its own and its children's.
void textsUnder(QAccessibleInterface* at, std::vector<std::string>& texts) {
  for (auto kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description}) {
    if (!at->text(kind).isEmpty()) texts.push_back(at->text(kind).toStdString());
  }
  // Goes depth first, so an element's own texts come before those of its children.
  for (int i = 0; i < at->childCount(); ++i) textsUnder(at->child(i), texts);
}

// Adds one check to the shared fixture, used for both the main and the setup window.
class Accessible : public GuiStation {
 protected:
  // Each control of `window` has a name and the role of its kind.
  void expectEveryControlNamed(platform::Window& window) {
    for (const auto& control : window.controls()) {
      // Timers are skipped before the lookup below, where a null widget would end the whole check.
      if (control->kind() == Kind::Timer) continue;
      QWidget* shown = desktop.widgetOf(*control);
      // A failed ASSERT leaves only this helper; the test that called it runs on.
      ASSERT_NE(shown, nullptr) << control->id();
      QAccessibleInterface* at = reader(shown);
      ASSERT_NE(at, nullptr) << control->id();
      EXPECT_EQ(at->role(), roleOf(control->kind())) << control->id();
      // A label without a caption has nothing to be named by: its role is still checked, its name
      // is not asked for.
      if (control->kind() == Kind::Label && control->caption().empty()) continue;
      EXPECT_FALSE(at->text(QAccessible::Name).isEmpty()) << control->id() << " has no name";
    }
    EXPECT_EQ(name(view(window)), window.caption());
  }
};

TEST_F(Accessible, TheMainWindowReadsNamePasswordMaskedAndItsButtons) {
  // With an account on file the start is no first run, so the main window is tested without the
  // setup window.
  writeSettings({{"ann", "secret"}});
  start();
  expectEveryControlNamed(*main);
  EXPECT_EQ(name(widget<QLineEdit>(main->Namebox)), "Name:");
  EXPECT_EQ(name(widget<QLineEdit>(main->password)), "Password:");
  // The name alone could have been set by hand; the relation shows that the box is tied to its
  // label as well.
  EXPECT_EQ(labelledBy(widget<QLineEdit>(main->Namebox)), std::vector<std::string>{"Name:"});
  EXPECT_EQ(labelledBy(widget<QLineEdit>(main->password)), std::vector<std::string>{"Password:"});
  EXPECT_EQ(name(widget<QPushButton>(main->ok)), "OK");
  EXPECT_EQ(name(widget<QPushButton>(main->logout)), "Log Out");

  QTest::keyClicks(widget<QLineEdit>(main->Namebox), "ann");
  QTest::keyClicks(widget<QLineEdit>(main->password), "secret");
  QAccessibleInterface* typed = reader(widget<QLineEdit>(main->Namebox));
  QAccessibleInterface* secret = reader(widget<QLineEdit>(main->password));
  EXPECT_EQ(typed->text(QAccessible::Value), "ann");
  // The state flag tells a reader that this is a password field, apart from the masking of its
  // value.
  EXPECT_TRUE(secret->state().passwordEdit);
  // Six letters typed, so six stars: the length is read out but none of the letters.
  EXPECT_EQ(secret->text(QAccessible::Value), "******") << "read out masked";
  EXPECT_FALSE(secret->text(QAccessible::Value).contains("secret"));
}

TEST_F(Accessible, TheSetupWindowNamesEachBoxByItsLabel) {
  start();  // a first run opens the setup window
  ASSERT_NE(setup(), nullptr);
  expectEveryControlNamed(*setup());
  // The keys are the object names of the widgets, looked up below with findChild; the values are
  // the captions that must name them.
  const std::map<std::string, std::string> captions = {
      {"supername", "Supervisor name:"},
      {"superpass", "Supervisor password:"},
      {"username", "User name:"},
      {"password", "Password:"},
      {"from", "Allow access from:"},
      {"tot", "to:"},
      {"loclog", "Path including name of log file:"},
      {"savetime", "Save time data every"},
  };
  for (const auto& [id, caption] : captions) {
    QWidget* box = view(*setup())->findChild<QWidget*>(QString::fromStdString(id));
    ASSERT_NE(box, nullptr) << id;
    const auto labels = labelledBy(box);  // its label, then the frame around it
    // Stops here on an empty list, since front() on an empty vector is undefined.
    ASSERT_FALSE(labels.empty()) << id;
    // Only the first label is compared, because a box inside a frame has the frame's caption as a
    // further one.
    EXPECT_EQ(labels.front(), caption) << id;
    if (!qobject_cast<QComboBox*>(box)) {
      EXPECT_EQ(name(box), caption) << id;  // a combo box's name is its text, on Linux
    }
  }
  auto* superpass = view(*setup())->findChild<QWidget*>("superpass");
  EXPECT_TRUE(reader(superpass)->state().passwordEdit);
  EXPECT_EQ(name(view(*setup())->findChild<QWidget*>("Frame3")), "Restrictions");
  EXPECT_EQ(name(view(*setup())->findChild<QWidget*>("messages")), "Enable Messages");
}

TEST_F(Accessible, EachBoxIsReadWithItsTitleAndText) {
  std::vector<std::string> texts;
  desktop.setDialogHook([&](QDialog& box) {
    // Emptied for each box. Otherwise the "OK" found in the message box would also satisfy the
    // check on the input box.
    texts.clear();
    textsUnder(reader(&box), texts);
    // Queued rather than called, so that the box closes from its event loop after the hook has
    // finished reading.
    QTimer::singleShot(0, &box, &QDialog::reject);
  });
  // Searches the texts by reference, so it answers for the box opened last.
  auto has = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  desktop.messageBox("Please turn the computer off.", 4112, "Access Denied!");
  EXPECT_TRUE(has("Access Denied!"));
  EXPECT_TRUE(has("Please turn the computer off."));
  EXPECT_TRUE(has("OK"));
  desktop.inputBox("Supervisor password:", "Turnstile", true);
  EXPECT_TRUE(has("Turnstile"));
  EXPECT_TRUE(has("Supervisor password:"));
  EXPECT_TRUE(has("OK"));
  EXPECT_TRUE(has("Cancel"));
}

TEST_F(Accessible, WindowsAreFramesAndBoxesDialogsOrAlerts) {
  start();
  ASSERT_NE(setup(), nullptr);
  EXPECT_EQ(reader(view(*main))->role(), QAccessible::Window);  // AT-SPI's "frame"
  EXPECT_EQ(reader(view(*setup()))->role(), QAccessible::Window);
  // Keyed by title, so the two boxes need different ones. A box that never reached the hook reads
  // back as NoRole, the zero value, and fails the comparison.
  std::map<std::string, QAccessible::Role> roles;
  desktop.setDialogHook([&](QDialog& box) {
    roles[box.windowTitle().toStdString()] = reader(&box)->role();
    QTimer::singleShot(0, &box, &QDialog::reject);
  });
  desktop.messageBox("Please turn the computer off.", 4112, "Access Denied!");
  desktop.inputBox("Supervisor name:", "Supervise", false);
  EXPECT_EQ(roles["Access Denied!"], QAccessible::AlertMessage);
  EXPECT_EQ(roles["Supervise"], QAccessible::Dialog);

  // The warning's box, where no notification service answers: an alert too.
  desktop.notify("Turnstile", "Your time ends at 17:00. Please save your work.");
  QWidget* notice = nullptr;
  // The notice may come up some time after notify() returns, so the top-level windows are searched
  // again until it is visible.
  ASSERT_TRUE(eventually([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "notice" && top->isVisible()) notice = top;
    }
    return notice != nullptr;
  }));
  EXPECT_EQ(reader(notice)->role(), QAccessible::AlertMessage);
}

TEST_F(Accessible, OptionButtonsAreNamedByTheirWholeCaption) {
  start();
  ASSERT_NE(setup(), nullptr);
  // The caption goes on in the label below each button.
  EXPECT_EQ(name(desktop.widgetOf(setup()->Option1[0])),
            "Enable username and password protection.");
  // The second button must take up its own label and not the first one's, so both are checked.
  EXPECT_EQ(name(desktop.widgetOf(setup()->Option1[1])),
            "Disable username and password protection.");
  // A label that names a text box goes on with no button's caption.
  EXPECT_EQ(name(view(*setup())->findChild<QWidget*>("Label3")), "Supervisor name:");
}

TEST_F(Accessible, ThePromptsFieldsAreNamedByTheirPrompts) {
  std::map<std::string, std::string> names;
  desktop.setDialogHook([&](QDialog& box) {
    auto* field = box.findChild<QLineEdit*>("answer");
    // Pairs the prompt shown with the name read from its field; a field without a name would leave
    // an empty string here.
    names[box.findChild<QLabel*>("prompt")->text().toStdString()] = name(field);
    QTimer::singleShot(0, &box, &QDialog::reject);
  });
  desktop.inputBox("Supervisor name:", "Turnstile", false);
  desktop.inputBox("Supervisor password:", "Turnstile", true);
  EXPECT_EQ(names["Supervisor name:"], "Supervisor name:");
  EXPECT_EQ(names["Supervisor password:"], "Supervisor password:");
}

// The user number is read beside the paging buttons: the button pressed tells the new one.
TEST_F(Accessible, PagingTellsTheUserNumberAtTheButtonPressed) {
  // Three accounts make the "of 3" in the texts below.
  writeSettings({{"boss", "chief"}, {"bob", "b"}, {"cy", "c"}}, "boss");
  start();
  logIn("boss", "chief");
  // The log-in minimises the main window, so it is brought back before its button is clicked.
  view(*main)->showNormal();
  QTest::mouseClick(widget<QPushButton>(main->supervise), Qt::LeftButton);
  ASSERT_NE(setup(), nullptr);
  auto* next = widget<QPushButton>(setup()->next);
  auto* prev = widget<QPushButton>(setup()->prev);
  struct Step {
    QPushButton* pressed;
    const char* told;
  };
  // Paging starts at user 1: next gives 2, next gives 3, and prev goes back to 2. The last step
  // shows that the text belongs to the button pressed and follows the number downwards too.
  for (const Step& step : {Step{next, "User no. 2 of 3"}, Step{next, "User no. 3 of 3"},
                           Step{prev, "User no. 2 of 3"}}) {
    // The focus is where a reader listens, so it is put on the button before the press, as if
    // reached with the Tab key.
    step.pressed->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(step.pressed, Qt::LeftButton);
    EXPECT_EQ(reader(step.pressed)->text(QAccessible::Description), step.told);
  }
}

}  // namespace
}  // namespace gui::testing
