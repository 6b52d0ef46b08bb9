// Whole sessions of the program on the headless desktop: any script that parses is run on a
// fresh drive, with the settings and entry files it writes, the clicks and the typing it
// asks for. Nothing may crash, leak or hang; a refused command is the script's fault.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "check.h"
#include "mainwin/turnstile.h"
#include "tools/runner.h"
#include "tools/script.h"

namespace fs = std::filesystem;

namespace {

// Long waits only repeat the minute timer; an hour shows all it does.
constexpr long long kLongestWait = 60LL * 60 * 1000;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class Drive {
 public:
  Drive() {
    std::string pattern = (fs::temp_directory_path() / "turnstile-fuzz-session-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "a temporary drive");
    path_ = pattern;
  }
  ~Drive() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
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
  Drive drive;
  NullBuffer nothing;
  std::ostream transcript(&nothing);
  tools::Runner runner(drive.path(), transcript, [](platform::Desktop& desktop) {
    return std::make_unique<mainwin::Turnstile>(desktop);
  });
  try {
    runner.run(commands);
  } catch (const tools::ScriptError&) {
  }
  return 0;
}
