// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwin/turnstile.h"

#include "platform/desktop.h"
#include "setupwin/setup.h"

namespace mainwin {

using platform::Kind;

namespace {

// Stacking, back to front: the labels in this order, then every box and button.
constexpr int kLabel1Layer = 1;
// This label is 3555 twips wide and runs on behind the password box, which covers the rest because
// kInputLayer is higher.
constexpr int kLabel2Layer = 2;
constexpr int kNamestatusLayer = 3;
constexpr int kPassstatusLayer = 4;
constexpr int kLabel3Layer = 5;
constexpr int kInputLayer = 6;

void place(platform::Control& control, platform::Twips geometry, int tabIndex, int layer) {
  control.geometry = geometry;
  control.tabIndex = tabIndex;
  control.zOrder = layer;
}

}  // namespace

// C++ initialises members in the order the header declares them, whatever the order written here,
// so add() is called in tab order, from Label1 to Timer1.
Turnstile::Turnstile(platform::Desktop& desktop, records::Records& records)
    : platform::Window(desktop, "turnstile", "Turnstile", {3975, 3960, 3705, 1575}),
      Label1(add(Kind::Label, "Label1")),
      Namebox(add(Kind::TextBox, "Namebox")),
      label2(add(Kind::Label, "label2")),
      password(add(Kind::TextBox, "password")),
      ok(add(Kind::CommandButton, "ok")),
      Namestatus(add(Kind::Label, "Namestatus")),
      supervise(add(Kind::CommandButton, "supervise")),
      passstatus(add(Kind::Label, "passstatus")),
      logout(add(Kind::CommandButton, "logout")),
      Label3(add(Kind::Label, "Label3")),
      Timer1(add(Kind::Timer, "Timer1")),
      records_(records) {
  setControlBox(false);
  Label1.setCaption("Name:");
  place(Label1, {180, 120, 555, 195}, 0, kLabel1Layer);
  place(Namebox, {960, 60, 2655, 315}, 1, kInputLayer);
  label2.setCaption("Password:");
  place(label2, {60, 480, 3555, 195}, 2, kLabel2Layer);
  // Masking also makes the control wipe its old text when a new one is set, so it is switched on
  // before any password is entered.
  password.setMasked(true);
  place(password, {960, 420, 2655, 315}, 3, kInputLayer);
  ok.setCaption("OK");
  place(ok, {1260, 900, 1095, 375}, 4, kInputLayer);
  Namestatus.setVisible(false);
  // This label takes the same place as Namebox but lies behind it, so it can be read in full only
  // while the box is hidden. passstatus and password are paired in the same way.
  place(Namestatus, {900, 120, 2715, 255}, 5, kNamestatusLayer);
  supervise.setCaption("Supervise");
  supervise.setVisible(false);
  place(supervise, {2460, 900, 1155, 375}, 6, kInputLayer);
  passstatus.setVisible(false);
  place(passstatus, {960, 480, 2655, 255}, 7, kPassstatusLayer);
  logout.setCaption("Log Out");
  place(logout, {120, 900, 1035, 375}, 8, kInputLayer);
  Label3.setCaption("Turnstile: v1.0");
  place(Label3, {300, 1320, 3135, 195}, 9, kLabel3Layer);
  // Stopped before the interval is set, so that it never runs for a moment.
  Timer1.setEnabled(false);
  // One tick a minute: Timer1_Timer counts ticks against saveEvery and adds that number to
  // minutesUsed as minutes, so another interval would falsify the recorded time.
  Timer1.setInterval(60000);

  ok.onClick = [this] { ok_Click(); };
  logout.onClick = [this] { logout_Click(); };
  supervise.onClick = [this] { supervise_Click(); };
  Timer1.onTick = [this] { Timer1_Timer(); };
}

// Defined here because the header only declares setupwin::Setup, and unique_ptr needs the complete
// type to delete it.
Turnstile::~Turnstile() = default;

}  // namespace mainwin
