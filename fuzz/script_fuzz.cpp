// SPDX-License-Identifier: GPL-3.0-or-later
// The turnstile-script parser on any text: a list of commands or a script error naming a
// line of the text, nothing else.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "tools/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const int lines = static_cast<int>(std::count(source.begin(), source.end(), '\n')) + 1;
  try {
    const std::vector<tools::Command> commands = tools::parseScript(source);
    int previous = 0;
    for (const tools::Command& c : commands) {
      check(c.line > previous && c.line <= lines, "commands come in the order of their lines");
      previous = c.line;
    }
  } catch (const tools::ScriptError& error) {
    check(error.line >= 1 && error.line <= lines, "an error names a line of the script");
    check(!error.message.empty(), "an error says what is wrong");
  }
  return 0;
}
