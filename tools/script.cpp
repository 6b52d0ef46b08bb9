// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/script.h"

#include <cctype>
#include <map>

namespace tools {

namespace {

// Turns script text into a list of Commands, without running any of them. parseScript cuts the
// source into numbered lines, tokenize splits a line into words and strings, and parseLine matches
// them to a verb and fills in the fields that verb uses. Each token remembers whether it was
// quoted, since the grammar depends on it: some arguments must be strings, others must be bare
// words. The first fault throws ScriptError with its line number, so a script with a fault
// anywhere yields no commands at all.
struct Token {
  std::string text;
  bool quoted = false;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) {
  // The carriage return counts as a blank, so lines ending in CR LF read like those ending in LF.
  return c == ' ' || c == '\t' || c == '\r';
}

// The words and strings of one line. Error messages never quote a string's content: it may be
// a password.
std::vector<Token> tokenize(std::string_view line, int number) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
      continue;
    }
    // Starts a comment only where a token could begin: a#b is one word, while "a" #b is a string
    // and a comment.
    if (line[i] == '#') break;
    Token token;
    if (line[i] == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != '\\') {
          token.text += c;
          continue;
        }
        // A backslash at the very end of the line leaves `closed` false, so it is reported as a
        // string that is not closed.
        if (i >= line.size()) break;
        char e = line[i++];
        switch (e) {
          case '"':
          case '\\':
            token.text += e;
            break;
          case 'r':
            token.text += '\r';
            break;
          case 'n':
            token.text += '\n';
            break;
          case 't':
            token.text += '\t';
            break;
          case 'x': {
            // Both digits are looked up with a bounds check; -1 stands for a bad digit and for the
            // end of the line alike.
            int high = i < line.size() ? hexValue(line[i]) : -1;
            int low = i + 1 < line.size() ? hexValue(line[i + 1]) : -1;
            if (high < 0 || low < 0) {
              throw ScriptError{number, "\\x needs two hexadecimal digits"};
            }
            // Makes one byte from two digits: \x41 is 4 * 16 + 1 = 65, the letter A.
            token.text += static_cast<char>(high * 16 + low);
            i += 2;
            break;
          }
          default:
            throw ScriptError{number, std::string("unknown escape \\") + e};
        }
      }
      if (!closed) throw ScriptError{number, "a string is not closed"};
      // Keeps "a"b from being read as two tokens; a comment may follow the string directly.
      if (i < line.size() && !isBlank(line[i]) && line[i] != '#') {
        throw ScriptError{number, "a string must be followed by a blank"};
      }
    } else {
      while (i < line.size() && !isBlank(line[i])) {
        if (line[i] == '"') throw ScriptError{number, "a double quote inside a word"};
        token.text += line[i++];
      }
    }
    // An empty string is kept as a token too, so "" counts as an argument.
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// The words a line may begin with, in lower case only. A new one also needs a case in parseLine
// and a row in Runner::actionOf.
const std::map<std::string, Verb, std::less<>>& verbs() {
  static const std::map<std::string, Verb, std::less<>> table = {
      {"write", Verb::Write},   {"delete", Verb::Delete},   {"clock", Verb::Clock},
      {"start", Verb::Start},   {"type", Verb::Type},       {"click", Verb::Click},
      {"focus", Verb::Focus},   {"tab", Verb::Tab},         {"enter", Verb::Enter},
      {"answer", Verb::Answer}, {"restore", Verb::Restore}, {"wait", Verb::Wait},
      {"linger", Verb::Linger}, {"close", Verb::Close},     {"poweroff", Verb::PowerOff},
      {"dump", Verb::Dump},     {"cat", Verb::Cat},
  };
  return table;
}

// WINDOW.CONTROL or WINDOW.CONTROL(INDEX).
void readTarget(const Token& token, Command& command) {
  const std::string& t = token.text;
  // The first dot divides the two names; both must be non-empty.
  size_t dot = t.find('.');
  if (token.quoted || dot == std::string::npos || dot == 0 || dot + 1 == t.size()) {
    throw ScriptError{command.line, "expected WINDOW.CONTROL"};
  }
  command.window = t.substr(0, dot);
  std::string control = t.substr(dot + 1);
  size_t open = control.find('(');
  if (open != std::string::npos) {
    std::string digits = control.substr(open + 1);
    // `digits` still holds the closing bracket, so a size of 2 to 6 means one to five digits,
    // which always fit an int: Key(12) leaves "12)", then 12.
    if (open == 0 || digits.size() < 2 || digits.back() != ')' || digits.size() > 6) {
      throw ScriptError{command.line, "expected CONTROL(INDEX)"};
    }
    digits.pop_back();
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        throw ScriptError{command.line, "expected CONTROL(INDEX)"};
      }
    }
    command.index = std::stoi(digits);
    // Cuts the bracket and the index off, leaving the bare control name.
    control.resize(open);
  }
  command.control = control;
}

// MINUTES: digits, optionally a point and more digits.
long long readMinutes(const Token& token, int line, const std::string& verb) {
  const std::string& t = token.text;
  size_t point = t.find('.');
  std::string whole = t.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : t.substr(point + 1);
  auto allDigits = [](const std::string& s) {
    for (char c : s) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  };
  // At most nine whole digits, so the product with 60000 stays far inside a long long. "5." and
  // ".5" are both refused.
  if (token.quoted || whole.empty() || whole.size() > 9 || !allDigits(whole) ||
      !allDigits(fraction) || (point != std::string::npos && fraction.empty())) {
    throw ScriptError{line, verb + " needs a number of minutes"};
  }
  long long ms = std::stoll(whole) * 60000;
  // The first decimal is worth 6000 ms, and each later one a tenth of that: 1.25 gives 60000 + 2 *
  // 6000 + 5 * 600 = 75000. From the fifth decimal on nothing is added.
  long long scale = 6000;
  for (char c : fraction.substr(0, 5)) {
    ms += (c - '0') * scale;
    scale /= 10;
  }
  return ms;
}

// Needs at least one token, since it reads the first at once; parseScript skips empty lines before
// calling it.
Command parseLine(const std::vector<Token>& tokens, int line) {
  Command command;
  command.line = line;
  const Token& head = tokens.front();
  auto found = verbs().find(head.text);
  if (head.quoted || found == verbs().end()) {
    throw ScriptError{
        line, head.quoted ? "a line begins with a command" : "unknown command " + head.text};
  }
  command.verb = found->second;
  size_t args = tokens.size() - 1;
  // Must be called before tokens[1] or tokens[2] is read, because it is what proves that they
  // exist.
  auto expect = [&](size_t count, const char* usage) {
    if (args != count) throw ScriptError{line, std::string("usage: ") + usage};
  };
  auto needString = [&](const Token& token, const char* usage) {
    if (!token.quoted) throw ScriptError{line, std::string("usage: ") + usage};
    return token.text;
  };
  switch (command.verb) {
    case Verb::Write:
      expect(2, "write PATH \"BYTES\"");
      command.path = tokens[1].text;
      command.text = needString(tokens[2], "write PATH \"BYTES\"");
      break;
    case Verb::Delete:
    case Verb::Cat:
      expect(1, command.verb == Verb::Delete ? "delete PATH" : "cat PATH");
      command.path = tokens[1].text;
      break;
    case Verb::Clock:
      expect(2, "clock MM-DD-YYYY HH:MM:SS");
      // Date and time are passed on as written; their form is not checked here.
      command.date = tokens[1].text;
      command.time = tokens[2].text;
      break;
    case Verb::Start:
    case Verb::PowerOff:
      expect(0, command.verb == Verb::Start ? "start" : "poweroff");
      break;
    case Verb::Type:
      expect(2, "type WINDOW.CONTROL \"TEXT\"");
      readTarget(tokens[1], command);
      command.text = needString(tokens[2], "type WINDOW.CONTROL \"TEXT\"");
      break;
    case Verb::Click:
    case Verb::Focus:
      expect(1, command.verb == Verb::Click ? "click WINDOW.CONTROL" : "focus WINDOW.CONTROL");
      readTarget(tokens[1], command);
      break;
    case Verb::Tab:
    case Verb::Enter:
    case Verb::Restore:
    case Verb::Close:
    case Verb::Dump:
      expect(1, (head.text + " WINDOW").c_str());
      if (tokens[1].quoted) throw ScriptError{line, "usage: " + head.text + " WINDOW"};
      command.window = tokens[1].text;
      break;
    case Verb::Answer:
      expect(1, "answer \"TEXT\" | answer cancel");
      // The quotes decide: answer cancel cancels the box, while answer "cancel" gives that word as
      // the text.
      if (!tokens[1].quoted && tokens[1].text != "cancel") {
        throw ScriptError{line, "usage: answer \"TEXT\" | answer cancel"};
      }
      command.cancel = !tokens[1].quoted;
      command.text = tokens[1].quoted ? tokens[1].text : "";
      break;
    case Verb::Wait:
    case Verb::Linger:
      expect(1, (head.text + " MINUTES").c_str());
      command.milliseconds = readMinutes(tokens[1], line, head.text);
      break;
  }
  return command;
}

}  // namespace

std::vector<Command> parseScript(std::string_view source) {
  std::vector<Command> commands;
  int number = 0;
  // An empty source still goes round once, as one blank line.
  while (!source.empty() || number == 0) {
    ++number;
    size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
    std::vector<Token> tokens = tokenize(line, number);
    // Blank and comment lines give no command but are counted, so the numbers in messages match
    // the script.
    if (!tokens.empty()) commands.push_back(parseLine(tokens, number));
    // A newline at the end of the source does not begin another line.
    if (source.empty()) break;
  }
  return commands;
}

}  // namespace tools
