// The shell's window collection and the browser, under the platform's header name.
#pragma once

#include "win/exdisp.h"
