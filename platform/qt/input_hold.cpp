// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/input_hold.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <cstdio>

#include "platform/qt/x11.h"

namespace platform {
namespace {

int boxHolds = 0;             // the system-modal boxes' holds alive now
bool displayRefused = false;  // once said, for the life of the program

}  // namespace

InputHold::InputHold(QWidget& box) : window_(&box), watcher_(*this) {
  ++boxHolds;
  startAsking();
  box.installEventFilter(&watcher_);
}

InputHold::InputHold(QWidget& curtain, std::function<QWidget*()> keys)
    : window_(&curtain), keys_(std::move(keys)), watcher_(*this) {
  startAsking();
  // Any of the program's windows losing the focus or leaving the screen may have let go.
  QCoreApplication::instance()->installEventFilter(&watcher_);
}

void InputHold::startAsking() {
  timer_.setInterval(kRetakeMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { hold(); });
  if (!displayRefused) timer_.start();
}

InputHold::~InputHold() {
  timer_.stop();
  release();
  if (!keys_) --boxHolds;
}

void InputHold::release() {
  if (keys_) {
    // A box's hold, if one is open, is the box's to give back.
    if ((keyboard_ || mouse_) && boxHolds == 0) releaseInput();
    return;
  }
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  if (!handle) return;
  if (keyboard_) handle->setKeyboardGrabEnabled(false);
  if (mouse_) handle->setMouseGrabEnabled(false);
}

void InputHold::hold() {
  if (displayRefused) {
    timer_.stop();
    return;
  }
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  if (!handle) return;
  if (!handle->isExposed()) {
    // Unmapped by another program: mapped again once the window manager has let go of it
    // (else it would take the request as its own and then drop the window).
    if (!keys_ && everExposed_ && window_->isVisible() &&
        (withdrawn(*handle) || ++unmappedRounds_ >= kRoundsForWindowManager)) {
      unmappedRounds_ = 0;
      mapAgain(*handle);
    }
    return;
  }
  everExposed_ = true;
  unmappedRounds_ = 0;

  QWidget* keys = window_;
  if (keys_) {
    if (boxHolds > 0 || QApplication::activePopupWidget()) return;
    QWidget* wanted = keys_();
    if (wanted && wanted->windowHandle() && wanted->windowHandle()->isExposed()) keys = wanted;
  }
  // A curtain that names no window for the keys holds them itself, and never takes the focus.
  if ((!keys_ || keys != window_) && !keys->isActiveWindow()) {
    keys->raise();
    keys->activateWindow();
  }
  timer_.setInterval(kRetakeMs);
  keyboard_ = keys->windowHandle()->setKeyboardGrabEnabled(true);
  mouse_ = keys_ ? holdMouseForProgram(*handle) : handle->setMouseGrabEnabled(true);
  if (keyboard_ && mouse_) {
    everHeld_ = true;
    refusals_ = 0;
    // A curtain waits all day at the entry window: once held, what loses the holds is seen
    // by the watcher at once, and the round is only the last resort.
    if (keys_) timer_.setInterval(kHeldRoundMs);
    return;
  }
  // X11 only ever lends the holds to another program for a while (a menu held open, say, at
  // the moment of a lock-out): it is asked until it grants them. So is a display that has
  // granted a hold once.
  if (everHeld_ || onX11() || ++refusals_ < kRefusalsBeforeGivingUp) return;
  timer_.stop();
  displayRefused = true;
  std::fprintf(stderr, "turnstile: the keyboard and the mouse cannot be held on this display\n");
}

bool InputHold::Watcher::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::FocusOut:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Expose:
      if (hold_.timer_.isActive()) QTimer::singleShot(0, &hold_.timer_, [this] { hold_.hold(); });
      break;
    default:
      break;
  }
  return false;
}

}  // namespace platform
