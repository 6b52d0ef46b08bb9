// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/secret_text.h"

#include <string.h>

#include <QLineEdit>
#include <QString>
#include <algorithm>

namespace platform {

std::string secretText(const QString& text) {
  QByteArray bytes = text.toUtf8();
  std::string result(bytes.constData(), static_cast<size_t>(bytes.size()));
  explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
  return result;
}

bool fieldHolds(const QLineEdit& field, const std::string& text) {
  std::string held = secretText(field.text());
  const bool same = held == text;
  explicit_bzero(held.data(), held.size());
  return same;
}

void wipeField(QLineEdit& field) {
  // text() shares the field's own buffer; writing through it reaches that buffer, where a
  // detaching write would only make a copy.
  const QString held = field.text();
  if (!held.isEmpty()) {
    auto* chars = const_cast<QChar*>(held.constData());
    std::fill(chars, chars + held.size(), QChar(u'*'));
  }
  field.setText(QString());  // unlike clear(), also forgets the undo history
}

}  // namespace platform
