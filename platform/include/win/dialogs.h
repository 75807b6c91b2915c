// Windows API: message boxes and the common open/save dialogs (implemented by the UI kit in platform/duilib/).
#pragma once

#include "types.h"
#include "error.h"
