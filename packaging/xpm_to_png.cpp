// SPDX-License-Identifier: GPL-3.0-or-later
// xpm-to-png IN.xpm OUT.png: the icon in the form that icon themes hold.
#include <QImage>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: xpm-to-png IN.xpm OUT.png\n", stderr);
    return 2;
  }
  // Both formats are built into Qt Gui: no application object and no display are needed.
  QImage image;
  if (!image.load(QString::fromLocal8Bit(argv[1]), "XPM")) {
    std::fprintf(stderr, "xpm-to-png: cannot read %s\n", argv[1]);
    return 1;
  }
  if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "xpm-to-png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
