#include "platform/qt/look.h"

#include <QApplication>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyle>

#include "platform/qt/turnstile.xpm"

namespace platform {
namespace {

// Qt's own styles draw a dot, and some show the last character for a moment; every
// password field here shows one '*' per character at once.
class PasswordStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

QStyle* passwordStyle(const QString& baseStyle) {
  return new PasswordStyle(baseStyle);
}

QIcon turnstileIcon() {
  return QIcon(QPixmap(turnstile_xpm));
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
