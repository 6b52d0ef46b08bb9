// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// What --help and --version print for a program.
struct ProgramText {
  std::string_view name;      // "turnstile"
  std::string_view synopsis;  // after the name: "[OPTION]... [SCRIPT]"
  std::string_view summary;   // what the program does, one or more lines
  std::string_view options;   // one line per option, --help and --version excepted
};

// The values a whole-number option accepts, both ends included.
struct Range {
  int low = 0;
  int high = 0;
};

// The range of --warn MINUTES, which both programs take.
inline constexpr Range kWarnMinutes{1, 60};

struct Option {
  std::string_view name;  // without the leading "--"
  bool takesValue = false;
  std::optional<Range> whole = std::nullopt;  // the value must be a whole number in this range
};

// A command line in the GNU manner: "--name VALUE" or "--name=VALUE", flags, "--" ending
// the options, "-" an operand; -h, --help and --version are answered here.
class CommandLine {
 public:
  CommandLine(ProgramText text, std::vector<Option> options, std::size_t maxOperands);

  // nullopt when the program should run. Otherwise the status to end with at once: 0 once
  // help or the version is printed on `out`, 2 after a wrong command line, told in one line
  // on `err`.
  std::optional<int> parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

  bool has(std::string_view option) const;
  // The value last given to the option.
  std::optional<std::string> value(std::string_view option) const;
  // The value last given to a whole-number option, checked by parse().
  std::optional<int> number(std::string_view option) const;
  const std::vector<std::string>& operands() const { return operands_; }

  // Tells a wrong command line in the one line parse() uses, for what only the program can
  // judge (an option it needs, options that exclude each other); returns 2.
  int wrong(std::ostream& err, const std::string& what) const;

 private:
  const Option* find(std::string_view name) const;

  ProgramText text_;
  std::vector<Option> options_;
  std::size_t maxOperands_;
  std::vector<std::pair<std::string, std::string>> given_;
  std::vector<std::string> operands_;
};

// The drive when none is named: $XDG_DATA_HOME/turnstile, that is ~/.local/share/turnstile.
std::filesystem::path defaultDrive();

// "turnstile (Turnstile) 1.0.0"
std::string versionLine(std::string_view program);

}  // namespace tools
