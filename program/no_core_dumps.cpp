// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/no_core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tools {

bool disableCoreDumps() {
  // Not dumpable also keeps other processes of the same user from reading its memory.
  const bool notDumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  const struct rlimit none = {0, 0};
  const bool noCore = setrlimit(RLIMIT_CORE, &none) == 0;
  return notDumpable && noCore;
}

}  // namespace tools
