// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/x11.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Talks to the X server over the connection Qt already holds, to grab the pointer, set window
// properties and read or change the stacking order. The functions that act fetch that connection
// first and return at once when there is none. Questions wait for a reply, which is freed here
// with std::free; changes are only queued, so they are followed by xcb_flush. Nothing is
// remembered between calls: atoms, frames and stacking are asked for anew each time.
xcb_window_t idOf(QWindow& window) {
  return static_cast<xcb_window_t>(window.winId());
}

// The 0 lets the server create a name it does not know yet, so XCB_NONE means the request itself
// failed. Each call waits for the server.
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
  // A missing property or one of another type still gives a reply, but without a value, so callers
  // test format or length as well as the pointer. The caller frees the reply.
  return xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, name, type, 0, longs), nullptr);
}

xcb_window_t rootOf(xcb_connection_t* connection) {
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The root window's child that holds `window`: its window manager's frame, or itself.
xcb_window_t topOf(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root) {
  // With a client inside a frame inside the root, the first pass climbs to the frame and the
  // second finds the root above it and returns the frame. A window that is gone, or nested deeper
  // than eight levels, gives XCB_NONE.
  for (int depth = 0; depth < 8; ++depth) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree) return XCB_NONE;
    const xcb_window_t parent = tree->parent;
    std::free(tree);
    if (parent == root || parent == XCB_NONE) return window;
    window = parent;
  }
  return XCB_NONE;
}

// A window whose top cannot be found adds XCB_NONE, which equals no child of the root and so
// matches nothing later.
std::vector<xcb_window_t> topsOf(xcb_connection_t* connection, const std::vector<QWindow*>& windows,
                                 xcb_window_t root) {
  std::vector<xcb_window_t> tops;
  for (QWindow* window : windows) tops.push_back(topOf(connection, idOf(*window), root));
  return tops;
}

bool among(const std::vector<xcb_window_t>& windows, xcb_window_t window) {
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// Whether another program's window is on the screen over `root`: mapped, drawn, and not all
// off the screen (as a window manager's hidden helpers are).
struct Shown {
  bool shown = false;
  bool overrideRedirect = false;
};
Shown shownOver(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root) {
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, window), nullptr);
  Shown seen;
  // Viewable means that the window and all its ancestors are mapped. An input-only window draws
  // nothing, so it covers nothing.
  if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
      attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
    seen.overrideRedirect = attributes->override_redirect;
    xcb_get_geometry_reply_t* at =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    xcb_get_geometry_reply_t* screen =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr);
    // Touching the edge is not enough: a window 100 wide at x = -100 gives 0 and is off the
    // screen, at x = -99 one column shows. If either geometry fails, the window counts as not
    // shown.
    seen.shown = at && screen && at->x + at->width > 0 && at->y + at->height > 0 &&
                 at->x < screen->width && at->y < screen->height;
    std::free(at);
    std::free(screen);
  }
  std::free(attributes);
  return seen;
}

}  // namespace

xcb_connection_t* x11Connection() {
  // qGuiApp is null while no application object exists, and the interface is null on a platform
  // other than X11.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

bool onX11() {
  return x11Connection() != nullptr;
}

bool holdMouseForProgram(QWindow& window) {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return false;
  const uint16_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                          XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                          XCB_EVENT_MASK_LEAVE_WINDOW;
  // The 1 is owner_events: it leaves events on the program's own windows with those windows. The
  // asynchronous modes keep pointer and keyboard events flowing during the grab.
  const auto cookie = xcb_grab_pointer(connection, 1, idOf(window), events, XCB_GRAB_MODE_ASYNC,
                                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(connection, cookie, nullptr);
  // The server can refuse, for example while another client holds the pointer or the window is not
  // viewable, so only its status counts as a grant.
  const bool held = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  return held;
}

void releaseInput() {
  if (xcb_connection_t* connection = x11Connection()) {
    // The server ends only grabs made by this client. As the connection is shared with Qt, grabs
    // that Qt made end too.
    xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_flush(connection);
  }
}

void mapAgain(QWindow& window) {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return;
  // The window manager dropped the window's state when it let go of it; what Qt asked for
  // at the first mapping is asked for again.
  std::vector<xcb_atom_t> states;
  if (window.flags() & Qt::WindowStaysOnTopHint)
    states.push_back(atom(connection, "_NET_WM_STATE_ABOVE"));
  if (window.modality() != Qt::NonModal) states.push_back(atom(connection, "_NET_WM_STATE_MODAL"));
  // Sent before the map request because a window manager reads the initial states when the window
  // is mapped. Replacing with an empty list clears whatever was left there.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, idOf(window),
                      atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
  xcb_map_window(connection, idOf(window));
  xcb_flush(connection);
}

bool withdrawn(QWindow& window) {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return true;
  const xcb_atom_t state = atom(connection, "WM_STATE");
  if (state == XCB_NONE) return true;
  // The property's type has the same name as the property. One 32-bit unit is enough, since the
  // state comes first.
  xcb_get_property_reply_t* reply = property(connection, idOf(window), state, state, 1);
  bool gone = true;
  if (reply && xcb_get_property_value_length(reply) >= 4) {
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    // A normal window holds 1 and an iconic one 3, so a minimised window is not taken for
    // withdrawn. Without a connection or a readable value the answer stays true.
    gone = value == 0;  // WithdrawnState
  }
  std::free(reply);
  return gone;
}

void stackAsDock(QWindow& window) {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return;
  const xcb_atom_t dock = atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
  // Replaces the whole list of types with this one. It has to be there before mapping, when window
  // managers look at the type.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, idOf(window),
                      atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
  xcb_flush(connection);
}

void leaveOffTaskbar(QWindow& window) {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return;
  // Added to what is there, once: Qt adds its own states to these when it maps the window.
  const xcb_atom_t name = atom(connection, "_NET_WM_STATE");
  xcb_get_property_reply_t* reply = property(connection, idOf(window), name, XCB_ATOM_ATOM, 64);
  std::vector<xcb_atom_t> states;
  if (reply && reply->format == 32) {
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 8 bytes make two atoms.
    states.assign(values, values + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  for (const char* skip : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
    const xcb_atom_t state = atom(connection, skip);
    if (!among(states, state)) states.push_back(state);
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, idOf(window), name, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
  xcb_flush(connection);
}

bool putUnderCurtain(const std::vector<QWindow*>& panes, const std::vector<QWindow*>& above) {
  xcb_connection_t* connection = x11Connection();
  if (!connection || panes.empty()) return false;
  const xcb_window_t root = rootOf(connection);
  std::vector<QWindow*> all;
  for (QWindow* window : QGuiApplication::allWindows()) {
    // The handle is tested first because winId() would create a native window for one that has
    // none yet.
    if (window->handle() && window->isVisible()) all.push_back(window);
  }
  // The root's children are frames where the window manager adds them, so the program's windows
  // are compared by their tops, not by their own ids.
  const std::vector<xcb_window_t> ours = topsOf(connection, all, root);
  const std::vector<xcb_window_t> paneTops = topsOf(connection, panes, root);
  const std::vector<xcb_window_t> aboveTops = topsOf(connection, above, root);
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
  if (!tree) return false;
  // Bottom to top.
  const xcb_window_t* children = xcb_query_tree_children(tree);
  const int count = xcb_query_tree_children_length(tree);
  // If no pane is among the children, these values keep both loops below from running and the
  // answer is false.
  int lowestPane = count, highestPane = -1;
  for (int i = 0; i < count; ++i) {
    if (!among(paneTops, children[i])) continue;
    lowestPane = std::min(lowestPane, i);
    highestPane = i;
  }
  bool raise = false;
  // With the order A, P1, X, P2 and A one of `above`, A lies under the highest pane P2, so a raise
  // is needed.
  for (int i = 0; i < highestPane; ++i) raise |= among(aboveTops, children[i]);
  // Starts from the lowest pane: in A, P1, X, P2 the foreign X covers P1 even though P2 covers X.
  for (int i = lowestPane + 1; i < count; ++i) {
    if (among(ours, children[i])) continue;
    const Shown other = shownOver(connection, children[i], root);
    if (!other.shown) continue;
    // Restacking a managed window is up to the window manager, so it is only reported to the
    // caller.
    if (!other.overrideRedirect) {
      raise = true;
      continue;
    }
    // The values must follow the order of the mask bits, sibling before stack mode. The window
    // lands directly below the lowest pane, and so below all of them.
    const uint32_t under[] = {children[lowestPane], XCB_STACK_MODE_BELOW};
    xcb_configure_window(connection, children[i],
                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, under);
  }
  // `children` points into this reply, so it is freed only after the last use.
  std::free(tree);
  xcb_flush(connection);
  return raise;
}

bool underOpenbox() {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return false;
  // The window manager names itself on a window that the root window points to.
  xcb_window_t wm = XCB_NONE;
  xcb_get_property_reply_t* check =
      property(connection, rootOf(connection), atom(connection, "_NET_SUPPORTING_WM_CHECK"),
               XCB_ATOM_WINDOW, 1);
  if (check && check->format == 32 && xcb_get_property_value_length(check) >= 4)
    std::memcpy(&wm, xcb_get_property_value(check), sizeof wm);
  std::free(check);
  if (wm == XCB_NONE) return false;
  // 16 units are 64 bytes, ample for the name compared below.
  xcb_get_property_reply_t* name = property(connection, wm, atom(connection, "_NET_WM_NAME"),
                                            atom(connection, "UTF8_STRING"), 16);
  bool openbox = false;
  if (name && name->format == 8) {
    // The value has no terminating zero, so its length bounds the view. The view points into the
    // reply and is compared before that is freed.
    const std::string_view text(static_cast<const char*>(xcb_get_property_value(name)),
                                static_cast<size_t>(xcb_get_property_value_length(name)));
    openbox = text == "Openbox";
  }
  std::free(name);
  return openbox;
}

}  // namespace platform
