// SPDX-License-Identifier: GPL-3.0-or-later
// xpm-to-png IN.xpm OUT.png [SIZE] | xpm-to-png IN.xpm OUT.svg: the icon in the forms that
// icon themes hold. A larger PNG keeps the drawing's pixels square and its colours as they
// are, each pixel of it drawn as a block; the SVG draws each run of a colour as a rectangle.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

namespace {

QImage scaled(const QImage& drawing, int size) {
  QImage out(size, size, QImage::Format_ARGB32);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x)
      out.setPixel(x, y, drawing.pixel(x * drawing.width() / size, y * drawing.height() / size));
  }
  return out;
}

bool writeSvg(const QImage& drawing, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&file);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << drawing.width() << "\" height=\""
      << drawing.height() << "\" viewBox=\"0 0 " << drawing.width() << ' ' << drawing.height()
      << "\" shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < drawing.height(); ++y) {
    for (int x = 0; x < drawing.width();) {
      const QRgb colour = drawing.pixel(x, y);
      int run = 1;
      while (x + run < drawing.width() && drawing.pixel(x + run, y) == colour) ++run;
      if (qAlpha(colour) != 0) {
        out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << run
            << "\" height=\"1\" fill=\"" << QColor(colour).name() << "\"/>\n";
      }
      x += run;
    }
  }
  out << "</svg>\n";
  return out.status() == QTextStream::Ok && file.flush();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("usage: xpm-to-png IN.xpm OUT.png [SIZE] | xpm-to-png IN.xpm OUT.svg\n", stderr);
    return 2;
  }
  // Both formats are built into Qt Gui: no application object and no display are needed.
  QImage image;
  if (!image.load(QString::fromLocal8Bit(argv[1]), "XPM")) {
    std::fprintf(stderr, "xpm-to-png: cannot read %s\n", argv[1]);
    return 1;
  }
  image = image.convertToFormat(QImage::Format_ARGB32);
  const QString out = QString::fromLocal8Bit(argv[2]);
  const int size = argc == 4 ? std::atoi(argv[3]) : image.width();
  if (size < image.width() || size > 1024) {
    std::fprintf(stderr, "xpm-to-png: %s is no size from %d to 1024\n", argv[argc - 1],
                 image.width());
    return 2;
  }
  const bool written =
      out.endsWith(".svg") ? writeSvg(image, out) : scaled(image, size).save(out, "PNG");
  if (!written) {
    std::fprintf(stderr, "xpm-to-png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
