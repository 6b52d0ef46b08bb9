// SPDX-License-Identifier: GPL-3.0-or-later
// turnstile-script [--drive DIR] [--warn MINUTES] [SCRIPT]: runs a scripted session of Turnstile on
// the headless desktop and prints what a person would see.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>

#include "mainwin/turnstile.h"
#include "program/command_line.h"
#include "program/no_core_dumps.h"
#include "storage/durable.h"
#include "tools/runner.h"

namespace fs = std::filesystem;

namespace {

// Also returned when the script itself cannot be read. The two drive failures below share status
// 1, so only their messages tell them apart.
constexpr int kScriptError = 2;
constexpr int kNoDrive = 1;
constexpr int kDriveInUse = 1;

const tools::ProgramText kProgram = {
    "turnstile-script", "[OPTION]... [SCRIPT]",
    "Runs a scripted session of Turnstile on a headless desktop and prints what a person\n"
    "would see. The script is read from SCRIPT, or from standard input when SCRIPT is\n"
    "absent or -.",
    "      --drive=DIR          the folder that stands for the drive, kept afterwards\n"
    "                           (default: a temporary drive, removed at the end)\n"
    "      --warn=MINUTES       start every run of Turnstile with --warn MINUTES (1 to 60)\n"};

// A fresh drive under the temporary folder, removed with everything in it at the end.
class TemporaryDrive {
 public:
  // mkdtemp makes the folder and writes its real name over the six X's, hence the writable string.
  // On failure path_ stays empty, which main checks before it runs anything.
  TemporaryDrive() {
    std::string pattern = (fs::temp_directory_path() / "turnstile-drive-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // Uses the overload with an error code, so that a failed removal does not throw out of the
  // destructor.
  ~TemporaryDrive() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, perhaps while the other still uses it.
  TemporaryDrive(const TemporaryDrive&) = delete;
  TemporaryDrive& operator=(const TemporaryDrive&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The whole script is parsed before the Runner exists, so a mistake on its last line stops the
// session before its first command. The handlers flush standard output first, which keeps what the
// session printed ahead of the error message.
int run(const fs::path& drive, const std::string& source, int warnMinutes) {
  try {
    std::vector<tools::Command> commands = tools::parseScript(source);
    // The Runner gets a function that makes a Turnstile, not a finished one, so each one it makes
    // carries the same warnMinutes; that is 0 when --warn is not given.
    tools::Runner runner(drive, std::cout,
                         [warnMinutes](platform::Desktop& desktop, records::Records& records) {
                           auto turnstile = std::make_unique<mainwin::Turnstile>(desktop, records);
                           turnstile->warnMinutes = warnMinutes;
                           return turnstile;
                         });
    runner.run(commands);
  } catch (const tools::DriveInUse& inUse) {
    std::cout.flush();
    std::cerr << "turnstile-script: " << inUse.message << "\n";
    return kDriveInUse;
  } catch (const tools::ScriptError& error) {
    std::cout.flush();
    std::cerr << "turnstile-script: line " << error.line << ": " << error.message << "\n";
    return kScriptError;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tools::disableCoreDumps();
  tools::CommandLine commandLine(kProgram, {{"drive", true}, {"warn", true, tools::kWarnMinutes}},
                                 1);
  if (auto status = commandLine.parse(argc, argv, std::cout, std::cerr)) return *status;
  const std::string drive = commandLine.value("drive").value_or("");
  const int warnMinutes = commandLine.number("warn").value_or(0);
  const std::string script = commandLine.operands().empty() ? "-" : commandLine.operands()[0];
  if (!drive.empty()) {
    std::error_code ec;
    fs::create_directories(drive, ec);
    // The path may exist already, which is no error if it is a folder.
    if (ec || !fs::is_directory(drive)) {
      std::cerr << "turnstile-script: cannot create the drive " << drive << ": "
                << (ec ? ec.message() : "not a folder") << "\n";
      return kNoDrive;
    }
  }

  std::string source;
  if (script == "-") {
    // The buffer iterators take each byte as it is, whitespace and line ends included; the line
    // numbers in script errors depend on them.
    source.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    // A read error looks like the end of the input to the stream; stdio still knows.
    if (std::ferror(stdin)) {
      std::cerr << "turnstile-script: cannot read standard input\n";
      return kScriptError;
    }
  } else {
    storage::Status read = storage::readFile(script, source);
    if (!read.ok()) {
      std::cerr << "turnstile-script: " << read.reason() << "\n";
      return kScriptError;
    }
  }

  if (!drive.empty()) return run(drive, source, warnMinutes);
  // Declared in main so that it outlives run: the folder goes only after the session has ended and
  // its status is known.
  TemporaryDrive temporary;
  if (temporary.path().empty()) {
    std::cerr << "turnstile-script: cannot make a temporary drive\n";
    return kNoDrive;
  }
  return run(temporary.path(), source, warnMinutes);
}
