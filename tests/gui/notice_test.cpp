// SPDX-License-Identifier: GPL-3.0-or-later
// Notices on a real X display with a window manager, through a real session bus: to the
// notification service when one answers, as a box that holds nothing when none does.
#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTime>
#include <cstdlib>
#include <map>

#include "gui_fixture.h"
#include "platform/qt/look.h"

namespace gui::testing {
namespace {

const char* const kText = "Your time ends at 17:00. Please save your work.";

// One notification as the stand-in service printed it: field name to value.
using Received = std::map<std::string, std::string>;

Received fieldsOf(const QString& line) {
  Received fields;
  for (const QString& field : line.split('\t')) {
    const qsizetype equals = field.indexOf('=');
    fields[field.left(equals).toStdString()] = field.mid(equals + 1).toStdString();
  }
  return fields;
}

// The icon's pixels as the service should get them.
std::string expectedImage() {
  const QImage image =
      platform::turnstileIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGBA8888);
  const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
  return QString("32x32 128 1 8 4 %1")
      .arg(QString(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
      .toStdString();
}

class Notices : public GuiStation {
 protected:
  ~Notices() override { stopService(); }

  // Starts the stand-in notification service and waits until it owns its name.
  void startService(bool silent = false) {
    service_.setProgram(NOTIFICATION_SERVICE);
    if (silent) service_.setArguments({"--silent"});
    service_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service_.start();
    ASSERT_TRUE(eventually([this] {
      readService();
      return ready_;
    })) << "the notification service did not start";
  }
  void stopService() {
    if (service_.state() == QProcess::NotRunning) return;
    service_.kill();
    service_.waitForFinished();
  }

  // What the service has received so far.
  const std::vector<Received>& received() {
    readService();
    return received_;
  }

  // The fallback box, when it is on the screen.
  QMessageBox* noticeBox() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "notice" && top->isVisible()) return qobject_cast<QMessageBox*>(top);
    }
    return nullptr;
  }

  // A window of the person's own, active, with the keyboard in its text field.
  std::unique_ptr<QLineEdit> personsWork() {
    auto work = std::make_unique<QLineEdit>();
    work->setWindowTitle("work");
    work->resize(300, 40);
    work->move(50, 600);
    work->show();
    work->activateWindow();
    EXPECT_TRUE(eventually([&] { return QApplication::activeWindow() == work.get(); }))
        << "the window manager did not activate the person's window";
    return work;
  }

  // Types through the X server, as a keyboard does: the keys go where the focus is.
  static void typeOnTheKeyboard(const char* text) {
    ASSERT_EQ(std::system((std::string("xdotool type --delay 20 ") + text).c_str()), 0);
  }

 private:
  void readService() {
    while (service_.canReadLine()) {
      const QString line = QString::fromUtf8(service_.readLine()).chopped(1);
      if (line == "ready") {
        ready_ = true;
      } else {
        received_.push_back(fieldsOf(line));
      }
    }
  }

  QProcess service_;
  bool ready_ = false;
  std::vector<Received> received_;
};

TEST_F(Notices, GoToTheNotificationServiceWithTheIconTitleAndText) {
  startService();
  desktop.notify("Turnstile", kText);
  ASSERT_TRUE(eventually([&] { return received().size() == 1; }));
  const Received first = received()[0];
  EXPECT_EQ(first.at("app"), "Turnstile");
  EXPECT_EQ(first.at("replaces"), "0");
  EXPECT_EQ(first.at("icon"), "turnstile") << "the installed icon's name";
  EXPECT_EQ(first.at("image"), expectedImage()) << "and its pixels, wherever it is installed";
  EXPECT_EQ(first.at("summary"), "Turnstile");
  EXPECT_EQ(first.at("body"), kText);
  EXPECT_EQ(first.at("actions"), "0");
  EXPECT_EQ(first.at("expire"), "-1");
  EXPECT_EQ(first.at("urgency"), "2");
  EXPECT_EQ(first.at("desktop-entry"), "turnstile");

  // The second takes the place of the first, which the service numbered 1.
  QTest::qWait(100);  // the service's answer
  desktop.notify("Turnstile", kText);
  ASSERT_TRUE(eventually([&] { return received().size() == 2; }));
  EXPECT_EQ(received()[1].at("replaces"), "1");
  QTest::qWait(200);
  EXPECT_EQ(noticeBox(), nullptr) << "no box where the service answers";
}

TEST_F(Notices, ComeFromTheMinuteTimerOfALogInNearItsEnd) {
  const QTime now = QTime::currentTime();
  if (now.hour() == 23 && now.minute() >= 50) GTEST_SKIP() << "too near midnight";
  const QString end = now.addSecs(180).toString("HH:mm");
  startService();
  writeSettings({{"ann", "", "00:00", end.toStdString()}});
  start();
  main->warnMinutes = 5;
  logIn("ann", "");
  ASSERT_TRUE(main->minimised());
  desktop.person([this] { desktop.dispatcher().tick(main->Timer1); });
  ASSERT_TRUE(eventually([&] { return received().size() == 1; }));
  EXPECT_EQ(received()[0].at("body"),
            "Your time ends at " + end.toStdString() + ". Please save your work.");
  EXPECT_EQ(received()[0].at("summary"), "Turnstile");
}

TEST_F(Notices, WithoutAServiceShowAnInformationBoxThatHoldsNeitherKeyboardNorProgram) {
  auto work = personsWork();
  desktop.notify("Turnstile", kText);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "notify returned with nothing open";
  ASSERT_TRUE(eventually([&] { return noticeBox() != nullptr; }));
  QMessageBox* box = noticeBox();
  ASSERT_TRUE(eventually([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }));
  EXPECT_EQ(box->windowTitle(), "Turnstile");
  EXPECT_EQ(box->text(), kText);
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // The person types on: the keys reach their own window, not the box.
  QTest::qWait(300);
  EXPECT_EQ(QApplication::activeWindow(), work.get());
  typeOnTheKeyboard("abc");
  EXPECT_TRUE(eventually([&] { return work->text() == "abc"; })) << work->text().toStdString();
  EXPECT_TRUE(box->isVisible());

  // The second notice is the same box, not a second one.
  desktop.notify("Turnstile", "Your time ends at 17:01. Please save your work.");
  ASSERT_TRUE(eventually([&] { return box->text().contains("17:01"); }));
  int boxes = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    boxes += top->objectName() == "notice" && top->isVisible();
  }
  EXPECT_EQ(boxes, 1);

  // Its OK closes it.
  box->button(QMessageBox::Ok)->click();
  EXPECT_TRUE(eventually([&] { return noticeBox() == nullptr; }));
}

// The log-out's box stands alone: the warning, notification or box, is taken away first.
class NoticesAtTheLogOut : public Notices, public ::testing::WithParamInterface<bool> {};

TEST_P(NoticesAtTheLogOut, AreWithdrawnBeforeItsBox) {
  const bool service = GetParam();
  if (service) startService();
  writeSettings({{"ann", ""}});
  start();
  logIn("ann", "");
  desktop.notify("Turnstile", kText);
  if (service) {
    ASSERT_TRUE(eventually([&] { return received().size() == 1; }));
  } else {
    ASSERT_TRUE(eventually([&] { return noticeBox() != nullptr; }));
  }
  bool standsAlone = false;
  answer = [&](QDialog&, const Seen& box) {
    if (box.title != "Logged out.") return false;
    standsAlone = eventually([&] { return noticeBox() == nullptr; });
    if (service) {
      standsAlone &= eventually([&] {
        const auto& got = received();
        return !got.empty() && got.back().count("closed") && got.back().at("closed") == "1";
      });
    }
    desktop.endProgram();  // the person switches the computer off
    return true;
  };
  view(*main)->showNormal();
  QTest::mouseClick(widget<QPushButton>(main->logout), Qt::LeftButton);
  EXPECT_EQ(count("Logged out."), 1);
  EXPECT_TRUE(standsAlone);
}

INSTANTIATE_TEST_SUITE_P(NotificationOrBox, NoticesAtTheLogOut, ::testing::Bool());

TEST_F(Notices, NeverWaitForAServiceThatDoesNotAnswerAndThenShowTheBox) {
  const QTime now = QTime::currentTime();
  if (now.hour() == 23 && now.minute() >= 50) GTEST_SKIP() << "too near midnight";
  const QString end = now.addSecs(180).toString("HH:mm");
  startService(true);
  writeSettings({{"ann", "", "00:00", end.toStdString()}});
  start();
  main->warnMinutes = 5;
  logIn("ann", "");
  // The tick that warns returns at once, and the next one runs, while the service is quiet.
  desktop.person([this] { desktop.dispatcher().tick(main->Timer1); });
  desktop.person([this] { desktop.dispatcher().tick(main->Timer1); });
  EXPECT_EQ(main->tickCount, 2);
  EXPECT_FALSE(desktop.dispatcher().busy());
  ASSERT_TRUE(eventually([&] { return received().size() == 1; }));
  EXPECT_EQ(noticeBox(), nullptr) << "the service may still answer";
  // Once it is taken for none, the person still gets the notice.
  for (int i = 0; i < 10 && !noticeBox(); ++i) QTest::qWait(500);
  ASSERT_NE(noticeBox(), nullptr);
  EXPECT_EQ(noticeBox()->text().toStdString(),
            "Your time ends at " + end.toStdString() + ". Please save your work.");
}

}  // namespace
}  // namespace gui::testing
