// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

class QScreen;
class QWidget;

namespace platform {

class InputHold;
class CurtainPane;
class StackingWatch;

// A kiosk station's curtain: while it is drawn, a plain window in the desktop's colour with
// the program's name covers every screen (also one added meanwhile), above every other
// program and under the program's windows that stay above it, and holds the keyboard and the
// mouse for them. Those are the windows made to stay on top (Qt::WindowStaysOnTopHint), and
// the boxes and dialogs, which the window manager keeps over the program's other windows;
// any other window of the program is under it with the rest of the desktop. What another
// program does to it is undone: iconified or unmapped, it is back at once, and a window put
// over it goes under it again.
class Curtain : public QObject {
 public:
  Curtain();
  ~Curtain() override;
  Curtain(const Curtain&) = delete;
  Curtain& operator=(const Curtain&) = delete;

  // Returns once the curtain is on every screen, or after a short while on a display that
  // never shows it, so that nothing drawn after it is ever seen without it.
  void draw();
  void lift();
  bool drawn() const { return drawn_; }

  // The windows of the curtain, one for each screen.
  std::vector<QWidget*> panes() const;

 private:
  static constexpr int kShownWithinMs = 2000;
  static constexpr int kRestackMs = 50;

  void cover(QScreen* screen);
  void uncover(QScreen* screen);
  void holdInput();
  void raiseWindows();
  // Puts back under the curtain what another program stacked over it, and the windows that
  // stay above back over it.
  void restack();
  void restackSoon();
  bool isPane(const QWidget* widget) const;
  bool staysAbove(const QWidget* widget) const;
  QWidget* keysWindow() const;

  std::map<QScreen*, std::unique_ptr<CurtainPane>> panes_;
  std::unique_ptr<InputHold> hold_;
  std::unique_ptr<StackingWatch> stacking_;
  bool restackSoon_ = false;
  QElapsedTimer raised_;  // since the windows were last raised over another program's
  bool drawn_ = false;
};

}  // namespace platform
