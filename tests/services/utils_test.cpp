// Text helpers: trimming, code-page conversion, percent-encoding, the escape decoder, version comparison.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "Utils.h"

namespace {

// Only space, tab, CR and LF are trimmed, at either end. An inner tab stays, and U+3000 counts as
// text; the string is changed in place and returned by reference.
TEST(TrimWhitespace, RemovesOnlyTheOuterBlanks) {
  const struct {
    std::wstring in, out;
  } cases[] = {
      {L" \t\r\nab c\n", L"ab c"}, {L"\t \r\n", L""}, {L"", L""}, {L"a\tb", L"a\tb"}, {L"\x3000x", L"\x3000x"},
  };
  for (const auto& c : cases) {
    std::wstring text = c.in;
    EXPECT_EQ(&TrimWhitespace(text), &text);
    EXPECT_EQ(text, c.out) << "input of " << c.in.size() << " characters";
  }
}

// The byte expectations are the UTF-8 form of the wide text, so these checks assume a UTF-8 ANSI
// code page.
TEST(AnsiConversion, RoundTripsAndStopsAtTheFirstNull) {
  EXPECT_EQ(AnsiToWide("\xE4\xB8\xAD\xE6\x96\x87 ok"), L"中文 ok");
  EXPECT_EQ(WideToAnsi(L"中文 ok"), "\xE4\xB8\xAD\xE6\x96\x87 ok");
  // Conversion stops at an embedded null, dropping what follows.
  EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(AnsiToWide(""), L"");
  EXPECT_EQ(WideToAnsi(L""), "");
  // A byte that is no character of the code page does not vanish silently.
  EXPECT_EQ(AnsiToWide("a\xFFz").size(), 3u);
}

// Letters, digits, '-', '.' and '~' stay as they are; everything else, underscore included,
// becomes %XX in upper-case hex. Each call returns 1.
TEST(UrlEncodeUtf8, EncodesEverythingButUnreservedCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a_b c~", "a%5Fb%20c~"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "%E4%B8%AD%E6%96%87"},
      {"A-z.9", "A-z.9"},
      {"+/:&=?%", "%2B%2F%3A%26%3D%3F%25"},
      {"C:\\a b\\x.pdf", "C%3A%5Ca%20b%5Cx.pdf"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // "stale" proves that out is replaced, also for empty input.
    std::string out = "stale";
    EXPECT_EQ(UrlEncodeUtf8(c.in, out), 1);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Doubled escapes as the interface centre sends them: backslash, backslash, u, four digits.
const struct {
  // Label of the case, shown when it fails.
  const char* name;
  std::string in, out;
} kEscapeCases[] = {
    {"character", "x\\\\u4e2dy", "x\xE4\xB8\xADy"},
    {"upper-case digits", "\\\\u4E2D", "\xE4\xB8\xAD"},
    {"zero is copied", "a\\\\u0000b", "a\\\\u0000b"},
    {"no digits is copied", "\\\\uzzzz", "\\\\uzzzz"},
    {"digits stop at a non-digit", "\\\\u12zz.", "\x12."},
    {"cut escape at the end", "ab\\\\u4e", "ab\\\\u4e"},
    {"single backslash stays", "\\u4e2d", "\\u4e2d"},
    {"quote becomes its JSON escape", "\\\\u0022", "\\\""},
    {"backslash becomes its JSON escape", "\\\\u005c", "\\\\"},
    {"surrogate pair", "\\\\ud83d\\\\ude00!", "\xF0\x9F\x98\x80!"},
    {"two in a row", "\\\\u4e2d\\\\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"plain UTF-8 beside an escape", "\xE4\xB8\xAD\\\\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
};

// A doubled escape decodes to UTF-8, and a surrogate pair becomes one 4-byte character. Zero,
// non-hex digits, an escape cut at the end and a single backslash are copied unchanged; a quote or
// backslash comes out as its JSON escape.
TEST(DecodeUnicodeEscapes, NarrowTable) {
  for (const auto& c : kEscapeCases) EXPECT_EQ(DecodeUnicodeEscapes(c.in), c.out) << c.name;
}

TEST(DecodeUnicodeEscapes, WideFormFollowsTheSameRule) {
  // The wide decoder, entered and left through the code-page conversions, must give the same bytes
  // as the narrow one.
  for (const auto& c : kEscapeCases)
    EXPECT_EQ(WideToAnsi(DecodeUnicodeEscapesW(AnsiToWide(c.in))), c.out) << c.name;
}

TEST(DecodeUnicodeEscapes, TextWithoutEscapeComesBackByteForByte) {
  // Eight bytes, with invalid UTF-8, an embedded null and a backslash not followed by 'u', come
  // back unchanged.
  const std::string bytes("a\xFF\xFE\0\x80z\\x", 8);
  EXPECT_EQ(DecodeUnicodeEscapes(bytes), bytes);
}

TEST(DecodeUnicodeEscapes, LoneSurrogatesDoNotLeakIntoTheText) {
  // A lone high surrogate, a lone low one, and a high one followed by a non-surrogate must leave
  // the trailing x in place and no 0xED byte, which is the lead byte of UTF-8-encoded surrogates.
  for (const std::string in : {"\\\\ud83dx", "\\\\ude00x", "\\\\ud83d\\\\u0041x"}) {
    std::string out = DecodeUnicodeEscapes(in);
    ASSERT_FALSE(out.empty()) << in;
    EXPECT_EQ(out.back(), 'x') << in;
    EXPECT_EQ(out.find("\xED"), std::string::npos) << "encoded surrogate in the result of " << in;
  }
}

TEST(DecodeUnicodeEscapes, DecodedReplyKeepsItsJsonStructure) {
  const struct {
    const char* name;
    std::string title, value;  // the title as it is sent, and its value once decoded and parsed
  } cases[] = {
      {"escapes that spell a quote, a brace and a backslash", "a\\\\u0022,\\\\u0022x\\\\u0022:\\\\u0022y\\\\u005c",
       "a\",\"x\":\"y\\"},
      // A JSON-escaped backslash followed by a JSON escape is not a doubled escape.
      {"backslash, then an escaped quote", "a\\\\\\u0022b", "a\\\"b"},
      {"backslash, then an escaped equals sign", "a\\\\\\u003db", "a\\=b"},
      {"backslash, then a doubled escape", "a\\\\\\\\u4e2d", "a\\\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    // The title is wrapped in a reply; once decoded it must still parse as one data element with
    // the single member title.
    const std::string decoded = DecodeUnicodeEscapes("{\"data\":[{\"title\":\"" + c.title + "\"}]}");
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    ASSERT_TRUE(reader->parse(decoded.data(), decoded.data() + decoded.size(), &root, &errors)) << c.name << errors;
    ASSERT_TRUE(root["data"].isArray()) << c.name;
    ASSERT_EQ(root["data"].size(), 1u) << c.name;
    EXPECT_EQ(root["data"][0].getMemberNames().size(), 1u) << c.name;
    EXPECT_EQ(root["data"][0]["title"].asString(), c.value) << c.name;
  }
}

// CompareVersion returns 0 only when the second version is strictly newer. Missing or empty
// components count as zero, and leading zeros are ignored, so 007.1 equals 7.01. 'V' and commas
// are accepted, while an empty second or "0" is never newer; a first of "abc" is older than 1.
TEST(CompareVersion, ZeroOnlyWhenTheSecondIsNewer) {
  const struct {
    const wchar_t *first, *second;
    int result;
  } cases[] = {
      {L"2.0.1.5", L"2.0.1.10", 0},
      {L"2.0.1.10", L"2.0.1.9", 1},
      {L"2.0.1.5", L"2.0.1.5", 1},
      {L"1.2", L"1.2.0.0", 1},
      {L"1.2", L"1.2.0.1", 0},
      {L"2.0.1.5", L"", 1},
      {L"2.0.1.5", L"0", 1},
      {L"", L"9.9", 1},
      {L"abc", L"1", 0},
      {L"1..2", L"1.2", 1},
      {L".1.2.", L"1.3", 0},
      {L"V2,0,1,5", L"2.0.1.6", 0},
      {L"007.1", L"7.01", 1},
      // Components beyond 32 bits still compare as numbers.
      {L"1.20201218", L"1.99999999999", 0},
      {L"1.100000000000", L"1.99999999999", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareVersion(c.first, c.second), c.result) << "'" << c.first << "' against '" << c.second << "'";
}

}  // namespace

// Only http or https, in any case, are accepted. Blanks, quotes, control characters such as U+0085
// and newlines are refused, as are local paths, UNC shares and other schemes; non-ASCII hosts and
// paths are allowed.
TEST(IsOpenableUrl, OnlyPlainHttpAddresses) {
  const struct {
    const wchar_t* url;
    bool openable;
  } cases[] = {
      {L"https://bank.example/a?b=1", true}, {L"HTTP://bank.example/", true},
      {L"", false},                          {L"file:///etc/passwd", false},
      {L"C:\\Windows\\notepad.exe", false},  {L"\\\\server\\share\\x.exe", false},
      {L"https://a.example/ b", false},      {L"https://a.example/\"x", false},
      {L"https://a.example/\x85", false},    {L"https://a.example/\n", false},
      {L"javascript:alert(1)", false},       {L"https://例子.example/路径", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOpenableUrl(c.url), c.openable) << c.url;
}
