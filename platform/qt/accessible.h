// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QMessageBox;

namespace platform {

// What a screen reader gets beyond Qt's own readers: the windows read as frames, the option
// buttons as option buttons, and no typed character of a masked field on the accessibility
// bus (Qt's line edits send what is typed into a password field as it is). Once per program;
// a handler of accessibility events installed before keeps getting them, masked.
void readForScreenReaders();

// Tells a screen reader of a box that shows without taking the focus, as an alert.
void announceAlert(QMessageBox& box);

}  // namespace platform
