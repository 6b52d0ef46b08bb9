// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/nested_display.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

// Decides whether the program may open on the display at hand, and can run it again inside a
// nested X server instead. placeFor weighs the options, the environment and the root window.
// runNested starts the server, learns its display number through a pipe, starts the program with
// that DISPLAY and waits for both children. The program's end gives the status, unless the
// server's end is seen, which counts as a normal close. The signal handler reaches the wait loop
// through passedOn.
extern char** environ;

namespace app {
namespace {

constexpr const char* kNestedServer = "Xephyr";

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path dir(rest.substr(0, colon));
    if (::access((dir / program).c_str(), X_OK) == 0) return true;
    // With "/a:/b" the first pass tries /a and leaves "/b"; an entry without a colon is the last
    // and ends the loop.
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
  }
  return false;
}

// A window manager names itself on the root window (EWMH _NET_SUPPORTING_WM_CHECK).
bool windowManagerRuns(const std::string& display) {
  // xcb_connect gives an object even when it fails, so the error is asked for separately and the
  // disconnect is due either way.
  xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
  bool runs = false;
  if (!xcb_connection_has_error(x)) {
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    // The 1 asks only for an atom that already exists; if no client ever made it, the reply holds
    // XCB_ATOM_NONE and no window manager is assumed.
    auto* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, sizeof name - 1, name), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    if (atom && atom->atom != XCB_ATOM_NONE) {
      auto* held = xcb_get_property_reply(
          x, xcb_get_property(x, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      runs = held && xcb_get_property_value_length(held) > 0;
      std::free(held);
    }
    std::free(atom);
  }
  xcb_disconnect(x);
  return runs;
}

// Returns the child's pid, or -1. args must not be empty; its first entry is looked up on PATH
// unless it has a slash.
pid_t spawn(const std::vector<std::string>& args, char** env,
            const posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), env) == 0 ? pid : -1;
}

// The server writes its display number once it takes clients.
std::optional<std::string> readDisplay(int fd, pid_t server) {
  std::string number;
  for (int waited = 0; waited < 200; ++waited) {  // ten seconds
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 50) > 0) {
      char buffer[16];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      // The number may arrive in pieces, so it is gathered up to the newline: "1" and then "2\n"
      // give ":12".
      number.append(buffer, static_cast<size_t>(got));
      if (number.find('\n') != std::string::npos) return ":" + number.substr(0, number.find('\n'));
    }
    int status = 0;
    if (::waitpid(server, &status, WNOHANG) == server) return std::nullopt;
  }
  return std::nullopt;
}

// Written by the handler and read in runNested once waitpid has been interrupted.
volatile std::sig_atomic_t passedOn = 0;
void onSignal(int sig) {
  passedOn = sig;
}

}  // namespace

Place placeFor(bool kiosk, bool sameDisplay, const std::optional<std::string>& display) {
  if (kiosk || sameDisplay) return Place::ThisDisplay;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && !std::string_view(platform).starts_with("xcb"))
    return Place::ThisDisplay;  // offscreen, Wayland: nothing there is held
  const char* fromEnvironment = std::getenv("DISPLAY");
  const std::string x = display.value_or(fromEnvironment ? fromEnvironment : "");
  // Without any X display there is nothing to ask, so the window manager check is skipped.
  if (x.empty() || !windowManagerRuns(x)) return Place::ThisDisplay;
  return onPath(kNestedServer) ? Place::NestedServer : Place::ThisDisplayOnceTold;
}

int runNested(const std::vector<std::string>& args) {
  int pipe[2];
  // Close-on-exec keeps both ends out of the children; the copy made as descriptor 3 does not
  // carry the flag.
  if (::pipe2(pipe, O_CLOEXEC) != 0) return 1;
  // Only the write end reaches the server, as its descriptor 3.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
  // It tells of every display number it tries on its way to a free one.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const pid_t server =
      spawn({kNestedServer, "-displayfd", "3", "-screen", "800x600", "-title", "Turnstile", "-name",
             "turnstile", "-no-host-grab", "-nolisten", "tcp"},
            environ, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  // With this process's write end closed, a server that exits without writing gives end of file,
  // and readDisplay need not wait out its limit.
  const std::optional<std::string> display =
      server > 0 ? readDisplay(pipe[0], server) : std::nullopt;
  ::close(pipe[0]);
  if (!display) {
    std::fprintf(stderr, "turnstile: %s did not start; nothing was held\n", kNestedServer);
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    return 1;
  }
  std::fprintf(stderr,
               "turnstile: open in a window of its own (display %s); closing that window ends "
               "it\n",
               display->c_str());

  std::vector<std::string> env;
  for (char** each = environ; *each; ++each) {
    // The old DISPLAY is left out, as two entries of that name would leave it open which one the
    // program finds.
    if (!std::string_view(*each).starts_with("DISPLAY=")) env.emplace_back(*each);
  }
  env.push_back("DISPLAY=" + *display);
  std::vector<char*> envp;
  // Pointers are taken only once env is complete, since its growth could move the strings.
  for (auto& each : env) envp.push_back(each.data());
  envp.push_back(nullptr);
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::vector<std::string> programArgs = {error ? "/proc/self/exe" : self.string()};
  programArgs.insert(programArgs.end(), args.begin(), args.end());
  // Keeps the inner program from nesting again: placeFor answers ThisDisplay for it at once.
  programArgs.push_back("--same-display");
  // SA_RESTART is not set, so a signal makes waitpid fail with EINTR and the loop gets to pass it
  // on.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  const pid_t program = spawn(programArgs, envp.data());

  int status = 1;
  bool serverEnded = false;
  if (program > 0) {
    for (;;) {
      int got = 0;
      const pid_t ended = ::waitpid(-1, &got, 0);
      if (ended < 0 && errno == EINTR) {
        ::kill(program, passedOn);
        continue;
      }
      if (ended == server) {
        serverEnded = true;  // its window was closed
        ::kill(program, SIGTERM);
      }
      if (ended == program) {
        // A program ended by signal 15 gives 128 + 15 = 143, as in a shell.
        status = WIFEXITED(got) ? WEXITSTATUS(got) : 128 + WTERMSIG(got);
        break;
      }
      if (ended < 0) break;
    }
  }
  // The program may have seen its display go before the server's end was seen here: a
  // closed window is the way to end it, not a failure.
  for (int i = 0; i < 20 && !serverEnded && status != 0; ++i) {
    // At most 20 looks 50 ms apart, so about a second of grace.
    serverEnded = ::waitpid(server, nullptr, WNOHANG) == server;
    if (!serverEnded) ::usleep(50'000);
  }
  // The server has been waited for by now, so its pid must not be signalled again.
  if (serverEnded) return 0;
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  return status;
}

}  // namespace app
