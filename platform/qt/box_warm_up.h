// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// Loads what the first box of a run would otherwise load while a person waits for it: the
// icon theme and the style's box icons, the image plugins, a box's fonts and layout. For the
// idle entry window, so that the log-in's box costs what every later box does.
void prepareBoxes();

}  // namespace platform
