// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/input_hold.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cstdio>

#include "platform/qt/x11.h"
#include "platform/qt/x11_watch.h"

namespace platform {
namespace {

int boxHolds = 0;                  // the system-modal boxes' holds alive now
InputHold* curtainHold = nullptr;  // which waits while a box holds
bool displayRefused = false;       // once said, for the life of the program

}  // namespace

InputHold::InputHold(QWidget& box) : window_(&box), watcher_(*this) {
  ++boxHolds;
  box.installEventFilter(&watcher_);
  start();
}

InputHold::InputHold(QWidget& curtain, std::function<QWidget*()> keys)
    : window_(&curtain), keys_(std::move(keys)), watcher_(*this) {
  curtainHold = this;
  // Any of the program's windows losing the focus or leaving the screen may have let go.
  QCoreApplication::instance()->installEventFilter(&watcher_);
  start();
}

void InputHold::start() {
  retry_.setInterval(kRetakeMs);
  QObject::connect(&retry_, &QTimer::timeout, [this] { hold(); });
  soon_.setSingleShot(true);
  soon_.setInterval(0);
  QObject::connect(&soon_, &QTimer::timeout, [this] { hold(); });
  if (displayRefused) {
    asking_ = false;
    return;
  }
  lossWatch_ = std::make_unique<HoldLossWatch>([this] { soon(); });
  for (auto changed : {&QGuiApplication::screenAdded, &QGuiApplication::screenRemoved,
                       &QGuiApplication::primaryScreenChanged}) {
    QObject::connect(qApp, changed, &soon_, [this] { soon(); });
  }
  retry_.start();
}

InputHold::~InputHold() {
  retry_.stop();
  soon_.stop();
  release();
  if (curtainHold == this) curtainHold = nullptr;
  if (keys_) return;
  // The curtain's hold takes over from the last box.
  if (--boxHolds == 0 && curtainHold) curtainHold->soon();
}

void InputHold::soon() {
  if (asking_ && !soon_.isActive()) soon_.start();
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

bool InputHold::mapBack(QWidget& window) {
  QWindow* handle = window.windowHandle();
  // Never yet on the screen: the window manager is still mapping it.
  if (!handle || !window.isVisible() || exposed_ != &window) return false;
  if (withdrawn(*handle) || ++unmappedRounds_ >= kRoundsForWindowManager) {
    unmappedRounds_ = 0;
    mapAgain(*handle);
  }
  return true;
}

void InputHold::hold() {
  if (displayRefused) {
    asking_ = false;
    retry_.stop();
    return;
  }
  const auto again = [this] {
    if (!retry_.isActive()) retry_.start();
  };
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  if (!handle || !handle->isExposed()) {
    // Not shown yet, or unmapped by another program.
    if (handle && !keys_) mapBack(*window_);
    again();
    return;
  }
  if (!keys_) exposed_ = window_;

  QWidget* keys = window_;
  bool waiting = false;  // for the window that should have the keys to be mapped again
  if (keys_) {
    if (boxHolds > 0 || QApplication::activePopupWidget()) {
      // Their end is seen: the box's hold ends, the popup is hidden.
      retry_.stop();
      return;
    }
    if (QWidget* wanted = keys_(); wanted && wanted->windowHandle()) {
      if (wanted->windowHandle()->isExposed()) {
        keys = wanted;
        exposed_ = wanted;
      } else {
        waiting = mapBack(*wanted);
      }
    }
  }
  // A curtain that names no window for the keys holds them itself, and never takes the focus.
  if ((!keys_ || keys != window_) && !keys->isActiveWindow()) {
    keys->raise();
    keys->activateWindow();
  }
  keyboard_ = keys->windowHandle()->setKeyboardGrabEnabled(true);
  mouse_ = keys_ ? holdMouseForProgram(*handle) : handle->setMouseGrabEnabled(true);
  if (keyboard_ && mouse_) {
    everHeld_ = true;
    refusals_ = 0;
    unmappedRounds_ = waiting ? unmappedRounds_ : 0;
    // Held: what may lose the holds is seen as an event, and nothing is asked meanwhile.
    if (waiting) {
      again();
    } else {
      retry_.stop();
    }
    return;
  }
  // X11 only ever lends the holds to another program for a while (a menu held open, say, at
  // the moment of a lock-out): it is asked until it grants them. So is a display that has
  // granted a hold once.
  if (everHeld_ || onX11() || ++refusals_ < kRefusalsBeforeGivingUp) {
    again();
    return;
  }
  retry_.stop();
  asking_ = false;
  displayRefused = true;
  std::fprintf(stderr, "turnstile: the keyboard and the mouse cannot be held on this display\n");
}

bool InputHold::Watcher::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::FocusOut:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Expose:
      hold_.soon();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace platform
