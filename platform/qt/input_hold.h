// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace platform {

// While it lives, the keyboard and the mouse are held. The grabs can be taken only once the
// window is on the screen, another program may hold them a while, and the display drops them
// when the window is unmapped (a window manager that restarts reparents it, another program
// may unmap it): so they are taken again and again, the window mapped again and brought back
// to the front when it lost the focus. X11 is asked until it grants them. A display that
// refuses grabs altogether (offscreen, Wayland) is told once on standard error and asked no
// more, by this hold or any later one.
// Whatever was taken is given back.
class InputHold {
 public:
  // A system-modal box: every key and click goes to `box`.
  explicit InputHold(QWidget& box);
  // A curtain: keys and clicks go to the program's own windows and to no other program. The
  // keyboard is held for `keys()`, the window that should have them (the curtain itself when
  // it names none), and the mouse for every window of the program. A box's hold, and Qt's
  // own while a popup list is open, go first.
  InputHold(QWidget& curtain, std::function<QWidget*()> keys);
  ~InputHold();
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

  // Whether it still asks the display for the holds: false once the display refused them.
  bool asking() const { return timer_.isActive(); }

 private:
  static constexpr int kRetakeMs = 100;
  static constexpr int kHeldRoundMs = 5000;
  static constexpr int kRefusalsBeforeGivingUp = 50;  // five seconds of a display saying no
  static constexpr int kRoundsForWindowManager = 20;

  void startAsking();
  void hold();
  void release();

  // Takes the holds again at once when a window loses the focus, leaves the screen or comes
  // back on it, not only at the next round.
  class Watcher : public QObject {
   public:
    explicit Watcher(InputHold& hold) : hold_(hold) {}
    bool eventFilter(QObject*, QEvent* event) override;

   private:
    InputHold& hold_;
  };

  QPointer<QWidget> window_;
  std::function<QWidget*()> keys_;  // a curtain's; empty for a box
  QTimer timer_;
  Watcher watcher_;
  bool keyboard_ = false;
  bool mouse_ = false;
  bool everHeld_ = false;
  bool everExposed_ = false;
  int refusals_ = 0;
  int unmappedRounds_ = 0;
};

}  // namespace platform
