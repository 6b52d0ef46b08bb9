// SPDX-License-Identifier: GPL-3.0-or-later
// The baselines for the start-up: the least a Qt Widgets program does to put one window of
// the main window's size on the screen, ended as `turnstile --quit-when-shown` is. With
// --label the window draws one label, the least that shows text; with --controls it holds
// plain widgets like the entry window's, so that what remains between it and turnstile is
// the program's own work. With --stay it stays open, to be watched while it waits.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstring>
#include <optional>

#include "platform/qt/first_paint.h"

namespace {

template <typename Widget>
void place(QWidget& window, Widget* widget, int left, int top, int width, int height) {
  widget->setParent(&window);
  widget->setGeometry(left, top, width, height);
}

// The entry window's visible controls at their places, in pixels.
void addControls(QWidget& window) {
  place(window, new QLabel("Name:"), 12, 8, 37, 13);
  place(window, new QLineEdit, 64, 4, 177, 21);
  place(window, new QLabel("Password:"), 4, 32, 237, 13);
  auto* password = new QLineEdit;
  password->setEchoMode(QLineEdit::Password);
  place(window, password, 64, 28, 177, 21);
  auto* ok = new QPushButton("OK");
  ok->setDefault(true);
  place(window, ok, 84, 60, 73, 25);
  place(window, new QPushButton("Log Out"), 8, 60, 69, 25);
  place(window, new QLabel("Turnstile: v1.0"), 20, 88, 209, 13);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Minimal");
  window.resize(247, 105);
  bool stay = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--controls") == 0) addControls(window);
    if (std::strcmp(argv[i], "--label") == 0)
      place(window, new QLabel("Turnstile"), 12, 8, 100, 13);
    stay |= std::strcmp(argv[i], "--stay") == 0;
  }
  window.show();
  std::optional<platform::FirstPaint> firstPaint;
  if (!stay) firstPaint.emplace([] { QCoreApplication::quit(); });
  return app.exec();
}
