// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace platform {

class HoldLossWatch;

// While it lives, the keyboard and the mouse are held. The grabs can be taken only once the
// window is on the screen, another program may hold them a while, and the display drops them
// when the window is unmapped (a window manager that restarts reparents it, another program
// may unmap it). So they are asked for until granted, and then again only when an event says
// they may be lost: the focus gone or a grab taken or broken, an unmap, a new frame, a change
// of visibility or of the screens. A window unmapped by another program is mapped again and
// brought back to the front. X11 is asked until it grants them. A display that refuses grabs
// altogether (offscreen, Wayland) is told once on standard error and asked no more, by this
// hold or any later one.
// Whatever was taken is given back.
class InputHold {
 public:
  // A system-modal box: every key and click goes to `box`.
  explicit InputHold(QWidget& box);
  // A curtain: keys and clicks go to the program's own windows and to no other program. The
  // keyboard is held for `keys()`, the window that should have them (the curtain itself when
  // it names none), which is mapped again if another program unmaps it, and the mouse for
  // every window of the program. A box's hold, and Qt's own while a popup list is open, go
  // first.
  InputHold(QWidget& curtain, std::function<QWidget*()> keys);
  ~InputHold();
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

  // Whether it still asks the display for the holds: false once the display refused them.
  bool asking() const { return asking_; }
  // Whether it is asking again and again now, on a timer: while the holds are not granted.
  bool retrying() const { return retry_.isActive(); }
  // Asks again soon: once, however many events say so meanwhile.
  void soon();

 private:
  static constexpr int kRetakeMs = 100;
  static constexpr int kRefusalsBeforeGivingUp = 50;  // five seconds of a display saying no
  static constexpr int kRoundsForWindowManager = 20;

  void start();
  void hold();
  // Maps `window` again once the window manager has let go of it (else it would take the
  // request as its own and then drop the window); true while it waits for that.
  bool mapBack(QWidget& window);
  void release();

  class Watcher : public QObject {
   public:
    explicit Watcher(InputHold& hold) : hold_(hold) {}
    bool eventFilter(QObject*, QEvent* event) override;

   private:
    InputHold& hold_;
  };

  QPointer<QWidget> window_;
  std::function<QWidget*()> keys_;  // a curtain's; empty for a box
  QTimer retry_;
  QTimer soon_;
  Watcher watcher_;
  std::unique_ptr<HoldLossWatch> lossWatch_;
  QPointer<QWidget> exposed_;  // the last window held for that was seen on the screen
  bool asking_ = true;
  bool keyboard_ = false;
  bool mouse_ = false;
  bool everHeld_ = false;
  int refusals_ = 0;
  int unmappedRounds_ = 0;
};

}  // namespace platform
