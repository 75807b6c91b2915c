// Windows API: strings (declarations of the calls the system makes; implemented in platform/strings/).
#pragma once

#include "types.h"
#include "error.h"
