// Windows API: process (declarations of the calls the system makes; implemented in platform/process/).
#pragma once

#include "types.h"
#include "error.h"
