// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/x11_watch.h"

#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <optional>

#include "platform/qt/x11.h"

namespace platform {
namespace {

// Two native event filters that read raw X events ahead of Qt and call back when something
// relevant may have changed. One looks for grabs, unmapping, reparenting and visibility changes on
// the program's own windows, the other for changes among the root window's children. Both return
// false, so Qt still handles each event, and both run their callback synchronously inside the
// filter. Each installs itself in its constructor and removes itself in its destructor.
bool ours(xcb_window_t id) {
  for (QWindow* window : QGuiApplication::allWindows()) {
    if (window->handle() && static_cast<xcb_window_t>(window->winId()) == id) return true;
  }
  return false;
}

// The message may be cast only when the type names an xcb event; on other platforms it points to
// something else.
const xcb_generic_event_t* xcbEvent(const QByteArray& type, void* message) {
  return type == "xcb_generic_event_t" ? static_cast<const xcb_generic_event_t*>(message) : nullptr;
}

// This program's own mask of events on a window.
std::optional<uint32_t> eventMask(xcb_connection_t* connection, xcb_window_t window) {
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, window), nullptr);
  if (!attributes) return std::nullopt;
  const uint32_t mask = attributes->your_event_mask;
  std::free(attributes);
  return mask;
}

// The server replaces this client's whole mask, so callers pass the bits to keep along with the
// change.
void setEventMask(xcb_connection_t* connection, xcb_window_t window, uint32_t mask) {
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
}

}  // namespace

HoldLossWatch::HoldLossWatch(std::function<void()> mayBeLost) : mayBeLost_(std::move(mayBeLost)) {
  if (x11Connection()) QCoreApplication::instance()->installNativeEventFilter(this);
}

HoldLossWatch::~HoldLossWatch() {
  // The application object may already be gone by now. Removing a filter that was never installed
  // does nothing.
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool HoldLossWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  const xcb_generic_event_t* event = xcbEvent(type, message);
  if (!event) return false;
  bool lost = false;
  // The top bit marks an event sent by another client. Masking it off treats both kinds alike:
  // 0x92 becomes 0x12, an unmap.
  switch (event->response_type & 0x7f) {
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      // Qt leaves out the focus events of grabs; the ordinary ones it turns into its own.
      const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
      lost = (focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB) &&
             ours(focus->event);
      break;
    }
    case XCB_UNMAP_NOTIFY:
      // `window` is the one unmapped; `event` would be the one on which the event was selected,
      // possibly its parent.
      lost = ours(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
      break;
    case XCB_REPARENT_NOTIFY:
      lost = ours(reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window);
      break;
    case XCB_VISIBILITY_NOTIFY:
      // Any change counts, even to fully visible, as the new state is not looked at.
      lost = ours(reinterpret_cast<const xcb_visibility_notify_event_t*>(event)->window);
      break;
    default:
      break;
  }
  // The event is only a hint that the hold may be gone; the callback gets no details and has to
  // find out for itself.
  if (lost) mayBeLost_();
  return false;
}

StackingWatch::StackingWatch(std::function<void()> restacked) : restacked_(std::move(restacked)) {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  // Each client has its own mask on a window: Qt's is kept, the substructure added to it.
  const std::optional<uint32_t> mask = eventMask(connection, root_);
  if (!mask) return;
  // If the bit is already set, selected_ stays as it was and the destructor leaves the bit alone.
  if (!(*mask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY)) {
    setEventMask(connection, root_, *mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    selected_ = true;
  }
  QCoreApplication::instance()->installNativeEventFilter(this);
}

StackingWatch::~StackingWatch() {
  // root_ is set only when there was a connection, so without one there is nothing to undo.
  if (!root_) return;
  QCoreApplication::instance()->removeNativeEventFilter(this);
  xcb_connection_t* connection = x11Connection();
  if (!connection || !selected_) return;
  // The mask is read again instead of restored from the constructor, so bits added in the meantime
  // survive.
  if (const std::optional<uint32_t> mask = eventMask(connection, root_))
    setEventMask(connection, root_, *mask & ~XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
}

bool StackingWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  const xcb_generic_event_t* event = xcbEvent(type, message);
  if (!event) return false;
  xcb_window_t parent = XCB_NONE;
  switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
      // For events selected through the parent, `event` is that parent. A window's report about
      // itself names the window instead and is passed over below.
      parent = reinterpret_cast<const xcb_map_notify_event_t*>(event)->event;
      break;
    case XCB_CONFIGURE_NOTIFY:
      parent = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->event;
      break;
    case XCB_CIRCULATE_NOTIFY:
      parent = reinterpret_cast<const xcb_circulate_notify_event_t*>(event)->event;
      break;
    case XCB_REPARENT_NOTIFY:
      // Here the new parent counts, so a window moved to the root is noticed.
      parent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->parent;
      break;
    default:
      break;
  }
  // Moving or resizing a child of the root also arrives as a configure event, so the callback can
  // run when the order has not changed.
  if (parent == root_) restacked_();
  return false;
}

}  // namespace platform
