// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>

class QApplication;
class QStyle;
class QWidget;

namespace platform {

// The program's icon, drawn for it: a hand feeding a card into a box on a tray.
QIcon turnstileIcon();

// The desktop's own colour, behind every window: a kiosk station's curtain is drawn in it.
QColor desktopColour();

// The font that fits the window layouts: about 8 points at 96 dpi, given in pixels so that
// captions keep fitting the pixel geometry whatever the screen's dpi.
QFont defaultFont();

// A style that draws like `baseStyle` ("Fusion", "Windows") but masks passwords with '*'.
QStyle* passwordStyle(const QString& baseStyle);

// The control with the focus in `window` shows it from the moment the window is shown: Qt
// draws focus frames only once the keyboard has moved the focus, and forgets that on show.
void showFocusFrame(QWidget& window);
// Likewise, each time `window` is shown.
void showFocusFrameWhenShown(QWidget& window);

// Application-wide look: password fields that show '*', the default font, the icon.
void useDesktopLook(QApplication& app);

}  // namespace platform
