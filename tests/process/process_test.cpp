// Starting programs, waiting for them, their exit codes, and the process list.
#include <sys/stat.h>

#include "helpers.h"
#include "layer/text.h"

namespace {

using ptest::ChildPath;
using ptest::ChildWinPath;
using ptest::WaitForExit;

// Processes starts the child through StartChild and releases both handles through Close. The tests
// share the environment variables that make the child write files, so each test sets them and
// removes them again.
class Processes : public ptest::PrefixTest {
 protected:
  // Starts the child with this command line after its quoted path.
  PROCESS_INFORMATION StartChild(const std::wstring& arguments) {
    // The child's path is quoted so a space in the build folder cannot split it. The arguments
    // follow unchanged and are split by the platform rules.
    std::wstring line = L"\"" + ChildWinPath() + L"\" " + arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line it is given, which is why it receives the
    // writable buffer of line.
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &pi))
        << GetLastError();
    // On failure pi stays zeroed; later waits on its null handle then fail as expectations rather
    // than crashing.
    return pi;
  }
  // Both closes are checked, so a handle closed twice by a test shows up here.
  static void Close(PROCESS_INFORMATION& pi) {
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_TRUE(CloseHandle(pi.hProcess));
  }
};

TEST_F(Processes, RealProgramByWindowsPath) {
  struct Case {
    const wchar_t* program;
    DWORD code;
  };
  // The Z: drive reaches the host root, so /bin/true must exit 0 and /bin/false 1. The third case
  // expects the drive letter and folder names to be matched ignoring case.
  for (Case c : {Case{L"Z:\\bin\\true", 0}, Case{L"Z:\\bin\\false", 1}, Case{L"z:\\BIN\\TRUE", 0}}) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(c.program, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    EXPECT_GT(pi.dwProcessId, 0u);
    EXPECT_EQ(WaitForExit(pi.hProcess), c.code);
    // Once the process has ended, its main thread handle is signaled as well.
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), DWORD(WAIT_OBJECT_0));
    Close(pi);
  }
}

TEST_F(Processes, ChildExitCode) {
  // In exit mode the child returns atoi of its second argument, so 42 comes back as the exit code.
  PROCESS_INFORMATION pi = StartChild(L"exit 42");
  EXPECT_EQ(WaitForExit(pi.hProcess), 42u);
  // The id read from the handle must match the id CreateProcessW reported.
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  Close(pi);
}

TEST_F(Processes, MissingProgramsFail) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // The line sits in a writable array because CreateProcessW may modify it. A bare name that
  // matches no program fails with ERROR_FILE_NOT_FOUND.
  wchar_t line[] = L"no-such-program-here a b";
  EXPECT_FALSE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CreateProcessW(L"C:\\nowhere\\x.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // The program exists but the start folder does not, which gives ERROR_DIRECTORY and not a
  // missing-file error.
  EXPECT_FALSE(CreateProcessW(L"Z:\\bin\\true", nullptr, nullptr, nullptr, FALSE, 0, nullptr, L"C:\\no\\folder", &si,
                              &pi));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
  // A file that is not a program.
  std::string text = root() + "/notes.txt";
  ptest::WriteText(text, "hello");
  // A text file without the execute bit is refused with ERROR_ACCESS_DENIED instead of being run.
  EXPECT_FALSE(CreateProcessW(layer::ToWindowsPath(text).c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(Processes, TerminateRunningChild) {
  // In wait mode the child sleeps for a minute, so it is still running during the checks below.
  PROCESS_INFORMATION pi = StartChild(L"wait");
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  // A 50 ms wait times out because the child has not ended.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 50), DWORD(WAIT_TIMEOUT));
  // TerminateProcess sets the exit code, and the wait then returns 77.
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 77));
  EXPECT_EQ(WaitForExit(pi.hProcess), 77u);
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));  // already ended
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  Close(pi);
  // After Close the handle is invalid, which the call reports as ERROR_INVALID_HANDLE.
  EXPECT_FALSE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// The arguments hold shell syntax. If a shell ran, touch would create the marker file, and the
// test checks that it does not exist.
TEST_F(Processes, ArgumentsReachTheProgramLiterallyWithoutAShell) {
  std::string out = root() + "/args.txt";
  setenv("PROCESS_CHILD_ARGS", out.c_str(), 1);
  std::string marker = root() + "/created-by-a-shell";
  std::wstring m = layer::FromUtf8(marker);
  PROCESS_INFORMATION pi =
      StartChild(L"\"a;b\" \"$(touch " + m + L")\" `touch " + m + L"` * \"x > y\" | \"say \\\"hi\\\"\" C:\\dir\\");
  EXPECT_EQ(WaitForExit(pi.hProcess), 0u);
  Close(pi);
  unsetenv("PROCESS_CHILD_ARGS");
  std::string mu = marker;
  std::string args = "a;b\n$(touch " + mu + ")\n`touch\n" + mu + "`\n*\nx > y\n|\nsay \"hi\"\nC:\\dir\\\n";
  // The child sees the same arguments through CommandLineToArgvW(GetCommandLineW()).
  EXPECT_EQ(ptest::ReadText(out), args + "--\n" + args);
  struct stat st;
  // A failing stat means the marker was never created, so no shell took part.
  EXPECT_NE(stat(marker.c_str(), &st), 0);
}

TEST_F(Processes, ShellExecuteExWaitsAndGivesTheExitCode) {
  // Open, runas and a null verb all run the program itself.
  for (const wchar_t* verb : {L"open", L"runas", static_cast<const wchar_t*>(nullptr)}) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // These extra flags are accepted and change neither the launch nor the exit code.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_DOENVSUBST | SEE_MASK_NO_CONSOLE |
                 SEE_MASK_FLAG_LOG_USAGE;
    info.lpVerb = verb;
    std::wstring file = ChildWinPath();
    info.lpFile = file.c_str();
    // The quoted "5" becomes the argument 5 after splitting, so the child exits with 5.
    info.lpParameters = L"exit \"5\"";
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
    // hInstApp above 32 marks success, as for ShellExecuteW.
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForExit(info.hProcess), 5u);
    EXPECT_TRUE(CloseHandle(info.hProcess));
  }
}

TEST_F(Processes, ShellExecuteRunsAnExtractedExe) {
  // As the updater is written out: a plain file with an .exe name and no execute bit.
  std::string tool = root() + "/UpdateTool.exe";
  std::filesystem::copy_file(ChildPath(), tool);
  // Mode 0644 removes the execute bit that copy_file kept, so ShellExecuteExW has to run the file
  // without it.
  chmod(tool.c_str(), 0644);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  std::wstring file = layer::ToWindowsPath(tool);
  info.lpFile = file.c_str();
  info.lpParameters = L"exit 3";
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  EXPECT_EQ(WaitForExit(info.hProcess), 3u);
  CloseHandle(info.hProcess);
}

// A file this process holds open without write sharing starts as held, also when another file has been
// renamed over its path since or the file has been rewritten in place (the platform would have refused
// both): a program, which sees itself under the name it was started by, a #! script and a document handed
// to the opener. Write sharing gives the path its say again.
TEST_F(Processes, HeldFileStartsAsHeldWhateverTheNameNowNames) {
  std::string out = root() + "/ran.txt", image = root() + "/image.txt";
  // script builds a #! shell script that writes its word to out; out is single-quoted so a space
  // in the temp path stays part of it.
  auto script = [&](const std::string& word) { return "#!/bin/sh\necho " + word + " >'" + out + "'\n"; };
  std::string opener = root() + "/opener.sh";
  // The opener copies the file it is handed into out. A document case therefore shows which bytes
  // the opener was given.
  ptest::WriteText(opener, "#!/bin/sh\ncat \"$1\" >'" + out + "'\n");
  chmod(opener.c_str(), 0755);
  const struct {
    const char* what;
    std::string name;
    std::string held;  // empty: a copy of the child program, which writes "x" (its argument)
    bool shellExecute;
    DWORD share;
    bool inPlace;  // rewritten in place once held, else another file renamed over it
    // ran is what out must hold afterwards: "x\n" from the child, the word from a script, or the
    // document's bytes.
    std::string ran;
  } cases[] = {
      {"program, CreateProcessW", "tool.exe", "", false, FILE_SHARE_READ, false, "x\n"},
      {"program, ShellExecuteExW", "tool.exe", "", true, FILE_SHARE_READ, false, "x\n"},
      {"script", "setup.exe", script("held"), true, FILE_SHARE_READ | FILE_SHARE_DELETE, false, "held\n"},
      {"document", "Fix it.msi", "package bytes", true, FILE_SHARE_READ, false, "package bytes"},
      {"shared for writing", "setup.exe", script("held"), true, FILE_SHARE_READ | FILE_SHARE_WRITE, false,
       "swapped\n"},
      {"program rewritten, CreateProcessW", "tool.exe", "", false, FILE_SHARE_READ, true, "x\n"},
      {"program rewritten, ShellExecuteExW", "tool.exe", "", true, FILE_SHARE_READ | FILE_SHARE_DELETE, true,
       "x\n"},
      {"script rewritten", "setup.exe", script("held"), true, FILE_SHARE_READ, true, "held\n"},
      {"document rewritten", "Fix it.msi", "package bytes", true, FILE_SHARE_READ, true, "package bytes"},
  };
  setenv("PROCESS_CHILD_ARGS", out.c_str(), 1);
  setenv("PROCESS_CHILD_IMAGE", image.c_str(), 1);
  setenv("TAVRIN_URL_OPENER", opener.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = root() + "/" + c.name;
    // Documents are marked by the .msi name; they get mode 0600 and everything else 0700, so only
    // the others are executable.
    bool document = c.name.ends_with(".msi");
    // Outputs from the last case are removed, so a case that writes nothing reads back as empty.
    std::filesystem::remove(out);
    std::filesystem::remove(image);
    if (c.held.empty()) {
      // overwrite_existing is needed because an earlier case may have left a file under the same
      // name.
      std::filesystem::copy_file(ChildPath(), path, std::filesystem::copy_options::overwrite_existing);
    } else {
      ptest::WriteText(path, c.held);
    }
    chmod(path.c_str(), document ? 0600 : 0700);
    std::wstring file = layer::ToWindowsPath(path);
    // The handle is opened before the swap, and its share mode decides whether the held content or
    // the path's current content runs.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The replacement differs in content from the held version, so out shows which one ran.
    std::string swapped = document ? "swapped\n" : script("swapped");
    if (c.inPlace) {
      ptest::WriteText(path, swapped);  // O_TRUNC, then the other bytes
    } else {
      // The new file is written beside the target and renamed over it, so the held handle keeps
      // the old file.
      ptest::WriteText(path + ".new", swapped);
      // The replacement gets the same mode, so content is the only difference.
      chmod((path + ".new").c_str(), document ? 0600 : 0700);
      std::filesystem::rename(path + ".new", path);
    }

    HANDLE process = nullptr;
    if (c.shellExecute) {
      SHELLEXECUTEINFOW info = {};
      info.cbSize = sizeof info;
      info.fMask = SEE_MASK_NOCLOSEPROCESS;
      info.lpFile = file.c_str();
      // The child writes "x" as its only argument; the scripts ignore it.
      info.lpParameters = L"x";
      ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
      process = info.hProcess;
    } else {
      STARTUPINFOW si = {};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi = {};
      // The path is repeated as the first argument, as the program would see it.
      std::wstring line = L"\"" + file + L"\" x";
      ASSERT_TRUE(CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
          << GetLastError();
      CloseHandle(pi.hThread);
      process = pi.hProcess;
    }
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForExit(process), 0u);
    CloseHandle(process);
    // The held handle is closed only after the process has ended, so the file stays held for the
    // whole run.
    CloseHandle(held);
    std::string ran = ptest::ReadText(out);
    // out is cut at the first "--\n". For the child this keeps the argv part "x\n"; scripts and
    // documents write no separator, so find gives npos and the whole text is kept.
    EXPECT_EQ(ran.substr(0, ran.find("--\n")), c.ran);
    // The program's own name and the process list's: the path it was started by.
    std::string name = layer::ToUtf8(file);
    // Only the child program writes the image file. It must report the path it was started by both
    // as its own name and as the first module; in other cases the removed file reads back empty.
    EXPECT_EQ(ptest::ReadText(image), c.ran == "x\n" ? name + "\n" + name + "\n" : "");
  }
  // Removed so children in later tests do not write to these files.
  unsetenv("PROCESS_CHILD_ARGS");
  unsetenv("PROCESS_CHILD_IMAGE");
}

TEST_F(Processes, ShellExecuteErrors) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = L"C:\\missing\\tool.exe";
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), SE_ERR_FNF);
  // On failure hProcess stays null, even though NOCLOSEPROCESS was asked for.
  EXPECT_EQ(info.hProcess, nullptr);
  std::wstring file = ChildWinPath();
  info.lpFile = file.c_str();
  // The child exists, but the print verb has no association.
  info.lpVerb = L"print";
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_ASSOCIATION));
  EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), SE_ERR_NOASSOC);
  // A cbSize of 8 is smaller than the structure, which gives ERROR_INVALID_PARAMETER.
  info.cbSize = 8;
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // ShellExecuteW returns the SE_ERR code itself in place of an instance handle.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"C:\\missing.exe", nullptr, nullptr,
                                                    SW_SHOWNORMAL)),
            SE_ERR_FNF);
}

// Finds a process in a fresh snapshot, the narrow walk bound by name as the system binds it.
bool FindInSnapshot(DWORD pid, PROCESSENTRY32W& found) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  bool seen = false;
  // The walk runs to the end rather than stopping at a match, so the last failing Process32NextW
  // leaves ERROR_NO_MORE_FILES to be checked afterwards.
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == pid) found = entry, seen = true;
  }
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
  CloseHandle(snapshot);
  return seen;
}

TEST_F(Processes, ProcessListShowsImageNamesAndParents) {
  PROCESSENTRY32W self;
  ASSERT_TRUE(FindInSnapshot(GetCurrentProcessId(), self));
  // szExeFile holds the file name alone, without its folder.
  EXPECT_STREQ(self.szExeFile, L"process_test");
  // The parent is the real parent of this process.
  EXPECT_EQ(self.th32ParentProcessID, DWORD(getppid()));
  EXPECT_GE(self.cntThreads, 1u);

  // A program started under another name shows that name, as "Au_.exe" is looked for.
  std::string copy = root() + "/AU_.EXE";
  std::filesystem::copy_file(ChildPath(), copy);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // wait keeps the copy running through the snapshot and OpenProcess checks below.
  std::wstring line = L"\"" + layer::ToWindowsPath(copy) + L"\" wait";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  PROCESSENTRY32W child;
  ASSERT_TRUE(FindInSnapshot(pi.dwProcessId, child));
  // The name keeps its spelling on disk, upper case included.
  EXPECT_STREQ(child.szExeFile, L"AU_.EXE");
  EXPECT_EQ(child.th32ParentProcessID, GetCurrentProcessId());

  // The same program started in another prefix runs on another machine: it is not on this one's list.
  std::string own = getenv("TAVRIN_PREFIX");
  setenv("TAVRIN_PREFIX", (root() + "/other-prefix").c_str(), 1);
  PROCESS_INFORMATION other = {};
  // The prefix variable is read when the child starts, so it is put back right after the call and
  // the rest of the test sees its own prefix.
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &other);
  setenv("TAVRIN_PREFIX", own.c_str(), 1);
  ASSERT_TRUE(started);
  PROCESSENTRY32W foreign;
  // The foreign child runs but is missing from this list; it is still ended through its own
  // handle.
  EXPECT_FALSE(FindInSnapshot(other.dwProcessId, foreign));
  ASSERT_TRUE(TerminateProcess(other.hProcess, 9));
  EXPECT_EQ(WaitForExit(other.hProcess), 9u);
  CloseHandle(other.hThread);
  CloseHandle(other.hProcess);

  HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, TRUE,
                              pi.dwProcessId);
  ASSERT_NE(opened, nullptr);
  wchar_t path[MAX_PATH];
  // The full path comes back as a Windows path on the Z: drive.
  ASSERT_GT(GetModuleFileNameExW(opened, nullptr, path, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(path), layer::ToWindowsPath(copy));
  EXPECT_EQ(std::wstring(path).substr(0, 3), L"Z:\\");
  wchar_t small[4];
  // With room for 4 characters, the path is cut to 3 plus the terminator, and the count returned
  // excludes the terminator.
  EXPECT_EQ(GetModuleFileNameExW(opened, nullptr, small, 4), 3u);
  EXPECT_EQ(std::wstring(small), L"Z:\\");
  ASSERT_TRUE(TerminateProcess(opened, 9));
  // Terminating through the opened handle sets the code that the original handle sees.
  EXPECT_EQ(WaitForExit(pi.hProcess), 9u);
  EXPECT_EQ(WaitForSingleObject(opened, 0), DWORD(WAIT_OBJECT_0));
  CloseHandle(opened);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Once the child has ended and its handles are closed, it is gone from the list.
  EXPECT_FALSE(FindInSnapshot(pi.dwProcessId, child));
}

TEST_F(Processes, NarrowWalkThroughKernel32) {
  // The module is loaded by its bare narrow name, and the narrow entry points are then fetched
  // from it by name.
  HMODULE kernel32 = LoadLibraryA("Kernel32");
  ASSERT_NE(kernel32, nullptr);
  using Snap = HANDLE (*)(DWORD, DWORD);
  using Walk = BOOL (*)(HANDLE, PROCESSENTRY32*);
  auto snap = reinterpret_cast<Snap>(GetProcAddress(kernel32, "CreateToolhelp32Snapshot"));
  auto first = reinterpret_cast<Walk>(GetProcAddress(kernel32, "Process32First"));
  auto next = reinterpret_cast<Walk>(GetProcAddress(kernel32, "Process32Next"));
  ASSERT_TRUE(snap && first && next);
  HANDLE snapshot = snap(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  bool seen = false;
  // seen stays true once the narrow walk finds this process under its narrow name.
  for (BOOL ok = first(snapshot, &entry); ok; ok = next(snapshot, &entry))
    seen = seen || (entry.th32ProcessID == GetCurrentProcessId() && std::string(entry.szExeFile) == "process_test");
  EXPECT_TRUE(seen);
  // A dwSize of 8 is too small, and Process32First refuses it with ERROR_BAD_LENGTH.
  entry.dwSize = 8;
  EXPECT_FALSE(first(snapshot, &entry));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_LENGTH));
  CloseHandle(snapshot);
  // Freeing the built-in module succeeds.
  EXPECT_TRUE(FreeLibrary(kernel32));
}

TEST_F(Processes, ModuleListStartsWithTheProgram) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  MODULEENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  // The first module entry is the program itself, with its full path and its bare name.
  ASSERT_TRUE(Module32FirstW(snapshot, &entry));
  wchar_t own[MAX_PATH];
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  EXPECT_STREQ(entry.szExePath, own);
  EXPECT_STREQ(entry.szModule, L"process_test");
  EXPECT_NE(entry.modBaseAddr, nullptr);
  bool libc = false;
  while (Module32NextW(snapshot, &entry)) libc = libc || std::wstring(entry.szModule).rfind(L"libc.so", 0) == 0;
  EXPECT_TRUE(libc);
  CloseHandle(snapshot);
  EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0x7FFFFFF0), INVALID_HANDLE_VALUE);
}

TEST_F(Processes, OpenProcessOfNoProcessFails) {
  // Process id 0 is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0x7FFFFFF0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  BOOL wow64 = FALSE;
  // A null handle is accepted, and the process is reported as running under WOW64.
  EXPECT_TRUE(IsWow64Process(nullptr, &wow64));
  EXPECT_TRUE(wow64);
}

}  // namespace
