// turnstile-script [--drive DIR] [SCRIPT]: runs a scripted session of Turnstile on the
// headless desktop and prints what a person would see.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "mainwin/turnstile.h"
#include "tools/runner.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScriptError = 2;

int usage() {
  std::cerr << "usage: turnstile-script [--drive DIR] [SCRIPT]\n";
  return kScriptError;
}

// A fresh drive under the temporary folder, removed with everything in it at the end.
class TemporaryDrive {
 public:
  TemporaryDrive() {
    std::string pattern = (fs::temp_directory_path() / "turnstile-drive-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryDrive() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TemporaryDrive(const TemporaryDrive&) = delete;
  TemporaryDrive& operator=(const TemporaryDrive&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

int run(const fs::path& drive, const std::string& source) {
  try {
    std::vector<tools::Command> commands = tools::parseScript(source);
    tools::Runner runner(drive, std::cout, [](platform::Desktop& desktop) {
      return std::make_unique<mainwin::Turnstile>(desktop);
    });
    runner.run(commands);
  } catch (const tools::ScriptError& error) {
    std::cout.flush();
    std::cerr << "turnstile-script: line " << error.line << ": " << error.message << "\n";
    return kScriptError;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string drive;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--drive") {
      if (++i >= argc) return usage();
      drive = argv[i];
    } else if (arg.rfind("--", 0) == 0 || !script.empty()) {
      return usage();
    } else {
      script = arg;
    }
  }

  std::string source;
  if (script.empty()) {
    source.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream file(script, std::ios::binary);
    if (!file) {
      std::cerr << "turnstile-script: cannot read " << script << "\n";
      return kScriptError;
    }
    source.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  if (!drive.empty()) return run(drive, source);
  TemporaryDrive temporary;
  if (temporary.path().empty()) {
    std::cerr << "turnstile-script: cannot make a temporary drive\n";
    return kScriptError;
  }
  return run(temporary.path(), source);
}
