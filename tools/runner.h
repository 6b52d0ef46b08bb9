// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/headless/headless_desktop.h"
#include "platform/window.h"
#include "records/records.h"
#include "tools/script.h"

namespace tools {

// Thrown by `start` when another program is using the drive: not the script's fault.
struct DriveInUse {
  std::string message;
};

// Runs a script on the headless desktop, printing the transcript. The computer starts off;
// each `start` makes the main window with `makeMainWindow` and loads it. The drive's lock is
// taken at the first `start` and held until the runner goes.
class Runner {
 public:
  using Factory =
      std::function<std::unique_ptr<platform::Window>(platform::Desktop&, records::Records&)>;

  Runner(std::filesystem::path driveRoot, std::ostream& transcript, Factory makeMainWindow);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Runs the commands in order; throws ScriptError at the first that cannot be done.
  void run(const std::vector<Command>& commands);
  void execute(const Command& command);

  bool on() const { return on_; }
  platform::HeadlessDesktop& desktop() { return desktop_; }
  records::Records& records() { return records_; }

 private:
  void switchOff();
  platform::Window& window(const Command& command);
  platform::Window& usableWindow(const Command& command);
  platform::Control& usableControl(const Command& command);
  std::filesystem::path hostPath(const Command& command);
  void dump(const platform::Window& window);

  // One member for each verb; the table in runner.cpp says which is which.
  struct Action;
  static const Action& actionOf(Verb verb);
  void cat(const Command& command);
  void write(const Command& command);
  void remove(const Command& command);
  void clock(const Command& command);
  void wait(const Command& command);
  void linger(const Command& command);
  void answer(const Command& command);
  void start(const Command& command);
  void powerOff(const Command& command);
  void type(const Command& command);
  void click(const Command& command);
  void focus(const Command& command);
  void tab(const Command& command);
  void enter(const Command& command);
  void restore(const Command& command);
  void close(const Command& command);
  void dumpWindow(const Command& command);

  std::ostream& out_;
  Factory makeMainWindow_;
  storage::Drive drive_;
  platform::HeadlessDesktop desktop_;
  records::Records records_;
  std::unique_ptr<platform::Window> main_;
  bool on_ = false;
};

}  // namespace tools
