// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/x11.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {
namespace {

xcb_connection_t* x11() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t idOf(QWindow& window) {
  return static_cast<xcb_window_t>(window.winId());
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return found;
}

// A property's value, at most `longs` 32-bit units of it; nullptr when there is none.
xcb_get_property_reply_t* property(xcb_connection_t* connection, xcb_window_t window,
                                   xcb_atom_t name, xcb_atom_t type, uint32_t longs) {
  return xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, name, type, 0, longs), nullptr);
}

}  // namespace

bool onX11() {
  return x11() != nullptr;
}

bool holdMouseForProgram(QWindow& window) {
  xcb_connection_t* connection = x11();
  if (!connection) return false;
  const uint16_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                          XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                          XCB_EVENT_MASK_LEAVE_WINDOW;
  const auto cookie = xcb_grab_pointer(connection, 1, idOf(window), events, XCB_GRAB_MODE_ASYNC,
                                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(connection, cookie, nullptr);
  const bool held = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  return held;
}

void releaseInput() {
  if (xcb_connection_t* connection = x11()) {
    xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_flush(connection);
  }
}

void mapAgain(QWindow& window) {
  xcb_connection_t* connection = x11();
  if (!connection) return;
  // The window manager dropped the window's state when it let go of it; what Qt asked for
  // at the first mapping is asked for again.
  std::vector<xcb_atom_t> states;
  if (window.flags() & Qt::WindowStaysOnTopHint)
    states.push_back(atom(connection, "_NET_WM_STATE_ABOVE"));
  if (window.modality() != Qt::NonModal) states.push_back(atom(connection, "_NET_WM_STATE_MODAL"));
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, idOf(window),
                      atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
  xcb_map_window(connection, idOf(window));
  xcb_flush(connection);
}

bool withdrawn(QWindow& window) {
  xcb_connection_t* connection = x11();
  if (!connection) return true;
  const xcb_atom_t state = atom(connection, "WM_STATE");
  if (state == XCB_NONE) return true;
  xcb_get_property_reply_t* reply = property(connection, idOf(window), state, state, 1);
  bool gone = true;
  if (reply && xcb_get_property_value_length(reply) >= 4) {
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    gone = value == 0;  // WithdrawnState
  }
  std::free(reply);
  return gone;
}

bool underOpenbox() {
  xcb_connection_t* connection = x11();
  if (!connection) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return false;
  // The window manager names itself on a window that the root window points to.
  xcb_window_t wm = XCB_NONE;
  xcb_get_property_reply_t* check = property(
      connection, screen->root, atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
  if (check && check->format == 32 && xcb_get_property_value_length(check) >= 4)
    std::memcpy(&wm, xcb_get_property_value(check), sizeof wm);
  std::free(check);
  if (wm == XCB_NONE) return false;
  xcb_get_property_reply_t* name = property(connection, wm, atom(connection, "_NET_WM_NAME"),
                                            atom(connection, "UTF8_STRING"), 16);
  bool openbox = false;
  if (name && name->format == 8) {
    const std::string_view text(static_cast<const char*>(xcb_get_property_value(name)),
                                static_cast<size_t>(xcb_get_property_value_length(name)));
    openbox = text == "Openbox";
  }
  std::free(name);
  return openbox;
}

}  // namespace platform
