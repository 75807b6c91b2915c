// The check log: one global text that the check run writes and the check page empties and saves.
#pragma once

#include <mutex>
#include <string>

extern std::wstring g_checkLog;
// Held for the whole of every append, emptying and saving of g_checkLog.
extern std::mutex g_checkLogLock;

// Appends "<program path> <pid> <local time>|<tag right-aligned in 30>------------><message>\r\n".
// The message is `format` filled with the arguments (wide printf of the platform: %s takes a wide
// string), cut at 1023 characters; a longer line is cut to 2047 characters, its line end included.
// Text that is not fixed in the program must be passed as an argument of "%s", never as the format.
void WriteLogLine(const wchar_t* tag, const wchar_t* format, ...);
