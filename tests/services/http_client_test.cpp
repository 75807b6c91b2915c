// HttpClient, HttpGet/HttpPost and ResolveHost against a demo-center process.
#include <gtest/gtest.h>

#include <filesystem>

#include "HttpClient.h"
#include "Replies.h"
#include "ServerRequest.h"
#include "demo_center.h"
#include "layer/trust.h"
#include "test_trust.h"

namespace {

// The tool's path both under the fixtures' files folder and after /download/.
const char kTool[] = "tools/Pelvanorth_ePass3003_Setup.exe";

class HttpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    TrustDemoCa();
    ASSERT_TRUE(center.Running());
  }
  std::string Fixture(const std::string& name) { return ReadWholeFile(DemoCenter::Fixtures() + "/" + name); }
  std::string DownloadUrl(const std::string& name) { return center.Base() + "/download/" + name; }

  // Uses a fresh handle for each call and frees it afterwards. The result is 1 on success and 0
  // otherwise.
  int Download(const std::string& url, const std::string& path, bool forUpdater = false) {
    HttpClient client;
    client.forUpdater = forUpdater;
    CURL* handle = NewCurlHandle();
    int result = client.Download(nullptr, handle, url, path);
    FreeCurlHandle(handle);
    return result;
  }

  TempDir dir;
  // "--files" points the centre at this test's folder, where the failure tests write the files
  // they then download.
  DemoCenter center{dir.Path(), {"--files", dir.Path()}};
};

TEST_F(HttpClientTest, GetAndPostReachTheCentreAsBuilt) {
  std::string reply = "stale";
  // The reply is the fixture's raw bytes, escapes undecoded, and it replaces the stale text.
  EXPECT_EQ(HttpGet(center.Url("help"), reply), 1);
  EXPECT_EQ(reply, Fixture("actions/help.json"));

  const std::string body = "macaddress=00-1A-2B-3C-4D-5E&browserversion=Internet%20Explorer%2011&systemversion=&certinfo=";
  EXPECT_EQ(HttpPost(center.Url("dataRecord"), body, reply), 1);
  EXPECT_EQ(reply, Fixture("actions/dataRecord.json"));

  const std::string query = "serialCode=PVN20250301000077&verifyCode=C41D09E5&bizDate=2025-03-01";
  EXPECT_EQ(HttpGet(center.Url("vrify") + "?" + query, reply), 1);
  // vrify is computed by the centre, yet its reply still carries doubled escapes in the raw bytes.
  EXPECT_EQ(reply, "{\"isSuccess\":\"true\",\"isValid\":\"2\",\"message\":\"\\\\u51ed\\\\u8bc1\\\\u5df2\\\\u5931\\\\u6548\"}");

  // One log line for each request, in arrival order.
  std::vector<CenterLogLine> log = center.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].name, "help");
  EXPECT_EQ(log[0].body, "");
  EXPECT_EQ(log[0].contentType, "");
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].name, "dataRecord");
  EXPECT_EQ(log[1].body, body);
  // Only the POST carries a form content type; the GET logged none.
  EXPECT_EQ(log[1].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(log[2].query, query);
}

// Only the lowercase text "https" selects the secure variant. That variant is recognised by the
// "GetS ret = 0" line it prints to stdout.
TEST_F(HttpClientTest, VariantIsChosenByTheTextHttpsAnywhere) {
  struct Case {
    std::string url;
    bool secureVariant;
  } cases[] = {
      {center.Url("timeinfo"), true},
      // Capital letters: the plain variant, which still verifies by libcurl's defaults and succeeds.
      {"HTTPS://127.0.0.1:" + std::to_string(center.Port()) + "/interfacecenter/interfacecenter!timeinfo.action", false},
  };
  for (const Case& c : cases) {
    std::string reply;
    testing::internal::CaptureStdout();
    int result = HttpGet(c.url, reply);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 1) << c.url;
    EXPECT_EQ(out.find("GetS ret = 0\n") != std::string::npos, c.secureVariant) << c.url;
    // Each reply must begin like a time text starting with "20".
    EXPECT_EQ(reply.rfind("{\"data\":\"20", 0), 0u) << reply;
  }
}

// The transfers share the parsed trust store only while the ROOT store stays the same: a CA imported between
// two transfers counts for the second, and the demo CA still counts beside it (the next test's prefix, without
// the import, must fail the untrusted centre again).
TEST_F(HttpClientTest, RootCertificateImportedMeanwhileCountsAtOnce) {
  const std::string pki = DemoCenter::Fixtures() + "/pki/";
  TempDir own;
  DemoCenter other(own.Path(), {"--cert", pki + "untrusted.pem", "--key", pki + "untrusted-key.pem"});
  ASSERT_TRUE(other.Running());
  std::string url = other.Base() + "/interfacecenter/interfacecenter!help.action", reply;
  // Before the import, the untrusted centre's certificate fails and the get returns 0.
  EXPECT_EQ(HttpGet(url, reply), 0);
  std::string error;
  ASSERT_TRUE(layer::AddCertificateToStore(L"ROOT", true, ReadWholeFile(pki + "other-ca.pem"), &error)) << error;
  EXPECT_EQ(HttpGet(url, reply), 1);
  EXPECT_EQ(HttpGet(center.Url("help"), reply), 1);
}

TEST_F(HttpClientTest, UntrustedOrWrongHostCertificateFails) {
  const std::string pki = DemoCenter::Fixtures() + "/pki/";
  struct Case {
    const char* cert;
    const char* host;
    int expected;
  } cases[] = {
      {"untrusted", "127.0.0.1", 0},
      {"wrong-host", "127.0.0.1", 0},
      {"wrong-host", "localhost", 0},
      {"server", "localhost", 1},
  };
  for (const Case& c : cases) {
    TempDir own;
    DemoCenter other(own.Path(), {"--cert", pki + c.cert + ".pem", "--key", pki + c.cert + "-key.pem"});
    ASSERT_TRUE(other.Running());
    std::string url = other.Base(c.host) + "/interfacecenter/interfacecenter!help.action";
    std::string reply = "stale";
    EXPECT_EQ(HttpGet(url, reply), c.expected) << c.cert << " " << c.host;
    // A failed get must leave the reply empty, clearing the stale text; a successful one must fill
    // it.
    EXPECT_EQ(reply.empty(), c.expected == 0) << c.cert << " " << c.host;
    std::string postReply;
    EXPECT_EQ(HttpPost(url, "a=1", postReply), c.expected) << c.cert << " " << c.host;
  }
}

TEST_F(HttpClientTest, ErrorStatusEmptyGarbledAndCutReplies) {
  // One switch per line: help answers 500, dnsinfo is empty, driver is garbled, selectNotice's
  // connection is reset, and getServiceinfo is cut after 40 bytes.
  center.SetSwitches("fail help=500\nempty dnsinfo\ngarble driver\nreset selectNotice\ncut getServiceinfo=40\n");
  struct Case {
    const char* action;
    int result;
    std::string reply;
  } cases[] = {
      {"help", 1, ErrorPage(500, "/interfacecenter/interfacecenter!help.action")},
      {"dnsinfo", 1, ""},
      {"selectNotice", 0, ""},
      {"getServiceinfo", 0, Fixture("actions/getServiceinfo.json").substr(0, 40)},
  };
  for (const Case& c : cases) {
    std::string reply = "stale";
    EXPECT_EQ(HttpGet(center.Url(c.action), reply), c.result) << c.action;
    EXPECT_EQ(reply, c.reply) << c.action;
  }
  std::string garbled;
  EXPECT_EQ(HttpGet(center.Url("driver"), garbled), 1);
  std::string full = Fixture("actions/driver.json");
  // The garbled reply keeps its first 20 bytes and contains a NUL byte somewhere.
  EXPECT_EQ(garbled.compare(0, 20, full, 0, 20), 0);
  EXPECT_NE(garbled.find('\0'), std::string::npos);
}

// A reply to an action longer than the bound fails with nothing in it, announced or not; one of the bound passes.
TEST_F(HttpClientTest, ReplyOverTheBoundFailsEmpty) {
  TempDir own;
  // Works on a copy, so the oversized replies never touch the fixtures.
  std::filesystem::copy(DemoCenter::Fixtures(), own.File("data"), std::filesystem::copy_options::recursive);
  // A reply of exactly kMaxReplyBytes passes, and one byte more fails with an empty reply.
  WriteWholeFile(own.File("data/actions/help.json"), std::string(kMaxReplyBytes, 'h'));
  WriteWholeFile(own.File("data/actions/driver.json"), std::string(kMaxReplyBytes + 1, 'd'));
  DemoCenter big(own.Path(), {"--data", own.File("data")});
  std::string reply;
  EXPECT_EQ(HttpGet(big.Url("help"), reply), 1);
  EXPECT_EQ(reply.size(), kMaxReplyBytes);
  reply = "stale";
  EXPECT_EQ(HttpGet(big.Url("driver"), reply), 0);
  EXPECT_EQ(reply, "");
  // Without a length announced, the bytes are counted as they come.
  std::string chunks(kMaxReplyBytes - 1, 'c');
  char two[] = "ab";
  // One byte of room is left, so one byte is taken (returns 1). Two bytes would pass the bound, so
  // the call returns 0 and leaves the string at the bound.
  EXPECT_EQ(HttpClient::OnWriteString(two, 1, 1, &chunks), 1u);
  EXPECT_EQ(HttpClient::OnWriteString(two, 1, 2, &chunks), 0u);
  EXPECT_EQ(chunks.size(), kMaxReplyBytes);
}

TEST_F(HttpClientTest, TransferLongerThanTheTimeOutFails) {
  center.SetSwitches("delay timeinfo=4000\n");
  HttpClient client;
  client.totalTimeout = 1;
  std::string reply = "stale";
  // The centre delays timeinfo by 4000 while the client allows a total time-out of 1. The get ends
  // as timed out with an empty reply.
  EXPECT_EQ(client.Gets(center.Url("timeinfo"), reply), CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(reply, "");
}

TEST_F(HttpClientTest, OverlongHttpsGetIsRefusedUnsent) {
  HttpClient client;
  std::string reply;
  std::string url = center.Url("vrify") + "?serialCode=" + std::string(2100, 'A');
  // The URL of over 2100 characters is refused before sending, so the centre logs no request.
  EXPECT_EQ(client.Gets(url, reply), CURLE_URL_MALFORMAT);
  EXPECT_TRUE(center.Log().empty());
}

TEST_F(HttpClientTest, DownloadsWholeFileAndResumesAPartialOne) {
  const std::string full = Fixture("files/" + std::string(kTool));
  // Larger than 5000 bytes, so the 1000-byte prefix used below is a proper part of the file.
  ASSERT_GT(full.size(), 5000u);

  std::string fresh = dir.File("fresh.exe");
  EXPECT_EQ(Download(DownloadUrl(kTool), fresh), 1);
  EXPECT_EQ(ReadWholeFile(fresh), full);

  std::string partial = dir.File("partial.exe");
  // With 1000 bytes already present, the download asks for bytes=1000- and appends the rest.
  WriteWholeFile(partial, full.substr(0, 1000));
  EXPECT_EQ(Download(DownloadUrl(kTool), partial), 1);
  EXPECT_EQ(ReadWholeFile(partial), full);

  // Spaces of the server's file name travel as %20.
  std::string spaced = dir.File("spaced.exe");
  EXPECT_EQ(Download(DownloadUrl("tools/ePass3000GM%20Pelvanorth%20Setup.exe"), spaced), 1);
  EXPECT_EQ(ReadWholeFile(spaced), Fixture("files/tools/ePass3000GM Pelvanorth Setup.exe"));

  std::vector<CenterLogLine> log = center.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].range, "");
  EXPECT_EQ(log[1].range, "bytes=1000-");
  // The centre logs the name with real spaces, decoded from %20.
  EXPECT_EQ(log[2].name, "tools/ePass3000GM Pelvanorth Setup.exe");
}

TEST_F(HttpClientTest, DownloadCutMidwayResumesWhereItStopped) {
  const std::string full = Fixture("files/" + std::string(kTool));
  std::string path = dir.File("tool.exe");
  // Each response stops after 2000 bytes. The first try keeps 2000, the second resumes there and
  // reaches 4000, and after the switch is cleared the third completes.
  center.SetSwitches("cut " + std::string(kTool) + "=2000\n");
  EXPECT_EQ(Download(DownloadUrl(kTool), path), 0);
  EXPECT_EQ(ReadWholeFile(path), full.substr(0, 2000));
  EXPECT_EQ(Download(DownloadUrl(kTool), path), 0);
  EXPECT_EQ(ReadWholeFile(path), full.substr(0, 4000));
  center.SetSwitches("");
  EXPECT_EQ(Download(DownloadUrl(kTool), path), 1);
  EXPECT_EQ(ReadWholeFile(path), full);
  std::vector<CenterLogLine> log = center.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].range, "bytes=2000-");
  EXPECT_EQ(log[2].range, "bytes=4000-");
}

// A download below its least average rate once the grace has passed ends as failed, with what came kept; one
// above it is not touched.
TEST_F(HttpClientTest, DownloadBelowItsLeastAverageRateFails) {
  const std::string full = Fixture("files/" + std::string(kTool));
  auto download = [&](const std::string& path) {
    HttpClient client;
    client.forUpdater = true;
    // The centre sends 100 while the client needs an average of 1000. After the grace period the
    // download fails, keeping the prefix that came.
    client.minAverageRate = 1000;
    client.rateGraceSeconds = 5;  // far above a set-up on a loaded machine
    CURL* handle = NewCurlHandle();
    int result = client.Download(nullptr, handle, DownloadUrl(kTool), path);
    FreeCurlHandle(handle);
    return result;
  };
  std::string slow = dir.File("slow.exe");
  center.SetSwitches("trickle " + std::string(kTool) + "=100\n");
  EXPECT_EQ(download(slow), 0);
  std::string kept = ReadWholeFile(slow);
  EXPECT_LT(kept.size(), full.size());
  EXPECT_EQ(kept, full.substr(0, kept.size()));
  center.SetSwitches("");
  std::string fast = dir.File("fast.exe");
  EXPECT_EQ(download(fast), 1);
  EXPECT_EQ(ReadWholeFile(fast), full);
}

TEST_F(HttpClientTest, DownloadFailures) {
  // The Java exception text sits in the middle, surrounded by filler.
  WriteWholeFile(dir.File("javaerror.bin"), std::string(3000, 'x') + "java.io.FileNotFoundException: x" + std::string(3000, 'y'));
  // A program holding the error page's text, as the main program does in its download code.
  WriteWholeFile(dir.File("program.bin"), std::string(3000, 'x') + "<html><head><title>Apache" + std::string(3000, 'y'));
  // The centre ignores Range for the tool, so resuming the 5-byte partial must fail and leave it
  // as it was.
  center.SetSwitches("norange " + std::string(kTool) + "\n");
  struct Case {
    const char* what;
    std::string url;
    std::string partial;
    bool forUpdater;
    int result;
  } cases[] = {
      {"server error page", DownloadUrl("tools/missing.exe"), "", false, 0},
      {"server ignores Range", DownloadUrl(kTool), "12345", false, 0},
      {"Java error text", DownloadUrl("javaerror.bin"), "", false, 0},
      {"Java error text, updater", DownloadUrl("javaerror.bin"), "", true, 1},
      {"server error page, updater", DownloadUrl("tools/missing.exe"), "", true, 0},
      {"error page text inside a program", DownloadUrl("program.bin"), "", false, 0},
      {"error page text inside a program, updater", DownloadUrl("program.bin"), "", true, 1},
  };
  for (const Case& c : cases) {
    std::string path = dir.File("target.bin");
    WriteWholeFile(path, c.partial);
    EXPECT_EQ(Download(c.url, path, c.forUpdater), c.result) << c.what;
    // A failed download must leave the target exactly as it was before.
    if (c.result == 0) {
      EXPECT_EQ(ReadWholeFile(path), c.partial) << c.what;
    }
  }
  // The file's last bytes are written at the close; a disk that takes none fails the download.
  WriteWholeFile(dir.File("small.bin"), "0123456789");
  // /dev/full takes the open but refuses the bytes written at close, so the download returns 0.
  EXPECT_EQ(Download(DownloadUrl("small.bin"), "/dev/full"), 0);
  size_t requests = center.Log().size();
  // A target folder that does not exist fails before any request, so the log does not grow.
  EXPECT_EQ(Download(DownloadUrl(kTool), dir.File("no/such/folder/tool.exe")), 0);
  EXPECT_EQ(center.Log().size(), requests);
}

TEST(HttpClientCallbacks, NullTargetsAndOverlongRepliesAbortTheTransfer) {
  char data[] = "abc";
  // Any return other than the chunk's size tells libcurl to abort. A null target or null data must
  // give such a value.
  EXPECT_NE(HttpClient::OnWriteString(data, 1, 3, nullptr), 3u);
  std::string reply;
  EXPECT_NE(HttpClient::OnWriteString(nullptr, 1, 3, &reply), 3u);
  EXPECT_EQ(HttpClient::OnWriteString(data, 1, 3, &reply), 3u);
  EXPECT_EQ(reply, "abc");
  // A chunk the reply cannot hold any more aborts instead of throwing through libcurl.
  EXPECT_EQ(HttpClient::OnWriteString(data, 1, reply.max_size(), &reply), 0u);
  EXPECT_EQ(reply, "abc");
}

TEST(ResolveHost, AddressesOfHostNamesAndUrls) {
  struct Case {
    std::string target;
    // A scheme's host or a bare name or address resolves. "localhost/path" without a scheme and
    // the empty text fail.
    int result;
    std::string mustContain;
  } cases[] = {
      {"https://127.0.0.1", 1, "127.0.0.1"},
      {"::1", 1, "::1"},
      {"http://localhost", 1, "127.0.0.1"},
      {"localhost/path", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> addresses = {"old"};
    // Stdout is captured only to keep ResolveHost's printing out of the test output; the text is
    // discarded.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ResolveHost(c.target, addresses), c.result) << c.target;
    testing::internal::GetCapturedStdout();
    if (c.result) {
      EXPECT_NE(std::find(addresses.begin(), addresses.end(), c.mustContain), addresses.end()) << c.target;
      // A successful call replaces the old entries. A failed one must leave the list empty.
      EXPECT_EQ(std::find(addresses.begin(), addresses.end(), "old"), addresses.end());
    } else {
      EXPECT_TRUE(addresses.empty()) << c.target;
    }
  }
}

}  // namespace
