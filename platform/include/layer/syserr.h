// The Windows error code for a Linux errno.
#pragma once

#include "win/types.h"

namespace layer {

DWORD ErrorFromErrno(int error);
// SetLastError(ErrorFromErrno(errno)).
void SetLastErrorFromErrno();

}  // namespace layer
