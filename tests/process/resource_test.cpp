// Resources and the version record that the build put into the child program, read back from inside it
// (FindResourceW) and from outside (GetFileVersionInfoW); files without a record or with a broken one.
#include <elf.h>

#include <cstring>

#include "helpers.h"
#include "layer/text.h"

namespace {

using ptest::ChildPath;
using ptest::ReadText;

// Each test writes into the folder root() names: the child's output file, damaged copies of the
// child and plain test files all go there.
class Resources : public ptest::PrefixTest {
 protected:
  // Runs the child (or a copy) in a mode whose last argument is the file it writes; gives its exit code and
  // what it wrote.
  std::pair<DWORD, std::string> RunChild(const std::string& program, const std::wstring& mode) {
    // Every run writes the same output file, and each run's result is read before the next run
    // overwrites it.
    std::string out = root() + "/child.out";
    // The program path and the output path are each quoted so spaces stay inside one argument. The
    // mode sits unquoted between them so it can carry several words, e.g. resource BIN 131.
    std::wstring line = L"\"" + layer::ToWindowsPath(program) + L"\" " + mode + L" \"" + layer::FromUtf8(out) +
                        L"\"";  // the child writes with the C++ library
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command-line buffer, so it gets line.data(), a writable
    // buffer, rather than c_str().
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // Waiting for exit before reading the output ensures the child has finished writing the file.
    DWORD code = ptest::WaitForExit(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {code, ReadText(out)};
  }

  // Runs the child (or a copy) to read its own resource.
  std::pair<DWORD, std::string> ReadResource(const std::string& program, const std::wstring& type,
                                             const std::wstring& id) {
    // The child gets, e.g., resource ZIPRES 129 and then the output path. On success it writes the
    // resource's bytes. On failure it exits with 3 and writes the error number as decimal text, as
    // the tests below expect.
    return RunChild(program, L"resource " + type + L" " + id);
  }

  // A copy of the child whose resource section is overwritten with these bytes (cut or padded with zeros).
  std::string CopyWithSection(const std::string& bytes) {
    // The copy always goes to the same path, so each call replaces the copy made by the call
    // before.
    std::string copy = root() + "/broken_child";
    // The header and section headers are copied out with memcpy, not cast in place, so reading
    // them never depends on the string's alignment.
    std::string image = ReadText(ChildPath());
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    Elf64_Shdr names;
    // Section e_shstrndx holds the section names, and each header's sh_name is an offset into that
    // table.
    std::memcpy(&names, image.data() + eh.e_shoff + eh.e_shstrndx * eh.e_shentsize, sizeof names);
    // Section headers lie e_shentsize bytes apart starting at e_shoff. The first one named
    // .tavrin.rsrc is rewritten.
    for (int i = 0; i < eh.e_shnum; ++i) {
      Elf64_Shdr s;
      std::memcpy(&s, image.data() + eh.e_shoff + i * eh.e_shentsize, sizeof s);
      if (std::strcmp(image.data() + names.sh_offset + s.sh_name, ".tavrin.rsrc") != 0) continue;
      std::string section = bytes;
      // Forcing the replacement to sh_size keeps every later offset in the file unchanged. A
      // 20-byte input in a 4096-byte section gets 4076 zero bytes after it, and a longer input is
      // cut.
      section.resize(s.sh_size, '\0');
      image.replace(s.sh_offset, s.sh_size, section);
      ptest::WriteText(copy, image);
      // The copy must be executable because ReadResource runs it as the child.
      std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
      return copy;
    }
    // The path is still returned so the caller's checks run and fail on their own.
    ADD_FAILURE() << "the child has no resource section";
    return copy;
  }
};

// The cases show that the type name matches without regard to case, that #129 and 129 name the
// same resource, and that numeric type 3 is found. Each resource must equal, byte for byte, the
// file the build embedded.
TEST_F(Resources, ProgramReadsItsOwnResources) {
  const std::string data = PROCESS_DATA_DIR;
  struct Case {
    const wchar_t* type;
    const wchar_t* id;
    std::string file;
  };
  const Case cases[] = {
      {L"ZIPRES", L"129", data + "/skin.zip"},
      {L"zipres", L"#129", data + "/skin.zip"},
      {L"BIN", L"131", data + "/payload.bin"},
      {L"BIN", L"132", ptest::TestDir() + "/modules/sysmod.dll"},
      {L"3", L"1", data + "/icon.ico"},
  };
  for (const Case& c : cases) {
    auto [code, bytes] = ReadResource(ChildPath(), c.type, c.id);
    // When the code is not zero, bytes holds the child's error number, so it is printed with the
    // failure.
    EXPECT_EQ(code, 0u) << layer::ToUtf8(c.type) << " " << layer::ToUtf8(c.id) << ": error " << bytes;
    EXPECT_TRUE(bytes == ReadText(c.file)) << layer::ToUtf8(c.type) << " " << layer::ToUtf8(c.id);
  }
  // A missing id and a missing type both exit with 3 but report different errors, so the child
  // tells the two lookups apart.
  EXPECT_EQ(ReadResource(ChildPath(), L"BIN", L"999"),
            std::make_pair(DWORD(3), std::to_string(ERROR_RESOURCE_NAME_NOT_FOUND)));
  EXPECT_EQ(ReadResource(ChildPath(), L"NOPE", L"129"),
            std::make_pair(DWORD(3), std::to_string(ERROR_RESOURCE_TYPE_NOT_FOUND)));
}

TEST_F(Resources, ProgramWithoutResources) {
  // A null module means the calling test program itself, which has no resource section. The error
  // is therefore the data error, not a type or name error.
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(129), L"ZIPRES"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
  // this is only a non-null pointer that is no resource handle.
  EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(this)), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
}

TEST_F(Resources, VersionRecordReadFromOutside) {
  std::wstring file = layer::ToWindowsPath(ChildPath());
  // The handle starts at 7 so the check below shows the call sets it to zero.
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  ASSERT_GT(size, 0u) << GetLastError();
  EXPECT_EQ(handle, 0u);
  // The 16 bytes of 0xCC past size show whether GetFileVersionInfoW writes beyond the length it is
  // given.
  std::vector<BYTE> block(size + 16, 0xCC);
  // A buffer one byte short must fail outright rather than receive a cut record.
  EXPECT_FALSE(GetFileVersionInfoW(file.c_str(), 0, size - 1, block.data()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
  EXPECT_EQ(block[size], 0xCC);  // nothing written past the size

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 1);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 2);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), 3);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 4);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  // There is one translation pair of two words, 4 bytes. The string table key 080404b0 below is
  // these two words in hex: 0804 followed by 04b0, which is 1200.
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0804);
  EXPECT_EQ(translation[1], 1200);

  struct Text {
    const wchar_t* query;
    const wchar_t* value;
  };
  // The second query writes the key in upper case and the value name in lower case, so both parts
  // of a lookup must ignore case.
  for (Text t : {Text{L"\\StringFileInfo\\080404b0\\FileDescription", L"进程测试程序"},
                 Text{L"\\StringFileInfo\\080404B0\\productname", L"Tavrin process test"},
                 Text{L"\\StringFileInfo\\080404b0\\FileVersion", L"1.2.3.4"}}) {
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), t.query, reinterpret_cast<void**>(&value), &length))
        << layer::ToUtf8(t.query);
    EXPECT_STREQ(value, t.value);
    EXPECT_EQ(length, wcslen(t.value) + 1);
  }
  // The program's own record (read from its mapped section) is the block read from outside.
  auto [code, own] = RunChild(ChildPath(), L"version");
  EXPECT_EQ(code, 0u) << own;
  // Only the first size bytes are compared, so the 0xCC guard bytes are excluded.
  EXPECT_TRUE(own == std::string(block.begin(), block.begin() + size));

  // value starts non-null so each failing query is seen to reset it to nullptr.
  void* value = &length;
  // These are an absent language, an absent value name, a key of only four digits, and an unknown
  // top-level branch.
  for (const wchar_t* missing : {L"\\StringFileInfo\\040904b0\\FileVersion", L"\\StringFileInfo\\080404b0\\Comments",
                                 L"\\StringFileInfo\\0804\\FileVersion", L"\\Other"}) {
    EXPECT_FALSE(VerQueryValueW(block.data(), missing, &value, &length)) << layer::ToUtf8(missing);
    EXPECT_EQ(value, nullptr);
  }
}

// Only the missing path gives ERROR_FILE_NOT_FOUND. An ELF file without the section, a text file
// and a folder all report that no resource data was found.
TEST_F(Resources, FilesWithoutARecord) {
  std::string text = root() + "/readme.txt";
  ptest::WriteText(text, "no record here");
  struct Case {
    std::wstring file;
    DWORD error;
  };
  const Case cases[] = {
      {layer::ToWindowsPath(ptest::TestDir() + "/process_test"), ERROR_RESOURCE_DATA_NOT_FOUND},  // ELF, no section
      {layer::ToWindowsPath(text), ERROR_RESOURCE_DATA_NOT_FOUND},
      {layer::ToWindowsPath(root() + "/absent.exe"), ERROR_FILE_NOT_FOUND},
      {layer::ToWindowsPath(root()), ERROR_RESOURCE_DATA_NOT_FOUND},  // a folder
  };
  for (const Case& c : cases) {
    DWORD handle = 1;
    EXPECT_EQ(GetFileVersionInfoSizeW(c.file.c_str(), &handle), 0u) << layer::ToUtf8(c.file);
    EXPECT_EQ(GetLastError(), c.error) << layer::ToUtf8(c.file);
    BYTE block[256];
    // The read itself fails too for each of these files, even with a 256-byte buffer.
    EXPECT_FALSE(GetFileVersionInfoW(c.file.c_str(), 0, sizeof block, block));
  }
}

TEST_F(Resources, CorruptSectionIsAnErrorNotACrash) {
  // The lambdas copy a value's bytes in host order into a string, so the raw section contents can
  // be assembled by concatenation.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); };
  auto u64 = [](uint64_t v) { return std::string(reinterpret_cast<char*>(&v), 8); };
  // The length 8 keeps the trailing NUL. Built from the literal alone, the string would stop at
  // that NUL.
  const std::string magic("TVRSRC1\0", 8);
  const std::string sections[] = {
      "garbage, not a resource table",
      magic + u32(0xFFFFFFFF),                                                   // more entries than bytes
      magic + u32(1) + std::string("\x06\x00ZIPRES\x04\x00#129", 14) + u64(64) + u64(1u << 30),  // past the end
      magic + u32(1) + std::string("\x00\x00", 2),                              // an empty type
  };
  // Each section goes into a fresh copy. Both the child's lookup (exit 3, ERROR_BAD_FORMAT) and
  // the outside version query must fail cleanly.
  for (const std::string& section : sections) {
    // The trace prints the section's bytes with any failure, so it is clear which case failed.
    SCOPED_TRACE(testing::PrintToString(section));
    std::string copy = CopyWithSection(section);
    EXPECT_EQ(ReadResource(copy, L"ZIPRES", L"129"), std::make_pair(DWORD(3), std::to_string(ERROR_BAD_FORMAT)));
    EXPECT_EQ(GetFileVersionInfoSizeW(layer::ToWindowsPath(copy).c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_FORMAT));
    // The copy is removed before the next case writes its own copy at the same path.
    std::filesystem::remove(copy);
  }
}

TEST_F(Resources, CutProgramIsAnError) {
  // The ELF header says where the section table is; the file ends before it.
  std::string cut = root() + "/cut_child";
  // The first 4096 bytes keep the ELF header readable, so the failure comes from the missing
  // section table, not from the header.
  ptest::WriteText(cut, ReadText(ChildPath()).substr(0, 4096));
  EXPECT_EQ(GetFileVersionInfoSizeW(layer::ToWindowsPath(cut).c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_FORMAT));
}

TEST_F(Resources, CorruptVersionRecordIsAnError) {
  // A sound table whose version record claims strings it does not hold.
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<char*>(&v), 2); };
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); };
  auto u64 = [](uint64_t v) { return std::string(reinterpret_cast<char*>(&v), 8); };
  // The record is 16 bytes: six 16-bit words and one 32-bit value, with nothing after it.
  std::string record = u16(1) + u16(0) + u16(0) + u16(0) + u16(0x804) + u16(1200) + u32(5);
  // The header is 21 bytes: 8 bytes of magic, a 32-bit entry count of 1, then a 2-byte length with
  // the type #16 (the numeric type of version records), then a 2-byte length with the id #1.
  std::string header = std::string("TVRSRC1\0", 8) + u32(1) + u16(3) + "#16" + u16(2) + "#1";
  // The added 16 bytes cover the two 64-bit fields (offset and size) written after the header, so
  // the record starts at byte 37, right behind them.
  uint64_t offset = header.size() + 16;
  std::string copy = CopyWithSection(header + u64(offset) + u64(record.size()) + record);
  // The table itself is sound, so ERROR_BAD_FORMAT can only come from parsing the record.
  EXPECT_EQ(GetFileVersionInfoSizeW(layer::ToWindowsPath(copy).c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_FORMAT));
}

}  // namespace
