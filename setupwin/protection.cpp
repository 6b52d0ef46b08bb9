// SPDX-License-Identifier: GPL-3.0-or-later
#include "setupwin/setup.h"

namespace setupwin {

// Switches between the user fields (index 0) and the supervisor password (index 1), always
// enabling one group and disabling the other. The label handlers select an option and move the
// focus to it.
void Setup::Option1_GotFocus(int Index) {
  if (Index != 0 && Index != 1) return;
  const bool perUser = Index == 0;
  for (platform::Control* userRow :
       {&namelabel, &passwordlabel, &username, &password, &Label9, &Label11, &x, &y}) {
    userRow->setEnabled(perUser);
  }
  Label4.setEnabled(!perUser);
  superpass.setEnabled(!perUser);
}

void Setup::Label1_Click() {
  Option1[0].setValue(true);
  setFocus(Option1[0]);
}

void Setup::Label2_Click() {
  Option1[1].setValue(true);
  setFocus(Option1[1]);
}

}  // namespace setupwin
