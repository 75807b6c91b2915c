// Windows API: crypt (declarations of the calls the system makes; implemented in platform/crypt/).
#pragma once

#include "types.h"
#include "error.h"
