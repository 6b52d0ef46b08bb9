// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>

#include "gui_fixture.h"
#include "storage/password.h"

namespace gui::testing {
namespace {

// Drives the setup window through its real widgets, with synthetic clicks and keys, and checks its
// layout, stacking, enabled controls, tab order, paging and what OK or closing leaves behind. Most
// tests start with openAsSupervisor, which writes settings, logs in and presses the supervise
// button; the first-run tests call start() without settings, which opens the window by itself.
// Widgets are looked up by object name through find, on which click builds, so the setup window
// must be open before either is used. The kSetupPlaces table holds the expected layout, which the
// first test converts from twips to pixels.
struct Place {
  const char* id;
  const char* frame;             // nullptr: on the window
  int left, top, width, height;  // twips
};

// The setup window's layout as drawn for it, in twips from the frame or the window.
const Place kSetupPlaces[] = {
    {"Frame1", nullptr, 120, 120, 2415, 1455},        {"Frame2", nullptr, 2640, 120, 3735, 1455},
    {"Frame3", nullptr, 120, 1620, 6255, 1935},       {"Frame4", nullptr, 120, 3600, 6255, 1395},
    {"Option1(0)", "Frame1", 120, 300, 2115, 195},    {"Label1", "Frame1", 360, 480, 1815, 255},
    {"Option1(1)", "Frame1", 120, 780, 2175, 195},    {"Label2", "Frame1", 360, 960, 1815, 255},
    {"Label3", "Frame2", 120, 240, 2955, 195},        {"supername", "Frame2", 120, 480, 3435, 285},
    {"Label4", "Frame2", 120, 780, 3435, 255},        {"superpass", "Frame2", 120, 1020, 3435, 285},
    {"username", "Frame3", 1140, 240, 4995, 285},     {"namelabel", "Frame3", 120, 240, 2535, 195},
    {"passwordlabel", "Frame3", 120, 660, 2055, 195}, {"password", "Frame3", 1140, 600, 4995, 285},
    {"Label7", "Frame3", 120, 1080, 1635, 195},       {"from", "Frame3", 1800, 1020, 1695, 315},
    {"Label8", "Frame3", 3600, 1080, 255, 255},       {"tot", "Frame3", 3900, 1020, 1695, 315},
    {"prev", "Frame3", 1980, 1500, 1515, 315},        {"next", "Frame3", 3600, 1500, 1515, 315},
    {"Label9", "Frame3", 120, 1560, 795, 255},        {"x", "Frame3", 900, 1560, 255, 255},
    {"Label11", "Frame3", 1200, 1560, 315, 255},      {"y", "Frame3", 1440, 1560, 255, 195},
    {"Label10", "Frame4", 120, 240, 3555, 255},       {"loclog", "Frame4", 120, 480, 4695, 285},
    {"browse", "Frame4", 4980, 480, 1095, 315},       {"Label12", "Frame4", 120, 900, 1875, 255},
    {"savetime", "Frame4", 2040, 840, 1215, 315},     {"Label13", "Frame4", 3360, 900, 795, 195},
    {"ok", nullptr, 1860, 5160, 1215, 375},           {"cancel", nullptr, 3240, 5160, 1275, 375},
    {"messages", "Frame4", 4020, 840, 2055, 375},
};

// Two users, the supervisor among them, logged in and the setup window opened.
class SetupWindow : public GuiStation {
 protected:
  // The list must hold "boss" with the password "chief", since the login below uses that pair
  // whatever users are passed. A failed ASSERT returns from this helper only, not from the test
  // that called it.
  void openAsSupervisor(const std::vector<User>& users = {{"boss", "chief"}, {"ann", "secret"}}) {
    writeSettings(users, "boss");
    start();
    logIn("boss", "chief");
    ASSERT_TRUE(main->supervise.visible());
    view(*main)->showNormal();
    QTest::mouseClick(widget<QPushButton>(main->supervise), Qt::LeftButton);
    ASSERT_NE(setup(), nullptr);
    ASSERT_NE(view(*setup()), nullptr);
  }
  // The search goes down through the frames, so a control is found by its id alone; an unknown id
  // gives nullptr.
  QWidget* find(const char* id) { return view(*setup())->findChild<QWidget*>(id); }
  void click(const char* id) {
    QWidget* target = find(id);
    ASSERT_NE(target, nullptr) << id;
    // A radio button answers only over its indicator and caption, which can end before the middle
    // of a wide widget: Option1(0) is 141 pixels wide. A point 4 pixels from the left edge lies on
    // the indicator, and suits the labels and push buttons as well.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(4, target->height() / 2));
  }
};

TEST_F(SetupWindow, SuperviseOpensItAndEveryControlSitsInPixelsInItsFrame) {
  openAsSupervisor();
  QWidget* window = view(*setup());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Setup Turnstile");
  EXPECT_EQ(window->geometry(), QRect(101, 118, 433, 382));
  // At 96 dpi a pixel is 15 twips, so Option1(0), at 120, 300 and sized 2115 x 195, must stand at
  // 8, 20 and measure 141 x 13. QWidget::geometry is relative to the parent, which is why the
  // table counts from the frame and the parent is checked too.
  for (const Place& place : kSetupPlaces) {
    QWidget* widget = find(place.id);
    ASSERT_NE(widget, nullptr) << place.id;
    EXPECT_EQ(widget->geometry(),
              QRect(place.left / 15, place.top / 15, place.width / 15, place.height / 15))
        << place.id;
    QWidget* expected = place.frame ? find(place.frame) : window;
    EXPECT_EQ(widget->parentWidget(), expected) << place.id;
  }
  EXPECT_NE(qobject_cast<QGroupBox*>(find("Frame3")), nullptr);
  EXPECT_EQ(qobject_cast<QGroupBox*>(find("Frame3"))->title(), "Restrictions");
  EXPECT_TRUE(qobject_cast<QComboBox*>(find("from"))->isEditable());
}

TEST_F(SetupWindow, TheCounterShowsAHundredOfAHundredWholeWithNoCaptionsRunTogether) {
  std::vector<User> users = {{"boss", "chief"}};
  // Starts at 2 because "boss" is the first user, which makes exactly 100.
  for (int i = 2; i <= 100; ++i) users.push_back({"user" + std::to_string(i), ""});
  openAsSupervisor(users);
  const char* line[] = {"Label9", "x", "Label11", "y"};
  auto label = [this](const char* id) { return qobject_cast<QLabel*>(find(id)); };
  EXPECT_EQ(find("x")->geometry(), QRect(60, 104, 17, 17)) << "one digit fits its place";
  // 99 presses lead from user 1 to user 100; one more would go on to a new, empty user.
  for (int i = 1; i < 100; ++i) click("next");
  ASSERT_EQ(setup()->x.caption(), "100");

  const std::string expected[] = {"User no.", "100", "of", "100"};
  // Right end of the text drawn so far, in the frame's coordinates, which all four labels share.
  // The text is measured rather than the label's box because boxes may overlap harmlessly: Label9
  // starts at 8 and is 53 wide in the table, so it reaches 61, while x starts at 60.
  int inkEnd = 0;
  for (size_t i = 0; i < std::size(line); ++i) {
    QLabel* shown = label(line[i]);
    EXPECT_EQ(shown->text().toStdString(), expected[i]) << line[i] << " is shown whole";
    const int ink = shown->fontMetrics().horizontalAdvance(shown->text());
    EXPECT_GE(shown->width(), ink) << line[i];
    EXPECT_GT(shown->x(), inkEnd) << line[i] << " starts after the caption before it";
    inkEnd = shown->x() + ink;
    EXPECT_TRUE(shown->toolTip().isEmpty()) << line[i];
  }
  EXPECT_LT(inkEnd, find("prev")->x()) << "the line ends before Previous User";

  click("prev");  // back to two digits: every label in its own place again
  EXPECT_EQ(find("x")->geometry(), QRect(60, 104, 17, 17));
  EXPECT_EQ(find("Label11")->geometry(), QRect(80, 104, 21, 17));
}

TEST_F(SetupWindow, TheFramesCaptionsSitInTheirTopLinesClearOfEveryControl) {
  openAsSupervisor();
  for (const char* id : {"Frame1", "Frame2", "Frame3", "Frame4"}) {
    auto* frame = qobject_cast<QGroupBox*>(find(id));
    ASSERT_NE(frame, nullptr) << id;
    // QGroupBox keeps its own initStyleOption protected, so the option is filled by hand with what
    // the style needs to place the line and the caption: the widget's rectangle and font, the
    // title and the two parts asked about.
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    QStyle* style = frame->style();
    const QRect line =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, frame);
    const QRect title =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    EXPECT_GE(title.width(), frame->fontMetrics().horizontalAdvance(frame->title())) << id;
    // y grows downwards, so the line must start above the caption's lower edge.
    EXPECT_LT(line.top(), title.bottom()) << id << ": the line runs beside the caption";
    // Direct children only, since their geometry is in the frame's coordinates, as are the two
    // rectangles from the style.
    for (QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      const std::string name = control->objectName().toStdString();
      // Leaves room for a line two pixels thick: with its top at 7, a control may start at 9 but
      // not at 8.
      EXPECT_GT(control->y(), line.top() + 1) << id << ": the top line runs above " << name;
      EXPECT_FALSE(control->geometry().intersects(title)) << id << ": caption over " << name;
    }
  }
}

TEST_F(SetupWindow, TheBoxesLieInFrontOfTheLabelsThatReachUnderThem) {
  openAsSupervisor();
  // Qt paints siblings in the order of this list, so a higher index lies in front. It matters
  // where places overlap: namelabel runs from 120 to 2655 twips, while username already starts at
  // 1140 on the same row.
  const QObjectList& children = find("Frame3")->children();  // back to front
  auto at = [&](const char* id) { return children.indexOf(find(id)); };
  for (const char* label : {"namelabel", "passwordlabel", "Label7", "Label8", "Label9"}) {
    for (const char* box : {"username", "password", "from", "tot", "prev", "next"}) {
      EXPECT_LT(at(label), at(box)) << label << " behind " << box;
    }
  }
}

TEST_F(SetupWindow, TheOptionsSwitchTheLayoutAndTheLabelsSelectTheirOption) {
  openAsSupervisor();
  const char* userRows[] = {"namelabel", "username", "passwordlabel", "password",
                            "Label9",    "x",        "Label11",       "y"};
  const char* superRow[] = {"Label4", "superpass"};
  // One step of a walk through a single window: each starts from the state the last one left. The
  // expected layout alternates from step to step, so every click has to change something to pass.
  // A null click checks the state before any click.
  struct Step {
    const char* name;
    const char* click;
    bool perUser;
  };
  const Step steps[] = {
      {"as loaded", nullptr, true},
      {"the open option", "Option1(1)", false},
      {"the label under the per-user option", "Label1", true},
      {"the label under the open option", "Label2", false},
      {"the per-user option", "Option1(0)", true},
  };
  for (const Step& step : steps) {
    if (step.click) click(step.click);
    EXPECT_EQ(qobject_cast<QRadioButton*>(find("Option1(0)"))->isChecked(), step.perUser)
        << step.name;
    EXPECT_EQ(qobject_cast<QRadioButton*>(find("Option1(1)"))->isChecked(), !step.perUser)
        << step.name;
    for (const char* id : userRows)
      EXPECT_EQ(find(id)->isEnabled(), step.perUser) << step.name << ": " << id;
    for (const char* id : superRow)
      EXPECT_EQ(find(id)->isEnabled(), !step.perUser) << step.name << ": " << id;
    // Controls that belong to neither layout and must stay enabled in both.
    for (const char* id : {"supername", "from", "tot", "loclog", "ok", "cancel", "messages"}) {
      EXPECT_TRUE(find(id)->isEnabled()) << step.name << ": " << id;
    }
  }
}

TEST_F(SetupWindow, FocusThatAPersonMovesToAnOptionBringsTheLayoutInLine) {
  openAsSupervisor();
  // As handlers do: the focus elsewhere, then the open option selected with no new layout.
  setup()->setFocus(setup()->supername);
  setup()->Option1[1].setValue(true);
  // Shows that the layout is still the per-user one, so the change seen below comes from the focus
  // event.
  ASSERT_TRUE(find("username")->isEnabled());
  // The offscreen platform cannot activate a window, so the person's Tab arrives as the
  // focus event that Qt would send.
  QFocusEvent tabbed(QEvent::FocusIn, Qt::TabFocusReason);
  // sendEvent delivers at once, so the result can be checked without waiting.
  QApplication::sendEvent(find("Option1(1)"), &tabbed);
  EXPECT_EQ(setup()->focus(), &setup()->Option1[1]);
  EXPECT_FALSE(find("username")->isEnabled());
  EXPECT_TRUE(find("superpass")->isEnabled());
}

TEST_F(SetupWindow, TabVisitsTheSelectedOptionThenTheFieldsAndTheCheckBoxLast) {
  openAsSupervisor();
  // Per-user layout: the supervisor's password is greyed and skipped.
  EXPECT_EQ(tabChain(*setup(), setup()->Option1[0]),
            (std::vector<std::string>{"Option1(0)", "supername", "username", "password", "from",
                                      "tot", "prev", "next", "loclog", "browse", "savetime", "ok",
                                      "cancel", "messages"}));
  click("Option1(1)");
  // username and password drop out and superpass comes in, which leaves 13 stops instead of 14.
  EXPECT_EQ(tabChain(*setup(), setup()->Option1[1]),
            (std::vector<std::string>{"Option1(1)", "supername", "superpass", "from", "tot", "prev",
                                      "next", "loclog", "browse", "savetime", "ok", "cancel",
                                      "messages"}));
}

TEST_F(SetupWindow, NextAndPreviousPageThroughTheUsers) {
  openAsSupervisor();
  // Reads a label or a line edit; an id of any other kind of widget would dereference a null
  // pointer.
  auto text = [this](const char* id) {
    if (auto* label = qobject_cast<QLabel*>(find(id))) return label->text().toStdString();
    return qobject_cast<QLineEdit*>(find(id))->text().toStdString();
  };
  EXPECT_EQ(text("username"), "boss");
  EXPECT_EQ(text("x"), "1");
  EXPECT_EQ(text("y"), "2");
  click("next");
  EXPECT_EQ(text("username"), "ann");
  EXPECT_EQ(text("x"), "2");
  EXPECT_TRUE(text("password").empty()) << "a stored password is never shown";
  click("next");  // past the last: a new, empty user
  // The total grows with the new page, from 2 to 3, so the counter never reads "3 of 2".
  EXPECT_EQ(text("x"), "3");
  EXPECT_EQ(text("y"), "3");
  EXPECT_EQ(text("username"), "");
  // Two presses lead from the empty third user back to the first.
  click("prev");
  click("prev");
  EXPECT_EQ(text("username"), "boss");
  EXPECT_EQ(text("x"), "1");
}

TEST_F(SetupWindow, EnterAndEscapePressNoButton) {
  openAsSupervisor();
  for (const char* id : {"ok", "cancel", "browse", "prev", "next"}) {
    EXPECT_FALSE(qobject_cast<QPushButton*>(find(id))->isDefault()) << id;
  }
  // A line edit passes on an Escape or Return it does not use up, so the key can reach the window,
  // where a dialog would by default press its default button or close.
  for (const char* id : {"supername", "username", "loclog"}) {
    QTest::keyClick(find(id), Qt::Key_Return);
    QTest::keyClick(find(id), Qt::Key_Escape);
  }
  EXPECT_FALSE(setup()->closed());
  EXPECT_TRUE(view(*setup())->isVisible());
  // This box appears when OK is carried out, so a count of 0 shows that Return did not press it.
  EXPECT_EQ(count("Load Turnstile again"), 0);
}

TEST_F(SetupWindow, OkOnAFirstRunWritesTheFileAndBringsTheMainWindowBack) {
  start();  // no settings: a first run
  ASSERT_NE(setup(), nullptr);
  EXPECT_FALSE(view(*main)->isVisible());
  EXPECT_TRUE(view(*setup())->isVisible());
  QTest::keyClicks(find("supername"), "boss");
  QTest::keyClicks(find("username"), "boss");
  QTest::keyClicks(find("password"), "chief");
  // Typing into the widget must reach the control's own text as well.
  EXPECT_EQ(setup()->password.text(), "chief");
  click("ok");

  ASSERT_EQ(count("Load Turnstile again"), 1);
  EXPECT_EQ(seen.back().icon, QMessageBox::Information);
  EXPECT_TRUE(seen.back().onTop);
  EXPECT_TRUE(view(*main)->isVisible());
  // The window object may be gone already or still exist as closed; both count, and the null test
  // has to come first.
  EXPECT_TRUE(setup() == nullptr || setup()->closed());
  auto stored = storage::readForMain(settingsFile());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->superName, "boss");
  // The first user is at index 1, not 0.
  EXPECT_EQ(stored->users.names[1], "boss");
  // The stored form is checked against the typed password through checkPassword instead of being
  // compared as text.
  EXPECT_TRUE(storage::checkPassword("chief", stored->users.passwords[1]));
}

TEST_F(SetupWindow, ClosingItByItsFrameIsCancel) {
  start();  // first run: only the setup window is shown
  ASSERT_NE(setup(), nullptr);
  // Gives the window something entered, so that the missing file below shows the entry was
  // dropped.
  QTest::keyClicks(find("supername"), "boss");
  view(*setup())->close();
  // Waits, because the closing need not be complete when close() returns.
  EXPECT_TRUE(eventually([this] { return setup() == nullptr || setup()->closed(); }));
  EXPECT_TRUE(view(*main)->isVisible());
  EXPECT_FALSE(std::filesystem::exists(settingsFile())) << "nothing written";
  EXPECT_FALSE(desktop.ending());
}

TEST_F(SetupWindow, BrowseIsAnsweredWithADrivePath) {
  // The folder has to exist before the dialog is asked for a file in it; the file itself is never
  // created.
  std::filesystem::create_directories(drive.path() / "LOGS");
  openAsSupervisor();
  // Set before the click, since the dialog is answered while the click is being handled. Returning
  // false leaves any dialog that is not a file dialog unanswered by this handler.
  answer = [](QDialog& dialog, const Seen&) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    if (!files) return false;
    // The path is taken from the folder the dialog opened in, so the comparison below also
    // requires that it opened at the root of the drive.
    files->selectFile(files->directory().absoluteFilePath("LOGS/usage.txt"));
    dialog.accept();
    return true;
  };
  click("browse");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().kind, "file");
  EXPECT_EQ(seen.back().title, "Location and filename of log file");
  // The host path chosen in the dialog must come back in the drive's own notation, both in the
  // control and in the widget that shows it.
  EXPECT_EQ(setup()->loclog.text(),
            desktop.drive().drivePathOf(drive.path() / "LOGS" / "usage.txt"));
  EXPECT_EQ(qobject_cast<QLineEdit*>(find("loclog"))->text().toStdString(), setup()->loclog.text());
}

}  // namespace
}  // namespace gui::testing
