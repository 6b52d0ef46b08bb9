// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "platform/window.h"
#include "storage/settings_file.h"

namespace records {
class Records;
}

namespace setupwin {
class Setup;
}

namespace mainwin {

// The log-in station `turnstile`: asks for a name and a password, records the log-in, watches
// the allowed hours once a minute and locks the computer when a period of use ends.
class Turnstile : public platform::Window {
 public:
  Turnstile(platform::Desktop& desktop, records::Records& records);
  ~Turnstile() override;

  void Form_Load() override;
  void ok_Click();
  void Timer1_Timer();
  [[noreturn]] void logout_Click();
  void supervise_Click();
  // Nobody closes the station: the program ends with the session or the switch-off.
  void Form_QueryUnload() override {}

  // The controls, in tab order.
  platform::Control& Label1;
  platform::Control& Namebox;
  platform::Control& label2;
  platform::Control& password;
  platform::Control& ok;
  platform::Control& Namestatus;
  platform::Control& supervise;
  platform::Control& passstatus;
  platform::Control& logout;
  platform::Control& Label3;
  platform::Control& Timer1;

  // The settings as read at start-up; never read again while the program runs.
  double mode = 0;
  std::string logPath;
  double saveEvery = 0;
  std::string superName;
  double userCount = 0;
  std::string superPass;  // stored form

  // The user table, entries 1..userCount; entry 0 holds the open-mode hours.
  using Column = std::array<std::string, storage::kMaxUsers + 1>;
  Column names;
  Column passwords;  // stored form
  Column hours;
  Column fromTimes;
  Column toTimes;

  int currentUser = 0;
  int tickCount = 0;
  double minutesUsed = 0;
  // The clock at the log-in, from which the log-out counts the minutes really used.
  platform::ClockReading loginClock;

  // Minutes before the end of the hours at which the timer warns; 0: it never does. Given on
  // the command line, never stored.
  int warnMinutes = 0;

  // The setup window last shown from here, or nullptr; it may be closed.
  setupwin::Setup* setupWindow() const { return setup_.get(); }

 private:
  void takeSettings(const storage::Settings& settings);
  void firstRun();
  void recover();

  bool loggedIn() const;
  void beginFinalLoop();
  bool withinHours(int entry);
  std::optional<int> lastMinute(int entry);
  void warnBeforeEnd();
  void showOutOfHours(int entry);
  [[noreturn]] void lockOut();
  [[noreturn]] void refuse();
  void admit();
  void showSetup();

  records::Records& records_;
  std::unique_ptr<setupwin::Setup> setup_;
  // How far the warnings before the end have gone.
  enum class Warned { None, First, Last } warned_ = Warned::None;
};

}  // namespace mainwin
