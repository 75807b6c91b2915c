// The updater's steps after the download: the signature check on a private copy, the close of the
// running main program and the replacement of its file in one rename.
#pragma once

#include <windows.h>

#include <string>

// The temporary folder with a trailing separator; empty when there is none.
std::wstring GetTempDir();
// The part after the last "\" or "/"; the whole path when it has none.
std::wstring FileNamePart(const std::wstring& path);

// Copies the download into a fresh folder beside target that only this process may write, under the
// target's file name; the staged file's path, or empty (nothing left behind) when that fails. Such folders
// that updaters which no longer run left behind (ended during their install) are removed first.
std::wstring StageDownload(const std::wstring& download, const std::wstring& target);
// Removes a staged file and its folder.
void RemoveStaged(const std::wstring& staged);

enum class CloseResult {
  NotRunning,  // no published window, or one that is not the target's program
  Closed,      // told to quit, and its process has ended
  NoAnswer,    // its process is still there after the order
};
// Finds the main window through the main program's single-instance mapping and, when it belongs to a
// process whose image is target, sends it SC_CLOSE with lParam 1 and waits for that process to end.
CloseResult CloseMainProgram(const std::wstring& target);

// Gives the staged file the target's mode and renames it over the target. On failure the target is as it
// was and the staged copy is removed.
bool ReplaceProgram(const std::wstring& staged, const std::wstring& target);

enum class InstallOutcome {
  Installed,    // the program file replaced and the new program started
  Refused,      // the download is not signed by the program's own publisher
  NotReplaced,  // it could not be staged, the program did not end, or its file could not be replaced
};
// Everything after a finished download, on the thread that calls it: stages the download, checks the copy's
// signature (a valid chain and a signer that is the program's publisher) while holding it unwritable until
// it is in place, closes the running main program, replaces target and starts the new program. The download
// is removed in every case; unless Installed, target is as it was and nothing is started.
InstallOutcome InstallUpdate(const std::wstring& download, const std::wstring& target);
