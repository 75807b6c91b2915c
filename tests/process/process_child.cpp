// Helper program of the process tests.
//   PROCESS_CHILD_ARGS=<file>: writes its arguments to the file, one a line, then "--" and the arguments
//     that CommandLineToArgvW(GetCommandLineW()) gives (the first of each left out).
//   PROCESS_CHILD_IMAGE=<file>: writes its own image as GetModuleFileNameW and its module list give it,
//     one a line.
//   exit <n>                  ends with exit code n
//   wait                      waits to be killed (ends by itself with 99 after a minute)
//   resource <type> <id> <out> writes its own resource to out (exit 0), or the error code as text (exit 3);
//                             a type or id of digits is a number
//   version <out>             writes the version block of its own program file to out (exit 0), or the
//                             error code as text (exit 3)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "layer/text.h"
#include "windows.h"

namespace {

void WriteArguments(const char* file, int argc, char** argv) {
  std::ofstream out(file, std::ios::binary);
  for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  out << "--\n";
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) out << layer::ToUtf8(args[i]) << "\n";
  LocalFree(args);
}

void WriteImage(const char* file) {
  std::ofstream out(file, std::ios::binary);
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  MODULEENTRY32W first = {};
  first.dwSize = sizeof first;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE || !Module32FirstW(snapshot, &first)) first.szExePath[0] = L'\0';
  if (snapshot != INVALID_HANDLE_VALUE) CloseHandle(snapshot);
  out << layer::ToUtf8(own) << "\n" << layer::ToUtf8(first.szExePath) << "\n";
}

// A numeric argument as MAKEINTRESOURCEW, other text as it is.
LPCWSTR Id(const std::wstring& text) {
  if (text.find_first_not_of(L"0123456789") == std::wstring::npos) return MAKEINTRESOURCEW(std::stoi(text));
  return text.c_str();
}

int DumpResource(const char* type, const char* id, const char* file) {
  std::wstring t = layer::FromUtf8(type), i = layer::FromUtf8(id);
  std::ofstream out(file, std::ios::binary);
  HRSRC found = FindResourceW(nullptr, Id(i), Id(t));
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) {
    out << GetLastError();
    return 3;
  }
  out.write(static_cast<const char*>(data), SizeofResource(nullptr, found));
  return 0;
}

int DumpOwnVersion(const char* file) {
  std::ofstream out(file, std::ios::binary);
  wchar_t path[MAX_PATH];
  DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH) ? GetFileVersionInfoSizeW(path, nullptr) : 0;
  std::string block(size, '\0');
  if (!size || !GetFileVersionInfoW(path, 0, size, block.data())) {
    out << GetLastError();
    return 3;
  }
  out << block;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* file = std::getenv("PROCESS_CHILD_ARGS")) WriteArguments(file, argc, argv);
  if (const char* file = std::getenv("PROCESS_CHILD_IMAGE")) WriteImage(file);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "wait") {
    sleep(60);
    return 99;
  }
  if (mode == "resource" && argc > 4) return DumpResource(argv[2], argv[3], argv[4]);
  if (mode == "version" && argc > 2) return DumpOwnVersion(argv[2]);
  return 0;
}
