// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/box_frame.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLayout>
#include <QWindow>

#include "platform/qt/x11.h"

namespace platform {
namespace {

// Room for a box's title in the window manager's title bar: the title in bold, with its
// icon and buttons beside it.
int titleRoom(const QString& title) {
  QFont bold = QApplication::font();
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(title) + 100;
}

// Qt's xcb platform reads a window's type from this property, one bit a type.
constexpr const char* kXcbWindowType = "_q_xcb_wm_window_type";
constexpr int kXcbToolbar = 0x000008;

// Openbox puts a minimise button on every dialog, whatever its hints say, and beside it a
// maximise button that does nothing. Only to a menu or a toolbar does it give neither: the
// box is named a toolbar first, a dialog second. Before the box is first shown.
void offerOnlyClose(QDialog& box) {
  box.winId();
  QWindow* window = box.windowHandle();
  if (!window) return;
  window->setProperty(kXcbWindowType, kXcbToolbar);
  // Qt writes the window's type again at a change of its flags; a flag that X has no use
  // for, since a change of some others makes Qt create the window anew.
  const Qt::WindowFlags flags = window->flags();
  window->setFlags(flags ^ Qt::WindowContextHelpButtonHint);
  window->setFlags(flags);
}

}  // namespace

void dressBox(QDialog& box) {
  const Qt::WindowFlags onTop = box.windowFlags() & Qt::WindowStaysOnTopHint;
  box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | onTop);
  auto* spread =
      new QSpacerItem(titleRoom(box.windowTitle()), 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(spread, grid->rowCount(), 0, 1, grid->columnCount());
  } else if (box.layout()) {
    box.layout()->addItem(spread);
    box.layout()->setSizeConstraint(QLayout::SetFixedSize);
  } else {
    delete spread;
  }
  if (underOpenbox()) offerOnlyClose(box);
}

}  // namespace platform
