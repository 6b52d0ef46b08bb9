// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/notice.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QMessageBox>
#include <QVariantMap>

#include "platform/qt/accessible.h"
#include "platform/qt/box_frame.h"
#include "platform/qt/look.h"

namespace platform {
namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";

// A service that has not answered by then is taken for none: the box is shown instead.
constexpr int kAnswerWithinMs = 3000;

// The icon's pixels as the service takes them, so that it shows even where the icon is not
// installed in the icon theme.
QVariant iconPixels() {
  const QImage image =
      turnstileIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGBA8888);
  QDBusArgument pixels;
  pixels.beginStructure();
  pixels << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8
         << 4
         << QByteArray(reinterpret_cast<const char*>(image.constBits()),
                       static_cast<qsizetype>(image.sizeInBytes()));
  pixels.endStructure();
  return QVariant::fromValue(pixels);
}

}  // namespace

Notice::~Notice() {
  delete box_.data();
}

void Notice::show(const QString& title, const QString& text) {
  withdrawn_ = false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    showBox(title, text);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
  const QVariantMap hints = {
      {"desktop-entry", QString("turnstile")},
      {"urgency", QVariant::fromValue(static_cast<uchar>(2))},  // critical: it stays until seen
      {"image-data", iconPixels()},
  };
  call << QString("Turnstile") << static_cast<uint>(shownId_) << QString("turnstile") << title
       << text << QStringList() << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerWithinMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, text] {
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (withdrawn_) {
      if (!reply.isError()) close(reply.value());
    } else if (reply.isError()) {
      showBox(title, text);
    } else {
      shownId_ = reply.value();
    }
  });
}

void Notice::withdraw() {
  withdrawn_ = true;
  if (shownId_ != 0) close(shownId_);
  shownId_ = 0;
  if (box_) box_->close();
}

void Notice::close(unsigned id) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kService, "CloseNotification");
  call << static_cast<uint>(id);
  bus.call(call, QDBus::NoBlock);
}

// Not modal, and shown without taking the focus: the person's typing stays where it was.
void Notice::showBox(const QString& title, const QString& text) {
  if (!box_) {
    box_ = new QMessageBox;
    box_->setObjectName("notice");
    box_->setIcon(QMessageBox::Information);
    box_->setTextFormat(Qt::PlainText);
    box_->setStandardButtons(QMessageBox::Ok);
    box_->setModal(false);
    box_->setWindowModality(Qt::NonModal);
    box_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box_->setAttribute(Qt::WA_ShowWithoutActivating);
    box_->setAttribute(Qt::WA_DeleteOnClose);
    box_->setWindowTitle(title);
    dressBox(*box_);
  }
  box_->setWindowTitle(title);
  box_->setText(text);
  box_->show();
  box_->raise();
  announceAlert(*box_);  // shown without the focus, so a screen reader is told
}

}  // namespace platform
