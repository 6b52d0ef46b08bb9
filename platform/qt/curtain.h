// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

// A kiosk station's curtain: while it is drawn, a plain window in the desktop's colour with
// the program's name covers every screen (also one added meanwhile), above every other
// program and under the program's own windows, and holds the keyboard and the mouse for them.
// The program's windows must stay on top (Qt::WindowStaysOnTopHint) to stay above it; its
// boxes and dialogs do, as the window manager keeps them over the program's other windows.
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

  void cover(QScreen* screen);
  void uncover(QScreen* screen);
  void holdInput();
  void raiseWindows();
  bool isPane(const QWidget* widget) const;
  QWidget* keysWindow() const;

  std::map<QScreen*, std::unique_ptr<CurtainPane>> panes_;
  std::unique_ptr<InputHold> hold_;
  bool drawn_ = false;
};

}  // namespace platform
