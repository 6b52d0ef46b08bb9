// SPDX-License-Identifier: GPL-3.0-or-later
#include "x_client.h"

#include <time.h>
#include <cstdlib>
#include <memory>

namespace kiosk {

Report::Report(const char* path) : file_(std::fopen(path, "w")) {
  if (!file_) {
    std::perror(path);
    std::exit(2);
  }
}

Report::~Report() {
  std::fclose(file_);
}

void Report::line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

xcb_connection_t* connect_or_exit(Report& report) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    report.line("failed: cannot connect to the display");
    std::exit(1);
  }
  return connection;
}

xcb_window_t root_of(xcb_connection_t* connection) {
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

void exit_if_lost(xcb_connection_t* connection, Report& report) {
  if (!xcb_connection_has_error(connection)) return;
  report.line("lost: the connection to the display");
  std::exit(1);
}

std::string describe(const xcb_generic_error_t& error) {
  static constexpr const char* names[] = {
      nullptr,     "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  const int code = error.error_code;
  std::string text = code > 0 && code < static_cast<int>(std::size(names))
                         ? names[code]
                         : "error " + std::to_string(code);
  text += " (request " + std::to_string(error.major_code);
  if (error.major_code >= 128) text += "." + std::to_string(error.minor_code);
  return text + ")";
}

std::string error_of(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
  std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
      xcb_request_check(connection, cookie), &std::free);
  return error ? describe(*error) : std::string();
}

namespace {

using TreeReply = std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>;

TreeReply tree_of(xcb_connection_t* connection, xcb_query_tree_cookie_t cookie,
                  std::string* error_text) {
  xcb_generic_error_t* error = nullptr;
  TreeReply reply(xcb_query_tree_reply(connection, cookie, &error), &std::free);
  if (error) {
    if (error_text) *error_text = describe(*error);
    std::free(error);
  } else if (!reply && error_text) {
    *error_text = "no reply";
  }
  return reply;
}

std::vector<xcb_window_t> children_of(const xcb_query_tree_reply_t& reply) {
  const xcb_window_t* first = xcb_query_tree_children(&reply);
  return {first, first + xcb_query_tree_children_length(&reply)};
}

}  // namespace

Windows top_windows(xcb_connection_t* connection, xcb_window_t root) {
  Windows found;
  const TreeReply top = tree_of(connection, xcb_query_tree(connection, root), &found.error);
  if (!top) return found;
  found.windows = children_of(*top);
  found.top_level = found.windows.size();
  // Asked all at once; a frame that has gone meanwhile has no children to add.
  std::vector<xcb_query_tree_cookie_t> cookies;
  for (xcb_window_t window : found.windows) cookies.push_back(xcb_query_tree(connection, window));
  for (xcb_query_tree_cookie_t cookie : cookies) {
    if (const TreeReply inner = tree_of(connection, cookie, nullptr)) {
      const std::vector<xcb_window_t> children = children_of(*inner);
      found.windows.insert(found.windows.end(), children.begin(), children.end());
    }
  }
  return found;
}

void Attempts::record(const std::string& error) {
  if (error.empty()) {
    ++ok_;
    round_ok_ = true;
  } else {
    ++refused_;
    if (round_error_.empty()) round_error_ = error;
  }
}

std::string Attempts::counts() const {
  return " (" + std::to_string(ok_) + " ok, " + std::to_string(refused_) + " refused so far)";
}

void Attempts::end_round() {
  if (round_ok_ && !last_round_ok_) report_.line(kind_ + " ok" + counts());
  if (!round_error_.empty() && round_error_ != last_round_error_)
    report_.line(kind_ + " refused: " + round_error_ + counts());
  last_round_ok_ = round_ok_;
  last_round_error_ = round_error_;
  round_ok_ = false;
  round_error_.clear();
}

void Attempts::write_total() {
  report_.line("total " + kind_ + ": " + std::to_string(ok_) + " ok, " + std::to_string(refused_) +
               " refused");
}

void sleep_ms(int milliseconds) {
  const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

}  // namespace kiosk
