// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The drive lives in storage/ now; the benchmark still names it here.
#include "storage/drive.h"

namespace platform {
using storage::Drive;
}  // namespace platform
