// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace platform {

// While it lives, `window` holds the keyboard and the mouse. The grabs can be taken only
// once the window is on the screen, another program may hold them a while, and the display
// drops them when the window is unmapped (a window manager that restarts reparents it): so
// they are taken again and again, and the window brought back to the front when it lost the
// focus. A display that refuses grabs altogether (offscreen, Wayland) is told once on
// standard error and asked no more. Whatever was taken is given back.
class InputHold {
 public:
  explicit InputHold(QWidget& window);
  ~InputHold();
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

 private:
  static constexpr int kRetakeMs = 100;
  static constexpr int kRefusalsBeforeGivingUp = 50;  // five seconds of a display saying no

  void hold();

  // Takes the holds again at once when the window loses the focus or comes back on the
  // screen, not only at the next round.
  class Watcher : public QObject {
   public:
    explicit Watcher(InputHold& hold) : hold_(hold) {}
    bool eventFilter(QObject*, QEvent* event) override;

   private:
    InputHold& hold_;
  };

  QPointer<QWidget> window_;
  QTimer timer_;
  Watcher watcher_;
  bool keyboard_ = false;
  bool mouse_ = false;
  bool everHeld_ = false;
  int refusals_ = 0;
};

}  // namespace platform
