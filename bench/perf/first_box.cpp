// SPDX-License-Identifier: GPL-3.0-or-later
// bench_first_box DRIVE OUT [--prepared]: one run of the program's windows on the display it
// is given, as a person logs in: the entry window painted and left idle a while (with
// --prepared, what the program does meanwhile: platform::prepareBoxes), then OK pressed with
// a name that needs no password, until the log-in's box is painted; then one more box of the
// same kind, until it is painted. Writes both, in milliseconds, to OUT.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "mainwin/turnstile.h"
#include "platform/qt/box_warm_up.h"
#include "platform/qt/first_paint.h"
#include "platform/qt/look.h"
#include "platform/qt/qt_desktop.h"
#include "records/records.h"

namespace {

void idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Times `open` from its call to the end of the first paint of the box it opens; the box is
// then answered.
class BoxPaint : public QObject {
 public:
  double time(const std::function<void()>& open) {
    painted_ = -1;
    clock_.start();
    open();
    return painted_;
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType() || painted_ >= 0) return false;
    auto* box = qobject_cast<QMessageBox*>(static_cast<QWidget*>(watched)->window());
    if (!box) return false;
    // Queued: once the whole box is painted.
    QMetaObject::invokeMethod(
        this,
        [this, box] {
          if (painted_ >= 0) return;
          painted_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
          box->accept();
        },
        Qt::QueuedConnection);
    return false;
  }

 private:
  QElapsedTimer clock_;
  double painted_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: bench_first_box DRIVE OUT [--prepared]\n", stderr);
    return 2;
  }
  const bool prepared = argc > 3 && std::string(argv[3]) == "--prepared";
  const bool boxOnly = std::getenv("BOX_ONLY") != nullptr;
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  platform::useDesktopLook(app);
  const storage::Drive drive{std::filesystem::path(argv[1])};
  platform::QtDesktop desktop(drive);
  desktop.setEndAction([] {});
  records::Records records(drive);
  if (!records.open().ok()) return 1;
  auto main = std::make_unique<mainwin::Turnstile>(desktop, records);
  bool shown = false;
  platform::FirstPaint entry([&shown] { shown = true; });
  desktop.person([&] { main->load(); });
  while (!shown) idle(10);
  idle(300);
  if (prepared) platform::prepareBoxes();
  idle(300);

  BoxPaint paint;
  app.installEventFilter(&paint);
  main->Namebox.setText("bob");
  auto box = [&] {
    desktop.person([&] {
      desktop.messageBox("Time of entry logged as 09:15.", platform::kStyleInformation,
                         "Login succesful!");
    });
  };
  const double first =
      boxOnly ? paint.time(box) : paint.time([&] { desktop.person([&] { main->ok_Click(); }); });
  idle(100);
  const double later = paint.time(box);
  std::ofstream(argv[2]) << first << ' ' << later << '\n';
  main.reset();
  return first >= 0 && later >= 0 ? 0 : 1;
}
