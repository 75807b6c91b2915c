// Windows API: security (declarations of the calls the system makes; implemented in platform/security/).
#pragma once

#include "types.h"
#include "error.h"
