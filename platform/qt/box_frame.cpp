// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/box_frame.h"

#include <xcb/xcb.h>
#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLayout>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <string_view>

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

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
  ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

ReplyPtr<xcb_get_property_reply_t> property(xcb_connection_t* connection, xcb_window_t window,
                                            xcb_atom_t name, xcb_atom_t type) {
  return ReplyPtr<xcb_get_property_reply_t>(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, name, type, 0, 64), nullptr));
}

}  // namespace

bool underOpenbox() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return false;
  // The window manager names itself on a window that the root window points to.
  auto check = property(connection, screen->root, atom(connection, "_NET_SUPPORTING_WM_CHECK"),
                        XCB_ATOM_WINDOW);
  if (!check || check->format != 32 || xcb_get_property_value_length(check.get()) < 4) {
    return false;
  }
  const xcb_window_t wm = *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
  auto name =
      property(connection, wm, atom(connection, "_NET_WM_NAME"), atom(connection, "UTF8_STRING"));
  if (!name || name->format != 8) return false;
  const std::string_view text(static_cast<const char*>(xcb_get_property_value(name.get())),
                              static_cast<size_t>(xcb_get_property_value_length(name.get())));
  return text == "Openbox";
}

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
