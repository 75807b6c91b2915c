// LoadLibraryW's search order, reference counts and the errors of the module calls.
#include "helpers.h"
#include "layer/prefix.h"

namespace {

using IdFunction = const char* (*)();

// Modules maps the prefix's System32 folder to a Linux path and creates it, so tests can install
// built modules under chosen names.
class Modules : public ptest::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    layer::PrefixRoot();  // creates the prefix's standard folders
    // An empty result means the Windows path could not be mapped, and the assertion stops SetUp.
    system32_ = layer::ToLinuxPath(std::wstring_view(L"C:\\Windows\\System32")).value_or("");
    ASSERT_FALSE(system32_.empty());
    std::filesystem::create_directories(system32_);
  }
  // Install copies a built module into System32 under the given name. The default copy's
  // fixture_id reports "system32". copy_file throws if the target already exists, which the fresh
  // prefix of each test prevents.
  void Install(const std::string& name, const std::string& from = ptest::TestDir() + "/modules/sysmod.dll") {
    std::filesystem::copy_file(from, system32_ + "/" + name);
  }
  // IdOf resolves and calls fixture_id. A module without that export yields placeholder text, so
  // the comparison fails with a readable message.
  static std::string IdOf(HMODULE module) {
    auto id = reinterpret_cast<IdFunction>(GetProcAddress(module, "fixture_id"));
    return id ? id() : "(no fixture_id)";
  }
  std::string system32_;
};

TEST_F(Modules, LoadsFromSystem32WithReferenceCounts) {
  // Before Install, the name is found nowhere and the error is ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(LoadLibraryW(L"fixturemod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  Install("fixturemod.dll");

  HMODULE first = LoadLibraryW(L"fixturemod.dll");
  ASSERT_NE(first, nullptr) << GetLastError();
  EXPECT_EQ(IdOf(first), "system32");
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(first, path, MAX_PATH), 0u);
  // The reported path is compared ignoring case, since only the name has to agree, not its
  // spelling.
  EXPECT_TRUE(layer::SameNameIgnoringCase(path, L"C:\\Windows\\System32\\fixturemod.dll")) << path;

  // The same module again: by another spelling, without extension, by its full path.
  EXPECT_EQ(LoadLibraryW(L"FIXTUREMOD.DLL"), first);
  EXPECT_EQ(LoadLibraryW(L"fixturemod"), first);
  EXPECT_EQ(LoadLibraryExW(L"C:\\Windows\\System32\\fixturemod.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), first);
  EXPECT_EQ(GetModuleHandleW(L"FixtureMod.dll"), first);

  // The four successful loads (plain name, upper case, no extension, full path) make four
  // references; GetModuleHandleW adds none. Three frees therefore leave the module loaded.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleW(L"fixturemod.dll"), first) << "still held after " << i + 1 << " frees";
  }
  // The fourth free drops the last reference and unloads the module.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleW(L"fixturemod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  // The stale handle is then refused by FreeLibrary and GetModuleFileNameW alike.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(GetModuleFileNameW(first, path, MAX_PATH), 0u);
}

TEST_F(Modules, ProgramFolderComesBeforeSystem32) {
  Install("shadowed.dll");
  HMODULE module = LoadLibraryW(L"shadowed.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(IdOf(module), "program-folder");
  FreeLibrary(module);
}

// A path under the build folder maps to the Z: drive. Loading by it gives the default module,
// which can then be found by its base name alone.
TEST_F(Modules, AbsolutePathsAreMapped) {
  std::wstring path = layer::ToWindowsPath(ptest::TestDir() + "/modules/sysmod.dll");
  ASSERT_EQ(path.substr(0, 3), L"Z:\\");
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(IdOf(module), "system32");
  EXPECT_EQ(GetModuleHandleW(L"sysmod.dll"), module);
  FreeLibrary(module);
  // A narrow full path into System32 for a file that is absent fails as not found.
  EXPECT_EQ(LoadLibraryA("C:\\Windows\\System32\\absent.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST_F(Modules, FileThatIsNoModule) {
  // The file starts like a Windows image but cannot be loaded, so the error is
  // ERROR_BAD_EXE_FORMAT rather than not found.
  ptest::WriteText(system32_ + "/broken.dll", "MZ not a shared object");
  EXPECT_EQ(LoadLibraryW(L"broken.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_EXE_FORMAT));
  // An empty name counts as a bad parameter, not a missing module.
  EXPECT_EQ(LoadLibraryW(L""), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Modules, GetProcAddressErrors) {
  Install("fixturemod.dll");
  HMODULE module = LoadLibraryW(L"fixturemod.dll");
  ASSERT_NE(module, nullptr);
  // The error is cleared first so the code checked next can only come from this call.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "no_such_function"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  // A lookup by ordinal finds nothing in this module.
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  int notAModule = 0;
  // The address of a local int is not a loaded module; the call reports ERROR_MOD_NOT_FOUND rather
  // than reading through it.
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&notAModule), "fixture_id"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  FreeLibrary(module);
  // After the only reference is freed, the handle no longer names a module.
  EXPECT_EQ(GetProcAddress(module, "fixture_id"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

// kernel32 needs no file in the prefix. Its exports resolve to the very functions this test links
// against, and ntdll is not provided at all.
TEST_F(Modules, Kernel32IsBuiltIn) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32");
  ASSERT_NE(kernel32, nullptr);
  EXPECT_EQ(LoadLibraryA("KERNEL32.DLL"), kernel32);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "IsWow64Process")),
            reinterpret_cast<void*>(&IsWow64Process));
  EXPECT_EQ(GetProcAddress(kernel32, "ZwQuerySystemInformation"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(LoadLibraryW(L"ntdll.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

// Freeing the program's own handle succeeds but does not unload it; the same handle is still
// returned afterwards.
TEST_F(Modules, OwnModule) {
  HMODULE own = GetModuleHandleW(nullptr);
  ASSERT_NE(own, nullptr);
  wchar_t byHandle[MAX_PATH], byNull[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(own, byHandle, MAX_PATH), 0u);
  ASSERT_GT(GetModuleFileNameW(nullptr, byNull, MAX_PATH), 0u);
  EXPECT_STREQ(byHandle, byNull);
  EXPECT_TRUE(FreeLibrary(own));
  EXPECT_EQ(GetModuleHandleW(nullptr), own);
}

}  // namespace
