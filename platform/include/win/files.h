// Windows API: files (declarations of the calls the system makes; implemented in platform/files/).
#pragma once

#include "types.h"
#include "error.h"
