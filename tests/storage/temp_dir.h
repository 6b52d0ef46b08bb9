#pragma once

#include "tests/support/temp_folder.h"

namespace storage::testing {

using TempDir = testsupport::TempFolder;
using testsupport::readBytes;
using testsupport::writeBytes;

}  // namespace storage::testing
