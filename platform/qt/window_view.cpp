// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/window_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "platform/qt/look.h"
#include "platform/qt/qs.h"
#include "platform/qt/secret_text.h"
#include "platform/scoped_flag.h"

namespace platform {
namespace {

// A label that tells of a click, as the era's labels did. A caption wider than the label
// is cut with "…" and shown whole in its tooltip and to a screen reader.
class ClickLabel : public QLabel {
 public:
  std::function<void()> onClick;

  const QString& caption() const { return caption_; }
  void showCaption(const QString& caption, int width) {
    caption_ = caption;
    const QString shown = fontMetrics().elidedText(caption, Qt::ElideRight, width);
    if (text() != shown) setText(shown);
    setToolTip(shown == caption ? QString() : caption);
    setAccessibleName(caption);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick) {
      onClick();
    }
  }

 private:
  QString caption_;
};

// Captions carry no access keys: an '&' is shown as itself.
QString plainCaption(const std::string& text) {
  return qs(text).replace('&', "&&");
}

int pixels(int twips) {
  return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

Qt::WindowFlags frameFlags(const Window& window) {
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint;
  if (window.controlBox()) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  return flags;
}

}  // namespace

QRect pixelsOf(const Twips& twips) {
  return QRect(pixels(twips.left), pixels(twips.top), pixels(twips.width), pixels(twips.height));
}

WindowView::WindowView(ViewHost& host, Window& window)
    : QWidget(nullptr, frameFlags(window)), host_(host), window_(window) {
  setObjectName(qs(window.name()));
  setWindowTitle(qs(window.caption()));
  setWindowIcon(turnstileIcon());
  const QRect area = pixelsOf(window.clientArea());
  setFixedSize(area.size());
  setGeometry(area);  // of a top-level widget: the client area, whatever the frame
  across_ = new QScrollBar(Qt::Horizontal, this);
  down_ = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {across_, down_}) {
    bar->setObjectName(bar == across_ ? "scrollAcross" : "scrollDown");
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      scrollTo({across_->value(), down_->value()});
    });
  }

  // Frames first, so that the controls they hold have their parent.
  for (const auto& control : window.controls()) {
    if (control->kind() == Kind::Frame) build(*control, this);
  }
  for (const auto& control : window.controls()) {
    if (control->kind() == Kind::Frame) continue;
    QWidget* parent = this;
    if (control->container) {
      auto frame = widgets_.find(control->container);
      if (frame != widgets_.end()) parent = frame->second;
    }
    build(*control, parent);
  }
  stack();
  chainTabs();
  pairLabels();
  findCaptionsGoingOn();
  setAccessibleName(qs(window.caption()));
  for (const auto& control : window.controls()) sync(*control);
  installEventFilter(this);
}

WindowView::~WindowView() = default;

QWidget* WindowView::widgetOf(const Control& control) const {
  auto it = widgets_.find(&control);
  return it == widgets_.end() ? nullptr : it->second;
}

Control* WindowView::controlOf(QObject* widget) const {
  auto it = controls_.find(widget);
  return it == controls_.end() ? nullptr : it->second;
}

QWidget* WindowView::build(Control& control, QWidget* parent) {
  if (control.kind() == Kind::Timer) {
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);  // ticks are counted as minutes
    timer->setObjectName(qs(control.id()));
    connect(timer, &QTimer::timeout, this, [this, &control] {
      if (!attached_) return;
      host_.timerFell(control);
    });
    timers_[&control] = timer;
    syncTimer(control);
    return nullptr;
  }

  QWidget* widget = nullptr;
  switch (control.kind()) {
    case Kind::Label: {
      auto* label = new ClickLabel;
      label->setTextFormat(Qt::PlainText);  // a typed name is shown as typed, never as markup
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setFocusPolicy(Qt::NoFocus);
      widget = label;
      break;
    }
    case Kind::TextBox:
      widget = new QLineEdit;
      break;
    case Kind::CommandButton: {
      auto* button = new QPushButton;
      button->setAutoDefault(false);
      button->setFocusPolicy(Qt::StrongFocus);
      widget = button;
      break;
    }
    case Kind::ComboBox: {
      auto* combo = new QComboBox;
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      widget = combo;
      break;
    }
    case Kind::CheckBox:
      widget = new QCheckBox;
      break;
    case Kind::OptionButton: {
      auto* option = new QRadioButton;
      option->setAutoExclusive(false);  // the window's state clears the other elements
      widget = option;
      break;
    }
    case Kind::Frame:
      widget = new QGroupBox;
      break;
    case Kind::Timer:
      break;
  }
  widget->setParent(parent);
  widget->setObjectName(qs(control.id()));
  widgets_[&control] = widget;
  controls_[widget] = &control;
  connectPerson(control, widget);
  return widget;
}

void WindowView::connectPerson(Control& control, QWidget* widget) {
  // Every person's event runs through the desktop; afterwards the widgets show the state
  // again: a person's selection clears the other options only in the window's state, and
  // an event dropped while a handler ran leaves a button as Qt toggled it.
  auto clickOf = [this, &control] {
    if (!attached_) return;
    QPointer<WindowView> self(this);
    host_.person([this, &control] { window_.personClicks(control); });
    if (self && attached_) {
      for (const auto& each : window_.controls()) sync(*each);
    }
  };
  auto enterOf = [this, &control] {
    if (!attached_) return;
    host_.person([this, &control] {
      if (window_.focus() != &control) window_.personGivesFocus(control);
      window_.personPressesEnter();
    });
  };
  auto typedInto = [this, &control](const QString& text) {
    if (!attached_ || applying_) return;
    control.setTextFromPerson(control.masked() ? secretText(text) : text.toStdString());
  };

  if (auto* label = dynamic_cast<ClickLabel*>(widget)) {
    label->onClick = clickOf;
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    connect(edit, &QLineEdit::textEdited, this, typedInto);
    connect(edit, &QLineEdit::returnPressed, this, enterOf);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, typedInto);
    connect(combo, &QComboBox::textActivated, this, typedInto);
    connect(combo->lineEdit(), &QLineEdit::returnPressed, this, enterOf);
    controls_[combo->lineEdit()] = &control;
    combo->lineEdit()->installEventFilter(this);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    connect(button, &QAbstractButton::clicked, this, clickOf);
  }
  widget->installEventFilter(this);
}

void WindowView::stack() {
  // Within each parent, from back to front: raising in ascending order leaves the highest
  // in front.
  std::vector<Control*> order;
  for (const auto& control : window_.controls()) {
    if (widgetOf(*control)) order.push_back(control.get());
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Control* a, const Control* b) { return a->zOrder < b->zOrder; });
  for (Control* control : order) widgetOf(*control)->raise();
}

void WindowView::chainTabs() {
  std::vector<Control*> order;
  for (const auto& control : window_.controls()) {
    if (control->tabIndex >= 0 && traitsOf(control->kind()).takesFocus && widgetOf(*control)) {
      order.push_back(control.get());
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Control* a, const Control* b) { return a->tabIndex < b->tabIndex; });
  for (size_t i = 1; i < order.size(); ++i) {
    QWidget::setTabOrder(widgetOf(*order[i - 1]), widgetOf(*order[i]));
  }
}

// Each text box and combo box is named, to a screen reader, by the label that a person reads
// as its caption: the nearest on its line to its left, one that ends before the box first;
// failing that, the nearest above it.
void WindowView::pairLabels() {
  for (const auto& box : window_.controls()) {
    if (!traitsOf(box->kind()).hasText) continue;
    const Twips& b = box->geometry;
    Control* caption = nullptr;
    auto better = [&](const Control& label) {
      if (!caption) return true;
      const Twips& l = label.geometry;
      const Twips& c = caption->geometry;
      const bool clear = l.left + l.width <= b.left;
      const bool captionClear = c.left + c.width <= b.left;
      if (clear != captionClear) return clear;
      return l.left > c.left;
    };
    for (const auto& label : window_.controls()) {
      const Twips& l = label->geometry;
      if (label->kind() != Kind::Label || label->container != box->container) continue;
      if (l.top >= b.top && l.top < b.top + b.height && l.left < b.left && better(*label)) {
        caption = label.get();
      }
    }
    const bool onItsLine = caption != nullptr;
    for (const auto& label : window_.controls()) {
      if (onItsLine) break;
      const Twips& l = label->geometry;
      if (label->kind() != Kind::Label || label->container != box->container) continue;
      const bool above = l.top < b.top && l.left < b.left + b.width && l.left + l.width > b.left;
      if (above && (!caption || l.top > caption->geometry.top)) caption = label.get();
    }
    auto* label = caption ? qobject_cast<QLabel*>(widgetOf(*caption)) : nullptr;
    if (label && !label->buddy()) label->setBuddy(widgetOf(*box));
  }
}

// A caption too long for its button goes on in a label just below its text, as "Enable
// username and" above "password protection.": a screen reader hears the whole of it.
void WindowView::findCaptionsGoingOn() {
  for (const auto& button : window_.controls()) {
    if (button->kind() != Kind::OptionButton && button->kind() != Kind::CheckBox) continue;
    const Twips& b = button->geometry;
    std::vector<const Control*> below;
    for (const auto& label : window_.controls()) {
      const Twips& l = label->geometry;
      auto* shown = qobject_cast<QLabel*>(widgetOf(*label));
      if (label->kind() != Kind::Label || label->container != button->container || !shown ||
          shown->buddy())
        continue;
      if (l.top > b.top && l.top <= b.top + 2 * b.height && l.left > b.left &&
          l.left < b.left + b.width)
        below.push_back(label.get());
    }
    std::stable_sort(below.begin(), below.end(), [](const Control* a, const Control* b) {
      return a->geometry.top < b->geometry.top;
    });
    if (!below.empty()) goesOn_[button.get()] = std::move(below);
  }
}

void WindowView::nameByWholeCaption(const Control& button) {
  auto it = goesOn_.find(&button);
  QWidget* widget = widgetOf(button);
  if (it == goesOn_.end() || !widget) return;
  QString whole = qs(button.caption()).trimmed();
  for (const Control* label : it->second) whole += ' ' + qs(label->caption()).trimmed();
  if (widget->accessibleName() != whole) widget->setAccessibleName(whole);
}

// A line of labels in a frame that changes while the focus is in that frame (the user
// number beside the paging buttons) is news about what the focus works on: a screen reader
// hears it as the focused control's description.
void WindowView::tellLineChanged(const std::vector<Control*>& line) {
  if (line.size() < 2 || !line.front()->container) return;
  QString read;
  for (const Control* label : line) {
    if (!label->visible()) continue;
    if (!read.isEmpty()) read += ' ';
    read += qs(label->caption());
  }
  auto [last, first] = lineRead_.try_emplace(line.front(), read);
  if (first || last->second == read) return;
  last->second = read;
  const Control* focus = window_.focus();
  if (!focus || focus->container != line.front()->container) return;
  if (QWidget* told = widgetOf(*focus)) told->setAccessibleDescription(read);
}

void WindowView::sync(Control& control) {
  if (!attached_) return;
  if (control.kind() == Kind::Timer) {
    syncTimer(control);
    return;
  }
  QWidget* widget = widgetOf(control);
  if (!widget) return;
  ScopedFlag applying(applying_);
  const QRect place = placeOf(control);
  if (control.kind() != Kind::Label && widget->geometry() != place) widget->setGeometry(place);
  if (widget->isEnabled() != control.enabled()) widget->setEnabled(control.enabled());

  switch (control.kind()) {
    case Kind::Label:
      break;  // below, once it is visible or hidden
    case Kind::TextBox: {
      auto* edit = static_cast<QLineEdit*>(widget);
      const auto echo = control.masked() ? QLineEdit::Password : QLineEdit::Normal;
      if (edit->echoMode() != echo) edit->setEchoMode(echo);
      if (control.masked()) {
        // A password's text is compared and replaced without copies left in memory.
        if (!fieldHolds(*edit, control.text())) {
          wipeField(*edit);
          if (!control.text().empty()) edit->setText(qs(control.text()));
        }
      } else if (edit->text() != qs(control.text())) {
        edit->setText(qs(control.text()));
      }
      break;
    }
    case Kind::CommandButton: {
      auto* button = static_cast<QPushButton*>(widget);
      button->setText(plainCaption(control.caption()));
      button->setDefault(window_.defaultButton() == &control);
      break;
    }
    case Kind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(widget);
      QStringList items;
      for (const auto& item : control.items()) items << qs(item);
      QStringList shown;
      for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
      if (items != shown) {
        combo->clear();
        combo->addItems(items);
      }
      if (combo->currentText() != qs(control.text())) combo->setEditText(qs(control.text()));
      break;
    }
    case Kind::CheckBox:
    case Kind::OptionButton: {
      auto* button = static_cast<QAbstractButton*>(widget);
      button->setText(plainCaption(control.caption()));
      nameByWholeCaption(control);
      if (button->isChecked() != control.value()) button->setChecked(control.value());
      if (control.kind() == Kind::OptionButton) {
        // Of a group only the selected element is reached by Tab.
        button->setFocusPolicy(control.value() ? Qt::StrongFocus : Qt::ClickFocus);
      }
      break;
    }
    case Kind::Frame:
      static_cast<QGroupBox*>(widget)->setTitle(plainCaption(control.caption()));
      break;
    case Kind::Timer:
      break;
  }
  if (widget->isHidden() == control.visible()) widget->setVisible(control.visible());
  if (control.kind() == Kind::Label) {
    placeLabels(control);
    for (const auto& [button, labels] : goesOn_) {
      if (std::find(labels.begin(), labels.end(), &control) != labels.end())
        nameByWholeCaption(*button);
    }
  }
}

QRect WindowView::placeOf(const Control& control) const {
  QRect place = pixelsOf(control.geometry);
  if (!control.container || !widgetOf(*control.container)) place.translate(-offset_);
  return place;
}

// Labels on one line read as one line of text: a caption wider than its label widens it,
// and the labels after it move along so that no two captions run into each other. Nothing
// reaches past the right margin that the other controls keep; what still does not fit is
// cut. Captions that fit leave every label where its twips put it.
void WindowView::placeLabels(const Control& changed) {
  std::vector<Control*> line;
  int margin = 0;  // the right edge that the controls beside these keep
  for (const auto& control : window_.controls()) {
    if (control->container != changed.container || !widgetOf(*control)) continue;
    margin = std::max(margin, pixelsOf(control->geometry).right() + 1);
    if (control->kind() == Kind::Label && control->geometry.top == changed.geometry.top) {
      line.push_back(control.get());
    }
  }
  std::stable_sort(line.begin(), line.end(), [](const Control* a, const Control* b) {
    return a->geometry.left < b->geometry.left;
  });
  const QPoint shift = placeOf(changed).topLeft() - pixelsOf(changed.geometry).topLeft();
  std::optional<int> inkEnd;  // where the caption before this one ends
  for (Control* control : line) {
    auto* label = static_cast<ClickLabel*>(widgetOf(*control));
    const QString caption = qs(control->caption());
    QRect place = pixelsOf(control->geometry);
    if (control->visible()) {
      const QFontMetrics metrics = label->fontMetrics();
      const int space = metrics.horizontalAdvance(' ');
      if (inkEnd && place.left() < *inkEnd + space) place.moveLeft(*inkEnd + space);
      const int needed = metrics.horizontalAdvance(caption);
      place.setWidth(std::max(place.width(), std::min(needed, margin - place.left())));
      inkEnd = place.left() + std::min(needed, place.width());
    }
    place.translate(shift);
    if (label->geometry() != place) label->setGeometry(place);
    label->showCaption(caption, place.width());
  }
  tellLineChanged(line);
}

void WindowView::syncTimer(Control& timer) {
  auto it = timers_.find(&timer);
  if (it == timers_.end() || !attached_) return;
  QTimer* qtimer = it->second;
  const bool runs = timer.enabled() && timer.interval() > 0;
  if (!runs) {
    qtimer->stop();
    return;
  }
  if (qtimer->interval() != timer.interval() || !qtimer->isActive()) {
    qtimer->start(timer.interval());
  }
}

void WindowView::showFocus(Control& control) {
  QWidget* widget = widgetOf(control);
  if (!widget || !attached_ || widget->hasFocus()) return;
  ScopedFlag applying(applying_);
  widget->setFocus(Qt::OtherFocusReason);
  bringIntoView(widget);
}

void WindowView::showState() {
  if (!attached_) return;
  ScopedFlag applying(applying_);
  if (window_.closed() || !window_.visible()) {
    hide();
  } else {
    for (const auto& control : window_.controls()) sync(*control);
    if (!isVisible()) fitScreen();
    if (window_.minimised()) {
      if (!isMinimized() || !isVisible()) showMinimized();
    } else {
      if (isMinimized() || !isVisible()) showNormal();
      raise();
      activateWindow();
      if (Control* focus = window_.focus()) showFocus(*focus);
    }
  }
}

void WindowView::detach() {
  attached_ = false;
  for (auto& [control, timer] : timers_) timer->stop();
  for (auto& [object, control] : controls_) {
    const_cast<QObject*>(object)->removeEventFilter(this);
    QObject::disconnect(object, nullptr, this, nullptr);
  }
  widgets_.clear();
  controls_.clear();
  timers_.clear();
  hide();
}

QMargins WindowView::frameMargins() const {
  if (!isVisible()) return fittedFrame_;
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

void WindowView::fitScreen() {
  const QRect wanted = pixelsOf(window_.clientArea());
  QScreen* screen = QGuiApplication::screenAt(wanted.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  const QMargins frame = frameMargins();
  fittedFrame_ = frame;
  const QRect inside = room.marginsRemoved(frame);  // where the client area may go
  const QSize size = wanted.size().boundedTo(inside.size());
  const QPoint at(std::clamp(wanted.left(), inside.left(), inside.right() + 1 - size.width()),
                  std::clamp(wanted.top(), inside.top(), inside.bottom() + 1 - size.height()));

  // What does not fit is scrolled to; each bar takes room from the other direction.
  const bool wide = wanted.width() > size.width();
  const bool tall = wanted.height() > size.height();
  const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const QSize seen(size.width() - (tall ? barWidth : 0), size.height() - (wide ? barWidth : 0));
  across_->setVisible(wide);
  down_->setVisible(tall);
  across_->setGeometry(0, size.height() - barWidth, seen.width(), barWidth);
  down_->setGeometry(size.width() - barWidth, 0, barWidth, seen.height());
  across_->setRange(0, wide ? wanted.width() - seen.width() : 0);
  down_->setRange(0, tall ? wanted.height() - seen.height() : 0);
  across_->setPageStep(seen.width());
  down_->setPageStep(seen.height());
  across_->setSingleStep(20);
  down_->setSingleStep(20);
  across_->raise();
  down_->raise();

  setFixedSize(size);
  if (geometry() != QRect(at, size)) setGeometry(QRect(at, size));
  scrollTo({across_->value(), down_->value()});
}

void WindowView::scrollTo(QPoint offset) {
  if (offset == offset_) return;
  offset_ = offset;
  for (const auto& control : window_.controls()) {
    if (control->kind() == Kind::Timer) continue;
    if (control->kind() == Kind::Label) {
      placeLabels(*control);
    } else if (QWidget* widget = widgetOf(*control)) {
      widget->setGeometry(placeOf(*control));
    }
  }
}

void WindowView::bringIntoView(QWidget* widget) {
  if (!widget || (!across_->isVisible() && !down_->isVisible())) return;
  const QRect shown(0, 0, width() - (down_->isVisible() ? down_->width() : 0),
                    height() - (across_->isVisible() ? across_->height() : 0));
  const QRect place(widget->mapTo(this, QPoint(0, 0)), widget->size());
  auto follow = [](QScrollBar* bar, int start, int end, int seenStart, int seenEnd) {
    if (end > seenEnd) bar->setValue(bar->value() + end - seenEnd);
    if (start < seenStart) bar->setValue(bar->value() - (seenStart - start));
  };
  follow(across_, place.left(), place.right(), shown.left(), shown.right());
  follow(down_, place.top(), place.bottom(), shown.top(), shown.bottom());
}

// Once the window has its frame (from the window manager, perhaps only a while after it is
// shown), it is fitted again with the frame it really has.
void WindowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  showFocusFrame(*this);
  // A window manager that frames the window where it was asked to be (openbox) moves
  // nothing: the frame is first seen once the framed window is exposed.
  if (QWindow* shown = windowHandle(); shown && !watchesExposure_) {
    shown->installEventFilter(this);
    watchesExposure_ = true;
  }
  if (attached_ && frameMargins() != fittedFrame_) fitScreen();
}

void WindowView::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (attached_ && isVisible() && frameMargins() != fittedFrame_) fitScreen();
}

void WindowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (attached_ && isVisible() && frameMargins() != fittedFrame_) fitScreen();
}

void WindowView::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = down_->isVisible() ? down_ : across_;
  if (!bar->isVisible()) {
    QWidget::wheelEvent(event);
    return;
  }
  bar->setValue(bar->value() - event->angleDelta().y() / 4);
  event->accept();
}

void WindowView::closeEvent(QCloseEvent* event) {
  // The window's state decides when it closes; a person's close is a request.
  event->ignore();
  if (!attached_) return;
  QPointer<WindowView> self(this);
  QTimer::singleShot(0, this, [this, self] {
    if (self && attached_) host_.frameClosed(window_);
  });
}

void WindowView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !attached_ || applying_) return;
  // Minimised or restored by the window manager: the window's state follows.
  ScopedFlag applying(applying_);
  if (isMinimized() && !window_.minimised() && window_.visible()) {
    window_.minimise();
  } else if (!isMinimized() && window_.minimised()) {
    window_.restore();
  }
}

bool WindowView::eventFilter(QObject* watched, QEvent* event) {
  if (!attached_ || applying_) return false;
  if (watched == windowHandle()) {
    if (event->type() == QEvent::Expose && isVisible() && frameMargins() != fittedFrame_) {
      QPointer<WindowView> self(this);
      QTimer::singleShot(0, this, [this, self] {
        if (self && attached_ && isVisible() && frameMargins() != fittedFrame_) fitScreen();
      });
    }
    return false;
  }
  if (event->type() == QEvent::MouseButtonPress && window_.minimised() && window_.visible()) {
    // Only a window on the screen can be clicked, so it is no longer minimised; without a
    // window manager a minimised window never leaves the screen.
    window_.restore();
    return false;
  }
  if (event->type() != QEvent::FocusIn) return false;
  Control* control = controlOf(watched);
  if (!control) return false;
  bringIntoView(widgetOf(*control));
  switch (static_cast<QFocusEvent*>(event)->reason()) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
      if (window_.focus() != control) {
        host_.person([this, control] { window_.personGivesFocus(*control); });
      }
      break;
    case Qt::ActiveWindowFocusReason:
      // Qt restores its own idea of the focus; the window's state has the last word.
      if (Control* focus = window_.focus(); focus && focus != control) {
        QPointer<WindowView> self(this);
        QTimer::singleShot(0, this, [this, self, focus] {
          if (self && attached_) showFocus(*focus);
        });
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace platform
