// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader hears over the real accessibility bus (at-spi2-core, see
// with_reader_bus): a listener of the tests' own, reading with pyatspi as Orca does, records
// every event from this program's windows while a person types into them.
#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "gui_fixture.h"

namespace gui::testing {
namespace {

// Characters that no caption, name or hour of the windows holds, so that any one of them
// heard anywhere came from the secret.
const char* const kSecret = "7#9%";
constexpr int kSecretLength = 4;

struct Heard {
  std::string type;  // "object:text-changed:insert", "focus:", ...
  std::string role;  // "password text", "push button", ...
  std::string name;
  std::string data;  // the event's any_data: an inserted text, a new description
  std::string text;  // the whole text of the object, where it has one
  std::string description;
};

class ScreenReader : public GuiStation {
 protected:
  ScreenReader() {
    heardFile_.setFileName(qEnvironmentVariable("SCREEN_READER_HEARD"));
    EXPECT_TRUE(heardFile_.open(QIODevice::ReadOnly)) << "no listener (see with_reader_bus)";
    marker_.setAttribute(Qt::WA_ShowWithoutActivating);
    marker_.setGeometry(0, 0, 8, 8);
    marker_.show();
    heardAll();  // what earlier tests told is past
    heard_.clear();
  }

  // Everything heard until now: a text put last into a field of the tests' own, once heard,
  // says that every earlier event has arrived. (The event carries the text; a name would be
  // read when the listener gets to it, perhaps changed again by then.)
  const std::vector<Heard>& heardAll() {
    static int mark = 0;
    std::string end = "end of part ";
    for (int n = ++mark; n > 0; n /= 26) end += static_cast<char>('a' + n % 26);  // no digit
    // A change made before the field was on the bus is lost: it is made again.
    int tries = 0;
    EXPECT_TRUE(eventually([&] {
      if (tries++ % 50 == 0) {
        marker_.clear();
        marker_.insert(QString::fromStdString(end));
      }
      read();
      return std::any_of(heard_.begin(), heard_.end(), [&](const Heard& h) {
        return h.type == "object:text-changed:insert" && h.data == end;
      });
    })) << "the listener never heard "
        << end;
    return heard_;
  }

  // A person gives the field the focus and types.
  static void typeInto(QLineEdit* field, const char* text) {
    giveFocus(field);
    QTest::keyClicks(field, text);
  }

  // Once its window is active: the window's own focus comes back with the activation.
  static void giveFocus(QWidget* field) {
    field->window()->activateWindow();
    ASSERT_TRUE(eventually([field] { return QApplication::activeWindow() == field->window(); }));
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(eventually([field] { return field->hasFocus(); }))
        << "active: "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString()
                                         : "none")
        << ", visible " << field->isVisible();
  }

  // The secret, typed into a masked field named `name`, reached the bus as stars only;
  // the field was still announced as a password field by its name. (Events of one object
  // may reach the listener after those of another that came later: the stars are waited
  // for, then everything else.)
  void expectSecretKept(const std::string& name) {
    auto starsOf = [&](const std::vector<Heard>& all) {
      int stars = 0;
      for (const Heard& h : all) {
        if (h.type == "object:text-changed:insert" && h.role == "password text" && h.name == name)
          stars += static_cast<int>(h.data.size());
      }
      return stars;
    };
    eventually([&] {
      read();
      return starsOf(heard_) >= kSecretLength;
    });
    bool focused = false;
    std::string told;  // what was heard of text, for a failure
    for (const Heard& h : heardAll()) {
      if (h.type.starts_with("object:text-changed"))
        told += h.type + " " + h.role + " \"" + h.name + "\" \"" + h.data + "\"\n";
      for (const std::string* said : {&h.name, &h.data, &h.text}) {
        EXPECT_EQ(said->find_first_of(kSecret), std::string::npos)
            << h.type << " on " << h.role << " \"" << h.name << "\" carries \"" << *said << "\"";
      }
      focused |= h.role == "password text" && h.name == name && h.type == "focus:";
    }
    EXPECT_EQ(starsOf(heard_), kSecretLength) << "each typed character is told, as a star; heard:\n"
                                              << told;
    EXPECT_TRUE(focused) << "no focus on the password text \"" << name << "\"";
  }

  bool wasHeard(const std::string& type, const std::string& role, const std::string& data) {
    const auto& all = heardAll();
    return std::any_of(all.begin(), all.end(), [&](const Heard& h) {
      return h.type == type && h.role == role && h.data == data;
    });
  }
  const Heard* lastHeard(const std::string& type) {
    const auto& all = heardAll();
    auto found =
        std::find_if(all.rbegin(), all.rend(), [&](const Heard& h) { return h.type == type; });
    return found == all.rend() ? nullptr : &*found;
  }

 private:
  void read() {
    pending_ += heardFile_.readAll();
    for (qsizetype end; (end = pending_.indexOf('\n')) >= 0; pending_.remove(0, end + 1)) {
      const QJsonObject line = QJsonDocument::fromJson(pending_.left(end)).object();
      heard_.push_back(
          {line["type"].toString().toStdString(), line["role"].toString().toStdString(),
           line["name"].toString().toStdString(), line["any_data"].toString().toStdString(),
           line["text"].toString().toStdString(), line["description"].toString().toStdString()});
    }
  }

  QLineEdit marker_;  // a window of the tests' own whose text marks the end of a part
  QFile heardFile_;
  QByteArray pending_;  // a line not yet whole
  std::vector<Heard> heard_;
};

TEST_F(ScreenReader, TheMainWindowsPasswordIsHeardAsStarsBesideAPlainName) {
  writeSettings({{"ann", "secret"}});
  start();
  typeInto(widget<QLineEdit>(main->Namebox), "ann");
  typeInto(widget<QLineEdit>(main->password), kSecret);
  expectSecretKept("Password:");
  // The listener hears typing where nothing is masked: the name as typed.
  for (const char* letter : {"a", "n"}) {
    EXPECT_TRUE(wasHeard("object:text-changed:insert", "text", letter)) << letter;
  }
}

TEST_F(ScreenReader, SetupsPasswordsAreHeardAsStars) {
  start();  // a first run opens the setup window
  ASSERT_NE(setup(), nullptr);
  typeInto(widget<QLineEdit>(setup()->password), kSecret);  // per user, the user's
  expectSecretKept("Password:");
  QTest::mouseClick(desktop.widgetOf(setup()->Option1[1]),
                    Qt::LeftButton);  // open: the supervisor's
  typeInto(widget<QLineEdit>(setup()->superpass), kSecret);
  expectSecretKept("Supervisor password:");
}

TEST_F(ScreenReader, TheSupervisorPasswordPromptIsHeardAsStars) {
  answer = [this](QDialog& dialog, const Seen&) {
    typeInto(dialog.findChild<QLineEdit*>("answer"), kSecret);
    heardAll();  // while the box is there to be read
    QTimer::singleShot(0, &dialog, &QDialog::accept);
    return true;
  };
  EXPECT_EQ(desktop.inputBox("Supervisor password:", "Turnstile", true), kSecret);
  expectSecretKept("Supervisor password:");
}

TEST_F(ScreenReader, PagingUsersTellsTheNewUserNumber) {
  start();
  ASSERT_NE(setup(), nullptr);
  auto* next = widget<QPushButton>(setup()->next);
  giveFocus(next);
  QTest::mouseClick(next, Qt::LeftButton);
  // Told as a new description of the button the person pressed, which Orca speaks.
  const Heard* told = lastHeard("object:property-change:accessible-description");
  ASSERT_NE(told, nullptr) << "the new user number was not told";
  EXPECT_EQ(told->role, "push button");
  EXPECT_EQ(told->name, "Next User");
  EXPECT_EQ(told->description, "User no. 2 of 2");
}

TEST_F(ScreenReader, TheWarningsBoxIsAnAlert) {
  desktop.notify("Turnstile", "Your time ends at 17:00. Please save your work.");
  // No notification service on this bus: the box, which takes no focus, tells itself.
  bool alerted = false;
  EXPECT_TRUE(eventually([&] {
    const auto& all = heardAll();
    alerted = std::any_of(all.begin(), all.end(), [](const Heard& h) { return h.role == "alert"; });
    return alerted;
  }));
}

}  // namespace
}  // namespace gui::testing
