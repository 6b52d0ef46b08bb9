#pragma once

#include <QWidget>
#include <map>

#include "platform/control.h"
#include "platform/window.h"

class QTimer;

namespace platform {

class QtDesktop;

// Pixels from twips, at 96 dots per inch.
inline constexpr int kTwipsPerPixel = 15;
QRect pixelsOf(const Twips& twips);

// The top-level widget that shows one window: a widget for each control, placed and
// stacked as the control says, and kept in step with it both ways.
class WindowView : public QWidget {
  Q_OBJECT

 public:
  WindowView(QtDesktop& desktop, Window& window);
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

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* build(Control& control, QWidget* parent);
  void connectPerson(Control& control, QWidget* widget);
  void stack();
  void chainTabs();
  Control* controlOf(QObject* widget) const;

  QtDesktop& desktop_;
  Window& window_;
  std::map<const Control*, QWidget*> widgets_;
  std::map<const QObject*, Control*> controls_;
  std::map<const Control*, QTimer*> timers_;
  bool attached_ = true;
  bool applying_ = false;  // the desktop itself is changing a widget or the window state
};

}  // namespace platform
