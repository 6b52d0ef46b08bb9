// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/status.h"

namespace storage {

using base::Code;
using base::Status;

}  // namespace storage
