// Windows API: net (declarations of the calls the system makes; implemented in platform/net/).
#pragma once

#include "types.h"
#include "error.h"
