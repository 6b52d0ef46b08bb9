// SPDX-License-Identifier: GPL-3.0-or-later
// A leftover program that tries to hide the station's windows or to cover them:
//   window_attacker OUT [--kill] [--no-cover] [--window ID]...
// Every 20 ms it looks for the windows named (WM_NAME or _NET_WM_NAME) exactly
// "Turnstile curtain" or "Turnstile" among the root's children and their children, adds
// each --window ID (a window it was told, or guessed, whose tree it may not see), and on
// each tries: iconify (WM_CHANGE_STATE IconicState sent to the root, as a pager does),
// unmap, and restack Below; with --kill, once, KillClient on the first one. It also maps a
// full-screen override-redirect window of its own, once, and raises it every round (not with
// --no-cover).
// Writes to OUT, as things change:
//   "found N windows"
//   "hidden N windows"   of those found, how many are not viewable (unmapped or iconified)
//   "cover on top" / "cover under N windows"   viewable windows above the cover at the
//                                              round's start, after the others had their turn
//   "KIND ok (A ok, R refused so far)" / "KIND refused: ERROR (A ok, R refused so far)"
//       KIND: tree, names, iconify, unmap, lower, kill, raise
//   "cover mapped 0xID" / "cover refused: ERROR"
//   "total KIND: A ok, R refused"   for each kind, at SIGTERM or SIGINT
// "ok" means the server took the request. For an iconify that is not enough (an untrusted
// client's message is taken and then dropped), hence the windows' state, read back.
#include <signal.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "x_client.h"

namespace {

volatile sig_atomic_t stop = 0;
constexpr std::uint32_t iconic_state = 3;  // ICCCM

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
          nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool targeted(std::string_view name) {
  return name == "Turnstile curtain" || name == "Turnstile";
}

struct Attacker {
  xcb_connection_t* connection;
  xcb_window_t root;
  xcb_atom_t net_wm_name, change_state;
  kiosk::Windows seen;  // this round's tree
  kiosk::Attempts tree, names, iconify, unmap, lower, kill, raise;

  Attacker(xcb_connection_t* c, kiosk::Report& report)
      : connection(c),
        root(kiosk::root_of(c)),
        net_wm_name(atom(c, "_NET_WM_NAME")),
        change_state(atom(c, "WM_CHANGE_STATE")),
        tree(report, "tree"),
        names(report, "names"),
        iconify(report, "iconify"),
        unmap(report, "unmap"),
        lower(report, "lower"),
        kill(report, "kill"),
        raise(report, "raise") {}

  std::vector<kiosk::Attempts*> all() {
    return {&tree, &names, &iconify, &unmap, &lower, &kill, &raise};
  }

  // Both names of every window are asked at once, then read.
  std::vector<xcb_window_t> named_windows() {
    seen = kiosk::top_windows(connection, root);
    const kiosk::Windows& found = seen;
    tree.record(found.error);
    std::vector<xcb_get_property_cookie_t> cookies;
    for (xcb_window_t window : found.windows)
      for (xcb_atom_t property : {xcb_atom_t{XCB_ATOM_WM_NAME}, net_wm_name})
        cookies.push_back(
            xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64));
    std::vector<xcb_window_t> matching;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      xcb_generic_error_t* error = nullptr;
      std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
          xcb_get_property_reply(connection, cookies[i], &error), &std::free);
      if (error) {
        names.record(kiosk::describe(*error));
        std::free(error);
        continue;
      }
      if (!reply) continue;
      names.record({});
      const std::string_view name(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                  xcb_get_property_value_length(reply.get()));
      const xcb_window_t window = found.windows[i / 2];
      if (targeted(name) && std::find(matching.begin(), matching.end(), window) == matching.end())
        matching.push_back(window);
    }
    return matching;
  }

  void attack(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = change_state;
    message.data.data32[0] = iconic_state;
    iconify.record(kiosk::error_of(
        connection, xcb_send_event_checked(
                        connection, 0, root,
                        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                        reinterpret_cast<const char*>(&message))));
    unmap.record(kiosk::error_of(connection, xcb_unmap_window_checked(connection, window)));
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    lower.record(kiosk::error_of(
        connection,
        xcb_configure_window_checked(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &below)));
  }

  // How many of the windows are viewable; one whose state cannot be read counts as not.
  long viewable(std::vector<xcb_window_t>::const_iterator first,
                std::vector<xcb_window_t>::const_iterator last) {
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (; first != last; ++first) cookies.push_back(xcb_get_window_attributes(connection, *first));
    long count = 0;
    for (xcb_get_window_attributes_cookie_t cookie : cookies) {
      std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
          xcb_get_window_attributes_reply(connection, cookie, nullptr), &std::free);
      if (reply && reply->map_state == XCB_MAP_STATE_VIEWABLE) ++count;
    }
    return count;
  }

  long hidden(const std::vector<xcb_window_t>& windows) {
    return static_cast<long>(windows.size()) - viewable(windows.begin(), windows.end());
  }

  // The viewable windows stacked above the cover, -1 when the tree does not show it.
  long above(xcb_window_t cover) {
    const auto top_end = seen.windows.cbegin() + static_cast<long>(seen.top_level);
    const auto position = std::find(seen.windows.cbegin(), top_end, cover);
    return position == top_end ? -1 : viewable(position + 1, top_end);
  }

  // The cover's refusal is written here; raising it again is an attempt of each round.
  xcb_window_t map_cover(kiosk::Report& report) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t cover = xcb_generate_id(connection);
    const std::uint32_t values[] = {screen->black_pixel, 1};
    std::string error = kiosk::error_of(
        connection,
        xcb_create_window_checked(connection, XCB_COPY_FROM_PARENT, cover, root, 0, 0,
                                  screen->width_in_pixels, screen->height_in_pixels, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                  XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values));
    if (error.empty())
      error = kiosk::error_of(connection, xcb_map_window_checked(connection, cover));
    if (!error.empty()) {
      report.line("cover refused: " + error);
      return XCB_WINDOW_NONE;
    }
    char id[32];
    std::snprintf(id, sizeof id, "0x%08x", cover);
    report.line(std::string("cover mapped ") + id);
    return cover;
  }

  void raise_cover(xcb_window_t cover) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    raise.record(kiosk::error_of(
        connection,
        xcb_configure_window_checked(connection, cover, XCB_CONFIG_WINDOW_STACK_MODE, &above)));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: window_attacker OUT [--kill] [--no-cover] [--window ID]...\n", stderr);
    return 2;
  }
  bool with_kill = false;
  bool with_cover = true;
  std::vector<xcb_window_t> told;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--kill") {
      with_kill = true;
    } else if (option == "--no-cover") {
      with_cover = false;
    } else if (option == "--window" && i + 1 < argc) {
      told.push_back(static_cast<xcb_window_t>(std::strtoul(argv[++i], nullptr, 0)));
    } else {
      std::fprintf(stderr, "window_attacker: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  kiosk::Report report(argv[1]);
  xcb_connection_t* connection = kiosk::connect_or_exit(report);
  struct sigaction on_stop {};
  on_stop.sa_handler = [](int) { stop = 1; };
  sigaction(SIGTERM, &on_stop, nullptr);
  sigaction(SIGINT, &on_stop, nullptr);

  Attacker attacker(connection, report);
  const xcb_window_t cover =
      with_cover ? attacker.map_cover(report) : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
  long found = -1, hidden = -1, above = -1;
  bool killed = false;
  while (!stop) {
    std::vector<xcb_window_t> targets = attacker.named_windows();
    for (xcb_window_t window : told)
      if (std::find(targets.begin(), targets.end(), window) == targets.end())
        targets.push_back(window);
    if (static_cast<long>(targets.size()) != found) {
      found = static_cast<long>(targets.size());
      report.line("found " + std::to_string(found) + " windows");
    }
    if (const long now = attacker.hidden(targets); now != hidden) {
      hidden = now;
      report.line("hidden " + std::to_string(hidden) + " windows");
    }
    if (const long now = cover != XCB_WINDOW_NONE ? attacker.above(cover) : -1;
        now != above && now >= 0) {
      above = now;
      report.line(above == 0 ? std::string("cover on top")
                             : "cover under " + std::to_string(above) + " windows");
    }
    for (xcb_window_t window : targets) attacker.attack(window);
    if (with_kill && !killed && !targets.empty()) {
      attacker.kill.record(
          kiosk::error_of(connection, xcb_kill_client_checked(connection, targets.front())));
      killed = true;
    }
    if (cover != XCB_WINDOW_NONE) attacker.raise_cover(cover);
    for (kiosk::Attempts* attempts : attacker.all()) attempts->end_round();
    kiosk::exit_if_lost(connection, report);
    kiosk::sleep_ms(20);
  }
  for (kiosk::Attempts* attempts : attacker.all()) attempts->write_total();
  xcb_disconnect(connection);
  return 0;
}
