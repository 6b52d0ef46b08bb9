// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QDialog;

namespace platform {

// A box is a fixed little window: a title and a close button, never minimised or
// maximised, and at least as wide as its title. Called once the box has its title, layout,
// modality and stays-on-top hint, before it is first shown.
void dressBox(QDialog& box);

}  // namespace platform
