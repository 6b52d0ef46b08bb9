/*
 * Writes a warning to standard error and flushes it immediately.
 */
#include "platform/desktop.h"

#include <iostream>

namespace platform {

void Desktop::warn(std::string_view line) {
  std::cerr << line << '\n' << std::flush;
}

}  // namespace platform
