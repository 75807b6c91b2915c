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

// Each row holds the expected text, what Format produced and the argument text captured by ROW
// with #, so a failing row prints its own call.
struct Row {
  std::wstring expected;
  std::wstring actual;
  const char* call;
};
// Format runs while the table is being built, so every row is formatted before any comparison is
// made.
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
  // In a narrow format the roles swap: %s is narrow and %S is wide, while %ls stays wide. The wide
  // 中 comes back as the same character in the narrow result.
  EXPECT_EQ(layer::Format("%s|%S|%ls|%c", "narrow", L"wide", L"中", 'c'), "narrow|wide|中|c");
  EXPECT_EQ(layer::Format("%s|%d:%s", "VerifySign Error", 7, "detail"), "VerifySign Error|7:detail");
  EXPECT_EQ(layer::Format("0x%08x", 0xBEEFu), "0x0000beef");
}

TEST(Format, RunawayWidthIsBounded) {
  // A width of INT_MAX must not produce about two billion characters. The result stays within
  // 65536 characters and still ends with the digit, so padding is what gets cut, not the value.
  std::wstring s = layer::Format(L"%*d", INT_MAX, 1);
  EXPECT_LE(s.size(), 1u << 16);
  EXPECT_EQ(s.back(), L'1');
}

TEST(Crt, SwprintfFamilySizesAndTerminators) {
  wchar_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  // Seven digits and the terminator fit in 8 slots, and the return counts only the digits.
  EXPECT_EQ(swprintf_s(buffer, L"%d", 1234567), 7);
  EXPECT_STREQ(buffer, L"1234567");
  EXPECT_EQ(swprintf_s(buffer, 8, L"%d", 12345678), -1);  // no room for the terminator
  EXPECT_EQ(buffer[0], L'\0');

  std::fill(std::begin(buffer), std::end(buffer), L'#');
  EXPECT_EQ(_snwprintf(buffer, 4, L"%s", L"abcd"), 4);  // exactly count: no terminator
  // The fifth slot is still '#', which shows that _snwprintf wrote no terminator when the output
  // filled the count exactly.
  EXPECT_EQ(std::wstring(buffer, 5), L"abcd#");
  EXPECT_EQ(_snwprintf(buffer, 4, L"%s", L"abcde"), -1);
  EXPECT_EQ(_snwprintf(buffer, 8, L"%s", L"ab"), 2);
  EXPECT_STREQ(buffer, L"ab");

  // With _TRUNCATE the call writes count − 1 characters and a terminator, then returns -1. A
  // maximum count of 3 stops the copy after "abc".
  EXPECT_EQ(_snwprintf_s(buffer, 8, _TRUNCATE, L"%s", L"abcdefghij"), -1);
  EXPECT_STREQ(buffer, L"abcdefg");
  EXPECT_EQ(_snwprintf_s(buffer, 8, 3, L"%s", L"abcdef"), -1);
  EXPECT_STREQ(buffer, L"abc");

  std::vector<wchar_t> large(2000, L'#');
  // wsprintfW takes no size: 1500 x's are cut to 1023 characters, the terminator goes at index
  // 1023, and nothing is written past it.
  EXPECT_EQ(wsprintfW(large.data(), L"%s", std::wstring(1500, L'x').c_str()), 1023);
  EXPECT_EQ(large[1023], L'\0');
  EXPECT_EQ(large[1024], L'#');

  char narrow[6];
  EXPECT_EQ(sprintf_s(narrow, "%s", "abcde"), 5);
  EXPECT_EQ(_snprintf(narrow, 3, "%d", 12345), -1);
  // "abcdef" needs 7 bytes in a 6-byte buffer, so sprintf_s fails and leaves an empty string.
  EXPECT_EQ(sprintf_s(narrow, "%s", "abcdef"), -1);
  EXPECT_STREQ(narrow, "");
}

TEST(Crt, CopiesComparisonsAndNumbers) {
  wchar_t buffer[6];
  EXPECT_EQ(wcscpy_s(buffer, L"abc"), 0);
  EXPECT_EQ(wcscat_s(buffer, L"de"), 0);
  EXPECT_STREQ(buffer, L"abcde");
  // "abcde" plus "f" needs 7 slots in a 6-slot buffer, so wcscat_s returns ERANGE and empties the
  // buffer.
  EXPECT_EQ(wcscat_s(buffer, L"f"), ERANGE);
  EXPECT_STREQ(buffer, L"");
  EXPECT_EQ(wcsncpy_s(buffer, 6, L"abcdefgh", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(buffer, L"abcde");
  EXPECT_EQ(wcscpy_s(buffer, 6, nullptr), EINVAL);

  EXPECT_EQ(_wcsicmp(L"Internet Explorer Server", L"internet EXPLORER server"), 0);
  EXPECT_LT(_wcsicmp(L"abc", L"ABD"), 0);
  // Only the first 8 characters, "USB\VID_", are compared, so the differing ids after them do not
  // matter.
  EXPECT_EQ(_wcsnicmp(L"USB\\VID_1234", L"usb\\vid_9999", 8), 0);
  EXPECT_EQ(_stricmp("OU=Abc", "ou=abc"), 0);

  // _wtoi skips leading spaces, stops at the first non-digit, gives 0 when there are no digits and
  // clamps overflow to INT_MAX.
  EXPECT_EQ(_wtoi(L"  -12abc"), -12);
  EXPECT_EQ(_wtoi(L"abc"), 0);
  EXPECT_EQ(_wtoi(L"99999999999"), INT_MAX);
  EXPECT_EQ(_wtoi64(L"9000000000"), 9000000000LL);
  wchar_t digits[40];
  EXPECT_STREQ(_itow(-42, digits, 10), L"-42");
  EXPECT_STREQ(_itow(-1, digits, 16), L"ffffffff");
  EXPECT_STREQ(_i64tow(-9000000000LL, digits, 10), L"-9000000000");
  // 12345 needs 6 slots with its terminator, but only 5 are given, while 1234 fits.
  EXPECT_EQ(_itow_s(12345, digits, 5, 10), ERANGE);
  EXPECT_EQ(_itow_s(1234, digits, 5, 10), 0);
  EXPECT_STREQ(digits, L"1234");
}

TEST(CodePage, MultiByteToWideCharSizesAndErrors) {
  const char* text = "a中";  // 4 bytes
  // With a length of -1 the count includes the terminator: 'a', 中 and the terminator make 3. An
  // explicit length of 4 gives 2 with no terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 3);  // with the terminator
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 4, nullptr, 0), 2);
  wchar_t out[4] = {L'#', L'#', L'#', L'#'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 3), 3);
  // The fourth slot stays '#', so exactly three units were written.
  EXPECT_EQ(std::wstring(out, 4), std::wstring(L"a中\0#", 4));

  wchar_t small[2] = {L'#', L'#'};
  SetLastError(0);
  // A 2-slot buffer cannot hold the 3 units needed, so the call returns 0 instead of a partial
  // result.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // Invalid sequences: one U+FFFD each, or a failure when asked.
  const char* bad = "a\xff\xe4\xb8z";
  // The result needs five slots: 'a', two U+FFFD, 'z' and the terminator, so a buffer of 4 fails.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, bad, -1, out, 4), 0);
  wchar_t wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, bad, -1, wide, 8), 5);
  EXPECT_EQ(std::wstring(wide), L"a\uFFFD\uFFFDz");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad, -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // The count of 3 matches the three U+FFFD that the table below expects for the same bytes.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xed\xa0\x80", 3, wide, 8), 3);  // an encoded surrogate

  // A source length of zero is rejected as an invalid parameter; it does not return zero
  // characters converted.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 0, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // This code page is not accepted and fails with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(MultiByteToWideChar(936, 0, text, -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, WideCharToMultiByteSizesAndErrors) {
  // 'a' takes 1 byte, 中 takes 3 and the terminator 1, which makes 5, so the 4-byte buffer below
  // fails.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"a中", -1, nullptr, 0, nullptr, nullptr), 5);
  char out[5];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a中", -1, out, 5, nullptr, nullptr), 5);
  EXPECT_STREQ(out, "a中");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a中", -1, out, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  const wchar_t lone[] = {0xD800, L'x', 0};
  // The lone high surrogate becomes the 3-byte U+FFFD, followed by 'x' and the terminator, for 5
  // bytes.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, out, 5, nullptr, nullptr), 5);
  EXPECT_STREQ(out, "\xEF\xBF\xBDx");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, out, 5, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  BOOL used = FALSE;
  // With CP_UTF8, passing a default character or a used flag is refused as an invalid parameter.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", -1, out, 5, "?", &used), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Text, Utf16ForDiskAndProcessFormats) {
  std::wstring text = L"a\U0001F600中";
  std::u16string utf16 = layer::ToUtf16(text);
  EXPECT_EQ(utf16, u"a\U0001F600中");
  // U+1F600 becomes a surrogate pair, so three characters give 4 UTF-16 units.
  EXPECT_EQ(utf16.size(), 4u);
  EXPECT_EQ(layer::FromUtf16(utf16), text);
  const unsigned char bytes[] = {'1', 0, '2', 0, 0, 0, '9', 0};
  // FromUtf16Le reads little-endian units and stops at the first zero unit, so the '9' after it is
  // never read.
  EXPECT_EQ(layer::FromUtf16Le(bytes, sizeof bytes), L"12");
  EXPECT_EQ(layer::FromUtf16Le(bytes, 3), L"1");  // an odd byte count never reads past the end
  EXPECT_EQ(layer::FromUtf8("\xff"), L"\uFFFD");
}

// Each piece alone and after every length of ASCII run up to 40 (so at every offset of a block the conversions
// may take at once), at the end of the text or before an ASCII character.
template <class From, class To, class Convert>
void CheckAtEveryOffset(const From& piece, const To& expected, Convert convert) {
  // Each input is built from run 'a's, then the piece, then an optional '!'. ASSERT stops at the
  // first offset that fails.
  for (size_t run = 0; run <= 40; ++run) {
    for (bool tail : {false, true}) {
      From in(run, 'a');
      To out(run, 'a');
      in += piece;
      out += expected;
      // The comma operator appends '!' to both the input and the expected output under the same
      // condition.
      if (tail) in += '!', out += '!';
      ASSERT_EQ(convert(in), out) << "after " << run << " ASCII characters" << (tail ? ", before one" : "");
    }
  }
}

TEST(Text, Utf8ConversionTable) {
  // UTF-8 in: each maximal invalid subsequence is one U+FFFD.
  struct Decoded {
    std::string utf8;
    std::wstring wide;
    bool valid;
  } decoded[] = {
      {"", L"", true},
      {"plain", L"plain", true},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3), true},
      {"\x7f\xc2\x80", L"\u007F\u0080", true},
      {"\xc3\xa9\xdf\xbf", L"\u00E9\u07FF", true},
      {"\xe0\xa0\x80\xe4\xb8\xad\xef\xbf\xbf", L"\u0800\u4E2D\uFFFF", true},
      {"\xf0\x90\x80\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", L"\U00010000\U0001F600\U0010FFFF", true},
      {"\x80", L"\uFFFD", false},                                // a continuation byte alone
      {"\xc0\xaf", L"\uFFFD\uFFFD", false},                      // an overlong lead
      {"\xe0\x80\x80", L"\uFFFD\uFFFD\uFFFD", false},            // overlong
      {"\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD", false},            // an encoded surrogate
      {"\xf4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // above U+10FFFF
      {"\xf5\x80", L"\uFFFD\uFFFD", false},
      {"\xff", L"\uFFFD", false},
      {"\xc3", L"\uFFFD", false},              // cut short
      {"\xe4\xb8", L"\uFFFD", false},
      {"\xf0\x9f\x98", L"\uFFFD", false},
      {"\xe4\xb8\xc3\xa9", L"\uFFFD\u00E9", false},
  };
  for (const auto& c : decoded) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    CheckAtEveryOffset(c.utf8, c.wide, [](const std::string& s) { return layer::FromUtf8(s); });
    // The empty row is not passed to MultiByteToWideChar, because a zero length is an invalid
    // parameter there.
    if (c.utf8.empty()) continue;
    // One output slot per input byte is enough, because no row here produces more characters than
    // it has bytes.
    std::vector<wchar_t> out(c.utf8.size());
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8.data(), static_cast<int>(c.utf8.size()),
                                out.data(), static_cast<int>(out.size()));
    // With MB_ERR_INVALID_CHARS the call must succeed exactly for the valid rows, and on success
    // it must give the same text as FromUtf8.
    EXPECT_EQ(n != 0, c.valid);
    if (n) {
      EXPECT_EQ(std::wstring(out.data(), n), c.wide);
    }
  }

  // Wide text in: a UTF-16 surrogate pair in two wchar_t is joined, any other non-scalar is U+FFFD.
  struct Encoded {
    std::wstring wide;
    std::string utf8;
    bool valid;
  } encoded[] = {
      {L"", "", true},
      {L"plain", "plain", true},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3), true},
      {L"\u007F\u0080\u07FF\u0800", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80", true},
      {L"\u4E2D\uFFFF", "\xe4\xb8\xad\xef\xbf\xbf", true},
      {L"\U00010000\U0010FFFF", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true},
      {{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80", true},
      {{0xD800}, "\xef\xbf\xbd", false},
      {{0xDC00}, "\xef\xbf\xbd", false},
      {{0xD83D, 0xD83D, 0xDE00}, "\xef\xbf\xbd\xf0\x9f\x98\x80", false},
      {{0xDE00, 0xD83D}, "\xef\xbf\xbd\xef\xbf\xbd", false},
      {{0x110000}, "\xef\xbf\xbd", false},
      {{static_cast<wchar_t>(-1)}, "\xef\xbf\xbd", false},
  };
  for (const auto& c : encoded) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    CheckAtEveryOffset(c.wide, c.utf8, [](const std::wstring& s) { return layer::ToUtf8(s); });
    if (c.wide.empty()) continue;
    // The buffer is sized to the expected UTF-8 and filled with '#'. Only the first n bytes are
    // compared.
    std::string out(c.utf8.size(), '#');
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, c.wide.data(), static_cast<int>(c.wide.size()),
                                out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    EXPECT_EQ(n != 0, c.valid);
    if (n) {
      EXPECT_EQ(out.substr(0, n), c.utf8);
    }
  }
}

TEST(Text, Utf16ConversionTable) {
  // Wide to UTF-16: characters above U+FFFF become pairs, beyond U+10FFFF U+FFFD.
  struct ToUnits {
    std::wstring wide;
    std::u16string utf16;
  } to[] = {
      {L"a\u4E2D\uFFFF", u"a\u4E2D\uFFFF"},
      {L"\U00010000\U0010FFFF", {0xD800, 0xDC00, 0xDBFF, 0xDFFF}},
      {{0x110000, static_cast<wchar_t>(-1)}, u"\uFFFD\uFFFD"},
      {std::wstring(L"\0", 1), std::u16string(u"\0", 1)},
  };
  for (const auto& c : to) {
    SCOPED_TRACE(testing::PrintToString(c.utf16));
    CheckAtEveryOffset(c.wide, c.utf16, [](const std::wstring& s) { return layer::ToUtf16(s); });
  }
  // UTF-16 to wide: pairs are joined, unpaired surrogates are U+FFFD, zero units stay.
  struct FromUnits {
    std::u16string utf16;
    std::wstring wide;
  } from[] = {
      {u"a\u4E2D", L"a\u4E2D"},
      {{0xD83D, 0xDE00}, L"\U0001F600"},
      {{0xD800}, L"\uFFFD"},
      {{0xDC00}, L"\uFFFD"},
      {{0xD800, 0xD800, 0xDC00}, L"\uFFFD\U00010000"},
      {{0xDC00, 0xD800}, L"\uFFFD\uFFFD"},
      {std::u16string(u"a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : from) {
    SCOPED_TRACE(testing::PrintToString(c.wide));
    CheckAtEveryOffset(c.utf16, c.wide, [](const std::u16string& s) { return layer::FromUtf16(s); });
    // The same units as little-endian bytes, up to the first zero unit; an odd last byte is left out.
    std::string bytes;
    // Each unit is split into its low byte and then its high byte, which gives little-endian
    // order.
    for (char16_t u : c.utf16) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    // When the text has no zero, find returns npos and substr keeps the whole string.
    std::wstring upToZero = c.wide.substr(0, c.wide.find(L'\0'));
    EXPECT_EQ(layer::FromUtf16Le(bytes.data(), bytes.size()), upToZero);
    // The appended 'x' makes the byte count odd, and the result must match the even count because
    // the odd last byte is ignored.
    EXPECT_EQ(layer::FromUtf16Le((bytes + 'x').data(), bytes.size() + 1), upToZero);
  }
}

}  // namespace
