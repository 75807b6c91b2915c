// The prefix: the folder that is the emulated Windows machine (TAVRIN_PREFIX, default
// $XDG_DATA_HOME/VRNQTavrin). Its tree is created on first use.
#pragma once

#include <string>

namespace layer {

// The prefix root (Linux path, no trailing slash), created with drive_c, its standard folders and run/.
std::string PrefixRoot();
// <prefix>/drive_c
std::string DriveC();
// <prefix>/run: locks, mappings and sockets of the session.
std::string RunDir();
// The user of the prefix (the Linux login name).
std::wstring UserName();

// The standard folders of drive C: (all made with the prefix).
enum class Folder { Windows, System32, ProgramFiles, ProgramFilesX86, ProgramData, Profile, AppData, LocalAppData, Temp };
// The folder's Windows path, e.g. "C:\Users\<user>\AppData\Local\Temp", without a trailing separator.
std::wstring FolderPath(Folder folder);

}  // namespace layer
