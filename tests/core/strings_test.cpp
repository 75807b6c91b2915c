// The wide formatter, the C run-time string functions and the code-page conversions.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "layer/text.h"
#include "layer/wformat.h"
#include "prefix_fixture.h"
#include "windows.h"

namespace {

struct Row {
  std::wstring expected;
  std::wstring actual;
  const char* call;
};
#define ROW(expected, ...) Row{expected, layer::Format(__VA_ARGS__), #__VA_ARGS__}

TEST(Format, WideTable) {
  const LONG negative = -5;
  const DWORD big = 0xFFFFFFFFu;
  const Row rows[] = {
      ROW(L"wide|narrow", L"%s|%S", L"wide", "narrow"),
      ROW(L"a|b|c", L"%hs|%ls|%ws", "a", L"b", L"c"),
      ROW(L"中文", L"%S", "中文"),
      ROW(L"[   ab][ab   ][ab]", L"[%5s][%-5s][%.2s]", L"ab", L"ab", L"abcd"),
      ROW(L"(null)", L"%s", static_cast<const wchar_t*>(nullptr)),
      ROW(L"x|y|中", L"%c|%C|%c", L'x', 'y', L'中'),
      ROW(L"-5|4294967295|-5|4294967295", L"%d|%u|%ld|%lu", -5, -1, negative, big),
      ROW(L"-9000000000|18446744073709551615|-9000000000", L"%I64d|%I64u|%lld", -9000000000LL, ~0ULL,
          -9000000000LL),
      ROW(L"ff|FF|000000FF|0xff|377", L"%x|%X|%08X|%#x|%o", 255, 255, 255, 255, 255),
      ROW(L"0000000000001234", L"%p", reinterpret_cast<void*>(0x1234)),
      ROW(L"3.141593|3.14|  3.142|3.14159|1.000000e+03", L"%f|%.2f|%7.3f|%g|%e", 3.14159265, 3.14159265,
          3.14159265, 3.14159265, 1000.0),
      ROW(L"[   42][42   ][4]", L"[%*d][%-*d][%.*s]", 5, 42, 5, 42, 1, L"45"),
      ROW(L"-05|+5| 5|4464|200", L"%03d|%+d|% d|%hd|%hhu", -5, 5, 5, 70000, 200),
      ROW(L"100%|%n|%y", L"100%%|%n|%y"),
      ROW(L"18446744073709551615", L"%Iu", static_cast<size_t>(-1)),
      ROW(L"2020-01-02 03:04:05", L"%04d-%02d-%02d %02d:%02d:%02d", 2020, 1, 2, 3, 4, 5),
      ROW(L"USB\\VID_096E&PID_0702", L"USB\\VID_%04X&PID_%04X", 0x96E, 0x702),
      ROW(L"12KB", L"%ldKB", 12L),
  };
  for (const Row& row : rows) EXPECT_EQ(row.actual, row.expected) << row.call;
}

TEST(Format, NarrowFormatsSwapTheStringKinds) {
  EXPECT_EQ(layer::Format("%s|%S|%ls|%c", "narrow", L"wide", L"中", 'c'), "narrow|wide|中|c");
  EXPECT_EQ(layer::Format("%s|%d:%s", "VerifySign Error", 7, "detail"), "VerifySign Error|7:detail");
  EXPECT_EQ(layer::Format("0x%08x", 0xBEEFu), "0x0000beef");
}

TEST(Format, RunawayWidthIsBounded) {
  std::wstring s = layer::Format(L"%*d", INT_MAX, 1);
  EXPECT_LE(s.size(), 1u << 16);
  EXPECT_EQ(s.back(), L'1');
}

TEST(Crt, SwprintfFamilySizesAndTerminators) {
  wchar_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  EXPECT_EQ(swprintf_s(buffer, L"%d", 1234567), 7);
  EXPECT_STREQ(buffer, L"1234567");
  EXPECT_EQ(swprintf_s(buffer, 8, L"%d", 12345678), -1);  // no room for the terminator
  EXPECT_EQ(buffer[0], L'\0');

  std::fill(std::begin(buffer), std::end(buffer), L'#');
  EXPECT_EQ(_snwprintf(buffer, 4, L"%s", L"abcd"), 4);  // exactly count: no terminator
  EXPECT_EQ(std::wstring(buffer, 5), L"abcd#");
  EXPECT_EQ(_snwprintf(buffer, 4, L"%s", L"abcde"), -1);
  EXPECT_EQ(_snwprintf(buffer, 8, L"%s", L"ab"), 2);
  EXPECT_STREQ(buffer, L"ab");

  EXPECT_EQ(_snwprintf_s(buffer, 8, _TRUNCATE, L"%s", L"abcdefghij"), -1);
  EXPECT_STREQ(buffer, L"abcdefg");
  EXPECT_EQ(_snwprintf_s(buffer, 8, 3, L"%s", L"abcdef"), -1);
  EXPECT_STREQ(buffer, L"abc");

  std::vector<wchar_t> large(2000, L'#');
  EXPECT_EQ(wsprintfW(large.data(), L"%s", std::wstring(1500, L'x').c_str()), 1023);
  EXPECT_EQ(large[1023], L'\0');
  EXPECT_EQ(large[1024], L'#');

  char narrow[6];
  EXPECT_EQ(sprintf_s(narrow, "%s", "abcde"), 5);
  EXPECT_EQ(_snprintf(narrow, 3, "%d", 12345), -1);
  EXPECT_EQ(sprintf_s(narrow, "%s", "abcdef"), -1);
  EXPECT_STREQ(narrow, "");
}

TEST(Crt, CopiesComparisonsAndNumbers) {
  wchar_t buffer[6];
  EXPECT_EQ(wcscpy_s(buffer, L"abc"), 0);
  EXPECT_EQ(wcscat_s(buffer, L"de"), 0);
  EXPECT_STREQ(buffer, L"abcde");
  EXPECT_EQ(wcscat_s(buffer, L"f"), ERANGE);
  EXPECT_STREQ(buffer, L"");
  EXPECT_EQ(wcsncpy_s(buffer, 6, L"abcdefgh", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(buffer, L"abcde");
  EXPECT_EQ(wcscpy_s(buffer, 6, nullptr), EINVAL);

  EXPECT_EQ(_wcsicmp(L"Internet Explorer Server", L"internet EXPLORER server"), 0);
  EXPECT_LT(_wcsicmp(L"abc", L"ABD"), 0);
  EXPECT_EQ(_wcsnicmp(L"USB\\VID_1234", L"usb\\vid_9999", 8), 0);
  EXPECT_EQ(_stricmp("OU=Abc", "ou=abc"), 0);

  EXPECT_EQ(_wtoi(L"  -12abc"), -12);
  EXPECT_EQ(_wtoi(L"abc"), 0);
  EXPECT_EQ(_wtoi(L"99999999999"), INT_MAX);
  EXPECT_EQ(_wtoi64(L"9000000000"), 9000000000LL);
  wchar_t digits[40];
  EXPECT_STREQ(_itow(-42, digits, 10), L"-42");
  EXPECT_STREQ(_itow(-1, digits, 16), L"ffffffff");
  EXPECT_STREQ(_i64tow(-9000000000LL, digits, 10), L"-9000000000");
  EXPECT_EQ(_itow_s(12345, digits, 5, 10), ERANGE);
  EXPECT_EQ(_itow_s(1234, digits, 5, 10), 0);
  EXPECT_STREQ(digits, L"1234");
}

TEST(CodePage, MultiByteToWideCharSizesAndErrors) {
  const char* text = "a中";  // 4 bytes
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 3);  // with the terminator
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 4, nullptr, 0), 2);
  wchar_t out[4] = {L'#', L'#', L'#', L'#'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 3), 3);
  EXPECT_EQ(std::wstring(out, 4), std::wstring(L"a中\0#", 4));

  wchar_t small[2] = {L'#', L'#'};
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // Invalid sequences: one U+FFFD each, or a failure when asked.
  const char* bad = "a\xff\xe4\xb8z";
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, bad, -1, out, 4), 0);
  wchar_t wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, bad, -1, wide, 8), 5);
  EXPECT_EQ(std::wstring(wide), L"a\uFFFD\uFFFDz");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad, -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xed\xa0\x80", 3, wide, 8), 3);  // an encoded surrogate

  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 0, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MultiByteToWideChar(936, 0, text, -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, WideCharToMultiByteSizesAndErrors) {
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"a中", -1, nullptr, 0, nullptr, nullptr), 5);
  char out[5];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a中", -1, out, 5, nullptr, nullptr), 5);
  EXPECT_STREQ(out, "a中");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a中", -1, out, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  const wchar_t lone[] = {0xD800, L'x', 0};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, out, 5, nullptr, nullptr), 5);
  EXPECT_STREQ(out, "\xEF\xBF\xBDx");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, out, 5, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", -1, out, 5, "?", &used), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Text, Utf16ForDiskAndProcessFormats) {
  std::wstring text = L"a\U0001F600中";
  std::u16string utf16 = layer::ToUtf16(text);
  EXPECT_EQ(utf16, u"a\U0001F600中");
  EXPECT_EQ(utf16.size(), 4u);
  EXPECT_EQ(layer::FromUtf16(utf16), text);
  const unsigned char bytes[] = {'1', 0, '2', 0, 0, 0, '9', 0};
  EXPECT_EQ(layer::FromUtf16Le(bytes, sizeof bytes), L"12");
  EXPECT_EQ(layer::FromUtf16Le(bytes, 3), L"1");  // an odd byte count never reads past the end
  EXPECT_EQ(layer::FromUtf8("\xff"), L"\uFFFD");
}

}  // namespace
