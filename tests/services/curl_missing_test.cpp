// Requests when libcurl.so.4 lacks libcurl's functions (the stub comes first on LD_LIBRARY_PATH): every
// request fails as a request without a handle does, nothing is written and nothing crashes.
#include <gtest/gtest.h>

#include <filesystem>

#include "HttpClient.h"
#include "demo_center.h"

namespace {

// Nothing listens there: with a loaded libcurl these would fail to connect (7), not without a handle (2).
const char kSecureUrl[] = "https://127.0.0.1:9/softversion";
const char kPlainUrl[] = "http://127.0.0.1:9/softversion";

TEST(CurlMissingTest, RequestsFailWithoutATransfer) {
  CurlLibrary::LoadInBackground();  // the first use waits for its outcome
  EXPECT_EQ(CurlLibrary::Get(), nullptr);
  EXPECT_EQ(NewCurlHandle(), nullptr);

  HttpClient client;
  std::string reply = "stale";
  EXPECT_EQ(client.Gets(kSecureUrl, reply), CURLE_FAILED_INIT);
  EXPECT_EQ(reply, "");
  reply = "stale";
  EXPECT_EQ(client.Post(kPlainUrl, "a=1", reply), CURLE_FAILED_INIT);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(HttpGet(kSecureUrl, reply), 0);
  EXPECT_EQ(HttpPost(kPlainUrl, "a=1", reply), 0);

  TempDir dir;
  std::string path = dir.File("tool.exe");
  CURL* handle = NewCurlHandle();
  EXPECT_EQ(client.Download(nullptr, handle, kSecureUrl, path), 0);
  FreeCurlHandle(handle);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
