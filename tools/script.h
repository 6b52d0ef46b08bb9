// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools {

// A script error: its line (1-based) and what is wrong. Never holds a typed text.
struct ScriptError {
  int line = 0;
  std::string message;
};

enum class Verb {
  Write,
  Delete,
  Clock,
  Start,
  Type,
  Click,
  Focus,
  Tab,
  Enter,
  Answer,
  Restore,
  Wait,
  Linger,
  Close,
  PowerOff,
  Dump,
  Cat,
};

// One command of a script, its arguments read and checked.
struct Command {
  int line = 0;
  Verb verb = Verb::Start;
  std::string path;            // write, delete, cat: a drive path
  std::string window;          // the window of type, click, focus, tab, enter, restore, close, dump
  std::string control;         // type, click, focus
  int index = -1;              // the element of a control array, Option1(1)
  std::string text;            // write: the bytes; type and answer: the text
  bool cancel = false;         // answer cancel
  std::string date;            // clock: MM-DD-YYYY
  std::string time;            // clock: HH:MM:SS
  long long milliseconds = 0;  // wait, linger
};

// Reads a whole script, one command a line ('#' begins a comment outside a string). Throws
// ScriptError for the first line that is not a command.
std::vector<Command> parseScript(std::string_view source);

}  // namespace tools
