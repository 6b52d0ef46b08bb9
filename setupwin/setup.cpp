// SPDX-License-Identifier: GPL-3.0-or-later
#include "setupwin/setup.h"

#include <string>
#include <utility>

#include "platform/desktop.h"

namespace setupwin {

using platform::Control;
using platform::Kind;
using platform::Twips;

namespace {

// Inputs lie in front of the labels that reach under them; frames lie behind both.
constexpr int kFrameLayer = 0;
constexpr int kLabelLayer = 1;
constexpr int kInputLayer = 2;

// The starting state that the constructor gives one control; place copies the fields across, so a
// Placement need not outlive the call.
struct Placement {
  const char* caption;
  // Left, top, width and height, measured from the container: Frame1 spans 120 to 2535 and Frame2
  // starts at 2640, while Label3, inside Frame2, starts again at 120.
  Twips geometry;
  // One sequence runs through the whole window, not one per frame: the constructor uses 0 to 34
  // once each, so a control put in between shifts the numbers after it.
  int tabIndex;
  // Null for a control that sits directly on the window, as the four frames, ok and cancel do.
  Control* frame;
};

// Hands back the control it was given, so that a call can wrap add() in the initializer list and
// bind the reference member in the same expression.
Control& place(Control& control, const Placement& p) {
  control.setCaption(p.caption);
  control.geometry = p.geometry;
  control.tabIndex = p.tabIndex;
  control.container = p.frame;
  // The layer follows from the kind alone. It matters where controls overlap: namelabel reaches
  // from 120 to 2655 while username starts at 1140, so without the higher input layer the label
  // could cover the text box.
  switch (control.kind()) {
    case Kind::Frame:
      control.zOrder = kFrameLayer;
      break;
    case Kind::Label:
      control.zOrder = kLabelLayer;
      break;
    // Takes text boxes, combo boxes, option buttons, command buttons and the check box; a kind
    // added later also lands in front unless it gets its own case.
    default:
      control.zOrder = kInputLayer;
      break;
  }
  return control;
}

}  // namespace

// Members are initialized in the order the header declares them, whatever the order here. The
// frames must stay declared first, because the other controls take &Frame1 to &Frame4, which are
// valid only once those references are bound. The main window and the records are kept by
// reference and must outlive this window. The settings are not read here, so settings_ holds just
// its defaults until the form loads.
Setup::Setup(platform::Desktop& desktop, platform::Window& mainWindow, records::Records& records)
    : platform::Window(desktop, "Setup", "Setup Turnstile", {1515, 1770, 6495, 5730}),
      Frame1(place(add(Kind::Frame, "Frame1"),
                   {"Password Protection", {120, 120, 2415, 1455}, 0, nullptr})),
      Frame2(
          place(add(Kind::Frame, "Frame2"), {"Supervisor", {2640, 120, 3735, 1455}, 5, nullptr})),
      Frame3(place(add(Kind::Frame, "Frame3"),
                   {"Restrictions", {120, 1620, 6255, 1935}, 10, nullptr})),
      Frame4(place(add(Kind::Frame, "Frame4"), {"General", {120, 3600, 6255, 1395}, 25, nullptr})),
      // Braces: the elements are created in index order.
      Option1{place(add(Kind::OptionButton, "Option1", 0),
                    {"Enable username and ", {120, 300, 2115, 195}, 1, &Frame1}),
              place(add(Kind::OptionButton, "Option1", 1),
                    {"Disable username and", {120, 780, 2175, 195}, 3, &Frame1})},
      Label1(place(add(Kind::Label, "Label1"),
                   {"password protection.", {360, 480, 1815, 255}, 2, &Frame1})),
      Label2(place(add(Kind::Label, "Label2"),
                   {"password protection.", {360, 960, 1815, 255}, 4, &Frame1})),
      Label3(place(add(Kind::Label, "Label3"),
                   {"Supervisor name:", {120, 240, 2955, 195}, 6, &Frame2})),
      supername(place(add(Kind::TextBox, "supername"), {"", {120, 480, 3435, 285}, 7, &Frame2})),
      Label4(place(add(Kind::Label, "Label4"),
                   {"Supervisor password:", {120, 780, 3435, 255}, 8, &Frame2})),
      superpass(place(add(Kind::TextBox, "superpass"), {"", {120, 1020, 3435, 285}, 9, &Frame2})),
      username(place(add(Kind::TextBox, "username"), {"", {1140, 240, 4995, 285}, 11, &Frame3})),
      namelabel(
          place(add(Kind::Label, "namelabel"), {"User name:", {120, 240, 2535, 195}, 12, &Frame3})),
      passwordlabel(place(add(Kind::Label, "passwordlabel"),
                          {"Password:", {120, 660, 2055, 195}, 13, &Frame3})),
      password(place(add(Kind::TextBox, "password"), {"", {1140, 600, 4995, 285}, 14, &Frame3})),
      Label7(place(add(Kind::Label, "Label7"),
                   {"Allow access from:", {120, 1080, 1635, 195}, 15, &Frame3})),
      from(place(add(Kind::ComboBox, "from"), {"00:00", {1800, 1020, 1695, 315}, 16, &Frame3})),
      Label8(place(add(Kind::Label, "Label8"), {"to:", {3600, 1080, 255, 255}, 17, &Frame3})),
      tot(place(add(Kind::ComboBox, "tot"), {"24:00", {3900, 1020, 1695, 315}, 18, &Frame3})),
      prev(place(add(Kind::CommandButton, "prev"),
                 {"Previous User", {1980, 1500, 1515, 315}, 19, &Frame3})),
      next(place(add(Kind::CommandButton, "next"),
                 {"Next User", {3600, 1500, 1515, 315}, 20, &Frame3})),
      Label9(place(add(Kind::Label, "Label9"), {"User no.", {120, 1560, 795, 255}, 21, &Frame3})),
      x(place(add(Kind::Label, "x"), {"XX", {900, 1560, 255, 255}, 22, &Frame3})),
      Label11(place(add(Kind::Label, "Label11"), {"of", {1200, 1560, 315, 255}, 23, &Frame3})),
      y(place(add(Kind::Label, "y"), {"YY", {1440, 1560, 255, 195}, 24, &Frame3})),
      Label10(place(add(Kind::Label, "Label10"),
                    {"Path including name of log file:", {120, 240, 3555, 255}, 26, &Frame4})),
      loclog(place(add(Kind::TextBox, "loclog"),
                   {"\\WINDOWS\\LOG.TXT", {120, 480, 4695, 285}, 27, &Frame4})),
      browse(place(add(Kind::CommandButton, "browse"),
                   {"Browse", {4980, 480, 1095, 315}, 28, &Frame4})),
      Label12(place(add(Kind::Label, "Label12"),
                    {"Save time data every", {120, 900, 1875, 255}, 29, &Frame4})),
      savetime(place(add(Kind::ComboBox, "savetime"), {"10", {2040, 840, 1215, 315}, 30, &Frame4})),
      Label13(place(add(Kind::Label, "Label13"), {"mins.", {3360, 900, 795, 195}, 31, &Frame4})),
      ok(place(add(Kind::CommandButton, "ok"), {"OK", {1860, 5160, 1215, 375}, 32, nullptr})),
      cancel(place(add(Kind::CommandButton, "cancel"),
                   {"Cancel", {3240, 5160, 1275, 375}, 33, nullptr})),
      messages(place(add(Kind::CheckBox, "messages"),
                     {"Enable Messages", {4020, 840, 2055, 375}, 34, &Frame4})),
      mainWindow_(mainWindow),
      records_(records) {
  // perUserSelected() reads this button, so a new window counts as per-user until something
  // selects the other option.
  Option1[0].setValue(true);
  superpass.setMasked(true);
  password.setMasked(true);
  messages.setValue(true);

  // Both options share one handler and are told apart by the index: 0 enables protection, 1
  // disables it. The index is captured by value because the loop variable is gone by the time a
  // handler runs.
  for (int i = 0; i < Option1.size(); ++i) {
    Option1[i].onGotFocus = [this, i] { Option1_GotFocus(i); };
  }
  // Each label carries the second half of its option's text ("Enable username and " / "password
  // protection."), so a click on it has to act on the option too.
  Label1.onClick = [this] { Label1_Click(); };
  Label2.onClick = [this] { Label2_Click(); };
  // These handlers, like the ones above, capture this, so they may run only while the window
  // exists.
  prev.onClick = [this] { prev_Click(); };
  next.onClick = [this] { next_Click(); };
  browse.onClick = [this] { browse_Click(); };
  ok.onClick = [this] { ok_Click(); };
  cancel.onClick = [this] { cancel_Click(); };
}

}  // namespace setupwin
