// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/curtain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>

#include "platform/qt/input_hold.h"
#include "platform/qt/look.h"
#include "platform/qt/x11.h"
#include "platform/qt/x11_watch.h"

namespace platform {

// One screen's part of the curtain, shown without taking the focus from the program's windows.
class CurtainPane : public QWidget {
 public:
  explicit CurtainPane(QScreen* screen)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("curtain");
    setWindowTitle("Turnstile curtain");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    place(screen);
    create();
    // A dock to openbox, which stacks a window without a frame that fills a monitor over
    // the windows kept above, and so over the entry window, when that is on another monitor.
    stackAsDock(*windowHandle());
    windowHandle()->installEventFilter(this);
    shown_ = windowHandle()->isExposed();
    back_.setInterval(kBackMs);
    connect(&back_, &QTimer::timeout, this, [this] { showAgain(); });
  }

  // The screen's own rectangle, not the full-screen state: a window manager puts a full-screen
  // window on the monitor of its choice, which left a screen bare when the monitors changed.
  void place(QScreen* screen) {
    setScreen(screen);
    setGeometry(screen->geometry());
  }

  // Shown off the taskbar and the pager, where another program might offer to hide it.
  void showPane() {
    leaveOffTaskbar(*windowHandle());
    show();
  }

  bool painted() const { return painted_; }
  std::function<void()> onPainted;
  std::function<void()> onShownAgain;
  std::function<void()> onMapped;  // each time it comes on the screen

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), desktopColour());
    QFont name = defaultFont();
    name.setPixelSize(std::max(24, height() / 16));
    name.setBold(true);
    painter.setFont(name);
    painter.setPen(Qt::white);
    // In the top third, clear of the entry window in the middle.
    painter.drawText(rect().adjusted(0, 0, 0, -height() * 2 / 3), Qt::AlignCenter, "Turnstile");
    painted_ = true;
    if (onPainted) onPainted();
  }
  void hideEvent(QHideEvent*) override { painted_ = false; }

  // Iconified by another program: mapped again at once, which the window manager takes as
  // the request to show it normally.
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange && isVisible() && isMinimized())
      setWindowState(windowState() & ~Qt::WindowMinimized);
    QWidget::changeEvent(event);
  }

  // Unmapped by another program (withdrawn, or iconified where the window manager did not
  // say so): shown again once the window manager has let go of it, so that it takes it anew,
  // in place and on top. A window manager that restarts maps it again itself.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Expose) return false;
    const bool exposed = windowHandle()->isExposed();
    if (exposed && !shown_ && onMapped) onMapped();
    shown_ = exposed;
    if (painted_ && !exposed) {
      waited_ = 0;
      back_.start();
    }
    return false;
  }

 private:
  static constexpr int kBackMs = 50;
  static constexpr int kWaitsForWindowManager = 40;

  void showAgain() {
    if (!isVisible() || windowHandle()->isExposed()) {
      back_.stop();
      return;
    }
    if (!withdrawn(*windowHandle()) && ++waited_ < kWaitsForWindowManager) return;
    back_.stop();
    hide();
    setWindowState(Qt::WindowNoState);
    place(screen());
    showPane();
    if (onShownAgain) onShownAgain();
  }

  bool painted_ = false;
  bool shown_ = false;
  QTimer back_;
  int waited_ = 0;
};

Curtain::Curtain() {
  connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    if (!drawn_) return;
    cover(screen);
    raiseWindows();
    holdInput();
  });
  connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
    uncover(screen);
    if (drawn_) holdInput();
  });
}

Curtain::~Curtain() {
  stacking_.reset();
  hold_.reset();
}

std::vector<QWidget*> Curtain::panes() const {
  std::vector<QWidget*> all;
  for (const auto& [screen, pane] : panes_) all.push_back(pane.get());
  return all;
}

void Curtain::cover(QScreen* screen) {
  auto& pane = panes_[screen];
  if (!pane) {
    pane = std::make_unique<CurtainPane>(screen);
    connect(screen, &QScreen::geometryChanged, pane.get(),
            [pane = pane.get(), screen] { pane->place(screen); });
    pane->onShownAgain = [this] { raiseWindows(); };
    pane->onMapped = [this] { restackSoon(); };
  }
  pane->place(screen);
  pane->showPane();
}

void Curtain::uncover(QScreen* screen) {
  panes_.erase(screen);
}

bool Curtain::isPane(const QWidget* widget) const {
  return std::any_of(panes_.begin(), panes_.end(),
                     [widget](const auto& entry) { return entry.second.get() == widget; });
}

bool Curtain::staysAbove(const QWidget* widget) const {
  return !isPane(widget) && widget->isVisible() && !widget->isMinimized() &&
         (widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ||
          widget->windowType() == Qt::Dialog);
}

// The window that the keys belong to: a modal one first, then the active one, then any of
// the program's that is shown over the curtain.
QWidget* Curtain::keysWindow() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow(); active && staysAbove(active)) return active;
  QWidget* shown = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = widget->windowType();
    if (!staysAbove(widget) || widget->testAttribute(Qt::WA_ShowWithoutActivating) ||
        (type != Qt::Window && type != Qt::Dialog))
      continue;
    shown = widget;
  }
  return shown;
}

// The panes were shown after the program's windows: those that stay above come over them
// again, the boxes and dialogs last.
void Curtain::raiseWindows() {
  std::vector<QWidget*> dialogs;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!staysAbove(widget)) continue;
    if (widget->windowType() == Qt::Dialog) {
      dialogs.push_back(widget);
    } else {
      widget->raise();
    }
  }
  for (QWidget* dialog : dialogs) dialog->raise();
  if (QWidget* modal = QApplication::activeModalWidget()) modal->raise();
}

void Curtain::restackSoon() {
  if (restackSoon_) return;
  restackSoon_ = true;
  // At once, but not over and over against a program that restacks its window as often.
  const int wait = raised_.isValid() && !raised_.hasExpired(kRestackMs) ? kRestackMs : 0;
  QTimer::singleShot(wait, this, [this] {
    restackSoon_ = false;
    restack();
  });
}

void Curtain::restack() {
  if (!drawn_) return;
  std::vector<QWindow*> panes, above;
  for (auto& [screen, pane] : panes_) {
    if (pane->isVisible() && pane->windowHandle()) panes.push_back(pane->windowHandle());
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (staysAbove(widget) && widget->windowHandle() && widget->windowHandle()->isExposed())
      above.push_back(widget->windowHandle());
  }
  if (!putUnderCurtain(panes, above)) return;
  raised_.start();
  for (auto& [screen, pane] : panes_) {
    if (pane->isVisible()) pane->raise();
  }
  raiseWindows();
}

void Curtain::holdInput() {
  hold_.reset();
  QScreen* primary = QGuiApplication::primaryScreen();
  auto pane = panes_.find(primary);
  if (pane == panes_.end()) pane = panes_.begin();
  if (pane == panes_.end()) return;
  hold_ = std::make_unique<InputHold>(*pane->second, [this] { return keysWindow(); });
}

void Curtain::draw() {
  if (drawn_) return;
  drawn_ = true;
  stacking_ = std::make_unique<StackingWatch>([this] { restackSoon(); });
  for (QScreen* screen : QGuiApplication::screens()) cover(screen);
  raiseWindows();
  holdInput();

  const auto painted = [this] {
    return std::all_of(panes_.begin(), panes_.end(),
                       [](const auto& entry) { return entry.second->painted(); });
  };
  if (painted()) return;
  QEventLoop wait;
  for (auto& [screen, pane] : panes_) {
    pane->onPainted = [&wait, &painted] {
      if (painted()) wait.quit();
    };
  }
  QTimer::singleShot(kShownWithinMs, &wait, &QEventLoop::quit);
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  for (auto& [screen, pane] : panes_) pane->onPainted = nullptr;
}

void Curtain::lift() {
  if (!drawn_) return;
  drawn_ = false;
  stacking_.reset();
  hold_.reset();
  for (auto& [screen, pane] : panes_) pane->hide();
}

}  // namespace platform
