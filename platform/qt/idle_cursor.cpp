// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/idle_cursor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace platform {

// Watches the whole application's events and switches the global cursor flash time between the
// desktop's value and zero. Keys, mouse presses, input-method events and the wheel call wake() and
// restart the one-shot timer, whose timeout calls rest(). Both return early when resting_ already
// matches, and the destructor wakes the cursor last.
IdleCursor::IdleCursor(std::chrono::milliseconds delay)
    : flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
  idle_.setSingleShot(true);
  idle_.setInterval(delay);
  connect(&idle_, &QTimer::timeout, this, &IdleCursor::rest);
  QCoreApplication::instance()->installEventFilter(this);
  idle_.start();
}

IdleCursor::~IdleCursor() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  wake();
}

void IdleCursor::setDelay(std::chrono::milliseconds delay) {
  idle_.setInterval(delay);
  // While resting, the timer stays stopped and the new delay counts from the next key or click.
  if (!resting_) idle_.start();
}

bool IdleCursor::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::Wheel:
      wake();
      idle_.start();
      break;
    default:
      break;
  }
  return false;
}

void IdleCursor::rest() {
  if (resting_) return;
  resting_ = true;
  QGuiApplication::styleHints()->setCursorFlashTime(0);  // shown, not blinking
}

void IdleCursor::wake() {
  if (!resting_) return;
  resting_ = false;
  QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}

}  // namespace platform
