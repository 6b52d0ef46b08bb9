// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/box_warm_up.h"

#include <QBackingStore>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QWindow>

#include "platform/qt/box_frame.h"

namespace platform {

void prepareBoxes() {
  QImageReader::supportedImageFormats();  // the image plugins
  // A box of each icon, dressed and laid out as the boxes are, never shown.
  for (QMessageBox::Icon icon : {QMessageBox::Information, QMessageBox::Warning,
                                 QMessageBox::Critical, QMessageBox::Question}) {
    QMessageBox box;
    box.setIcon(icon);
    box.setText("Turnstile");
    box.setStandardButtons(QMessageBox::Ok);
    dressBox(box);
    box.ensurePolished();
    box.resize(box.sizeHint());
    // Drawn once off the screen: icons load their pixmaps and fonts their glyphs only then.
    QImage drawn(box.size(), QImage::Format_ARGB32_Premultiplied);
    box.render(&drawn);
  }
  // The display's side of a window's drawing (on X11 its shared memory), made once.
  QMessageBox box;
  box.winId();
  if (QWindow* window = box.windowHandle()) {
    QBackingStore store(window);
    store.resize(QSize(64, 64));
    store.beginPaint(QRegion(0, 0, 64, 64));
    store.endPaint();
  }
}

}  // namespace platform
