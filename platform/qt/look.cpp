// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/look.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <algorithm>

#include "platform/qt/turnstile.xpm"

namespace platform {
namespace {

const QStyleOptionGroupBox* titledFrame(const QStyleOptionComplex* option) {
  const auto* frame = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  return frame && !frame->text.isEmpty() ? frame : nullptr;
}

// Qt's own styles draw a dot, and some show the last character for a moment; every
// password field here shows one '*' per character at once.
// A frame's caption sits in its top line, as on the desktops the layouts were drawn for:
// the controls placed just below the top of a frame then lie clear of the line.
class PasswordStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    const QStyleOptionGroupBox* frame = control == CC_GroupBox ? titledFrame(option) : nullptr;
    if (!frame) return QProxyStyle::subControlRect(control, option, sub, widget);
    const int titleHeight = frame->fontMetrics.height();
    const QRect& box = frame->rect;
    switch (sub) {
      case SC_GroupBoxLabel: {
        const int width = frame->fontMetrics.horizontalAdvance(frame->text) + 4;
        return {box.left() + 6, box.top(), std::min(width, box.width() - 12), titleHeight};
      }
      case SC_GroupBoxFrame:
        return box.adjusted(0, titleHeight / 2, 0, 0);
      case SC_GroupBoxContents:
        return box.adjusted(2, titleHeight, -2, -2);
      default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const QStyleOptionGroupBox* frame = control == CC_GroupBox ? titledFrame(option) : nullptr;
    if (!frame) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    // An etched line, broken where the caption goes (styles draw their own frames below
    // the caption); then the caption.
    const QRect line = subControlRect(control, frame, SC_GroupBoxFrame, widget);
    const QRect title = subControlRect(control, frame, SC_GroupBoxLabel, widget);
    painter->save();
    painter->setClipRegion(QRegion(frame->rect) - QRegion(title.adjusted(-2, 0, 2, 0)));
    qDrawShadeRect(painter, line, frame->palette, true, 1, 0);
    painter->restore();
    QStyleOptionGroupBox caption(*frame);
    caption.subControls &= ~SC_GroupBoxFrame;
    QProxyStyle::drawComplexControl(control, &caption, painter, widget);
  }
};

class FocusFrameOnShow : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      showFocusFrame(*static_cast<QWidget*>(watched));
    }
    return false;
  }
};

}  // namespace

void showFocusFrame(QWidget& window) {
  window.setAttribute(Qt::WA_KeyboardFocusChange);
}

void showFocusFrameWhenShown(QWidget& window) {
  window.installEventFilter(new FocusFrameOnShow(&window));
}

QStyle* passwordStyle(const QString& baseStyle) {
  return new PasswordStyle(baseStyle);
}

QIcon turnstileIcon() {
  // The 32-pixel drawing only: every window hands its icon to the display at every show, and
  // the larger sizes are installed in the icon theme.
  return QIcon(QPixmap(turnstile_xpm));
}

QColor desktopColour() {
  return QColor(0, 128, 128);
}

QFont defaultFont() {
  QFont font("DejaVu Sans");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

void useDesktopLook(QApplication& app) {
  // Wrap whichever style is in use (-style, QT_STYLE_OVERRIDE or the platform's).
  QApplication::setStyle(passwordStyle(app.style()->name()));
  QApplication::setFont(defaultFont());
  QApplication::setWindowIcon(turnstileIcon());
}

}  // namespace platform
