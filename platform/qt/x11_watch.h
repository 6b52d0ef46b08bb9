// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>

namespace platform {

// What the X display tells of the program's windows that Qt turns into no event of its own:
// a keyboard grab taken or broken (focus events of the grab modes), an unmap, a new parent
// (a window manager that restarts gives each window a new frame), a change of visibility.
// `mayBeLost` is called at each, in the event loop. Nothing is watched on another display.
class HoldLossWatch : public QAbstractNativeEventFilter {
 public:
  explicit HoldLossWatch(std::function<void()> mayBeLost);
  ~HoldLossWatch() override;
  HoldLossWatch(const HoldLossWatch&) = delete;
  HoldLossWatch& operator=(const HoldLossWatch&) = delete;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  std::function<void()> mayBeLost_;
};

// While it lives, every window mapped or restacked on the root window (any program's) is
// seen: `restacked` is called at each. The root window's other events are left as they were.
class StackingWatch : public QAbstractNativeEventFilter {
 public:
  explicit StackingWatch(std::function<void()> restacked);
  ~StackingWatch() override;
  StackingWatch(const StackingWatch&) = delete;
  StackingWatch& operator=(const StackingWatch&) = delete;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  std::function<void()> restacked_;
  uint32_t root_ = 0;
  bool selected_ = false;  // whether this watch added the root's substructure events
};

}  // namespace platform
