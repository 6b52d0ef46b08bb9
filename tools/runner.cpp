// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/runner.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/headless/text_escape.h"
#include "storage/durable.h"

namespace tools {

namespace fs = std::filesystem;
using platform::Control;
using platform::Kind;
using platform::Window;

namespace {

// Carries out parsed script commands on a headless desktop, taking the part of the person at the
// computer. execute finds the verb in actionOf's table and calls the member it names; that member
// turns the command's words into a window, a control or a host path through window, usableWindow,
// usableControl or hostPath, which throw ScriptError when the target cannot be used. on_ and main_
// are the shared state: start sets them, switchOff clears them, and window refuses a command while
// on_ is false. A power-off inside window code travels as an exception up to execute.
const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Label:
      return "label";
    case Kind::TextBox:
      return "textbox";
    case Kind::CommandButton:
      return "button";
    case Kind::ComboBox:
      return "combo";
    case Kind::CheckBox:
      return "checkbox";
    case Kind::OptionButton:
      return "option";
    case Kind::Frame:
      return "frame";
    case Kind::Timer:
      return "timer";
  }
  return "control";
}

// Names the control as the script writes it, for error messages: "Main.Key(2)", or "Main.Key" when
// the index is negative, which stands for none.
std::string target(const Command& command) {
  std::string name = command.window + "." + command.control;
  if (command.index >= 0) name += "(" + std::to_string(command.index) + ")";
  return name;
}

}  // namespace

// Members are built in the order of their declaration, so drive_ must stay declared before
// records_, which is given it here.
Runner::Runner(fs::path driveRoot, std::ostream& transcript, Factory makeMainWindow)
    : out_(transcript),
      makeMainWindow_(std::move(makeMainWindow)),
      drive_(std::move(driveRoot)),
      desktop_(transcript),
      records_(drive_) {}

Runner::~Runner() {
  // The window was made with references to desktop_ and records_, so it must go while both still
  // exist.
  main_.reset();
}

void Runner::run(const std::vector<Command>& commands) {
  for (const Command& command : commands) execute(command);
  out_.flush();
}

// What each verb does, and whether it is a person at the computer rather than the script
// arranging the world: a box shown again after a person acts is a new answer, not a repeat.
struct Runner::Action {
  Verb verb;
  bool byPerson;
  void (Runner::*run)(const Command&);
};

// Each verb the parser can produce needs a row here. A missing one is a mistake in the program,
// not in the script, hence logic_error and not ScriptError.
const Runner::Action& Runner::actionOf(Verb verb) {
  static const Action kActions[] = {
      {Verb::Write, false, &Runner::write},
      {Verb::Delete, false, &Runner::remove},
      {Verb::Cat, false, &Runner::cat},
      {Verb::Clock, false, &Runner::clock},
      {Verb::Wait, false, &Runner::wait},
      {Verb::Linger, false, &Runner::linger},
      {Verb::Answer, false, &Runner::answer},
      {Verb::Start, false, &Runner::start},
      {Verb::PowerOff, false, &Runner::powerOff},
      {Verb::Type, true, &Runner::type},
      {Verb::Click, true, &Runner::click},
      {Verb::Focus, true, &Runner::focus},
      {Verb::Tab, true, &Runner::tab},
      {Verb::Enter, true, &Runner::enter},
      {Verb::Restore, true, &Runner::restore},
      {Verb::Close, true, &Runner::close},
      {Verb::Dump, false, &Runner::dumpWindow},
  };
  for (const Action& action : kActions) {
    if (action.verb == verb) return action;
  }
  throw std::logic_error("a verb without an action");
}

void Runner::execute(const Command& command) {
  const Action& action = actionOf(command.verb);
  try {
    // Told before the action runs, so that a box opened by the action already counts as following
    // it.
    if (action.byPerson) desktop_.personActs();
    (this->*action.run)(command);
  } catch (const platform::PowerOff&) {
    // By now the exception has unwound the window's own code, so switchOff can destroy main_
    // without pulling it from under a running method.
    switchOff();
  } catch (const platform::ScriptFault& fault) {
    // The desktop knows nothing of script lines, so the fault gets its line number here.
    // ScriptError and DriveInUse pass through untouched.
    throw ScriptError{command.line, fault.message};
  }
}

void Runner::clock(const Command& command) {
  desktop_.setClock(command.date, command.time);
}

void Runner::wait(const Command& command) {
  desktop_.wait(command.milliseconds);
}

void Runner::linger(const Command& command) {
  desktop_.linger(command.milliseconds);
}

void Runner::answer(const Command& command) {
  // Cancel is queued as no value, which keeps it apart from an answer of "", a string that happens
  // to be empty.
  desktop_.queueAnswer(command.cancel ? std::nullopt : std::optional<std::string>(command.text));
}

void Runner::start(const Command& command) {
  if (on_) throw ScriptError{command.line, "the computer is already on"};
  base::Status opened = records_.open();
  // Tested before the general failure, so that a busy drive is reported as DriveInUse and not
  // blamed on the script's line.
  if (opened.code() == base::Code::Busy) throw DriveInUse{opened.reason()};
  if (!opened.ok()) throw ScriptError{command.line, opened.reason()};
  // Set only once the records are open, so a failed start leaves the computer off; and set before
  // load, so that a power-off during loading finds it on and is undone by switchOff.
  on_ = true;
  main_ = makeMainWindow_(desktop_, records_);
  main_->load();
}

void Runner::powerOff(const Command&) {
  // Turning off a computer that is off does nothing and prints nothing.
  if (!on_) return;
  desktop_.print("poweroff");
  switchOff();
}

void Runner::type(const Command& command) {
  Control& control = usableControl(command);
  if (!platform::traitsOf(control.kind()).hasText) {
    throw ScriptError{command.line, target(command) + " takes no typing"};
  }
  control.window().personTypes(control, command.text);
}

void Runner::click(const Command& command) {
  Control& control = usableControl(command);
  if (!platform::traitsOf(control.kind()).takesClicks) {
    throw ScriptError{command.line, target(command) + " cannot be clicked"};
  }
  control.window().personClicks(control);
}

void Runner::focus(const Command& command) {
  Control& control = usableControl(command);
  if (!control.canTakeFocus()) {
    throw ScriptError{command.line, target(command) + " cannot take the focus"};
  }
  control.window().personGivesFocus(control);
}

void Runner::tab(const Command& command) {
  usableWindow(command).personTabs();
}

void Runner::enter(const Command& command) {
  Window& w = usableWindow(command);
  // No focus at all is accepted and left to the window; only a focus resting on a control that can
  // no longer take it is refused.
  if (w.focus() != nullptr && !w.focus()->canTakeFocus()) {
    throw ScriptError{command.line, "the focus of " + w.name() + " is on " + w.focus()->id() +
                                        ", which is hidden or disabled"};
  }
  w.personPressesEnter();
}

void Runner::restore(const Command& command) {
  // usableWindow refuses a minimised window, the very state needed here, so the window is fetched
  // with window and tested on the spot.
  Window& w = window(command);
  if (!w.visible() || !w.minimised()) {
    throw ScriptError{command.line, command.window + " is not minimised on the screen"};
  }
  desktop_.dispatcher().event([&w] { w.restore(); });
}

void Runner::close(const Command& command) {
  // A minimised window may be closed, so this too avoids usableWindow and repeats only the tests
  // for a visible window and an open box.
  Window& w = window(command);
  if (!w.visible()) throw ScriptError{command.line, command.window + " is not on the screen"};
  if (desktop_.dispatcher().busy()) throw ScriptError{command.line, "a box is open"};
  w.personClosesFrame();
}

void Runner::dumpWindow(const Command& command) {
  dump(window(command));
}

// Leaves records_ alone, so the drive stays held between one start and the next.
void Runner::switchOff() {
  on_ = false;
  desktop_.reset();
  main_.reset();
}

Window& Runner::window(const Command& command) {
  if (!on_) throw ScriptError{command.line, "the computer is off"};
  Window* w = desktop_.findWindow(command.window);
  if (w == nullptr) throw ScriptError{command.line, "no window " + command.window};
  return *w;
}

// For acts that need the window ready for a person: open, visible, not minimised, and with no box
// waiting. The tests run in that order, and the first that fails gives the message.
Window& Runner::usableWindow(const Command& command) {
  Window& w = window(command);
  if (w.closed()) throw ScriptError{command.line, command.window + " is closed"};
  if (!w.visible()) throw ScriptError{command.line, command.window + " is hidden"};
  if (w.minimised()) throw ScriptError{command.line, command.window + " is minimised"};
  if (desktop_.dispatcher().busy()) throw ScriptError{command.line, "a box is open"};
  return w;
}

Control& Runner::usableControl(const Command& command) {
  Window& w = usableWindow(command);
  Control* control = w.find(command.control, command.index);
  if (control == nullptr) throw ScriptError{command.line, "no control " + target(command)};
  // Climbs from the control through its containers, because a control in a hidden or disabled
  // frame is out of reach even if its own flags are set. The message names the control, not the
  // frame.
  for (const Control* c = control; c != nullptr; c = c->container) {
    if (!c->visible()) throw ScriptError{command.line, target(command) + " is hidden"};
    if (!c->enabled()) throw ScriptError{command.line, target(command) + " is disabled"};
  }
  return *control;
}

fs::path Runner::hostPath(const Command& command) {
  fs::path host;
  base::Status status = drive_.resolve(command.path, host);
  // Shows the path as the script wrote it, not the host path.
  if (!status.ok()) throw ScriptError{command.line, command.path + ": " + status.reason()};
  return host;
}

void Runner::write(const Command& command) {
  fs::path host = hostPath(command);
  std::error_code ec;
  fs::create_directories(host.parent_path(), ec);
  // Binary, so that the bytes reach the disk unchanged; an existing file is replaced.
  std::ofstream file(host, std::ios::binary | std::ios::trunc);
  file.write(command.text.data(), static_cast<std::streamsize>(command.text.size()));
  // Closed before the test below, because buffered bytes may only fail to be written at this
  // point.
  file.close();
  if (ec || !file) throw ScriptError{command.line, "cannot write " + command.path};
}

void Runner::remove(const Command& command) {
  fs::path host = hostPath(command);
  std::error_code ec;
  // fs::remove would also delete an empty folder, so anything but a regular file is turned away
  // first.
  if (!fs::is_regular_file(host, ec)) throw ScriptError{command.line, "no file " + command.path};
  if (!fs::remove(host, ec)) throw ScriptError{command.line, "cannot delete " + command.path};
}

void Runner::cat(const Command& command) {
  // A folder or a device in the file's place is the script's fault, not a crash.
  std::string bytes;
  const base::Status read = storage::readFile(hostPath(command), bytes);
  if (!read.ok()) {
    // A missing file is a result worth printing; any other failure to read stops the script.
    if (read.code() != base::Code::NotFound) {
      throw ScriptError{command.line, "cannot read " + command.path};
    }
    desktop_.print("cat " + command.path + " missing");
    return;
  }
  std::string text = "cat " + command.path + " " + std::to_string(bytes.size()) + " bytes\n";
  size_t begin = 0;
  while (begin < bytes.size()) {
    size_t end = bytes.find('\n', begin);
    // Each piece keeps its newline, and a last line without one still gets a row: "a\nb" is cut at
    // 2 and then at 3.
    end = end == std::string::npos ? bytes.size() : end + 1;
    text +=
        "| " + platform::escaped(std::string_view(bytes).substr(begin, end - begin), false) + "\n";
    begin = end;
  }
  // Drops the last newline; for an empty file that is the one after "0 bytes".
  text.pop_back();
  desktop_.print(text);
}

void Runner::dump(const Window& w) {
  std::ostringstream text;
  // Closed is tested first, so a closed window is never reported as shown or hidden.
  text << "window " << w.name() << " " << platform::quotedText(w.caption()) << " "
       << (w.closed()    ? "closed"
           : w.visible() ? "shown"
                         : "hidden")
       << " " << (w.minimised() ? "minimised" : "normal") << "\n";
  for (const auto& c : w.controls()) {
    text << "  " << kindName(c->kind()) << " " << c->id();
    // A timer has only its interval and enabled state printed, and skips the rest.
    if (c->kind() == Kind::Timer) {
      text << " interval " << c->interval() << (c->enabled() ? " enabled" : " disabled") << "\n";
      continue;
    }
    // A masked control's text goes through stars, so that a password does not end up in the
    // transcript.
    text << " " << platform::quotedText(c->masked() ? platform::stars(c->text()) : c->text())
         << (c->visible() ? " visible" : " hidden") << (c->enabled() ? " enabled" : " disabled");
    if (c->masked()) text << " masked";
    if (c.get() == w.defaultButton()) text << " default";
    if (c->kind() == Kind::CheckBox) text << (c->value() ? " ticked" : " unticked");
    if (c->kind() == Kind::OptionButton) text << (c->value() ? " selected" : " unselected");
    if (platform::traitsOf(c->kind()).hasList) text << " items " << c->items().size();
    text << "\n";
  }
  text << "  focus " << (w.focus() != nullptr ? w.focus()->id() : "none");
  desktop_.print(text.str());
}

}  // namespace tools
