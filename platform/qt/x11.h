// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

class QWindow;
struct xcb_connection_t;

namespace platform {

// What the holds need of X11 beyond Qt. Each does nothing, or answers false, on another
// display (offscreen, Wayland).

// Whether the program's display is an X11 display.
bool onX11();
// The program's connection to it, or nullptr.
xcb_connection_t* x11Connection();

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
// Makes an unmapped window a dock (_NET_WM_WINDOW_TYPE_DOCK).
void stackAsDock(QWindow& window);
// Asks that an unmapped window, once shown, be left off taskbars and pagers.
void leaveOffTaskbar(QWindow& window);
// Puts other programs' windows that stand over any of the curtain's `panes` under them: an
// override-redirect one at once, since no window manager stacks it. True when the window
// manager is to be asked to raise the panes and then `above`: a managed window of another
// program stands over a pane, or one of `above` under one.
bool putUnderCurtain(const std::vector<QWindow*>& panes, const std::vector<QWindow*>& above);

}  // namespace platform
