// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWindow;

namespace platform {

// What the holds need of X11 beyond Qt. Each does nothing, or answers false, on another
// display (offscreen, Wayland).

// Whether the program's display is an X11 display.
bool onX11();

// Holds the mouse for all of the program's windows: a click on one of them reaches it as
// usual, any other goes to `window`. (Qt holds it for one window only.) True when granted.
bool holdMouseForProgram(QWindow& window);
// Gives the keyboard and the mouse back, whichever window holds them.
void releaseInput();
// Asks for a window to be mapped again, behind Qt's back: for one that another program
// unmapped while Qt still shows it.
void mapAgain(QWindow& window);
// Whether the window manager on the display is openbox.
bool underOpenbox();
// Whether the window manager has let go of the window (ICCCM WM_STATE Withdrawn, or none).
bool withdrawn(QWindow& window);

}  // namespace platform
