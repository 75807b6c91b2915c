// The prefix: the folder that is the emulated Windows machine (TAVRIN_PREFIX, default
// $XDG_DATA_HOME/VRNQTavrin). Its tree is created on first use.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace layer {

// What the layer creates in the prefix is the user's alone: the registry holds the user's hive and the
// downloads are run later. A file that exists keeps its mode.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
// Creates the file (empty) with kPrivateFileMode unless it exists; for writers that cannot pass a mode.
void CreatePrivateFile(const std::string& path);
// Creates the folder and its missing parents with kPrivateFolderMode (folders that exist keep theirs);
// true when it is a folder afterwards.
bool CreatePrivateFolders(const std::string& path);

// The prefix root an environment names (TAVRIN_PREFIX, else the default below XDG_DATA_HOME or HOME), as
// the environment gives it (possibly relative).
std::string ConfiguredRoot(const std::function<const char*(const char*)>& env);
// The prefix root (Linux path, no trailing slash), created with drive_c, its standard folders and run/. The
// text is kept for the whole process, so the reference stays valid.
const std::string& PrefixRoot();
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
