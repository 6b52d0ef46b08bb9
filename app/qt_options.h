// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

// A command line parted into Qt's standard options (-style S, -platform P, -reverse,
// -display D, ...), which go to Qt as any Qt program takes them, and the program's own. Each
// keeps argv[0] first; the pointers are argv's own.
struct PartedCommandLine {
  std::vector<char*> qt;
  std::vector<char*> own;
  std::optional<std::string> display;  // given with -display
};

PartedCommandLine partCommandLine(int argc, char** argv);

}  // namespace app
