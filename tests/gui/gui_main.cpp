// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest on a QApplication; the offscreen platform unless a display is asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/qt/look.h"

namespace {

// The offscreen platform says of every raise() that it cannot; nothing else is dropped.
QtMessageHandler standardHandler = nullptr;

void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith("This plugin does not support")) return;
  if (standardHandler) {
    standardHandler(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::optional<QApplication> app;
  standardHandler = qInstallMessageHandler(quietOffscreen);
  if (!listing) {  // listing the tests needs no windows
    app.emplace(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::useDesktopLook(*app);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
