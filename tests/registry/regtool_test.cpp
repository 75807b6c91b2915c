// build/bin/reg driven as a process on the test's prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cert_fixture.h"
#include "layer/trust.h"
#include "prefix_fixture.h"
#include "run_tool.h"

namespace {

using Result = tavrin::test::ToolResult;
using tavrin::test::ReadFileBytes;

// Runs the reg tool as a child process with these arguments and feeds input to its standard input.
// The tests below read the exit code from code, standard output from out and standard error from
// err.
Result Reg(const std::vector<std::string>& args, const std::string& input = "") {
  return tavrin::test::RunTool("reg", args, input);
}

// Success line printed on standard output by add, import, export, deny and addcert. Tests compare
// whole outputs against it, so the trailing newline is part of the match.
const char kDone[] = "The operation completed successfully.\n";

// Values are added through both root spellings (HKLM and HKEY_LOCAL_MACHINE). Query prints them in
// the order they were added, under the long root name, with four-space separators.
TEST(RegTool, AddThenQueryPrintsAsThePlatform) {
  EXPECT_EQ(Reg({"add", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/v", "HomePage", "/d", "https://例子.cn", "/f"}).out, kDone);
  // REG_DWORD data given in decimal is printed in hex, so 26 comes back as 0x1a in the query
  // below.
  EXPECT_EQ(Reg({"add", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/v", "UpdateHour", "/t", "REG_DWORD", "/d", "26"}).code, 0);
  // A backslash-zero in /d separates REG_MULTI_SZ items, and query prints the separator the same
  // way.
  EXPECT_EQ(Reg({"add", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/v", "NetworkProbeHosts", "/t", "REG_MULTI_SZ", "/d",
                 "a.cn\\0b.cn"})
                .code,
            0);
  // /ve writes the unnamed default value, here on a subkey as binary data given in lowercase hex.
  EXPECT_EQ(Reg({"add", "HKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinTool\\Sub", "/ve", "/t", "REG_BINARY", "/d", "00ff"})
                .code,
            0);
  Result q = Reg({"query", "HKLM\\SOFTWARE\\VRNQTavrinTool"});
  EXPECT_EQ(q.code, 0);
  // Without /s the subkey appears only as its full path followed by an empty line, with none of
  // its values.
  EXPECT_EQ(q.out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinTool\n"
            "    HomePage    REG_SZ    https://例子.cn\n"
            "    UpdateHour    REG_DWORD    0x1a\n"
            "    NetworkProbeHosts    REG_MULTI_SZ    a.cn\\0b.cn\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinTool\\Sub\n"
            "\n");
  // With /s the listing descends into the subkey, where the unnamed value shows as (Default) and
  // the binary data in uppercase hex.
  q = Reg({"query", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/s"});
  EXPECT_NE(q.out.find("\nHKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinTool\\Sub\n    (Default)    REG_BINARY    00FF\n"),
            std::string::npos)
      << q.out;
  // The value name is matched without regard to case, while the output keeps the stored spelling
  // UpdateHour.
  q = Reg({"query", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/v", "updatehour"});
  EXPECT_EQ(q.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinTool\n    UpdateHour    REG_DWORD    0x1a\n\n");
  // A value larger than the tool's first data buffer is printed whole, and so is the value after it.
  std::string big(1500, 'x');
  ASSERT_EQ(Reg({"add", "HKLM\\SOFTWARE\\VRNQTavrinBig", "/v", "big", "/d", big}).code, 0);
  // A short value added after the long one checks that the listing carries on correctly past it.
  ASSERT_EQ(Reg({"add", "HKLM\\SOFTWARE\\VRNQTavrinBig", "/v", "next", "/d", "n"}).code, 0);
  EXPECT_EQ(Reg({"query", "HKLM\\SOFTWARE\\VRNQTavrinBig"}).out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinBig\n    big    REG_SZ    " + big +
                "\n    next    REG_SZ    n\n\n");
}

// String data as stored, printed as the W calls hand it out: up to its first zero character (REG_MULTI_SZ
// shows them as \0), unpaired surrogates as U+FFFD, an odd last byte left out.
TEST(RegTool, QueryPrintsStoredStringsAsTheWCallsGiveThem) {
  // The file uses CRLF line endings after the version header, and each value gives its raw bytes
  // with an explicit hex(n) type.
  std::string file = tavrin::test::Prefix() + "/strings.reg";
  std::ofstream(file) << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Strings]\r\n"
                         "\"empty\"=\"\"\r\n"
                         "\"inner\"=hex(1):61,00,00,00,62,00,00,00\r\n"
                         "\"unpaired\"=hex(2):00,d8,41,00,3d,d8,00,de\r\n"
                         "\"odd\"=hex(1):61,00,62\r\n"
                         "\"multi\"=hex(7):61,00,00,00,00,00,62,00,00,00,00,00\r\n";
  ASSERT_EQ(Reg({"import", file}).out, kDone);
  // The hex(n) type of each imported value decides the printed type name, so "unpaired" prints as
  // REG_EXPAND_SZ and "multi" as REG_MULTI_SZ.
  EXPECT_EQ(Reg({"query", "HKLM\\SOFTWARE\\Strings"}).out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Strings\n"
            "    empty    REG_SZ    \n"
            "    inner    REG_SZ    a\n"
            "    unpaired    REG_EXPAND_SZ    \xEF\xBF\xBD" "A\xF0\x9F\x98\x80\n"
            "    odd    REG_SZ    a\n"
            "    multi    REG_MULTI_SZ    a\\0\\0b\n"
            "\n");
}

// Each failing command must exit with code 1 and print exactly the given text on standard error;
// the text for an unknown command spans two lines.
TEST(RegTool, ErrorsExitWithOne) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"query", "HKLM\\SOFTWARE\\Nowhere"}, "ERROR: The system was unable to find the specified registry key or value.\n"},
      {{"query", "HKXX\\SOFTWARE"}, "ERROR: Invalid key name.\n"},
      {{"frobnicate"}, "ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n"},
      {{"add", "HKCU\\Software\\X", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296"},
       "ERROR: Invalid syntax. Specify valid data for '/d'.\n"},
      {{"add", "HKCU\\Software\\X", "/t", "REG_FOO"}, "ERROR: Invalid type \"REG_FOO\".\n"},
      {{"delete", "HKCU\\Software\\Nowhere", "/f"},
       "ERROR: The system was unable to find the specified registry key or value.\n"},
  };
  // The REG_DWORD case passes 4294967296, one more than the largest 32-bit value, so the data does
  // not fit and /d is reported as invalid.
  for (const auto& c : cases) {
    Result r = Reg(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err);
  }
  // /? is not an error: it exits with 0 and prints usage on standard output, which must list the
  // deny and addcert commands.
  Result help = Reg({"/?"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("REG DENY KeyName"), std::string::npos);
  EXPECT_NE(help.out.find("REG ADDCERT StoreName FileName"), std::string::npos);
}

// With /reg:32 the key lands under WOW6432Node, so the plain path query fails while the explicit
// WOW6432Node path finds the value.
TEST(RegTool, ViewsDenyAndDelete) {
  EXPECT_EQ(Reg({"add", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/v", "UpdateApp", "/t", "REG_DWORD", "/d", "1", "/reg:32"})
                .code,
            0);
  EXPECT_EQ(Reg({"query", "HKLM\\SOFTWARE\\VRNQTavrinTool"}).code, 1);
  EXPECT_EQ(Reg({"query", "HKLM\\SOFTWARE\\WOW6432Node\\VRNQTavrinTool", "/v", "UpdateApp"}).code, 0);

  // Once deny is applied, a later add fails with "Access is denied" even with /f. /remove then
  // lifts it before the delete steps below.
  EXPECT_EQ(Reg({"deny", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/reg:32"}).out, kDone);
  Result denied = Reg({"add", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/v", "UpdateApp", "/d", "x", "/f", "/reg:32"});
  EXPECT_EQ(denied.code, 1);
  EXPECT_EQ(denied.err, "ERROR: Access is denied.\n");
  EXPECT_EQ(Reg({"deny", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/remove", "/reg:32"}).code, 0);

  // Without /f the tool asks; "n" cancels, "y" deletes.
  Result asked = Reg({"delete", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/reg:32"}, "n\n");
  // The prompt has no newline and the answer read from standard input is not echoed, so the prompt
  // and the cancel message share one line.
  EXPECT_EQ(asked.out,
            "Permanently delete the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinTool (Yes/No)? "
            "The operation was canceled by the user.\n");
  // The key survives the canceled delete. After answering "y", the key is gone and query exits
  // with 1.
  EXPECT_EQ(Reg({"query", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/reg:32"}).code, 0);
  EXPECT_EQ(Reg({"delete", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/reg:32"}, "y\n").code, 0);
  EXPECT_EQ(Reg({"query", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/reg:32"}).code, 1);
}

// export writes a UTF-16LE file that begins with the byte order mark FF FE. Importing it after the
// delete restores the non-ASCII key, value name and data.
TEST(RegTool, ExportImportAndAddCert) {
  std::string file = tavrin::test::Prefix() + "/dump.reg";
  ASSERT_EQ(Reg({"add", "HKCU\\Software\\中文", "/v", "名称", "/d", "值"}).code, 0);
  ASSERT_EQ(Reg({"export", "HKCU\\Software\\中文", file}).out, kDone);
  EXPECT_EQ(ReadFileBytes(file).substr(0, 2), "\xFF\xFE");
  ASSERT_EQ(Reg({"delete", "HKCU\\Software\\中文", "/f"}).code, 0);
  ASSERT_EQ(Reg({"import", file}).out, kDone);
  EXPECT_EQ(Reg({"query", "HKCU\\Software\\中文", "/v", "名称"}).out,
            "\nHKEY_CURRENT_USER\\Software\\中文\n    名称    REG_SZ    值\n\n");
  // Exporting to an existing file asks before overwriting, and "n" cancels with the same message
  // that delete uses.
  EXPECT_EQ(Reg({"export", "HKCU\\Software\\中文", file}, "n\n").out,
            "File " + file + " already exists. Overwrite (Yes/No)? The operation was canceled by the user.\n");

  // "dword:" with no digits is rejected, and the error names the line by its 1-based number.
  std::ofstream(file) << "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\New]\n\"a\"=dword:\n";
  Result bad = Reg({"import", file});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "ERROR: line 3: dword data needs 1 to 8 hex digits\n");
  // The failed import leaves no trace, not even the key from the section header before the bad
  // line.
  EXPECT_EQ(Reg({"query", "HKCU\\Software\\New"}).code, 1);

  // Certificate made by the fixture with only a common name in its subject, written out as PEM.
  certfix::Spec ca;
  ca.subject = {{"CN", "Demo Centre CA"}};
  auto der = certfix::Make(ca);
  std::string pem = tavrin::test::Prefix() + "/ca.pem";
  std::ofstream(pem) << certfix::ToPem(der);
  // addcert ROOT stores the certificate so that layer::RootStorePem returns exactly its PEM text.
  ASSERT_EQ(Reg({"addcert", "ROOT", pem}).out, kDone);
  EXPECT_EQ(layer::RootStorePem(), certfix::ToPem(der));
  // Content that is neither PEM nor DER is refused, here with /user.
  std::ofstream(pem) << "not a certificate";
  EXPECT_EQ(Reg({"addcert", "ROOT", pem, "/user"}).err, "ERROR: not a certificate (PEM or DER)\n");
}

}  // namespace

// A damaged database is named with its path by every command and by the check, and the file keeps its bytes:
// nothing is written over it or made anew in its place.
TEST(RegTool, DamagedDatabaseIsNamedAndNeverWritten) {
  std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinTool]\r\n";
  // 300 values of 1000 characters each give a database over 500 KiB. Page 60, at offset 4096 × 60
  // = 245760, therefore lies inside it.
  for (int i = 0; i < 300; ++i) reg += "\"v" + std::to_string(i) + "\"=\"" + std::string(1000, 'x') + "\"\r\n";
  std::string file = tavrin::test::Prefix() + "/values.reg";
  std::ofstream(file) << reg;
  ASSERT_EQ(Reg({"import", file}).code, 0);
  std::string db = tavrin::test::Prefix() + "/registry.db";
  // The tool has put everything into the file at its end: the log holds nothing more.
  std::filesystem::remove(db + "-wal");
  std::filesystem::remove(db + "-shm");
  std::string whole = ReadFileBytes(db);
  ASSERT_GT(whole.size(), 500u * 1024);
  // On the intact file the check exits with 0 and names the database by its full path.
  Result check = Reg({"check"});
  EXPECT_EQ(check.code, 0);
  EXPECT_EQ(check.out, "The registry database " + db + " is intact.\n");

  std::string overwritten = whole;
  // Fills bytes 245760 through 249855, exactly one 4096-byte page, with 0xA5 and leaves the header
  // untouched.
  std::fill(overwritten.begin() + 4096 * 60, overwritten.begin() + 4096 * 61, '\xA5');  // a page in the middle
  const std::string damaged = "ERROR: The registry database " + db + " is damaged.\n";
  const struct {
    const char* what;
    std::string bytes;
    bool everyCommand;  // else only the check reads far enough to see it
  } cases[] = {{"empty", "", true},
               {"garbage", std::string(8192, 'Z'), true},
               {"cut in half", whole.substr(0, whole.size() / 2), true},
               {"only the header", whole.substr(0, 100), true},
               {"a page overwritten", overwritten, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the database bytes in binary mode with truncation, so the final
    // comparison checks the exact contents written here.
    std::ofstream(db, std::ios::binary | std::ios::trunc) << c.bytes;
    // check runs in every case; query and add run only where the damage is met on opening.
    std::vector<std::vector<std::string>> commands = {{"check"}};
    if (c.everyCommand)
      commands.insert(commands.end(), {{"query", "HKLM\\SOFTWARE\\VRNQTavrinTool"},
                                       {"add", "HKLM\\SOFTWARE\\VRNQTavrinTool", "/v", "n", "/d", "x", "/f"}});
    for (const auto& args : commands) {
      Result r = Reg(args);
      EXPECT_EQ(r.code, 1) << args[0];
      // Only the prefix is compared, so the tool may print more text after the line naming the
      // damaged file.
      EXPECT_EQ(r.err.substr(0, damaged.size()), damaged) << args[0];
    }
    // Neither the check, the query nor the add may rewrite or recreate the file, even when it was
    // empty.
    EXPECT_EQ(ReadFileBytes(db), c.bytes) << "the damaged file was written";
  }
}
