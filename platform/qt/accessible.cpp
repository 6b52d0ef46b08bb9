// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

namespace platform {
namespace {

// The windows' option buttons clear each other through the window's state, not through
// Qt's exclusive groups, so Qt would present them as check boxes. They are read out as
// what they are.
class OptionButtonReader : public QAccessibleWidget {
 public:
  explicit OptionButtonReader(QRadioButton* button)
      : QAccessibleWidget(button, QAccessible::RadioButton), button_(button) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return button_->text();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = button_->isChecked();
    return state;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) button_->click();
  }

 private:
  QRadioButton* button_;
};

QAccessibleInterface* readerOf(const QString& className, QObject* object) {
  // A plain top-level widget is a "filler" to AT-SPI; a window is a frame.
  if (className == "platform::WindowView" && object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  auto* button = className == "QRadioButton" ? qobject_cast<QRadioButton*>(object) : nullptr;
  return button && !button->autoExclusive() ? new OptionButtonReader(button) : nullptr;
}

QAccessible::UpdateHandler earlier = nullptr;  // the handler before ours, if any
void keepSecrets(QAccessibleEvent* event);

void pass(QAccessibleEvent* event) {
  if (earlier) {
    earlier(event);
    return;
  }
  // Qt gives an event to its platform bridge only while no handler is installed.
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(keepSecrets);
}

bool masked(const QAccessibleEvent& event) {
  QAccessibleInterface* at = event.accessibleInterface();
  auto* field = at ? qobject_cast<QLineEdit*>(at->object()) : nullptr;
  return field && field->echoMode() != QLineEdit::Normal;
}

// As many characters as were typed, none of them typed: what the field shows.
QString stars(const QString& text) {
  return QString(text.size(), QLatin1Char('*'));
}

void keepSecrets(QAccessibleEvent* event) {
  if (!masked(*event)) {
    pass(event);
    return;
  }
  QAccessibleInterface* at = event->accessibleInterface();
  switch (event->type()) {
    case QAccessible::TextInserted: {
      const auto& typed = static_cast<const QAccessibleTextInsertEvent&>(*event);
      QAccessibleTextInsertEvent told(at, typed.changePosition(), stars(typed.textInserted()));
      pass(&told);
      return;
    }
    case QAccessible::TextRemoved: {
      const auto& removed = static_cast<const QAccessibleTextRemoveEvent&>(*event);
      QAccessibleTextRemoveEvent told(at, removed.changePosition(), stars(removed.textRemoved()));
      pass(&told);
      return;
    }
    case QAccessible::TextUpdated: {
      const auto& updated = static_cast<const QAccessibleTextUpdateEvent&>(*event);
      QAccessibleTextUpdateEvent told(at, updated.changePosition(), stars(updated.textRemoved()),
                                      stars(updated.textInserted()));
      pass(&told);
      return;
    }
    case QAccessible::ValueChanged: {
      const auto& changed = static_cast<const QAccessibleValueChangeEvent&>(*event);
      QAccessibleValueChangeEvent told(at, stars(changed.value().toString()));
      pass(&told);
      return;
    }
    default:
      pass(event);  // focus, role, name, caret and selection carry no character
      return;
  }
}

}  // namespace

void readForScreenReaders() {
  static const bool installed = [] {
    QAccessible::installFactory(readerOf);
    earlier = QAccessible::installUpdateHandler(keepSecrets);
    return true;
  }();
  (void)installed;
}

void announceAlert(QMessageBox& box) {
  QAccessibleEvent alert(&box, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

}  // namespace platform
