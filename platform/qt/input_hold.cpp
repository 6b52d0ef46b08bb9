// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/input_hold.h"

#include <QEvent>
#include <QWindow>
#include <cstdio>

namespace platform {

InputHold::InputHold(QWidget& window) : window_(&window), watcher_(*this) {
  timer_.setInterval(kRetakeMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { hold(); });
  timer_.start();
  window.installEventFilter(&watcher_);
}

InputHold::~InputHold() {
  timer_.stop();
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  if (!handle) return;
  if (keyboard_) handle->setKeyboardGrabEnabled(false);
  if (mouse_) handle->setMouseGrabEnabled(false);
}

void InputHold::hold() {
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  if (!handle || !handle->isExposed()) return;
  if (!window_->isActiveWindow()) {
    window_->raise();
    window_->activateWindow();
  }
  keyboard_ = handle->setKeyboardGrabEnabled(true);
  mouse_ = handle->setMouseGrabEnabled(true);
  if (keyboard_ && mouse_) {
    everHeld_ = true;
    refusals_ = 0;
    return;
  }
  // A display that has granted a hold once only lends it to another program for a while.
  if (everHeld_ || ++refusals_ < kRefusalsBeforeGivingUp) return;
  timer_.stop();
  static bool told = false;
  if (!told) {
    told = true;
    std::fprintf(stderr, "turnstile: the keyboard and the mouse cannot be held on this display\n");
  }
}

bool InputHold::Watcher::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::FocusOut:
    case QEvent::Show:
    case QEvent::Expose:
      if (hold_.timer_.isActive()) QTimer::singleShot(0, &hold_.timer_, [this] { hold_.hold(); });
      break;
    default:
      break;
  }
  return false;
}

}  // namespace platform
