#pragma once

// The temporary-folder helper lives with the other test helpers now.
#include "tests/support/temp_folder.h"
