// Opening a file with the shell and waiting for what it started.
#pragma once

#include <string>

// ShellExecuteExW with verb "open", the parameters, no owner window, SW_SHOWNORMAL and the mask
// SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_DOENVSUBST | SEE_MASK_NO_CONSOLE |
// SEE_MASK_FLAG_LOG_USAGE; when a process handle comes back, waits for the process without a time limit and
// closes the handle. True when there was a process to wait for.
bool OpenAndWait(const std::wstring& file, const std::wstring& parameters);
