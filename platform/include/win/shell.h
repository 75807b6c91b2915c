// Windows API: shell (declarations of the calls the system makes; implemented in platform/shell/).
#pragma once

#include "types.h"
#include "error.h"
