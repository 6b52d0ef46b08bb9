// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/qt_desktop.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "platform/qt/accessible.h"
#include "platform/qt/box_frame.h"
#include "platform/qt/curtain.h"
#include "platform/qt/drive_file_dialog.h"
#include "platform/qt/input_hold.h"
#include "platform/qt/look.h"
#include "platform/qt/notice.h"
#include "platform/qt/qs.h"
#include "platform/qt/secret_text.h"
#include "platform/qt/window_view.h"
#include "platform/window.h"

namespace platform {
namespace {

// A line break in a message is one control character, CR or LF.
QString messageText(std::string_view text) {
  QString shown = qs(text);
  shown.replace("\r\n", "\n");
  shown.replace('\r', '\n');
  return shown;
}

QMessageBox::Icon iconOf(int style) {
  switch (style & 0x70) {
    case kStyleStop:
      return QMessageBox::Critical;
    case 32:
      return QMessageBox::Question;
    case 48:
      return QMessageBox::Warning;
    case kStyleInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

QtDesktop::QtDesktop(storage::Drive drive)
    : endAction_([] { QCoreApplication::exit(0); }),
      drive_(std::move(drive)),
      notice_(std::make_unique<Notice>()) {
  readForScreenReaders();
}

QtDesktop::~QtDesktop() {
  for (auto& [window, view] : views_) {
    view->detach();
    delete view;
  }
  for (auto& view : retired_) delete view.data();
}

void QtDesktop::useCurtain() {
  if (!curtain_) curtain_ = std::make_unique<Curtain>();
}

void QtDesktop::setCurtain(bool drawn) {
  if (!curtain_) return;
  // The program's windows stay above other programs only while the curtain is drawn; a
  // person logged in works in other programs' windows over them. Drawn, only the entry window
  // stays above it (with the boxes and dialogs): any other left open, the setup window's user
  // table among them, goes under it with the desktop.
  for (auto& [window, view] : views_) keepAbove(*view, drawn && window == entryWindow_);
  const bool changed = curtain_->drawn() != drawn;
  if (drawn) {
    curtain_->draw();
  } else {
    curtain_->lift();
  }
  if (changed && curtainListener_) curtainListener_(drawn);
}

// Only while nobody is logged in: a person's session is never ended by a save from the setup
// window.
void QtDesktop::switchOff(SwitchOff why) {
  if (!switchesOff_ || !curtain_ || !curtain_->drawn() || ending_) return;
  switchedOff_ = why;
  endProgram();
  throw PowerOff{};
}

void QtDesktop::keepAbove(QWidget& view, bool above) {
  if (view.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == above) return;
  view.overrideWindowFlags(view.windowFlags() ^ Qt::WindowStaysOnTopHint);
  // A window already made is told without being made anew, shown or not.
  if (QWindow* window = view.windowHandle()) window->setFlags(view.windowFlags());
}

void QtDesktop::endProgram() {
  if (ending_) return;
  ending_ = true;
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) (*it)->reject();
  if (endAction_) endAction_();
}

void QtDesktop::throwIfEnding() const {
  if (ending_) throw PowerOff{};
}

void QtDesktop::person(const std::function<void()>& event) {
  if (ending_) return;
  try {
    event();
  } catch (const PowerOff&) {
    // The program is ending: the handler was unwound, nothing more to do here.
  }
}

WindowView* QtDesktop::viewOf(const Window& window) const {
  auto it = views_.find(&window);
  return it == views_.end() ? nullptr : it->second;
}

QWidget* QtDesktop::widgetOf(const Window& window) const {
  return viewOf(window);
}

QWidget* QtDesktop::widgetOf(const Control& control) const {
  WindowView* view = viewOf(control.window());
  return view ? view->widgetOf(control) : nullptr;
}

void QtDesktop::frameClosed(Window& window) {
  person([&window] { window.personClosesFrame(); });
}

void QtDesktop::timerFell(Control& timer) {
  person([this, &timer] { dispatcher().tick(timer); });
}

int QtDesktop::run(QDialog& dialog) {
  // A box of a final loop: the handlers waiting in the boxes below it never resume, so
  // those boxes leave the screen (their loops end once the one above them ends: never).
  if (dispatcher().finalLoop()) {
    for (QDialog* below : open_) below->reject();
    notice_->withdraw();  // the time left is no longer the person's to use
  }
  showFocusFrameWhenShown(dialog);
  open_.push_back(&dialog);
  if (dialogHook_) {
    QPointer<QDialog> shown(&dialog);
    QTimer::singleShot(0, &dialog, [this, shown] {
      if (shown && dialogHook_ && !ending_) dialogHook_(*shown);
    });
  }
  const int result = dialog.exec();
  open_.erase(std::find(open_.begin(), open_.end(), &dialog));
  return result;
}

void QtDesktop::messageBox(std::string_view text, int style, std::string_view title) {
  throwIfEnding();
  QMessageBox box;
  box.setObjectName("messageBox");
  box.setWindowTitle(qs(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(messageText(text));
  box.setIcon(iconOf(style));
  box.setStandardButtons(QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  const bool systemModal = style & kStyleSystemModal;
  box.setWindowFlag(Qt::WindowStaysOnTopHint, systemModal);
  dressBox(box);
  if (systemModal) {
    InputHold hold(box);
    run(box);
  } else {
    run(box);
  }
  throwIfEnding();
}

std::optional<std::string> QtDesktop::inputBox(std::string_view prompt, std::string_view title,
                                               bool masked) {
  throwIfEnding();
  QDialog dialog;
  dialog.setObjectName("inputBox");
  dialog.setWindowTitle(qs(title));
  dialog.setWindowModality(Qt::ApplicationModal);
  auto* label = new QLabel(qs(prompt));
  label->setObjectName("prompt");
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  auto* answer = new QLineEdit;
  answer->setObjectName("answer");
  label->setBuddy(answer);  // the field is named by its prompt
  if (masked) answer->setEchoMode(QLineEdit::Password);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(label);
  layout->addWidget(answer);
  layout->addWidget(buttons);
  layout->addItem(new QSpacerItem(280, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
  dressBox(dialog);
  answer->setFocus();
  const int result = run(dialog);
  throwIfEnding();
  std::optional<std::string> typed;
  if (result == QDialog::Accepted)
    typed = masked ? secretText(answer->text()) : answer->text().toStdString();
  wipeField(*answer);
  return typed;
}

std::optional<std::string> QtDesktop::openFileDialog(const FileDialogRequest& request) {
  throwIfEnding();
  DriveFileDialog dialog(drive(), request);
  dialog.setWindowModality(Qt::ApplicationModal);
  const int result = run(dialog);
  throwIfEnding();
  if (result != QDialog::Accepted) return std::nullopt;
  return dialog.answer();
}

void QtDesktop::beep() {
  QApplication::beep();
}

void QtDesktop::notify(std::string_view title, std::string_view text) {
  if (!ending_) notice_->show(qs(title), messageText(text));
}

ClockReading QtDesktop::clock() {
  const QDateTime now = QDateTime::currentDateTime();
  return {now.date().toString("MM-dd-yyyy").toStdString(),
          now.time().toString("HH:mm:ss").toStdString(), now.toSecsSinceEpoch()};
}

void QtDesktop::windowChanged(Window& window, WindowEvent event) {
  WindowView* view = viewOf(window);
  switch (event) {
    case WindowEvent::Created:
      if (view) return;
      view = views_[&window] = new WindowView(*this, window);
      if (!entryWindow_) entryWindow_ = &window;                  // the main window is made first
      if (curtain_ && curtain_->drawn()) keepAbove(*view, true);  // over the curtain
      return;
    case WindowEvent::Destroyed:
      if (!view) return;
      views_.erase(&window);
      view->detach();
      // Perhaps inside one of its own widgets' signals: deleted once back in the loop.
      view->deleteLater();
      retired_.emplace_back(view);
      return;
    case WindowEvent::Raised:
      if (view) {
        if (curtain_ && curtain_->drawn()) keepAbove(*view, true);  // asked for: over it
        view->raise();
        view->activateWindow();
      }
      return;
    case WindowEvent::Shown:
      // Shown while the curtain is drawn (the setup window asked for again at the entry
      // window): over it.
      if (view && curtain_ && curtain_->drawn()) keepAbove(*view, true);
      [[fallthrough]];
    case WindowEvent::Hidden:
    case WindowEvent::Minimised:
    case WindowEvent::Restored:
    case WindowEvent::Closed:
      if (view) view->showState();
      return;
  }
}

void QtDesktop::controlChanged(Control& control) {
  if (WindowView* view = viewOf(control.window())) view->sync(control);
}

void QtDesktop::timerChanged(Control& timer) {
  if (WindowView* view = viewOf(timer.window())) view->syncTimer(timer);
}

void QtDesktop::focusChanged(Control& control) {
  if (WindowView* view = viewOf(control.window())) view->showFocus(control);
}

}  // namespace platform
