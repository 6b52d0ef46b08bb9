// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "../platform/test_window.h"
#include "platform/desktop.h"

// A small log-in window for driving the runner: "ann" is admitted (the window minimises and
// its timer counts minutes into `Label1`); anybody else is locked out for ever. Log Out asks
// for a masked password.
class StationWindow : public LoginWindow {
 public:
  explicit StationWindow(platform::Desktop& desktop) : LoginWindow(desktop, "station", "Station") {
    ok.setCaption("OK");
    ok.onClick = [this] { ok_Click(); };
    logout.setCaption("Log Out");
    logout.setEnabled(false);
    logout.onClick = [this] { logout_Click(); };
    Label1.setCaption("0");
    Label1.onClick = [this] { this->desktop().beep(); };
    Timer1.onTick = [this] { Label1.setCaption(std::to_string(std::stoi(Label1.caption()) + 1)); };
  }

  void ok_Click() {
    if (Namebox.text() != "ann") {
      for (;;) {
        desktop().messageBox("Access Denied!", 4112, "Denied");
        desktop().beep();
      }
    }
    logout.setEnabled(true);
    minimise();
    Timer1.setInterval(60000);
    Timer1.setEnabled(true);
  }

  void logout_Click() {
    std::optional<std::string> typed = desktop().inputBox("Password:", "Log Out", true);
    if (typed && *typed == "pw") desktop().messageBox("Bye", 64, "Log Out");
  }
};
