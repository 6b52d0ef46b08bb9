// SPDX-License-Identifier: GPL-3.0-or-later
// Whole sessions of the program on the headless desktop: any script that parses is run on a
// fresh drive, with the settings and entry files it writes, the clicks and the typing it
// asks for. Nothing may crash, leak or hang; a refused command is the script's fault.
#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "mainwin/turnstile.h"
#include "records/records.h"
#include "testing/temp_folder.h"
#include "tools/runner.h"
#include "tools/script.h"

namespace {

// Long waits only repeat the minute timer; an hour shows all it does.
constexpr long long kLongestWait = 60LL * 60 * 1000;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<tools::Command> commands;
  try {
    commands = tools::parseScript(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const tools::ScriptError&) {
    return 0;
  }
  for (tools::Command& c : commands) {
    if (c.verb == tools::Verb::Wait && c.milliseconds > kLongestWait) c.milliseconds = kLongestWait;
  }
  testsupport::TempFolder drive("turnstile-fuzz-session");
  NullBuffer nothing;
  std::ostream transcript(&nothing);
  tools::Runner runner(drive.path(), transcript,
                       [](platform::Desktop& desktop, records::Records& records) {
                         return std::make_unique<mainwin::Turnstile>(desktop, records);
                       });
  try {
    runner.run(commands);
  } catch (const tools::ScriptError&) {
  }
  return 0;
}
