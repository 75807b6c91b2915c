/*
 * Tests the parsers for the server's list replies. ParseDataList hands each element of the "data"
 * array to a callback as two texts, and also reports whether the reply parsed. ParseDnsInfo
 * replaces a shared list of DNS expectations, which CopyDnsExpectations returns; SplitExpectedIps
 * splits the semicolon-separated addresses inside it. A table first drives ParseDataList through
 * replies it accepts and rejects, then separate tests check the cap on list length, the limit on
 * nesting, and whether a failed parse keeps the previous DNS list.
 */
#include <gtest/gtest.h>

#include "ServerLists.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Collects, in order, the pairs handed on for the keys "name" and "url", and stores through parsed
// whether the reply was accepted.
Pairs Collect(const std::string& reply, bool* parsed) {
  Pairs pairs;
  *parsed = ParseDataList(reply, "name", "url", [&](const std::string& a, const std::string& b) {
    pairs.emplace_back(a, b);
  });
  return pairs;
}

TEST(ServerLists, DataListTable) {
  struct Case {
    const char* reply;
    bool parsed;
    Pairs pairs;
  } cases[] = {
      {R"({"data":[{"name":"A","url":"https://a.example/"},{"name":"B"}]})", true,
       {{"A", "https://a.example/"}, {"B", ""}}},
      {R"({"data":[{"name":true,"url":null},{"name":false,"url":"u"}]})", true, {{"true", ""}, {"false", "u"}}},
      // an element where a key holds a number, array or object is dropped whole
      {R"({"data":[{"name":"A","url":5},{"name":["x"]},{"name":{"a":1}},{"name":"C","url":"c"}]})", true,
       {{"C", "c"}}},
      {R"({"data":[]})", true, {}},
      {R"({"data":null})", true, {}},
      {R"({"data":"text"})", true, {}},
      {R"({"data":7})", true, {}},
      {R"({"other":1})", true, {}},
      {R"({"data":[null, 3, "s", {"name":"D"}]})", true, {{"", ""}, {"D", ""}}},
      {R"(/* comment */ {"data":[{"name":"E","extra":[1]}]} trailing)", true, {{"E", ""}}},
      // not JSON, or not of the reply's shape
      {"", false, {}},
      {"<html>", false, {}},
      {R"({"data":[{"name":"A")", false, {}},
      {R"([{"name":"A"}])", false, {}},
      {R"("data")", false, {}},
      {R"({"data":{"name":"A"}})", false, {}},
  };
  for (const auto& c : cases) {
    bool parsed = !c.parsed;
    Pairs pairs = Collect(c.reply, &parsed);
    EXPECT_EQ(parsed, c.parsed) << c.reply;
    EXPECT_EQ(pairs, c.pairs) << c.reply;
  }
}

// Builds kMaxListElements + 5 elements, then turns the trailing comma into ']'. Only the first
// kMaxListElements reach the callback, so the last name seen is kMaxListElements - 1.
TEST(ServerLists, OnlyTheFirstElementsOfAHugeListAreHandedOn) {
  std::string reply = "{\"data\":[";
  for (unsigned i = 0; i < kMaxListElements + 5; ++i) reply += "{\"name\":\"" + std::to_string(i) + "\"},";
  reply.back() = ']';
  reply += "}";
  bool parsed = false;
  Pairs pairs = Collect(reply, &parsed);
  EXPECT_TRUE(parsed);
  ASSERT_EQ(pairs.size(), kMaxListElements);
  EXPECT_EQ(pairs.back().first, std::to_string(kMaxListElements - 1));
}

// 100000 open brackets, bare or under "data", give no pairs and count as unparsed.
TEST(ServerLists, NestingBeyondTheReadersLimitIsABadReply) {
  bool parsed = true;
  EXPECT_TRUE(Collect(std::string(100000, '['), &parsed).empty());
  EXPECT_FALSE(parsed);
  EXPECT_TRUE(Collect("{\"data\":" + std::string(100000, '['), &parsed).empty());
  EXPECT_FALSE(parsed);
}

TEST(ServerLists, ExpectedIpsKeepOnlyAddressPieces) {
  // Empty pieces and pieces that are not addresses, such as "word", are dropped, and the rest keep
  // their order.
  EXPECT_EQ(SplitExpectedIps(";192.0.2.1;;word;fe80::1;"), (std::vector<std::string>{"192.0.2.1", "fe80::1"}));
  EXPECT_EQ(SplitExpectedIps(""), std::vector<std::string>{});
  EXPECT_EQ(SplitExpectedIps(";;;"), std::vector<std::string>{});
  EXPECT_EQ(SplitExpectedIps(" 10.0.0.1 ;x"), std::vector<std::string>{" 10.0.0.1 "});  // nothing trimmed
}

// b.example is dropped because its ipconfig is a number, and c.example is kept with no addresses.
// Text that does not parse returns 0 and keeps the old list, while an empty data array returns 1
// and clears it.
TEST(ServerLists, DnsInfoReplacesTheListOnlyWhenItParses) {
  ASSERT_EQ(ParseDnsInfo(R"({"data":[{"url":"a.example","ipconfig":";192.0.2.1;;word;fe80::1;"},
                                     {"url":"b.example","ipconfig":5},{"url":"c.example"}]})"),
            1);
  auto list = CopyDnsExpectations();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].host, "a.example");
  EXPECT_EQ(list[0].expectedIps, (std::vector<std::string>{"192.0.2.1", "fe80::1"}));
  EXPECT_EQ(list[1].host, "c.example");
  EXPECT_TRUE(list[1].expectedIps.empty());

  EXPECT_EQ(ParseDnsInfo("not json"), 0);
  EXPECT_EQ(CopyDnsExpectations().size(), 2u);
  EXPECT_EQ(ParseDnsInfo(R"({"data":[]})"), 1);
  EXPECT_TRUE(CopyDnsExpectations().empty());
}

}  // namespace
