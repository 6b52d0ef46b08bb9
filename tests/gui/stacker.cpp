// SPDX-License-Identifier: GPL-3.0-or-later
// Another program that puts a window over everything, for the curtain test:
//   stacker override   a full-screen override-redirect window, which no window manager stacks
//   stacker above      a managed window that asks to be kept above the others
// Prints the window's id once it is mapped, then "key" for each key that reaches it, until
// it is killed.
#include <xcb/xcb.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const bool override = argc > 1 && std::string_view(argv[1]) == "override";
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  const uint32_t values[] = {screen->white_pixel, override ? 1u : 0u,
                             XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                    screen->width_in_pixels, screen->height_in_pixels, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  const char* name = override ? "stacker override" : "stacker above";
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                      8, std::strlen(name), name);
  if (!override) {
    const xcb_atom_t above = atom(connection, "_NET_WM_STATE_ABOVE");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &above);
  }
  xcb_map_window(connection, window);
  xcb_flush(connection);
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
    switch (event->response_type & 0x7f) {
      case XCB_MAP_NOTIFY:
        std::printf("0x%x\n", window);
        break;
      case XCB_KEY_PRESS:
        std::puts("key");
        break;
      default:
        break;
    }
    std::fflush(stdout);
    std::free(event);
  }
  return 0;
}
