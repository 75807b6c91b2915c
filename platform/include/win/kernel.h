// Windows API: kernel (declarations of the calls the system makes; implemented in platform/kernel/).
#pragma once

#include "types.h"
#include "error.h"
