// The Task Scheduler 2.0 interfaces, under the platform's header name.
#pragma once

#include "win/taskschd.h"
