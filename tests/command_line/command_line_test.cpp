// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Feeds a table of argument lists to a command-line parser and checks what comes back. Each row
// gets a parser of its own; parse returns an exit status when the program should stop (0 after
// help or version, 2 after an error) and nullopt when it should go on. Only in that last case are
// the parsed values compared. A second test checks the form of the version line.
const tools::ProgramText kText = {"prog", "[OPTION]... [FILE]", "Does a thing.",
                                  "      --drive=DIR          the drive\n"};

// Rows fill these fields by position, so a new field belongs at the end with a default, as quiet
// and count have; put anywhere else it would shift the values of the existing rows.
struct Case {
  const char* name;
  std::vector<const char*> args;  // after the program's name
  std::optional<int> status;      // nullopt: the program runs
  std::string out;                // a part of standard output
  std::string err;                // standard error exactly
  // nullopt when the option was not given. The text is split at the first '=' alone, so
  // --drive=a=b gives a=b.
  std::optional<std::string> drive;
  std::vector<std::string> operands;
  bool quiet = false;                       // the flag --quiet was given
  std::optional<int> count = std::nullopt;  // --count, a whole number from 1 to 60
};

// The value is quoted as it was typed, blanks and signs included: "--count= 5" is answered with '
// 5'.
std::string notACount(const std::string& value) {
  return "prog: option '--count' needs a whole number from 1 to 60, not '" + value +
         "' (see 'prog --help')\n";
}

// Number rows stand on both sides of each end of the range: 1 and 60 pass, 0 and 61 are refused.
// Twenty nines exceed even a 64-bit integer, so overflow has to be noticed and not wrap round to
// some other number. Order matters too: --help before --bogus ends with 0, the reverse with 2,
// because the first argument that ends the run decides.
const Case kCases[] = {
    {"nothing", {}, std::nullopt, "", "", std::nullopt, {}},
    {"value apart", {"--drive", "/d"}, std::nullopt, "", "", "/d", {}},
    {"value joined", {"--drive=/d"}, std::nullopt, "", "", "/d", {}},
    {"value with '='", {"--drive=a=b"}, std::nullopt, "", "", "a=b", {}},
    {"last value counts", {"--drive=/a", "--drive", "/b"}, std::nullopt, "", "", "/b", {}},
    {"value that looks like an option", {"--drive", "--x"}, std::nullopt, "", "", "--x", {}},
    {"flag", {"--quiet"}, std::nullopt, "", "", std::nullopt, {}, true},
    {"number apart", {"--count", "5"}, std::nullopt, "", "", std::nullopt, {}, false, 5},
    {"number joined", {"--count=60"}, std::nullopt, "", "", std::nullopt, {}, false, 60},
    {"lowest number", {"--count=1"}, std::nullopt, "", "", std::nullopt, {}, false, 1},
    {"leading zero", {"--count=07"}, std::nullopt, "", "", std::nullopt, {}, false, 7},
    {"last number counts",
     {"--count=3", "--count=4"},
     std::nullopt,
     "",
     "",
     std::nullopt,
     {},
     false,
     4},
    {"number below the range", {"--count=0"}, 2, "", notACount("0"), std::nullopt, {}},
    {"number above the range", {"--count", "61"}, 2, "", notACount("61"), std::nullopt, {}},
    {"negative number", {"--count=-5"}, 2, "", notACount("-5"), std::nullopt, {}},
    {"signed number", {"--count=+5"}, 2, "", notACount("+5"), std::nullopt, {}},
    {"fraction", {"--count=5.0"}, 2, "", notACount("5.0"), std::nullopt, {}},
    {"blank before", {"--count= 5"}, 2, "", notACount(" 5"), std::nullopt, {}},
    {"text after", {"--count=5m"}, 2, "", notACount("5m"), std::nullopt, {}},
    {"word", {"--count=five"}, 2, "", notACount("five"), std::nullopt, {}},
    {"too long for an int",
     {"--count=99999999999999999999"},
     2,
     "",
     notACount("99999999999999999999"),
     std::nullopt,
     {}},
    {"no number",
     {"--count"},
     2,
     "",
     "prog: option '--count' needs a value (see 'prog --help')\n",
     std::nullopt,
     {}},
    {"operand", {"file"}, std::nullopt, "", "", std::nullopt, {"file"}},
    {"dash is an operand", {"-"}, std::nullopt, "", "", std::nullopt, {"-"}},
    {"after -- all are operands",
     {"--", "--drive"},
     std::nullopt,
     "",
     "",
     std::nullopt,
     {"--drive"}},
    {"help",
     {"--help"},
     0,
     "Usage: prog [OPTION]... [FILE]\nDoes a thing.\n\n      --drive",
     "",
     std::nullopt,
     {}},
    {"short help",
     {"-h"},
     0,
     "--version            output version information",
     "",
     std::nullopt,
     {}},
    {"help wins over a later error", {"--help", "--bogus"}, 0, "Usage: prog", "", std::nullopt, {}},
    {"version", {"--version"}, 0, "prog (Turnstile) ", "", std::nullopt, {}},
    {"unknown long option",
     {"--bogus"},
     2,
     "",
     "prog: unknown option '--bogus' (see 'prog --help')\n",
     std::nullopt,
     {}},
    {"unknown short option",
     {"-x"},
     2,
     "",
     "prog: unknown option '-x' (see 'prog --help')\n",
     std::nullopt,
     {}},
    {"unknown option with a value",
     {"--bogus=1"},
     2,
     "",
     "prog: unknown option '--bogus' (see 'prog --help')\n",
     std::nullopt,
     {}},
    {"error before help",
     {"--bogus", "--help"},
     2,
     "",
     "prog: unknown option '--bogus' (see 'prog --help')\n",
     std::nullopt,
     {}},
    {"missing value",
     {"--drive"},
     2,
     "",
     "prog: option '--drive' needs a value (see 'prog --help')\n",
     std::nullopt,
     {}},
    {"empty value",
     {"--drive="},
     2,
     "",
     "prog: option '--drive' needs a value (see 'prog --help')\n",
     std::nullopt,
     {}},
    {"value to a flag",
     {"--quiet=yes"},
     2,
     "",
     "prog: option '--quiet' takes no value (see 'prog --help')\n",
     std::nullopt,
     {}},
    {"value to --version",
     {"--version=2"},
     2,
     "",
     "prog: option '--version' takes no value (see 'prog --help')\n",
     std::nullopt,
     {}},
    {"second operand",
     {"a", "b"},
     2,
     "",
     "prog: unexpected argument 'b' (see 'prog --help')\n",
     std::nullopt,
     {}},
};

TEST(CommandLine, ParsesAsGnuProgramsDo) {
  for (const Case& c : kCases) {
    // Unlike the argv of main, this list has no closing null pointer, so parse must stop at the
    // count it is given.
    std::vector<const char*> argv = {"prog"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Built anew for each row, so that no value carries over from the one before. The closing 1
    // lets one operand through; the row "second operand" shows the next one refused.
    tools::CommandLine commandLine(
        kText, {{"drive", true}, {"quiet"}, {"count", true, tools::Range{1, 60}}}, 1);
    std::ostringstream out, err;
    const std::optional<int> status =
        commandLine.parse(static_cast<int>(argv.size()), argv.data(), out, err);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status, c.status);
    // A partial match, because the help and version texts hold more than the rows spell out.
    EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
    if (!c.status || *c.status == 0) {
      EXPECT_EQ(err.str(), "");
    }
    if (c.status == 2) {
      EXPECT_EQ(err.str(), c.err);
      EXPECT_EQ(out.str(), "");
    }
    // After help, version or an error the program would exit without using its options, so their
    // values are not compared.
    if (status) continue;
    EXPECT_EQ(commandLine.value("drive"), c.drive);
    EXPECT_EQ(commandLine.operands(), c.operands);
    EXPECT_EQ(commandLine.has("quiet"), c.quiet);
    EXPECT_EQ(commandLine.number("count"), c.count);
  }
}

TEST(CommandLine, VersionLineNamesTheProgramAndThePackage) {
  const std::string line = tools::versionLine("turnstile-script");
  // Searching backwards from position 0 can match at the very start alone, which makes this a test
  // of the prefix.
  EXPECT_EQ(line.rfind("turnstile-script (Turnstile) ", 0), 0u) << line;
  // Some version text must follow the prefix; which one is left open, so a new release does not
  // break the test.
  EXPECT_GT(line.size(), std::string("turnstile-script (Turnstile) ").size());
}

}  // namespace
