// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <map>

#include "platform/control.h"
#include "platform/qt/view_host.h"
#include "platform/window.h"

class QScrollBar;
class QTimer;

namespace platform {

// Pixels from twips, at 96 dots per inch.
inline constexpr int kTwipsPerPixel = 15;
QRect pixelsOf(const Twips& twips);

// The top-level widget that shows one window: a widget for each control, placed and
// stacked as the control says, and kept in step with it both ways.
class WindowView : public QWidget {
  Q_OBJECT

 public:
  WindowView(ViewHost& host, Window& window);
  ~WindowView() override;

  Window& window() const { return window_; }
  QWidget* widgetOf(const Control& control) const;

  // Shows what the control holds now.
  void sync(Control& control);
  // Starts or stops the timer as the control says.
  void syncTimer(Control& timer);
  // The focus moved in the window's state: moves the keyboard focus to match.
  void showFocus(Control& control);
  // Shows the window's state: hidden, shown normal or minimised.
  void showState();

  // The window is going away: no signal reaches its controls any more.
  void detach();

  // Places the window where its state says, moved until it is whole on the available
  // screen; a window larger than the screen shows what fits and scrolls to the rest.
  void fitScreen();
  // Scrolls a window larger than the screen so that `widget` is in view.
  void bringIntoView(QWidget* widget);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* build(Control& control, QWidget* parent);
  void connectPerson(Control& control, QWidget* widget);
  void stack();
  void chainTabs();
  void pairLabels();
  void findCaptionsGoingOn();
  void nameByWholeCaption(const Control& button);
  void tellLineChanged(const std::vector<Control*>& line);
  Control* controlOf(QObject* widget) const;
  // Where a control's widget goes: its twips in pixels, less the scrolled distance.
  QRect placeOf(const Control& control) const;
  void placeLabels(const Control& changed);
  void scrollTo(QPoint offset);
  QMargins frameMargins() const;

  ViewHost& host_;
  Window& window_;
  std::map<const Control*, QWidget*> widgets_;
  std::map<const QObject*, Control*> controls_;
  std::map<const Control*, QTimer*> timers_;
  // The labels below an option button or check box that go on with its caption.
  std::map<const Control*, std::vector<const Control*>> goesOn_;
  // What each line of labels in a frame read last, by its first label.
  std::map<const Control*, QString> lineRead_;
  bool attached_ = true;
  QPoint offset_;  // how far a window larger than the screen is scrolled
  QScrollBar* across_ = nullptr;
  QScrollBar* down_ = nullptr;
  QMargins fittedFrame_;   // the frame that the last fitting allowed for
  bool applying_ = false;  // the view itself is changing a widget or the window state
  bool watchesExposure_ = false;
};

}  // namespace platform
