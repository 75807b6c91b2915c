// Opening a file that the program wrote out or downloaded with the shell, and waiting for what it started.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// ShellExecuteExW with verb "open", the parameters, no owner window, SW_SHOWNORMAL and the mask
// SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_DOENVSUBST | SEE_MASK_NO_CONSOLE |
// SEE_MASK_FLAG_LOG_USAGE; when a process handle comes back, waits for the process without a time limit and
// closes the handle. True when there was a process to wait for.
// The file is checked as it starts: it must lie in a folder that only its user may open, and check must
// pass on the file opened for reading without write sharing, which stays open so until the start has
// returned. False, and nothing started, when either fails.
bool OpenCheckedAndWait(const std::wstring& file, const std::wstring& parameters,
                        const std::function<bool(HANDLE)>& check);
// The same without the wait: the started process's handle (the caller closes it), or null.
HANDLE OpenChecked(const std::wstring& file, const std::wstring& parameters, const std::function<bool(HANDLE)>& check);
