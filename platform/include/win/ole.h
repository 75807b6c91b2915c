// Windows API: ole (declarations of the calls the system makes; implemented in platform/ole/).
#pragma once

#include "types.h"
#include "error.h"
