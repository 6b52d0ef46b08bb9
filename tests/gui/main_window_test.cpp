// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOption>
#include <QTest>
#include <algorithm>

#include "gui_fixture.h"
#include "platform/qt/window_view.h"

namespace gui::testing {
namespace {

// Each id is the object name a view widget carries, which is how findChild gets from a row here to
// the widget on the screen.
struct Place {
  const char* id;
  int left, top, width, height;  // twips
};

// The main window's layout as drawn for it, in twips.
const Place kMainPlaces[] = {
    {"Label1", 180, 120, 555, 195},      {"Namebox", 960, 60, 2655, 315},
    {"label2", 60, 480, 3555, 195},      {"password", 960, 420, 2655, 315},
    {"ok", 1260, 900, 1095, 375},        {"Namestatus", 900, 120, 2715, 255},
    {"supervise", 2460, 900, 1155, 375}, {"passstatus", 960, 480, 2655, 255},
    {"logout", 120, 900, 1035, 375},     {"Label3", 300, 1320, 3135, 195},
};

// Adds nothing to GuiStation; the tests below get a suite name of their own and a fresh drive,
// desktop and window each.
class MainWindow : public GuiStation {};

TEST_F(MainWindow, IsPlacedInPixelsAtFifteenTwipsEach) {
  writeSettings({{"ann", "secret"}});
  start();
  QWidget* window = view(*main);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->geometry(), QRect(265, 264, 247, 105));
  EXPECT_EQ(window->windowTitle(), "Turnstile");
  // Equal minimum and maximum sizes leave a window manager no room to resize the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the size never changes";
  EXPECT_FALSE(window->windowIcon().isNull());
  for (const Place& place : kMainPlaces) {
    auto* widget = window->findChild<QWidget*>(place.id);
    ASSERT_NE(widget, nullptr) << place.id;
    // Fifteen twips make a pixel and each value in the table divides evenly, so nothing is
    // rounded: Namestatus at 900, 120, 2715, 255 becomes 60, 8, 181x17.
    EXPECT_EQ(widget->geometry(),
              QRect(place.left / 15, place.top / 15, place.width / 15, place.height / 15))
        << place.id;
  }
}

TEST_F(MainWindow, StacksStatusLabelsOverTheEntryLabelsAndBoxesInFront) {
  writeSettings({{"ann", "secret"}});
  start();
  QWidget* window = view(*main);
  const QObjectList& children = window->children();  // back to front
  auto at = [&](const char* id) {
    // Qt keeps child widgets in stacking order, so a higher index is nearer the front. Only direct
    // children are looked up, because only they have an index in this list.
    return children.indexOf(window->findChild<QWidget*>(id, Qt::FindDirectChildrenOnly));
  };
  // From front to back among the labels: Label3, passstatus, Namestatus, label2, Label1.
  EXPECT_LT(at("Label1"), at("label2"));
  EXPECT_LT(at("label2"), at("Namestatus"));
  EXPECT_LT(at("Namestatus"), at("passstatus"));
  EXPECT_LT(at("passstatus"), at("Label3"));
  // The boxes and the status labels share the same places: Namebox covers 64,4 177x21 and
  // Namestatus 60,8 181x17. A status label can therefore be read only once its box is hidden, as
  // after a log-in.
  for (const char* box : {"Namebox", "password", "ok", "logout", "supervise"}) {
    EXPECT_GT(at(box), at("Label3")) << box;
  }
}

TEST_F(MainWindow, TypingANameAndPasswordAndEnterLogsInAndMinimises) {
  writeSettings({{"ann", "secret"}});
  start();
  auto* name = widget<QLineEdit>(main->Namebox);
  auto* pass = widget<QLineEdit>(main->password);
  ASSERT_TRUE(name && pass);
  EXPECT_TRUE(view(*main)->isVisible());
  QTest::keyClicks(name, "ann");
  EXPECT_EQ(main->Namebox.text(), "ann") << "what is typed reaches the control";
  QTest::keyClicks(pass, "secret");
  QTest::keyClick(pass, Qt::Key_Return);

  // Nothing is waited for: the log-in, with its box opened and closed by the fixture's timer, has
  // to be over by the time keyClick returns.
  EXPECT_TRUE(main->minimised());
  EXPECT_TRUE(view(*main)->isMinimized());
  // isVisibleTo asks whether the control itself is hidden within the window, so the minimised
  // state of the window does not blur the answer.
  EXPECT_FALSE(name->isVisibleTo(view(*main)));
  EXPECT_FALSE(pass->isVisibleTo(view(*main)));
  auto* who = widget<QLabel>(main->Namestatus);
  auto* since = widget<QLabel>(main->passstatus);
  EXPECT_TRUE(who->isVisibleTo(view(*main)));
  EXPECT_EQ(who->text(), "ann");
  EXPECT_TRUE(since->text().startsWith("Logged In: ")) << since->text().toStdString();
  // The time depends on the clock, so only its shape is checked: 11 characters of prefix and 5 of
  // time make 16.
  EXPECT_EQ(since->text().size(), QString("Logged In: HH:MM").size());
  ASSERT_EQ(count("Login succesful!"), 1);
}

TEST_F(MainWindow, ATypedNameIsShownAsTypedNeverAsMarkup) {
  const std::string name = "<b>ann</b> &amp; co";
  writeSettings({{name, "secret"}});
  start();
  logIn(name.c_str(), "secret");
  ASSERT_TRUE(main->Namestatus.visible());
  auto* who = widget<QLabel>(main->Namestatus);
  // text() gives back the string that was set whether or not the label renders it as markup, so
  // this check cannot tell the two apart; the width below can.
  EXPECT_EQ(who->text().toStdString(), name);
  // Rendered as markup it would be narrower than its own characters side by side.
  EXPECT_GE(who->sizeHint().width(), who->fontMetrics().horizontalAdvance(who->text()));
}

TEST_F(MainWindow, ALongNameIsCutWithAnEllipsisAndShownWholeInItsTooltip) {
  struct Case {
    std::string name;
    bool cut;
  };
  const Case cases[] = {{"ann", false}, {"Maximiliane Wolkenstein-Rodeneck von Trostburg", true}};
  for (const Case& c : cases) {
    writeSettings({{c.name, "secret"}});
    // start() builds the new window before it replaces the old one, so the old one is destroyed
    // here first and two never exist together.
    main.reset();
    start();
    logIn(c.name.c_str(), "secret");
    // The control keeps the whole name; the cutting happens only in the widget that shows it.
    ASSERT_EQ(main->Namestatus.caption(), c.name);
    auto* who = widget<QLabel>(main->Namestatus);
    EXPECT_EQ(who->geometry(), QRect(60, 8, 181, 17)) << c.name << ": never wider";
    EXPECT_LE(who->fontMetrics().horizontalAdvance(who->text()), who->width()) << c.name;
    if (c.cut) {
      EXPECT_TRUE(who->text().endsWith(QChar(0x2026))) << who->text().toStdString();
      // The ellipsis is a single character, so chopping one leaves the part of the name that was
      // kept, which must be its beginning.
      EXPECT_TRUE(QString::fromStdString(c.name).startsWith(who->text().chopped(1)));
      EXPECT_EQ(who->toolTip().toStdString(), c.name);
    } else {
      EXPECT_EQ(who->text().toStdString(), c.name);
      EXPECT_TRUE(who->toolTip().isEmpty());
    }
    EXPECT_EQ(who->accessibleName().toStdString(), c.name) << "read out whole";
  }
}

TEST_F(MainWindow, TheFocusFrameShowsFromTheFirstMomentNotOnlyAfterATab) {
  writeSettings({{"ann", "secret"}});
  start();
  // The list's type is spelled out because a line edit pointer and a button pointer have no common
  // type to deduce.
  for (QWidget* control : std::initializer_list<QWidget*>{widget<QLineEdit>(main->Namebox),
                                                          widget<QPushButton>(main->ok)}) {
    QStyleOption option;
    option.initFrom(control);
    // Qt copies this flag from the window, where it is normally set by the first Tab press; many
    // styles draw no focus frame without it.
    EXPECT_TRUE(option.state.testFlag(QStyle::State_KeyboardFocusChange))
        << control->objectName().toStdString();
  }
}

TEST_F(MainWindow, AnAbsentSupervisorButtonIsSkippedAndTheDefaultButtonIsOk) {
  writeSettings({{"ann", "secret"}});
  start();
  EXPECT_TRUE(widget<QPushButton>(main->ok)->isDefault());
  EXPECT_FALSE(widget<QPushButton>(main->logout)->isDefault());
  EXPECT_FALSE(widget<QPushButton>(main->supervise)->isVisibleTo(view(*main)));
  // Labels drop out of the chain for their focus policy and supervise because it is hidden, while
  // logout stays in although nobody is logged in.
  const auto chain = tabChain(*main, main->Namebox);
  EXPECT_EQ(chain, (std::vector<std::string>{"Namebox", "password", "ok", "logout"}));
}

TEST_F(MainWindow, AWrongPasswordLocksOutAndTheLockOutBoxComesBackAfterItIsClosed) {
  writeSettings({{"ann", "secret"}});
  start();
  const std::string lockOut = "Please turn the computer off.";
  auto lockOuts = [&] {
    return std::count_if(seen.begin(), seen.end(),
                         [&](const Seen& b) { return b.text == lockOut; });
  };
  answer = [&](QDialog& dialog, const Seen&) {
    // The fixture records a box before it calls this, so the count includes the open one: the
    // first two lock-out boxes are accepted and the third ends the program, which is what lets
    // logIn return.
    if (lockOuts() >= 3) {
      desktop.endProgram();  // the person switches the computer off
    } else {
      QTimer::singleShot(0, &dialog, &QDialog::accept);
    }
    // True keeps the fixture from closing the box itself, so the handler must close it or end the
    // program, or the test would hang.
    return true;
  };
  logIn("ann", "wrong");

  ASSERT_EQ(lockOuts(), 3) << "each lock-out box comes back after it is closed";
  // One refusal and three lock-outs make four, so the loop further down starts at index 1.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_NE(seen.front().text, lockOut) << "the refusal comes first";
  for (const Seen& box : seen) {
    EXPECT_EQ(box.icon, QMessageBox::Critical) << box.text;
    EXPECT_TRUE(box.onTop) << "system-modal boxes stay on top: " << box.text;
  }
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].title, "Access Denied!");
    EXPECT_EQ(seen[i].text, lockOut);
  }
  EXPECT_TRUE(desktop.ending());
  EXPECT_FALSE(main->Namestatus.visible()) << "nobody logged in";
}

TEST_F(MainWindow, RestoringFromTheWindowManagerLetsThePersonLogOut) {
  writeSettings({{"ann", "secret"}});
  start();
  logIn("ann", "secret");
  ASSERT_TRUE(main->minimised());

  view(*main)->showNormal();  // as the window manager restores it
  // The restore was made on the widget, so this shows that the state travels back to the window
  // object the program works with.
  EXPECT_FALSE(main->minimised());
  answer = [this](QDialog& dialog, const Seen&) {
    if (count("Logged out.") >= 3) {
      desktop.endProgram();
    } else {
      QTimer::singleShot(0, &dialog, &QDialog::accept);
    }
    return true;
  };
  QTest::mouseClick(widget<QPushButton>(main->logout), Qt::LeftButton);
  ASSERT_EQ(count("Logged out."), 3) << "the log-out box repeats";
  EXPECT_EQ(seen.back().icon, QMessageBox::Information);
  EXPECT_NE(seen.back().text.find("Usage time: "), std::string::npos);
  EXPECT_EQ(seen.back().text.find('\r'), std::string::npos) << "line breaks shown as breaks";
}

TEST_F(MainWindow, APressOnAMinimisedWindowStillOnTheScreenRestoresIt) {
  // Without a window manager nothing takes a minimised window off the screen.
  writeSettings({{"ann", "secret"}});
  start();
  logIn("ann", "secret");
  ASSERT_TRUE(main->minimised());
  // Ending at the first box stops the repetition, so exactly one log-out box is expected below.
  answer = [this](QDialog& dialog, const Seen&) {
    desktop.endProgram();
    (void)dialog;
    return true;
  };
  QTest::mouseClick(widget<QPushButton>(main->logout), Qt::LeftButton);
  EXPECT_FALSE(main->minimised());
  EXPECT_FALSE(view(*main)->isMinimized());
  EXPECT_EQ(count("Logged out."), 1) << "the click went on to Log Out";
}

TEST_F(MainWindow, NobodyClosesItByTheFrame) {
  writeOpenSettings("boss", "");
  bool closedDuringPrompt = false;
  answer = [this, &closedDuringPrompt](QDialog&, const Seen& box) {
    if (box.kind == "input" && !closedDuringPrompt) {
      // The supervisor-name prompt is open; the person closes the main window meanwhile.
      view(*main)->close();
      closedDuringPrompt = true;
    }
    // False leaves each dialog to the fixture, which cancels the prompt, and that leads to the
    // refusal counted below.
    return false;
  };
  start();  // open mode logs in at once and shows the supervisor button
  ASSERT_TRUE(main->supervise.visible());
  EXPECT_FALSE(view(*main)->windowFlags() & Qt::WindowCloseButtonHint);
  view(*main)->showNormal();
  QTest::mouseClick(widget<QPushButton>(main->supervise), Qt::LeftButton);
  ASSERT_TRUE(closedDuringPrompt);
  EXPECT_EQ(count("Access Denied!"), 1) << "the prompt went on to its refusal as usual";

  view(*main)->close();  // and with no box open
  // Gives anything the close may have queued time to run; otherwise the checks that nothing
  // happened could pass too early.
  QTest::qWait(50);
  EXPECT_FALSE(desktop.ending());
  EXPECT_FALSE(main->closed());
  EXPECT_TRUE(view(*main)->isVisible());
}

}  // namespace
}  // namespace gui::testing
