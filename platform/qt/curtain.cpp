// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/curtain.h"

#include <QApplication>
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
    windowHandle()->installEventFilter(this);
    back_.setInterval(kBackMs);
    connect(&back_, &QTimer::timeout, this, [this] { showAgain(); });
  }

  // The screen's own rectangle, not the full-screen state: a window manager puts a full-screen
  // window on the monitor of its choice, which left a screen bare when the monitors changed.
  void place(QScreen* screen) {
    setScreen(screen);
    setGeometry(screen->geometry());
  }

  bool painted() const { return painted_; }
  std::function<void()> onPainted;
  std::function<void()> onShownAgain;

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

  // Unmapped by another program (withdrawn or iconified): shown again once the window manager
  // has let go of it, so that it takes it anew, in place and on top. A window manager that
  // restarts maps it again itself.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Expose && painted_ && !windowHandle()->isExposed()) {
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
    place(screen());
    show();
    if (onShownAgain) onShownAgain();
  }

  bool painted_ = false;
  QTimer back_;
  int waited_ = 0;
};

Curtain::Curtain() {
  connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    if (!drawn_) return;
    cover(screen);
    holdInput();
  });
  connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
    uncover(screen);
    if (drawn_) holdInput();
  });
}

Curtain::~Curtain() {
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
  }
  pane->place(screen);
  pane->show();
}

void Curtain::uncover(QScreen* screen) {
  panes_.erase(screen);
}

bool Curtain::isPane(const QWidget* widget) const {
  return std::any_of(panes_.begin(), panes_.end(),
                     [widget](const auto& entry) { return entry.second.get() == widget; });
}

// The window that the keys belong to: a modal one first, then the active one, then any of
// the program's that is shown.
QWidget* Curtain::keysWindow() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow(); active && !isPane(active)) return active;
  QWidget* shown = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = widget->windowType();
    if (isPane(widget) || !widget->isVisible() || widget->isMinimized() ||
        widget->testAttribute(Qt::WA_ShowWithoutActivating) ||
        (type != Qt::Window && type != Qt::Dialog))
      continue;
    shown = widget;
  }
  return shown;
}

// The panes were shown after the program's windows: those come over them again.
void Curtain::raiseWindows() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!isPane(widget) && widget->isVisible() && !widget->isMinimized()) widget->raise();
  }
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
  hold_.reset();
  for (auto& [screen, pane] : panes_) pane->hide();
}

}  // namespace platform
