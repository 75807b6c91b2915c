// Windows API: module (declarations of the calls the system makes; implemented in platform/module/).
#pragma once

#include "types.h"
#include "error.h"
