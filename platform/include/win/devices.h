// Windows API: devices (declarations of the calls the system makes; implemented in platform/devices/).
#pragma once

#include "types.h"
#include "error.h"
