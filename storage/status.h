#pragma once

#include "base/status.h"

namespace storage {

using base::Code;
using base::Status;

}  // namespace storage
