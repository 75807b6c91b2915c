// The demo centre's data as the system reads it: doubled escapes decoded by the system's own decoder,
// then JSON; and the centre's computed replies (templates, the voucher table).
#include <gtest/gtest.h>
#include <json/json.h>

#include <ctime>
#include <filesystem>

#include "HttpClient.h"
#include "Utils.h"
#include "demo_center.h"
#include "test_trust.h"

namespace {

// Decodes the doubled escapes with the system's own decoder before parsing, as the system does. A
// failed parse records a failure showing the reply's first 200 characters but still returns the
// root, so a caller's later checks fail rather than crash.
Json::Value Parse(const std::string& reply) {
  Json::Value root;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(DecodeUnicodeEscapes(reply), root)) << reply.substr(0, 200);
  return root;
}

// Walks every file in the actions folder and counts them, so an added or removed fixture changes
// the count below.
TEST(CenterData, EveryActionDecodesToTheTextsTheSystemShows) {
  const std::string actions = DemoCenter::Fixtures() + "/actions/";
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(actions)) {
    std::string raw = ReadWholeFile(entry.path().string());
    // Iterating as unsigned char keeps bytes of 0x80 and above from turning negative, so any
    // non-ASCII byte fails here.
    for (unsigned char c : raw) EXPECT_LT(c, 0x80) << entry.path() << ": non-ASCII text must be doubled escapes";
    EXPECT_TRUE(Parse(raw).isObject()) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 10u);  // every action but "vrify", which the centre computes

  // A missing "data" member yields a null value, which the ASSERT on isArray catches before any
  // indexing.
  Json::Value notices = Parse(ReadWholeFile(actions + "selectNotice.json"))["data"];
  ASSERT_TRUE(notices.isArray());
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[1]["title"].asString(), "系统维护公告");
  for (const Json::Value& n : notices)
    for (const char* key : {"id", "title", "content", "times", "url"}) EXPECT_TRUE(n[key].isString()) << key;

  Json::Value tools = Parse(ReadWholeFile(actions + "driver.json"))["data"];
  ASSERT_TRUE(tools.isArray());
  // Every field of a tool must be a string except "thesize", which must be an integer.
  for (const Json::Value& t : tools) {
    for (const char* key : {"name", "firm", "version", "uploadurl", "reisterurl", "csp", "cspdll", "pid", "vid", "type",
                            "filename"})
      EXPECT_TRUE(t[key].isString()) << key;
    EXPECT_TRUE(t["thesize"].isInt());
    // The file behind each uploadurl is there, its size in KB as announced.
    std::string url = t["uploadurl"].asString();
    // Ten is the length of "/download/", so what follows it in the URL is the file's path under
    // the fixtures' files folder.
    std::string file = DemoCenter::Fixtures() + "/files/" + url.substr(url.find("/download/") + 10);
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    // Integer division drops the remainder, so a 5000-byte file must announce 4 and a 1023-byte
    // file 0.
    EXPECT_EQ(static_cast<int>(std::filesystem::file_size(file) / 1024), t["thesize"].asInt()) << file;
  }
  // Compared after decoding, so each doubled backslash in the file must come out as a single
  // backslash here.
  EXPECT_EQ(tools[0]["reisterurl"].asString(),
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ePass3003-Pelvanorth");
  EXPECT_EQ(tools[1]["name"].asString(), "ePass3000GM驱动程序");
}

// Members are built in declaration order, so dir exists before center receives its path. The
// offset of 600 is what the time test below expects to find.
class CenterRepliesTest : public testing::Test {
 protected:
  void SetUp() override {
    TrustDemoCa();
    // Running is true only if the port was read from the centre's first output line.
    ASSERT_TRUE(center.Running());
  }
  TempDir dir;
  DemoCenter center{dir.Path(), {"--time-offset", "600"}};
};

TEST_F(CenterRepliesTest, TemplatesGiveTheCentresOwnAddressAndShiftedTime) {
  std::string reply;
  // Asking through "localhost" lets the test check that the template puts in the host the request
  // used.
  ASSERT_EQ(HttpGet(center.Base("localhost") + "/interfacecenter/interfacecenter!softversion.action", reply), 1);
  Json::Value version = Parse(reply);
  EXPECT_EQ(version["version"].asString(), "2.0.1.6");
  EXPECT_EQ(version["url"].asString(), center.Base("localhost") + "/download/update/VRNQTavrin.exe");

  ASSERT_EQ(HttpGet(center.Url("timeinfo"), reply), 1);
  std::string text = Parse(reply)["data"].asString();
  // Zero-initialised, so the fields strptime does not fill stay at zero.
  struct tm server {};
  ASSERT_NE(strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &server), nullptr) << text;
  // A value of -1 lets mktime decide daylight saving itself, so the local time text is not shifted
  // by an hour.
  server.tm_isdst = -1;
  // Positive when the centre's clock is ahead, for example about 600 for the offset given to this
  // fixture.
  double ahead = difftime(mktime(&server), time(nullptr));
  // The 60-second margin covers the request's duration and seconds truncated in the reply text.
  EXPECT_NEAR(ahead, 600, 60) << text;
}

TEST_F(CenterRepliesTest, VoucherTableAnswersTheOnlineCheck) {
  // A known serial with the right code and date gives "1", an older voucher "2", and a wrong code
  // or date "0", all with isSuccess "true". An unknown serial gives isSuccess "false".
  struct Case {
    const char* query;
    const char* isSuccess;
    const char* isValid;
    const char* message;
  } cases[] = {
      {"serialCode=PVN20260512000123&verifyCode=8F3A61C2&bizDate=2026-05-12", "true", "1", "凭证有效"},
      {"serialCode=PVN20250301000077&verifyCode=C41D09E5&bizDate=2025-03-01", "true", "2", "凭证已失效"},
      {"serialCode=PVN20260512000123&verifyCode=00000000&bizDate=2026-05-12", "true", "0", "校验码或日期不符"},
      {"serialCode=PVN20260512000123&verifyCode=8F3A61C2&bizDate=2026-05-13", "true", "0", "校验码或日期不符"},
      {"serialCode=NOSUCH&verifyCode=&bizDate=", "false", "0", "凭证不存在"},
  };
  for (const Case& c : cases) {
    std::string reply;
    ASSERT_EQ(HttpGet(center.Url("vrify") + "?" + c.query, reply), 1);
    Json::Value v = Parse(reply);
    EXPECT_EQ(v["isSuccess"].asString(), c.isSuccess) << c.query;
    EXPECT_EQ(v["isValid"].asString(), c.isValid) << c.query;
    EXPECT_EQ(v["message"].asString(), c.message) << c.query;
  }
}

}  // namespace
