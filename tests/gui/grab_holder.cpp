// SPDX-License-Identifier: GPL-3.0-or-later
// Another program that holds the keyboard and the mouse for a while, as one with a menu held
// open does:   grab_holder SECONDS
// Prints "held" once it holds both, and gives them back after SECONDS.
#include <unistd.h>
#include <xcb/xcb.h>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 1;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  auto* keyboard =
      xcb_grab_keyboard_reply(connection,
                              xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                              nullptr);
  auto* pointer = xcb_grab_pointer_reply(
      connection,
      xcb_grab_pointer(connection, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  const bool held = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS && pointer &&
                    pointer->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(keyboard);
  std::free(pointer);
  if (!held) return 1;
  std::puts("held");
  std::fflush(stdout);
  ::sleep(static_cast<unsigned>(seconds));
  xcb_disconnect(connection);
  return 0;
}
