// Windows API: registry (declarations of the calls the system makes; implemented in platform/registry/).
#pragma once

#include "types.h"
#include "error.h"
