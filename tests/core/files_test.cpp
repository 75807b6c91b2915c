// File handles, copies and moves, folders, attributes and searches, with the platform's error codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "layer/handles.h"
#include "layer/paths.h"
#include "layer/text.h"
#include "prefix_fixture.h"
#include "windows.h"

namespace {

// Each test's working folder; SetUp asserts it can be created, so it must not exist when a test
// starts.
const wchar_t kFolder[] = L"C:\\work";

class Files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateDirectoryW(kFolder, nullptr)); }
  static std::wstring At(const std::wstring& name) { return std::wstring(kFolder) + L"\\" + name; }
  // Creates or truncates the file through CreateFileW and WriteFile; a failed ASSERT here only
  // returns from the helper, so the calling test goes on.
  static void Put(const std::wstring& name, const std::string& bytes) {
    HANDLE file = CreateFileW(At(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
    CloseHandle(file);
  }
  // Reads through the Linux path rather than the layer's calls, so it shows what the layer really
  // stored; a missing file reads as an empty string.
  static std::string Get(const std::wstring& name) {
    std::ifstream in(layer::ToLinuxPath(At(name)).value(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Files, CreateDispositionsAndTheirLastErrors) {
  // Cases run in order on shared files: CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file
  // yet set ERROR_ALREADY_EXISTS, NEW.TXT opens new.txt because names match without case, a
  // missing parent folder gives ERROR_PATH_NOT_FOUND rather than FILE_NOT_FOUND, and disposition 0
  // is invalid.
  struct Case {
    const wchar_t* name;
    DWORD disposition;
    bool opens;
    DWORD error;
  } cases[] = {
      {L"new.txt", CREATE_NEW, true, ERROR_SUCCESS},
      {L"new.txt", CREATE_NEW, false, ERROR_FILE_EXISTS},
      {L"new.txt", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {L"new.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {L"other.txt", OPEN_ALWAYS, true, ERROR_SUCCESS},
      {L"NEW.TXT", OPEN_EXISTING, true, ERROR_SUCCESS},
      {L"missing.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {L"no\\such\\folder.txt", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND},
      {L"no\\such\\folder.txt", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND},
      {L"missing.txt", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {L"new.txt", 0, false, ERROR_INVALID_PARAMETER},
  };
  for (const Case& k : cases) {
    // A sentinel shows each call sets the last error, ERROR_SUCCESS included.
    SetLastError(0xDEAD);
    HANDLE file = CreateFileW(At(k.name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              k.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, k.opens) << k.name << " " << k.disposition;
    EXPECT_EQ(GetLastError(), k.error) << k.name << " " << k.disposition;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // A folder opens only with backup semantics.
  EXPECT_EQ(CreateFileW(kFolder, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Files, ReadWriteSeekAndSize) {
  Put(L"data.bin", "0123456789");
  HANDLE file = CreateFileW(At(L"data.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Starts at 1 so the check shows the call writes 0 into it.
  DWORD high = 1;
  EXPECT_EQ(GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);
  LARGE_INTEGER size;
  EXPECT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 10);
  // 3 back from the end of 10 bytes is offset 7.
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
  // Zeroed so the three bytes read stay a terminated string for STREQ.
  char buffer[8] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 3u);
  EXPECT_STREQ(buffer, "789");
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));  // at the end: success, 0 bytes
  EXPECT_EQ(read, 0u);
  // 10 minus 20 would be -10.
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // A distance past the largest offset fails without moving.
  LARGE_INTEGER far, now;
  // INT64_MAX past the end at 10 overflows; the zero move from the current position then reads
  // back 10, showing the pointer stayed put.
  far.QuadPart = INT64_MAX;
  EXPECT_FALSE(SetFilePointerEx(file, far, nullptr, FILE_END));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  far.QuadPart = 0;
  EXPECT_TRUE(SetFilePointerEx(file, far, &now, FILE_CURRENT));
  EXPECT_EQ(now.QuadPart, 10);
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));  // opened for reading only
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(file);
  // The handle is dead after closing, so reads report an invalid handle.
  EXPECT_FALSE(ReadFile(file, buffer, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Files, MoveFileExFlags) {
  Put(L"a.txt", "new");
  Put(L"b.txt", "old");
  // COPY_ALLOWED alone does not allow overwriting, so both files keep their bytes.
  EXPECT_FALSE(MoveFileExW(At(L"a.txt").c_str(), At(L"b.txt").c_str(), MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Get(L"a.txt"), "new");
  EXPECT_EQ(Get(L"b.txt"), "old");
  // REPLACE_EXISTING lets a.txt overwrite b.txt, and the source is gone afterwards.
  EXPECT_TRUE(MoveFileExW(At(L"a.txt").c_str(), At(L"b.txt").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(Get(L"b.txt"), "new");
  EXPECT_EQ(GetFileAttributesW(At(L"a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(MoveFileExW(At(L"a.txt").c_str(), At(L"c.txt").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(MoveFileExW(At(L"b.txt").c_str(), At(L"sub").c_str(), 0));  // a plain rename
  EXPECT_EQ(Get(L"sub"), "new");
}

TEST_F(Files, MoveAcrossFileSystemsNeedsCopyAllowed) {
  // Skipped when /dev/shm is missing or shares the prefix's device, since no move could then cross
  // file systems.
  struct stat prefix {}, shm {};
  if (stat(tavrin::test::Prefix().c_str(), &prefix) != 0 || stat("/dev/shm", &shm) != 0 || prefix.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system";
  // The process id keeps the name apart from other runs.
  std::wstring other = L"Z:\\dev\\shm\\tavrin-move-" + std::to_wstring(getpid());
  Put(L"far.txt", "far");
  // A mode other than the layer's own, so the check after the move shows the copy kept it.
  chmod(layer::ToLinuxPath(At(L"far.txt")).value().c_str(), 0750);
  // Without COPY_ALLOWED the move across devices fails; with it the file is copied and the source
  // removed.
  EXPECT_FALSE(MoveFileExW(At(L"far.txt").c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  EXPECT_TRUE(MoveFileExW(At(L"far.txt").c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
  struct stat moved {};
  ASSERT_EQ(stat(layer::ToLinuxPath(other).value().c_str(), &moved), 0);
  EXPECT_EQ(moved.st_mode & 0777, 0750u);
  EXPECT_EQ(GetFileAttributesW(At(L"far.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(DeleteFileW(other.c_str()));
}

TEST_F(Files, CopyDeleteAndFolders) {
  Put(L"src.txt", "content");
  // TRUE means fail when the target exists, as the second copy does.
  EXPECT_TRUE(CopyFileW(At(L"src.txt").c_str(), At(L"dst.txt").c_str(), TRUE));
  EXPECT_EQ(Get(L"dst.txt"), "content");
  EXPECT_FALSE(CopyFileW(At(L"src.txt").c_str(), At(L"dst.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(CopyFileW(At(L"none.txt").c_str(), At(L"x.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_FALSE(DeleteFileW(At(L"none.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A folder cannot be removed with DeleteFileW.
  EXPECT_FALSE(DeleteFileW(kFolder));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DeleteFileW(At(L"DST.TXT").c_str()));

  EXPECT_FALSE(CreateDirectoryW(kFolder, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Missing parents are not created.
  EXPECT_FALSE(CreateDirectoryW(At(L"a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // src.txt is still inside, so the folder is not empty.
  EXPECT_FALSE(RemoveDirectoryW(kFolder));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(At(L"src.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));

  // A folder carries only the directory bit, a plain file only ARCHIVE.
  EXPECT_EQ(GetFileAttributesW(kFolder), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(At(L"src.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesW(At(L"nope\\x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(PathFileExistsW(At(L"SRC.txt").c_str()));
  EXPECT_FALSE(PathFileExistsW(At(L"none.txt").c_str()));
}

TEST_F(Files, FindWithWildcards) {
  Put(L"One.TXT", "1");
  Put(L"two.txt", "22");
  Put(L"three.log", "333");
  // Collects every name FindFirstFileW and FindNextFileW return; no match gives an empty set, and
  // a finished search must leave ERROR_NO_MORE_FILES and close cleanly.
  auto list = [](const std::wstring& pattern) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.insert(data.cFileName);
    while (FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return names;
  };
  // Patterns match without case, yet names come back as stored.
  EXPECT_EQ(list(At(L"*.txt")), (std::set<std::wstring>{L"One.TXT", L"two.txt"}));
  EXPECT_EQ(list(At(L"t?o.*")), (std::set<std::wstring>{L"two.txt"}));
  // A bare star also lists the . and .. entries.
  EXPECT_EQ(list(At(L"*")), (std::set<std::wstring>{L".", L"..", L"One.TXT", L"two.txt", L"three.log"}));
  EXPECT_EQ(list(At(L"THREE.LOG")), (std::set<std::wstring>{L"three.log"}));

  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(At(L"three.log").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 3u);
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  FindClose(find);
  // No match in an existing folder is FILE_NOT_FOUND; a missing folder is PATH_NOT_FOUND.
  EXPECT_EQ(FindFirstFileW(At(L"*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(L"C:\\nowhere\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(PipeHandle, ReadsWhatIsThereThenBrokenPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Wrapping the raw pipe ends as file objects lets ReadFile and WriteFile reach them through
  // handles.
  HANDLE reader = layer::AddHandle(std::make_shared<layer::FileObject>(ends[0], "pipe"));
  HANDLE writer = layer::AddHandle(std::make_shared<layer::FileObject>(ends[1], "pipe"));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(writer, "abc", 3, &n, nullptr));
  char buffer[16];
  EXPECT_TRUE(ReadFile(reader, buffer, sizeof buffer, &n, nullptr));  // returns what is there
  EXPECT_EQ(n, 3u);
  CloseHandle(writer);
  // With the writer closed and the data drained, a read fails with BROKEN_PIPE instead of the
  // zero-byte success a file gives at its end.
  EXPECT_FALSE(ReadFile(reader, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(n, 0u);
  CloseHandle(reader);
}

TEST_F(Files, CrtOpensWindowsPaths) {
  FILE* file = _wfopen(At(L"crt.txt").c_str(), L"wt");
  ASSERT_NE(file, nullptr);
  fputs("crt", file);
  fclose(file);
  EXPECT_EQ(Get(L"crt.txt"), "crt");
  FILE* again = nullptr;
  // A narrow path with backslashes and a different case finds the file written above.
  EXPECT_EQ(fopen_s(&again, "C:\\work\\CRT.txt", "rb"), 0);
  ASSERT_NE(again, nullptr);
  fclose(again);
  // A missing folder maps to ENOENT, and the out pointer is set to null.
  EXPECT_EQ(_wfopen_s(&again, L"C:\\work\\none\\x.txt", L"r"), ENOENT);
  EXPECT_EQ(again, nullptr);
}

// What the layer creates is the user's alone, whatever the umask lets through; a file that is there keeps
// its mode, and an installer the layer starts is made runnable for its owner only.
TEST_F(Files, WhatTheLayerCreatesIsPrivate) {
  // A umask of 022 would leave group and others read access, so the expected modes below cannot
  // come from it.
  mode_t saved = umask(022);
  ASSERT_TRUE(CreateDirectoryW(At(L"folder").c_str(), nullptr));
  Put(L"handle.txt", "h");
  FILE* crt = _wfopen(At(L"crt.txt").c_str(), L"w");
  ASSERT_NE(crt, nullptr);
  fclose(crt);
  FILE* appended = _wfopen(At(L"log.txt").c_str(), L"a+");
  ASSERT_NE(appended, nullptr);
  fclose(appended);
  std::string kept = layer::ToLinuxPath(At(L"kept.txt")).value();
  // Made outside the layer with mode 0644, to show that opening it again keeps that mode.
  std::ofstream(kept) << "kept";
  chmod(kept.c_str(), 0644);
  HANDLE again = CreateFileW(At(L"kept.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
  // Restored before the checks so the rest of the run keeps the old umask.
  umask(saved);

  // Folders are 0700 and new files 0600, whether made by CreateFileW or by _wfopen with "w" or
  // "a+"; the file that already existed keeps 0644, and C:\Users is 0700 too.
  struct Case {
    std::wstring path;
    mode_t mode;
  } cases[] = {{At(L"folder"), 0700}, {At(L"handle.txt"), 0600}, {At(L"crt.txt"), 0600},
               {At(L"log.txt"), 0600}, {At(L"kept.txt"), 0644}, {L"C:\\Users", 0700}};
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(stat(layer::ToLinuxPath(c.path).value().c_str(), &st), 0) << layer::ToUtf8(c.path);
    // 07777 also takes in the setuid, setgid and sticky bits, so any of those fails the check.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << layer::ToUtf8(c.path);
  }
}

}  // namespace
