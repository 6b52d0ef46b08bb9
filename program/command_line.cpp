// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/command_line.h"

#include <charconv>
#include <cstdlib>
#include <utility>

namespace tools {

// Turns the argument array into a list of given options and a list of operands, which the query
// methods then read. parse() goes from left to right and stops at the first thing that settles the
// outcome: a request for help or the version, or an error told through wrong(). Whole-number
// values are checked while parsing but stored as text, and number() converts them again. Two free
// functions supply the version line and the default data folder.
CommandLine::CommandLine(ProgramText text, std::vector<Option> options, std::size_t maxOperands)
    : text_(text), options_(std::move(options)), maxOperands_(maxOperands) {}

namespace {

// Digits only: no sign, no blanks, nothing after them.
std::optional<int> wholeNumber(std::string_view text, Range range) {
  // from_chars accepts a minus sign, so the first character must be tested here: "-5" is refused
  // whatever the range.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // "12x" stops at the x and is refused, and a number too large for int comes back as an error.
  // "007" passes as 7.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (number < range.low || number > range.high) return std::nullopt;
  return number;
}

}  // namespace

const Option* CommandLine::find(std::string_view name) const {
  for (const Option& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

int CommandLine::wrong(std::ostream& err, const std::string& what) const {
  err << text_.name << ": " << what << " (see '" << text_.name << " --help')\n";
  return 2;
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv, std::ostream& out,
                                      std::ostream& err) {
  // Cleared so that a second parse() does not add to the results of the first.
  given_.clear();
  operands_.clear();
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      if (operands_.size() == maxOperands_) {
        return wrong(err, "unexpected argument '" + std::string(arg) + "'");
      }
      operands_.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      out << "Usage: " << text_.name << " " << text_.synopsis << "\n"
          << text_.summary << "\n\n"
          << text_.options << "  -h, --help               display this help and exit\n"
          << "      --version            output version information and exit\n\n"
          << "The manual: man " << text_.name << "\n";
      return 0;
    }
    if (arg == "--version") {
      out << versionLine(text_.name) << "\n";
      return 0;
    }
    // Without an '=' the position is npos and substr() takes the whole argument. "--warn=5" gives
    // the name "--warn", while a single-dash argument such as "-w" is never looked up and ends as
    // unknown.
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const Option* option = name.starts_with("--") ? find(name.substr(2)) : nullptr;
    const bool answeredHere = name == "--help" || name == "--version";
    if (option == nullptr && !answeredHere) {
      return wrong(err, "unknown option '" + std::string(name) + "'");
    }
    // Plain --help and --version have returned by now, so answeredHere means a form such as
    // "--help=x". That ends in the error below, before the possibly null option is read.
    if (answeredHere || !option->takesValue) {
      if (equals != std::string_view::npos) {
        return wrong(err, "option '" + std::string(name) + "' takes no value");
      }
      given_.emplace_back(option->name, "");
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      // The next argument is taken even if it starts with a dash, and the increment keeps the loop
      // from reading it a second time.
      value = argv[++i];
    }
    // "--name=" ends here as well, since the '=' rules out taking the next argument.
    if (value.empty()) return wrong(err, "option '" + std::string(name) + "' needs a value");
    if (option->whole && !wholeNumber(value, *option->whole)) {
      return wrong(err, "option '" + std::string(name) + "' needs a whole number from " +
                            std::to_string(option->whole->low) + " to " +
                            std::to_string(option->whole->high) + ", not '" + std::string(value) +
                            "'");
    }
    given_.emplace_back(option->name, value);
  }
  return std::nullopt;
}

bool CommandLine::has(std::string_view option) const {
  for (const auto& [name, value] : given_) {
    if (name == option) return true;
  }
  return false;
}

std::optional<std::string> CommandLine::value(std::string_view option) const {
  std::optional<std::string> last;
  for (const auto& [name, value] : given_) {
    // Later entries overwrite earlier ones: "--warn 5 --warn 9" gives "9". A flag that was given
    // yields an empty string, not nullopt.
    if (name == option) last = value;
  }
  return last;
}

std::optional<int> CommandLine::number(std::string_view option) const {
  const Option* found = find(option);
  const std::optional<std::string> text = value(option);
  if (!found || !found->whole || !text) return std::nullopt;
  return wholeNumber(*text, *found->whole);
}

std::string versionLine(std::string_view program) {
  // TURNSTILE_VERSION has to be a string literal, because it is joined to the literal before it at
  // compile time.
  return std::string(program) + " (Turnstile) " TURNSTILE_VERSION;
}

std::filesystem::path defaultDrive() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require.
  if (data && *data == '/') return std::filesystem::path(data) / "turnstile";
  const char* home = std::getenv("HOME");
  // With HOME unset or empty the result is relative, "./.local/share/turnstile", and so depends on
  // the working directory.
  return std::filesystem::path(home && *home ? home : ".") / ".local/share/turnstile";
}

}  // namespace tools
