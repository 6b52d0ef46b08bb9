// SPDX-License-Identifier: GPL-3.0-or-later
// The turnstile program: the main window on the Qt desktop, over one drive folder.
#include <sys/socket.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/nested_display.h"
#include "app/qt_options.h"
#include "app/station_session.h"
#include "mainwin/turnstile.h"
#include "platform/qt/box_warm_up.h"
#include "platform/qt/first_paint.h"
#include "platform/qt/look.h"
#include "platform/qt/qt_desktop.h"
#include "program/command_line.h"
#include "program/no_core_dumps.h"
#include "records/records.h"

namespace {

const tools::ProgramText kProgram = {
    "turnstile", "[OPTION]...",
    "Admits people to a shared computer: checks names, passwords and allowed hours, and\n"
    "keeps a usage log of every log-in and log-out.",
    "      --drive=DIR          the folder that serves as the computer's drive (default\n"
    "                           $XDG_DATA_HOME/turnstile, that is ~/.local/share/turnstile)\n"
    "      --kiosk              while nobody is logged in, cover every screen under\n"
    "                           Turnstile's windows and hold the keyboard and the mouse\n"
    "                           for them, so that no other program can be seen or reached\n"
    "      --quit-when-shown    quit once the entry window is on the screen, to measure\n"
    "                           the start-up\n"
    "      --same-display       open on this display also where a window manager runs\n"
    "                           (somebody's own desktop), which the boxes then hold;\n"
    "                           without it Turnstile opens there in a window of its own,\n"
    "                           a nested X server (Xephyr)\n"
    "      --session-fd=FD      with --kiosk, for turnstile-session: write \"open\" on FD\n"
    "                           when a person is let in and \"closed\" whenever the curtain\n"
    "                           is drawn again; end with status 10 (log-out), 11\n"
    "                           (lock-out) or 12 (new settings) once a box has asked to\n"
    "                           switch the computer off or to load Turnstile again\n"
    "      --warn=MINUTES       tell the person MINUTES (1 to 60) before the allowed hours\n"
    "                           end, and again a minute before\n"
    "  Qt's standard options (-style STYLE, -platform NAME, -reverse, -display DISPLAY\n"
    "  and the others) go to Qt.\n"};

bool haveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

constexpr int kPrepareBoxesAfterMs = 200;  // after the entry window is painted

constexpr const char* kHowToRun = "run it on a desktop, or without one as: xvfb-run turnstile";

std::string givenDisplay;  // with -display

// While the application starts, Qt's complaints about a display it cannot open are held
// back, and its fatal end becomes one line that says how to run the program.
void onStartMessage(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  const char* display =
      givenDisplay.empty() ? std::getenv("WAYLAND_DISPLAY") : givenDisplay.c_str();
  if (!display || !*display) display = std::getenv("DISPLAY");
  std::fprintf(stderr, "turnstile: cannot open the display %s; %s\n", display ? display : "",
               kHowToRun);
  std::_Exit(1);
}

// SIGTERM, SIGINT and SIGHUP end the program as closing its window does; the handler only
// writes a byte, which the event loop reads.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

// Where no nested server can be had, the person learns what the boxes will hold before
// anything is held, and may leave.
bool personStartsHere() {
  QMessageBox box(QMessageBox::Warning, "Turnstile", app::kHoldsThisDesktop,
                  QMessageBox::Ok | QMessageBox::Cancel);
  box.setObjectName("startHere");
  box.button(QMessageBox::Ok)->setText("Start here");
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

// The command line again for the program inside the nested server: all but the display.
std::vector<std::string> argumentsForNested(const app::PartedCommandLine& parted) {
  std::vector<std::string> args;
  for (size_t i = 1; i < parted.qt.size(); ++i) {
    const std::string_view arg = parted.qt[i];
    if (arg == "-display") {
      ++i;
      continue;
    }
    args.emplace_back(arg);
  }
  for (size_t i = 1; i < parted.own.size(); ++i) args.emplace_back(parted.own[i]);
  return args;
}

int main(int argc, char** argv) {
  tools::disableCoreDumps();
  app::PartedCommandLine parted = app::partCommandLine(argc, argv);
  givenDisplay = parted.display.value_or("");
  tools::CommandLine commandLine(kProgram,
                                 {{"drive", true},
                                  {"kiosk"},
                                  {"quit-when-shown"},
                                  {"same-display"},
                                  {"session-fd", true, tools::Range{0, 1 << 20}},
                                  {"warn", true, tools::kWarnMinutes}},
                                 0);
  if (auto status = commandLine.parse(static_cast<int>(parted.own.size()), parted.own.data(),
                                      std::cout, std::cerr))
    return *status;
  const std::filesystem::path drivePath =
      commandLine.value("drive").value_or(tools::defaultDrive());
  const std::optional<int> sessionFd = commandLine.number("session-fd");
  if (sessionFd && !commandLine.has("kiosk"))
    return commandLine.wrong(std::cerr, "--session-fd needs --kiosk");
  if (sessionFd && !app::StationSession::usable(*sessionFd))
    return commandLine.wrong(
        std::cerr, "--session-fd " + std::to_string(*sessionFd) + " is not an open descriptor");
  if (!haveDisplay() && !parted.display) {
    std::fprintf(stderr, "turnstile: no display; %s\n", kHowToRun);
    return 1;
  }
  const app::Place place =
      app::placeFor(commandLine.has("kiosk"), commandLine.has("same-display"), parted.display);
  if (place == app::Place::NestedServer) return app::runNested(argumentsForNested(parted));

  std::error_code error;
  const auto driveRoot = std::filesystem::absolute(drivePath, error);
  if (error) {
    std::fprintf(stderr, "turnstile: cannot use the drive %s: %s\n", drivePath.c_str(),
                 error.message().c_str());
    return 1;
  }
  storage::Drive drive(driveRoot);
  records::Records records(drive);
  if (auto status = records.open(); !status.ok()) {
    std::fprintf(stderr, "turnstile: %s\n", status.reason().c_str());
    return 1;
  }

  const QtMessageHandler standardHandler = qInstallMessageHandler(onStartMessage);
  int qtArgc = static_cast<int>(parted.qt.size());
  parted.qt.push_back(nullptr);
  QApplication app(qtArgc, parted.qt.data());
  qInstallMessageHandler(standardHandler);
  QApplication::setApplicationName("turnstile");
  // The menu entry's name, for its icon on Wayland and X11.
  QApplication::setDesktopFileName("org.example.turnstile");
  QApplication::setQuitOnLastWindowClosed(false);  // only closing the main window ends it
  platform::useDesktopLook(app);
  if (place == app::Place::ThisDisplayOnceTold && !personStartsHere()) return 0;

  platform::QtDesktop desktop(drive);
  if (commandLine.has("kiosk")) desktop.useCurtain();
  if (sessionFd) {
    // A session gone away must not end the program by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    desktop.switchOffItself();
    desktop.setCurtainListener(
        [session = app::StationSession(*sessionFd)](bool drawn) { session.curtain(drawn); });
  }
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&desktop] {
      char byte;
      [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
      desktop.endProgram();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  }

  std::optional<platform::FirstPaint> shown;
  if (commandLine.has("quit-when-shown")) {
    shown.emplace([&desktop] { desktop.endProgram(); });
  } else {
    // While the entry window waits for a name, the boxes' first costs are paid, so that the
    // log-in's box comes as fast as every later one.
    shown.emplace([] { QTimer::singleShot(kPrepareBoxesAfterMs, platform::prepareBoxes); });
  }

  mainwin::Turnstile turnstile(desktop, records);
  turnstile.warnMinutes = commandLine.number("warn").value_or(0);
  try {
    turnstile.load();  // an open-mode start may already end in a lock-out
  } catch (const platform::PowerOff&) {
  }
  if (desktop.ending()) return app::exitStatus(desktop.switchedOff());
  const int status = app.exec();
  return desktop.switchedOff() ? app::exitStatus(desktop.switchedOff()) : status;
}
