// Windows API: clock (declarations of the calls the system makes; implemented in platform/clock/).
#pragma once

#include "types.h"
#include "error.h"
