// Windows API: resource (declarations of the calls the system makes; implemented in platform/resource/).
#pragma once

#include "types.h"
#include "error.h"
