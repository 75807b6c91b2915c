// Trust in the files the program runs: their code signature, and the private folders they are run from.
#pragma once

#include <windows.h>

#include <span>
#include <string>

// WinVerifyTrust of the file at path (read through file when it is given): a valid signature whose chain
// holds. With publishers (SHA-256 thumbprints, upper-case hex) the signer's certificate must also be one of
// them.
bool VerifyFileSignature(const std::wstring& path, HANDLE file = nullptr,
                         std::span<const char* const> publishers = {});

// Makes the folder when it is missing and gives it to its user alone (mode 0700); false when it cannot be.
bool MakePrivateFolder(const std::wstring& folder);
// The folder that holds path is one that only its user may open.
bool InPrivateFolder(const std::wstring& path);
