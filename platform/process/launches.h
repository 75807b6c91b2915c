// Recording launches handed to the desktop (the log that layer/launches.h reads).
#pragma once

#include "layer/launches.h"

namespace proc {

bool RecordLaunch(const layer::Launch& launch);

}  // namespace proc
