// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/window.h"
#include "storage/settings_file.h"

namespace records {
class Records;
}

namespace setupwin {

// A control array addressed by index, such as the two protection options.
class ControlArray {
 public:
  ControlArray(platform::Control& element0, platform::Control& element1)
      : elements_{&element0, &element1} {}
  platform::Control& operator[](int index) const { return *elements_.at(index); }
  int size() const { return static_cast<int>(elements_.size()); }

 private:
  std::array<platform::Control*, 2> elements_;
};

// The setup window `Setup`, where the supervisor edits the settings. Created each time it is
// shown; its OK and Cancel show `mainWindow` again and close it. It keeps its own copy of the
// settings, read from the settings file when it loads and written back whole by OK.
class Setup : public platform::Window {
 public:
  Setup(platform::Desktop& desktop, platform::Window& mainWindow, records::Records& records);
  void Form_Load() override;

  // Paging through the users; Next on the last one adds a blank user.
  void next_Click();
  void prev_Click();

  // Protection mode: the layout follows the option that receives the focus; each label below
  // an option selects it.
  void Option1_GotFocus(int Index);
  void Label1_Click();
  void Label2_Click();

  void ok_Click();
  void cancel_Click();
  void browse_Click();

  // Closing by the frame is Cancel: on a first run the main window must come back.
  void Form_QueryUnload() override { cancel_Click(); }

  // The window's own copy of the settings values and the user table.
  const storage::Settings& settings() const { return settings_; }

  platform::Control& Frame1;
  platform::Control& Frame2;
  platform::Control& Frame3;
  platform::Control& Frame4;
  ControlArray Option1;
  platform::Control& Label1;
  platform::Control& Label2;
  platform::Control& Label3;
  platform::Control& supername;
  platform::Control& Label4;
  platform::Control& superpass;
  platform::Control& username;
  platform::Control& namelabel;
  platform::Control& passwordlabel;
  platform::Control& password;
  platform::Control& Label7;
  platform::Control& from;
  platform::Control& Label8;
  platform::Control& tot;
  platform::Control& prev;
  platform::Control& next;
  platform::Control& Label9;
  platform::Control& x;
  platform::Control& Label11;
  platform::Control& y;
  platform::Control& Label10;
  platform::Control& loclog;
  platform::Control& browse;
  platform::Control& Label12;
  platform::Control& savetime;
  platform::Control& Label13;
  platform::Control& ok;
  platform::Control& cancel;
  platform::Control& messages;

 private:
  // Puts the fields on display into user k of the table; a typed password replaces the stored
  // one in its stored form. False (and a message, the save's own when `saving`) when the
  // password could not be hashed.
  enum class Storing { ForPaging, ForSaving };
  bool storeDisplay(int k, Storing why = Storing::ForPaging);
  // The settings as the window shows them, in a copy, so that a save that fails keeps the
  // supervisor password read at load for the next attempt. nullopt (and the save's refusal)
  // when a password could not be stored.
  std::optional<storage::Settings> gatherSettings();
  void showUser(int k);
  void fillGeneralFields();
  void tellWaitingLines();
  bool perUserSelected() const { return Option1[0].value(); }
  // The counter as the paging and the save use it: a count below 1 counts as 1, and the user
  // on display lies between 1 and the count.
  int shownUser() const;
  int userTotal() const;
  std::optional<std::string> logPathRefusal(const std::string& path) const;
  // Tells the supervisor why the save wrote nothing.
  void refuseSave(std::string_view text);

  storage::Settings settings_;
  platform::Window& mainWindow_;
  records::Records& records_;
};

}  // namespace setupwin
