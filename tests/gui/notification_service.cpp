// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for a desktop's notification service, for the tests: owns
// org.freedesktop.Notifications on the session bus and prints each notification it gets as
// one line on standard output, after a line "ready" once the name is its own.
//   notification_service [--silent]    --silent: takes every call and never answers it
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QStringList>
#include <cstdio>
#include <cstring>

namespace {

// Owns a bus name, answers the calls made on it through one virtual object and reports Notify and
// CloseNotification calls on standard output. Calls reach Service::handleMessage from the event
// loop that main starts last, and each printed line is flushed at once so that a program reading a
// pipe need not wait for a full buffer. The object is registered before the name, so a caller that
// finds the name also finds something to answer it.
const QString kService = "org.freedesktop.Notifications";

// image-data (iiibiiay) as "WxH stride alpha bits channels md5-of-the-bytes".
QString imageOf(const QVariant& value) {
  // A notification without the hint gives an invalid QVariant, which ends here.
  if (!value.canConvert<QDBusArgument>()) return "none";
  const QDBusArgument argument = value.value<QDBusArgument>();
  int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
  bool alpha = false;
  QByteArray bytes;
  argument.beginStructure();
  // Extraction follows the order of the signature: three ints, the bool, two ints, then the bytes.
  argument >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
  argument.endStructure();
  return QString("%1x%2 %3 %4 %5 %6 %7")
      .arg(width)
      .arg(height)
      .arg(stride)
      .arg(alpha)
      .arg(bits)
      .arg(channels)
      .arg(QString(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
}

class Service : public QDBusVirtualObject {
 public:
  explicit Service(bool silent) : silent_(silent) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    // False tells Qt the call was not handled here.
    if (message.interface() != kService) return false;
    if (message.member() == "GetCapabilities") {
      bus.send(message.createReply(QStringList{"body", "icon-static"}));
      return true;
    }
    if (message.member() == "CloseNotification") {
      // value(0) gives 0 for a call without arguments instead of reading past the list.
      std::printf("closed=%u\n", message.arguments().value(0).toUInt());
      std::fflush(stdout);
      bus.send(message.createReply());
      return true;
    }
    if (message.member() != "Notify") return false;
    const QVariantList in = message.arguments();
    // Checked before in[0] to in[7] are read below.
    if (in.size() != 8) {
      bus.send(message.createErrorReply(QDBusError::InvalidArgs, "Notify takes 8 arguments"));
      return true;
    }
    const QVariantMap hints = qdbus_cast<QVariantMap>(in[6]);
    // Actions arrive as key and label pairs, so one action counts as 2. A missing urgency reads
    // "none", distinct from a sent 0.
    const QStringList fields = {
        "app=" + in[0].toString(),
        "replaces=" + QString::number(in[1].toUInt()),
        "icon=" + in[2].toString(),
        "summary=" + in[3].toString(),
        "body=" + in[4].toString(),
        "actions=" + QString::number(in[5].toStringList().size()),
        "expire=" + QString::number(in[7].toInt()),
        "urgency=" +
            (hints.contains("urgency") ? QString::number(hints["urgency"].toInt()) : "none"),
        "desktop-entry=" + hints.value("desktop-entry").toString(),
        "image=" + imageOf(hints.value("image-data")),
    };
    std::printf("%s\n", qPrintable(fields.join('\t')));
    std::fflush(stdout);
    // Silence applies to Notify alone. Ids start at 1 and advance only when a reply is sent; a
    // replacing notification gets a new one too.
    if (!silent_) bus.send(message.createReply(QVariant::fromValue(++last_)));
    return true;
  }

 private:
  bool silent_;
  uint last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool silent = argc > 1 && std::strcmp(argv[1], "--silent") == 0;
  QDBusConnection bus = QDBusConnection::sessionBus();
  Service service(silent);
  // The checks stop at the first failure, and "ready" is then never printed.
  if (!bus.isConnected() ||
      !bus.registerVirtualObject("/org/freedesktop/Notifications", &service) ||
      !bus.registerService(kService)) {
    std::fprintf(stderr, "notification_service: cannot own %s\n", qPrintable(kService));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
