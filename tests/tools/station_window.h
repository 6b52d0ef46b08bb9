#pragma once

#include <string>

#include "platform/desktop.h"
#include "platform/window.h"

// A small log-in window for driving the runner: "ann" is admitted (the window minimises and
// its timer counts minutes into `Label1`); anybody else is locked out for ever. Log Out asks
// for a masked password.
class StationWindow : public platform::Window {
 public:
  explicit StationWindow(platform::Desktop& desktop)
      : platform::Window(desktop, "station", "Station", {0, 0, 4000, 3000}),
        Namebox(add(platform::Kind::TextBox, "Namebox")),
        password(add(platform::Kind::TextBox, "password")),
        ok(add(platform::Kind::CommandButton, "ok")),
        logout(add(platform::Kind::CommandButton, "logout")),
        Label1(add(platform::Kind::Label, "Label1")),
        Timer1(add(platform::Kind::Timer, "Timer1")) {
    Namebox.tabIndex = 0;
    password.tabIndex = 1;
    password.setMasked(true);
    ok.tabIndex = 2;
    ok.setCaption("OK");
    ok.onClick = [this] { ok_Click(); };
    logout.tabIndex = 3;
    logout.setCaption("Log Out");
    logout.setEnabled(false);
    logout.onClick = [this] { logout_Click(); };
    Label1.setCaption("0");
    Label1.onClick = [this] { this->desktop().beep(); };
    Timer1.onTick = [this] { Label1.setCaption(std::to_string(std::stoi(Label1.caption()) + 1)); };
  }

  void Form_Load() override { setDefaultButton(&ok); }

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

  platform::Control& Namebox;
  platform::Control& password;
  platform::Control& ok;
  platform::Control& logout;
  platform::Control& Label1;
  platform::Control& Timer1;
};
