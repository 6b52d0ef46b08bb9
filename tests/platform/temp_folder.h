#pragma once

#include "tests/support/temp_folder.h"

using testsupport::TempFolder;
