// Windows API: window (declarations of the calls the system makes; implemented in platform/window/).
#pragma once

#include "types.h"
#include "error.h"
