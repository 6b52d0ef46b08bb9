// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QMessageBox;

namespace platform {

// Tells the person something and asks nothing: a desktop notification through the
// freedesktop notification service on the session bus. Where no service answers, a box
// beside the person's work instead, which holds neither the keyboard nor the program.
// Nothing here waits: the answer of the service comes through the event loop.
class Notice : public QObject {
 public:
  Notice() = default;
  ~Notice() override;
  Notice(const Notice&) = delete;
  Notice& operator=(const Notice&) = delete;

  void show(const QString& title, const QString& text);
  // Takes the last one off the screen, the notification or the box: for a final box that
  // must stand alone.
  void withdraw();

 private:
  void close(unsigned id);
  void showBox(const QString& title, const QString& text);

  unsigned shownId_ = 0;  // the service's number for the last one, which the next replaces
  QPointer<QMessageBox> box_;
  bool withdrawn_ = false;  // an answer still on its way shows nothing
};

}  // namespace platform
