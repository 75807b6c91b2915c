// The worker's step functions that need no page: the old-voucher date, the "vrify" URL and the replies.
#include <string>

#include <gtest/gtest.h>

#include "PdfVerifyJob.h"
#include "PdfVerifyReport.h"

namespace {

// 2018-12-23 is the reference date: equal gives 0, later 1, earlier -1; text that doesn't parse as
// a full date ("", "garbage", "2018-12") compares as earlier.
TEST(CompareWithOldVoucherDate, ComparesYearThenMonthThenDay) {
  const struct {
    const char* date;
    int result;
  } cases[] = {{"2018-12-23", 0},  {"2018-12-24", 1}, {"2018-12-22", -1}, {"2019-01-01", 1}, {"2018-11-30", -1},
               {"2017-12-31", -1}, {"2026-05-12", 1}, {"", -1},           {"garbage", -1},   {"2018-12", -1},
               {"2018-13-01", 1}};
  // Month 13 is not range-checked: "2018-13-01" just compares as later than 2018-12.
  for (const auto& c : cases) EXPECT_EQ(CompareWithOldVoucherDate(c.date), c.result) << c.date;
  // Null gives -10000, apart from the three comparison results.
  EXPECT_EQ(CompareWithOldVoucherDate(nullptr), -10000);
}

// A space ends the date; with no space the cases show the text cut before its last ':', so "10:20"
// gives "10" and a 'T' form keeps its hour and minute.
TEST(CutToDate, KeepsTheDateOfADateAndTime) {
  const struct {
    const char* text;
    const char* date;
  } cases[] = {{"2018-12-23 10:00:00", "2018-12-23"}, {"2020-05-01 10:20:30", "2020-05-01"},
               {"2020-05-01", "2020-05-01"},          {"10:20", "10"},
               {"2020-05-01T10:20:30", "2020-05-01T10:20"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(CutToDate(c.text), c.date) << c.text;
  EXPECT_EQ(CutToDate(nullptr), "");
}

TEST(VrifyRequestUrl, EncodesTheValuesAndIsNeverSentCut) {
  // '_' and the space are percent-encoded (%5F, %20), and bizDate is cut to its date as CutToDate
  // does.
  EXPECT_EQ(VrifyRequestUrl("https://c/interfacecenter!vrify.action", "SN_1", "AB 12", "2020-05-01 10:20:30"),
            "https://c/interfacecenter!vrify.action?serialCode=SN%5F1&verifyCode=AB%2012&bizDate=2020-05-01");
  // Non-ASCII values are encoded byte by byte from their UTF-8 form; an empty date gives an empty
  // bizDate.
  EXPECT_EQ(VrifyRequestUrl("https://c/a", "流水", "&=", ""),
            "https://c/a?serialCode=%E6%B5%81%E6%B0%B4&verifyCode=%26%3D&bizDate=");
  // Values that would not fit the request's 4096 bytes give no URL at all.
  std::string longValue(1400, '#');  // three times as long once encoded
  // 1400 '#' encode to 4200 bytes, over the 4096 limit, so the result is empty rather than a cut
  // URL.
  EXPECT_EQ(VrifyRequestUrl("https://c/a", longValue.c_str(), "x", "2020-05-01"), "");
  // 1300 plain letters stay 1300 bytes and still fit.
  EXPECT_NE(VrifyRequestUrl("https://c/a", std::string(1300, 'a').c_str(), "x", "2020-05-01"), "");
}

// A reply nested deeper than the reader's stack limit (it throws there).
std::string Nested(const std::string& key) {
  // 2000 '[' then 2000 ']' under one key: well-formed but too deep.
  return "{\"" + key + "\":" + std::string(2000, '[') + std::string(2000, ']') + "}";
}

// isSuccess counts as the string "true" in any case or the boolean true; isValid "1" is valid, 2
// or "2" expired, any other value or a missing key invalid; extra keys are ignored.
TEST(ParseVrifyReply, TakesOnlyTheAnswersItKnows) {
  const struct {
    std::string reply;
    int metaResult;
  } cases[] = {
      {R"({"isSuccess":"true","isValid":"1"})", PDF_META_VALID},
      {R"({"isSuccess":"TRUE","isValid":2})", PDF_META_EXPIRED},
      {R"({"isSuccess":true,"isValid":"2"})", PDF_META_EXPIRED},
      {R"({"isSuccess":"true","isValid":"3"})", PDF_META_INVALID},
      {R"({"isSuccess":"true","isValid":3})", PDF_META_INVALID},
      {R"({"isSuccess":"true","isValid":1e30})", PDF_META_INVALID},
      {R"({"isSuccess":"true","isValid":-1})", PDF_META_INVALID},
      {R"({"isSuccess":"false","isValid":"1"})", PDF_META_INVALID},
      {R"({"isSuccess":1,"isValid":"1"})", PDF_META_INVALID},
      {R"({"isValid":"1"})", PDF_META_INVALID},
      {R"({"isSuccess":"true"})", PDF_META_INVALID},
      {R"({"isSuccess":"true","isValid":"1","message":"\\u51ed\\u8bc1"})", PDF_META_VALID},
      // Wrong shapes are bad replies, never an exception.
      {R"([1])", PDF_META_BAD_RESPONSE},
      {R"("x")", PDF_META_BAD_RESPONSE},
      {R"(5)", PDF_META_BAD_RESPONSE},
      {R"({"isSuccess":"true","isValid":["1"]})", PDF_META_BAD_RESPONSE},
      {R"({"isSuccess":{"a":1},"isValid":"1"})", PDF_META_BAD_RESPONSE},
      {R"({"isSuccess":["true"],"isValid":"1"})", PDF_META_BAD_RESPONSE},
      {"<html>502</html>", PDF_META_BAD_RESPONSE},
      {"{\"isSuccess\":\"tr", PDF_META_BAD_RESPONSE},
      {Nested("isValid"), PDF_META_BAD_RESPONSE},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseVrifyReply(c.reply), c.metaResult) << c.reply;
}

// Accepted only for result "true" in any case or boolean true; the number 1, an array, a missing
// key and unparseable or too-deep text all give false.
TEST(ParseVrifyRecordReply, TrueOnlyForATrueResult) {
  const struct {
    std::string reply;
    bool accepted;
  } cases[] = {{R"({"result":"true"})", true},  {R"({"result":"TRUE"})", true},  {R"({"result":true})", true},
               {R"({"result":"false"})", false}, {R"({"result":false})", false}, {R"({"result":1})", false},
               {R"({"result":["true"]})", false}, {R"({})", false},             {R"(["true"])", false},
               {"not json", false},                {Nested("result"), false}};
  for (const auto& c : cases) EXPECT_EQ(ParseVrifyRecordReply(c.reply), c.accepted) << c.reply;
}

}  // namespace
