// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/headless/headless_desktop.h"
#include "platform/window.h"

// A small log-in window: two text boxes, OK (the default button), a hidden `supervise`, Log
// Out, a label and a timer; every event is noted in `events`.
class LoginWindow : public platform::Window {
 public:
  explicit LoginWindow(platform::Desktop& desktop, std::string name = "login",
                       std::string caption = "Log in")
      : platform::Window(desktop, std::move(name), std::move(caption), {0, 0, 4000, 3000}),
        Namebox(add(platform::Kind::TextBox, "Namebox")),
        password(add(platform::Kind::TextBox, "password")),
        ok(add(platform::Kind::CommandButton, "ok")),
        logout(add(platform::Kind::CommandButton, "logout")),
        supervise(add(platform::Kind::CommandButton, "supervise")),
        Label1(add(platform::Kind::Label, "Label1")),
        Timer1(add(platform::Kind::Timer, "Timer1")) {
    Namebox.tabIndex = 0;
    password.tabIndex = 1;
    password.setMasked(true);
    ok.tabIndex = 2;
    logout.tabIndex = 4;
    supervise.tabIndex = 3;  // added after logout: the tab index, not the order, counts
    supervise.setVisible(false);
    Label1.tabIndex = 5;
    for (platform::Control* c : {&Namebox, &password, &ok, &logout, &supervise, &Label1}) {
      c->onClick = [this, c] { events.push_back("click " + c->id()); };
      c->onGotFocus = [this, c] { events.push_back("focus " + c->id()); };
    }
    Timer1.onTick = [this] { events.push_back("tick"); };
  }
  void Form_Load() override {
    events.push_back("load");
    setDefaultButton(&ok);
    if (loadAction) loadAction(*this);
  }

  std::function<void(LoginWindow&)> loadAction;
  std::vector<std::string> events;
  platform::Control& Namebox;
  platform::Control& password;
  platform::Control& ok;
  platform::Control& logout;
  platform::Control& supervise;
  platform::Control& Label1;
  platform::Control& Timer1;
};

// A desktop whose boxes stay open for `boxMs` of the clock, as a person takes time to read.
class SlowBoxDesktop : public platform::HeadlessDesktop {
 public:
  explicit SlowBoxDesktop(std::ostream& out) : platform::HeadlessDesktop(out) {}
  void messageBox(std::string_view text, int style, std::string_view title) override {
    platform::HeadlessDesktop::messageBox(text, style, title);
    wait(boxMs);
  }
  void windowChanged(platform::Window& window, platform::WindowEvent event) override {
    if (event == platform::WindowEvent::Raised) raised.push_back(window.name());
    platform::HeadlessDesktop::windowChanged(window, event);
  }
  long long boxMs = 0;
  std::vector<std::string> raised;  // windows brought to the front
};
