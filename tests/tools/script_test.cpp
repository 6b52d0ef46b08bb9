// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/script.h"

#include <gtest/gtest.h>

namespace {

using tools::Command;
using tools::parseScript;
using tools::ScriptError;
using tools::Verb;

// Feeds script text to parseScript and checks both outcomes: a list of commands with their
// arguments decoded, or a ScriptError with a line number and a message. The first test puts the
// different argument forms into one script, the second pairs broken scripts with the line to
// blame, and the last makes sure that messages do not quote what a string holds.
TEST(ParseScript, ReadsEveryCommand) {
  std::vector<Command> commands = parseScript(
      "# a comment\n"
      "write \\windows\\data.dat \"a\\\"b\\\\c\\r\\n\\t\\x41\\x7e\"  # trailing comment\n"
      "\n"
      "clock 01-02-1995 08:00:00\r\n"
      "type turnstile.password \"p#w d\"\n"
      "click Setup.Option1(1)\n"
      "answer cancel\n"
      "answer \"cancel\"\n"
      "wait 90\n"
      "wait 0.5\n"
      "linger 2.25\n"
      "cat \"\\\\logs\\\\my log.txt\"\n");
  // Twelve lines give ten commands, since the comment line and the blank line produce none. They
  // still count for `line`, which starts at 1.
  ASSERT_EQ(commands.size(), 10u);
  EXPECT_EQ(commands[0].verb, Verb::Write);
  EXPECT_EQ(commands[0].line, 2);
  EXPECT_EQ(commands[0].path, "\\windows\\data.dat") << "a bare path keeps its backslashes";
  // Escapes are decoded only inside quotes: \x41 becomes A and \x7e becomes ~. The bare path above
  // stays as typed.
  EXPECT_EQ(commands[0].text, "a\"b\\c\r\n\tA~");
  EXPECT_EQ(commands[1].line, 4);
  EXPECT_EQ(commands[1].date, "01-02-1995");
  EXPECT_EQ(commands[1].time, "08:00:00");
  EXPECT_EQ(commands[2].window, "turnstile");
  EXPECT_EQ(commands[2].control, "password");
  // -1 stands for a control written without an index in brackets.
  EXPECT_EQ(commands[2].index, -1);
  // A # inside quotes is text and does not start a comment.
  EXPECT_EQ(commands[2].text, "p#w d");
  EXPECT_EQ(commands[3].control, "Option1");
  EXPECT_EQ(commands[3].index, 1);
  // The bare word cancel dismisses the question, while the same word in quotes is an answer to
  // type.
  EXPECT_TRUE(commands[4].cancel);
  EXPECT_FALSE(commands[5].cancel);
  EXPECT_EQ(commands[5].text, "cancel");
  // Waits are written in minutes and kept in milliseconds, fractions included: 2.25 * 60000 =
  // 135000.
  EXPECT_EQ(commands[6].milliseconds, 90 * 60000);
  EXPECT_EQ(commands[7].milliseconds, 30000);
  EXPECT_EQ(commands[8].verb, Verb::Linger);
  EXPECT_EQ(commands[8].milliseconds, 135000);
  EXPECT_EQ(commands[9].path, "\\logs\\my log.txt");
}

TEST(ParseScript, ReportsTheLineOfTheFirstError) {
  struct Case {
    const char* name;
    const char* script;
    int line;
  } cases[] = {
      {"unknown command", "start\nlaunch\n", 2},
      {"open string", "start\n\ntype a.b \"abc\n", 3},
      {"bad escape", "type a.b \"\\q\"", 1},
      {"short hex escape", "type a.b \"\\x4\"", 1},
      {"missing argument", "start\nclick\n", 2},
      {"extra argument", "start extra", 1},
      {"no control", "click turnstile", 1},
      {"bad index", "click Setup.Option1(x)", 1},
      {"unquoted text", "type a.b text", 1},
      {"answer word", "answer yes", 1},
      {"wait text", "wait soon", 1},
      {"negative wait", "wait -1", 1},
      {"linger without minutes", "linger", 1},
      {"linger text", "start\nlinger long", 2},
      {"string glued to a word", "write \\a \"x\"y", 1},
      {"quote in a word", "write a\"b \"x\"", 1},
      {"error after comments", "# one\n# two\n\ndump\n", 4},
  };
  for (const Case& c : cases) {
    try {
      parseScript(c.script);
      // Without this, a script that parses by mistake would pass unnoticed, as the check of the
      // line sits in the catch.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ScriptError& error) {
      EXPECT_EQ(error.line, c.line) << c.name << ": " << error.message;
    }
  }
}

TEST(ParseScript, ErrorsNeverRepeatTheTextOfAString) {
  // Three ways to fail around a string: a bad escape after the text, a string where the command
  // should be, and a missing closing quote.
  for (const char* script : {"type a.b \"hunter2\\q\"", "\"hunter2\" x", "type a.b \"hunter2"}) {
    try {
      parseScript(script);
      ADD_FAILURE() << script;
    } catch (const ScriptError& error) {
      EXPECT_EQ(error.message.find("hunter2"), std::string::npos) << error.message;
    }
  }
}

}  // namespace
