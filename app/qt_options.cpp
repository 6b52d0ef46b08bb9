// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt_options.h"

#include <array>
#include <string_view>

namespace app {
namespace {

// QGuiApplication's and QApplication's options, as their manuals list them.
constexpr std::array kWithValue = {
    std::string_view("-platform"),        std::string_view("-platformpluginpath"),
    std::string_view("-platformtheme"),   std::string_view("-plugin"),
    std::string_view("-qwindowgeometry"), std::string_view("-qwindowicon"),
    std::string_view("-qwindowtitle"),    std::string_view("-session"),
    std::string_view("-style"),           std::string_view("-stylesheet"),
    std::string_view("-display"),         std::string_view("-geometry"),
    std::string_view("-title"),           std::string_view("-name"),
};
constexpr std::array kFlags = {std::string_view("-reverse"), std::string_view("-widgetcount"),
                               std::string_view("-nograb"), std::string_view("-dograb"),
                               std::string_view("-sync")};

template <typename List>
bool among(const List& list, std::string_view name) {
  for (std::string_view each : list) {
    if (each == name) return true;
  }
  return false;
}

}  // namespace

// Sorts the arguments into two lists without copying the strings, so argv must outlive the result.
// Whatever is not recognised as Qt's goes to the program's own list.
PartedCommandLine partCommandLine(int argc, char** argv) {
  PartedCommandLine parted;
  if (argc > 0) {
    parted.qt.push_back(argv[0]);
    parted.own.push_back(argv[0]);
  }
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The "--" itself goes to the own list too, as does everything after it, even "-platform".
    if (arg == "--") optionsEnded = true;
    // Qt takes "-style=fusion" too; "--style" is the program's own.
    const bool joined = arg.starts_with("-style=");
    // For "-style=fusion" the first 6 characters give the name "-style", and the value starts
    // after the equals sign.
    const std::string_view name = joined ? arg.substr(0, 6) : arg;
    if (optionsEnded || arg.starts_with("--")) {
      parted.own.push_back(argv[i]);
    } else if (among(kFlags, arg)) {
      parted.qt.push_back(argv[i]);
    } else if (among(kWithValue, name) && (joined || i + 1 < argc)) {
      // A value option that ends the command line does not get here; it falls through to the own
      // list.
      parted.qt.push_back(argv[i]);
      std::string_view value = joined ? arg.substr(name.size() + 1) : std::string_view(argv[i + 1]);
      // The increment uses up the value: in "-display :1" the ":1" is not looked at as an argument
      // of its own.
      if (!joined) parted.qt.push_back(argv[++i]);
      // When -display is given more than once, the last one is kept.
      if (name == "-display") parted.display = std::string(value);
    } else {
      parted.own.push_back(argv[i]);
    }
  }
  return parted;
}

}  // namespace app
