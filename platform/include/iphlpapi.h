// The IP helper functions, under the platform's header name.
#pragma once

#include "win/iphlpapi.h"
