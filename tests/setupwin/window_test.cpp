// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include "setup_fixture.h"

namespace setupwin {
namespace {

using platform::Control;
using platform::Kind;

// Pins down the setup window as it is designed: its controls, their places, captions, stacking and
// tab order, and that Enter presses nothing. The kControls table is matched in both directions, by
// the number of controls and by looking up each row. Tests of the design construct the window
// directly, because open() also loads it, and loading replaces initial values such as the XX in x
// with a user number. Tests of tab order and Enter need the loaded window and therefore use
// open().
struct ControlCase {
  const char* name;
  // The element number within a control array, or -1 for a control that stands alone; Option1
  // takes two rows, 0 and 1.
  int index;
  Kind kind;
  const char* frame;  // "" for the window itself
  // For text and combo boxes this is the text they start with, such as 10 in savetime.
  const char* caption;
  // Counted from the container, not from the window: Frame2 starts at 2640, yet Label3 inside it
  // has a left edge of 120.
  platform::Twips geometry;
  // Frames and labels have a number too, although Tab does not stop at them.
  int tabIndex;
};

// The messages box sits beside savetime in Frame4 but has the highest tab index, 34, which puts it
// after ok and cancel in the tab order.
const ControlCase kControls[] = {
    {"Frame1", -1, Kind::Frame, "", "Password Protection", {120, 120, 2415, 1455}, 0},
    {"Frame2", -1, Kind::Frame, "", "Supervisor", {2640, 120, 3735, 1455}, 5},
    {"Frame3", -1, Kind::Frame, "", "Restrictions", {120, 1620, 6255, 1935}, 10},
    {"Frame4", -1, Kind::Frame, "", "General", {120, 3600, 6255, 1395}, 25},
    {"Option1", 0, Kind::OptionButton, "Frame1", "Enable username and ", {120, 300, 2115, 195}, 1},
    {"Label1", -1, Kind::Label, "Frame1", "password protection.", {360, 480, 1815, 255}, 2},
    {"Option1", 1, Kind::OptionButton, "Frame1", "Disable username and", {120, 780, 2175, 195}, 3},
    {"Label2", -1, Kind::Label, "Frame1", "password protection.", {360, 960, 1815, 255}, 4},
    {"Label3", -1, Kind::Label, "Frame2", "Supervisor name:", {120, 240, 2955, 195}, 6},
    {"supername", -1, Kind::TextBox, "Frame2", "", {120, 480, 3435, 285}, 7},
    {"Label4", -1, Kind::Label, "Frame2", "Supervisor password:", {120, 780, 3435, 255}, 8},
    {"superpass", -1, Kind::TextBox, "Frame2", "", {120, 1020, 3435, 285}, 9},
    {"username", -1, Kind::TextBox, "Frame3", "", {1140, 240, 4995, 285}, 11},
    {"namelabel", -1, Kind::Label, "Frame3", "User name:", {120, 240, 2535, 195}, 12},
    {"passwordlabel", -1, Kind::Label, "Frame3", "Password:", {120, 660, 2055, 195}, 13},
    {"password", -1, Kind::TextBox, "Frame3", "", {1140, 600, 4995, 285}, 14},
    {"Label7", -1, Kind::Label, "Frame3", "Allow access from:", {120, 1080, 1635, 195}, 15},
    {"from", -1, Kind::ComboBox, "Frame3", "00:00", {1800, 1020, 1695, 315}, 16},
    {"Label8", -1, Kind::Label, "Frame3", "to:", {3600, 1080, 255, 255}, 17},
    {"tot", -1, Kind::ComboBox, "Frame3", "24:00", {3900, 1020, 1695, 315}, 18},
    {"prev", -1, Kind::CommandButton, "Frame3", "Previous User", {1980, 1500, 1515, 315}, 19},
    {"next", -1, Kind::CommandButton, "Frame3", "Next User", {3600, 1500, 1515, 315}, 20},
    {"Label9", -1, Kind::Label, "Frame3", "User no.", {120, 1560, 795, 255}, 21},
    {"x", -1, Kind::Label, "Frame3", "XX", {900, 1560, 255, 255}, 22},
    {"Label11", -1, Kind::Label, "Frame3", "of", {1200, 1560, 315, 255}, 23},
    {"y", -1, Kind::Label, "Frame3", "YY", {1440, 1560, 255, 195}, 24},
    {"Label10",
     -1,
     Kind::Label,
     "Frame4",
     "Path including name of log file:",
     {120, 240, 3555, 255},
     26},
    {"loclog", -1, Kind::TextBox, "Frame4", "\\WINDOWS\\LOG.TXT", {120, 480, 4695, 285}, 27},
    {"browse", -1, Kind::CommandButton, "Frame4", "Browse", {4980, 480, 1095, 315}, 28},
    {"Label12", -1, Kind::Label, "Frame4", "Save time data every", {120, 900, 1875, 255}, 29},
    {"savetime", -1, Kind::ComboBox, "Frame4", "10", {2040, 840, 1215, 315}, 30},
    {"Label13", -1, Kind::Label, "Frame4", "mins.", {3360, 900, 795, 195}, 31},
    {"ok", -1, Kind::CommandButton, "", "OK", {1860, 5160, 1215, 375}, 32},
    {"cancel", -1, Kind::CommandButton, "", "Cancel", {3240, 5160, 1275, 375}, 33},
    {"messages", -1, Kind::CheckBox, "Frame4", "Enable Messages", {4020, 840, 2055, 375}, 34},
};

TEST_F(SetupTest, EveryControlIsCreatedAsDesigned) {
  // Built without load(), so the values compared are those the constructor sets.
  SetupWindow setup(desktop_, main_, records_);
  EXPECT_EQ(setup.name(), "Setup");
  EXPECT_EQ(setup.caption(), "Setup Turnstile");
  const platform::Twips area = setup.clientArea();
  EXPECT_EQ(area.left, 1515);
  EXPECT_EQ(area.top, 1770);
  EXPECT_EQ(area.width, 6495);
  EXPECT_EQ(area.height, 5730);
  // The loop below finds missing controls; this count finds extra ones that have no row in the
  // table.
  EXPECT_EQ(setup.controls().size(), std::size(kControls));

  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(std::string(c.name) + (c.index >= 0 ? "(" + std::to_string(c.index) + ")" : ""));
    const Control* control = setup.find(c.name, c.index);
    // Ends the test at the first control that is not found, since the checks below would go
    // through a null pointer.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->kind(), c.kind);
    EXPECT_EQ(control->caption(), c.caption);
    EXPECT_EQ(control->geometry.left, c.geometry.left);
    EXPECT_EQ(control->geometry.top, c.geometry.top);
    EXPECT_EQ(control->geometry.width, c.geometry.width);
    EXPECT_EQ(control->geometry.height, c.geometry.height);
    EXPECT_EQ(control->tabIndex, c.tabIndex);
    // Frames and the ok and cancel buttons lie directly on the window and have no container, which
    // the table writes as an empty name.
    EXPECT_EQ(control->container == nullptr ? "" : control->container->name(), c.frame);
    // This holds for superpass and Label4 as well, which are disabled once the window has opened
    // in per-user mode.
    EXPECT_TRUE(control->enabled());
    EXPECT_TRUE(control->visible());
  }
}

TEST_F(SetupTest, CreatedWithFirstOptionSelectedMessagesTickedAndPasswordsMasked) {
  SetupWindow setup(desktop_, main_, records_);
  EXPECT_TRUE(setup.Option1[0].value());
  EXPECT_FALSE(setup.Option1[1].value());
  EXPECT_TRUE(setup.messages.value());
  EXPECT_TRUE(setup.password.masked());
  EXPECT_TRUE(setup.superpass.masked());
  for (const Control* plain : {&setup.username, &setup.supername, &setup.loclog}) {
    EXPECT_FALSE(plain->masked()) << plain->name();
  }
  // The lists have no entries yet, although the boxes already show a text such as 00:00 or 24:00.
  for (const Control* list : {&setup.from, &setup.tot, &setup.savetime}) {
    EXPECT_TRUE(list->items().empty()) << list->name();
  }
  EXPECT_EQ(setup.defaultButton(), nullptr);  // Enter presses no button
}

// The labels that reach under the text boxes must never hide them.
TEST_F(SetupTest, InputsLieInFrontOfEveryLabel) {
  // The overlap is real: namelabel starts at 120 and is 2535 wide, so it reaches to 2655, while
  // username already starts at 1140 at the same height.
  SetupWindow setup(desktop_, main_, records_);
  for (const auto& label : setup.controls()) {
    if (label->kind() != Kind::Label) continue;
    for (const auto& input : setup.controls()) {
      // What is left are the controls a person can use. Each is compared with every label, also
      // across frames, which asks for more than the overlapping pairs need.
      if (input->kind() == Kind::Label || input->kind() == Kind::Frame) continue;
      EXPECT_GT(input->zOrder, label->zOrder) << input->id() << " behind " << label->id();
    }
  }
}

// Uses id() and not name(), so the two options can be told apart as Option1(0) and Option1(1).
std::vector<std::string> tabNames(const SetupWindow& setup) {
  std::vector<std::string> names;
  for (const Control* control : setup.tabOrder()) names.push_back(control->id());
  return names;
}

TEST_F(SetupTest, TabVisitsTheSelectedOptionThenTheEnabledFieldsWithTheCheckBoxLast) {
  SetupWindow& setup = open();
  EXPECT_EQ(setup.focus(), &setup.Option1[0]);
  // Of the two options just the selected one is a stop, and superpass is left out because it is
  // disabled, which makes 14 stops.
  EXPECT_EQ(tabNames(setup),
            (std::vector<std::string>{"Option1(0)", "supername", "username", "password", "from",
                                      "tot", "prev", "next", "loclog", "browse", "savetime", "ok",
                                      "cancel", "messages"}));
  // The switch takes out username and password and brings in superpass, so 14 stops become 13, and
  // the option that is a stop changes with the selection.
  click(setup.Label2);
  EXPECT_EQ(tabNames(setup),
            (std::vector<std::string>{"Option1(1)", "supername", "superpass", "from", "tot", "prev",
                                      "next", "loclog", "browse", "savetime", "ok", "cancel",
                                      "messages"}));
}

TEST_F(SetupTest, EnterPressesNoButton) {
  writeSettings(kThreeUsers);
  SetupWindow& setup = open();
  // Needs the file written above, as value() throws when there is none.
  const std::string before = settingsBytes().value();
  // The focus goes to a text box, so Enter is tried where no button has the focus.
  setup.personGivesFocus(setup.username);
  setup.personPressesEnter();
  EXPECT_FALSE(setup.closed());
  EXPECT_EQ(settingsBytes(), before);
}

}  // namespace
}  // namespace setupwin
