// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

class QLineEdit;
class QString;

namespace platform {

// A typed password's text as UTF-8, with no copy left behind in memory given back.
std::string secretText(const QString& text);

// Whether the field holds exactly this text, compared with no copy left behind.
bool fieldHolds(const QLineEdit& field, const std::string& text);

// Overwrites what the field holds where it lies in memory, then empties it, so that a
// typed password is gone from the widget and not only dropped.
void wipeField(QLineEdit& field);

}  // namespace platform
