// The request thread, the centre's address and download progress, with a window of the test's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HttpClient.h"
#include "ServerRequest.h"
#include "demo_center.h"
#include "test_trust.h"
#include "test_window.h"

namespace {

// One message the test window handled, kept in arrival order so that tests can compare its type,
// its request type in wParam, the text of a server reply, and when its handling began and ended.
struct Received {
  UINT message;
  WPARAM wParam;
  std::string text;
  double enter, leave;  // seconds on a steady clock
};

// g_received gathers the messages, g_expected counts down the server replies still awaited and
// posts quit at zero so that Pump returns, and g_handlingMs sets how long each test's reply
// handling blocks.
std::vector<Received> g_received;
size_t g_expected = 0;
DWORD g_handlingMs = 0;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The three watched messages are recorded and swallowed, and every other message goes to the
// default procedure. For a server reply, lParam is read as a zero-terminated char text, so the
// recorded text stops at its first zero byte.
LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SERVER_DATA || message == WM_DOWNLOAD_PROGRESS || message == WM_UPDATER_PROGRESS) {
    Received r{message, wParam, "", Now(), 0};
    if (message == WM_SERVER_DATA) {
      r.text = reinterpret_cast<const char*>(lParam);
      Sleep(g_handlingMs);  // the request thread must wait meanwhile
    }
    r.leave = Now();
    g_received.push_back(r);
    // Only server replies count towards g_expected, so progress messages never end the pump.
    if (message == WM_SERVER_DATA && --g_expected == 0) PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class RequestThreadTest : public testing::Test {
 protected:
  // g_requestLock is an auto-reset event that starts signalled, so the first request takes it at
  // once and each later one waits until it is set again.
  void SetUp() override {
    TrustDemoCa();
    ASSERT_TRUE(center.Running());
    g_requestLock = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(g_requestLock, nullptr);
    window = CreateTestWindow(L"NetRequestTestWindow", TestWindowProc);
    ASSERT_NE(window, nullptr);
    g_received.clear();
  }
  void TearDown() override {
    if (window) DestroyWindow(window);
    // g_requestLock stays: a thread that failed a check may still hold it.
  }

  // Builds a request that replies to the test window, with the centre's URL for the given action
  // and an empty body unless one is given.
  ServerRequest Request(int type, const char* action, const std::string& body = "") {
    return ServerRequest{window, type, center.Url(action), body};
  }

  // Serves messages until `count` replies arrived; the guard is above the client's own 60 s bound of a
  // request, so only a reply that never comes ends it.
  void Pump(size_t count) {
    g_expected = count;
    ServeMessages(window, 150000);
  }

  // Reads an expected reply body from the demo centre's fixture directory.
  std::string Fixture(const std::string& name) { return ReadWholeFile(DemoCenter::Fixtures() + "/" + name); }

  // dir is declared before center, so it is built first and its path already exists when center
  // receives it.
  TempDir dir;
  DemoCenter center{dir.Path()};
  HWND window = nullptr;
};

// Both replies are delayed 400 ms at the centre and each takes 300 ms to handle. The log gap must
// therefore reach 0.4 + 0.3 - 0.05 = 0.65 s, with 50 ms of slack, which proves the second request
// was sent only after the first had been answered and handled.
TEST_F(RequestThreadTest, RequestsStartedTogetherRunOneAfterTheOther) {
  center.SetSwitches("delay help=400\ndelay dataRecord=400\n");
  g_handlingMs = 300;
  // Stdout is captured to find the line that the request thread prints with the URL and the
  // response.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(StartServerRequest(Request(REQUEST_HELP, "help")));
  ASSERT_TRUE(StartServerRequest(Request(REQUEST_USAGE_REPORT, "dataRecord", "macaddress=&browserversion=&systemversion=&certinfo=")));
  Pump(2);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(g_received.size(), 2u);
  // The second reply is handled only after the first one's handling ended.
  EXPECT_GE(g_received[1].enter, g_received[0].leave);
  for (const Received& r : g_received) {
    EXPECT_EQ(r.message, WM_SERVER_DATA);
    EXPECT_EQ(r.text, Fixture(r.wParam == REQUEST_HELP ? "actions/help.json" : "actions/dataRecord.json"));
  }
  // The replies must be of the two different request types, whichever arrived first.
  EXPECT_NE(g_received[0].wParam, g_received[1].wParam);
  // The second request reached the centre only after the first reply was delayed and handled.
  std::vector<CenterLogLine> log = center.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_GE(log[1].seconds - log[0].seconds, 0.4 + 0.3 - 0.05);
  // Whichever log line is the POST must carry the usage report's body.
  EXPECT_EQ(log[0].method == "POST" ? log[0].body : log[1].body, "macaddress=&browserversion=&systemversion=&certinfo=");
  EXPECT_NE(out.find("strUrl:" + center.Url("help") + " \n response: "), std::string::npos);
}

TEST_F(RequestThreadTest, FailedRepliesReachTheWindowAsTheyArrived) {
  // Each switch breaks one action: help answers 404, dnsinfo an empty body, driver a garbled body,
  // and selectNotice resets the connection.
  center.SetSwitches("fail help=404\nempty dnsinfo\ngarble driver\nreset selectNotice\n");
  g_handlingMs = 0;
  ASSERT_TRUE(StartServerRequest(Request(-1, "help")));  // refused: no message, the lock is set again
  ASSERT_TRUE(StartServerRequest(Request(REQUEST_HELP, "help")));
  // Each request is pumped on its own, so replies are recorded in the order the requests were
  // sent.
  Pump(1);
  ASSERT_TRUE(StartServerRequest(Request(REQUEST_DNS_INFO, "dnsinfo")));
  Pump(1);
  ASSERT_TRUE(StartServerRequest(Request(REQUEST_DRIVER_LIST, "driver")));
  Pump(1);
  ASSERT_TRUE(StartServerRequest(Request(REQUEST_NOTICES, "selectNotice")));
  Pump(1);
  ASSERT_EQ(g_received.size(), 4u);
  EXPECT_EQ(g_received[0].wParam, static_cast<WPARAM>(REQUEST_HELP));
  EXPECT_NE(g_received[0].text.find("HTTP Status 404"), std::string::npos);
  EXPECT_EQ(g_received[1].wParam, static_cast<WPARAM>(REQUEST_DNS_INFO));
  EXPECT_EQ(g_received[1].text, "");
  EXPECT_EQ(g_received[2].wParam, static_cast<WPARAM>(REQUEST_DRIVER_LIST));
  std::string driver = Fixture("actions/driver.json");
  // Every "{{base}}" placeholder, 8 characters long, is replaced with the centre's base address
  // before the comparison.
  for (size_t at; (at = driver.find("{{base}}")) != std::string::npos;) driver.replace(at, 8, center.Base());
  EXPECT_EQ(g_received[2].text, driver.substr(0, driver.size() / 2));  // up to the garble's zero byte
  EXPECT_EQ(g_received[3].wParam, static_cast<WPARAM>(REQUEST_NOTICES));
  EXPECT_EQ(g_received[3].text, "");
  // Four log entries for five started requests: the refused request of type -1 never reached the
  // centre.
  EXPECT_EQ(center.Log().size(), 4u);
}

TEST_F(RequestThreadTest, CentreAddressComesFromTheRegistry) {
  EXPECT_EQ(InterfaceCenterUrl("help"), "");  // no setting: no URL, and a request sends nothing
  ASSERT_TRUE(StartServerRequest(ServerRequest{window, REQUEST_HELP, InterfaceCenterUrl("help"), ""}));
  Pump(1);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].text, "");
  EXPECT_TRUE(center.Log().empty());

  // Of the address cases, only an https address with host and port yields a URL, and it is the
  // same with or without a trailing slash.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\VRNQTavrinTool", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  struct Case {
    std::wstring value;
    std::string url;
  } cases[] = {
      {L"file:///etc", ""},
      {L"127.0.0.1", ""},
      {L"https://127.0.0.1:" + std::to_wstring(center.Port()) + L"/", center.Url("help")},
      {L"https://127.0.0.1:" + std::to_wstring(center.Port()), center.Url("help")},
  };
  for (const Case& c : cases) {
    // The size counts the terminating zero, (size + 1) * sizeof(wchar_t) bytes.
    ASSERT_EQ(RegSetValueExW(key, L"InterfaceCenterAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.value.c_str()),
                             static_cast<DWORD>((c.value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(InterfaceCenterUrl("help"), c.url);
  }
  RegCloseKey(key);
  // The last case leaves a valid address in place, so this request reaches the centre and returns
  // the help fixture.
  ASSERT_TRUE(StartServerRequest(ServerRequest{window, REQUEST_HELP, InterfaceCenterUrl("help"), ""}));
  Pump(1);
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[1].text, Fixture("actions/help.json"));
}

TEST_F(RequestThreadTest, DownloadReportsProgressToItsWindow) {
  const std::string url = center.Base() + "/download/tools/MWKeyTool_Setup.exe";
  // The same download runs once for the main program and once for the updater, and only the
  // progress message type should differ.
  for (bool forUpdater : {false, true}) {
    g_received.clear();
    std::string path = dir.File(forUpdater ? "updater.exe" : "main.exe");
    int result = -1;
    // The download runs on a worker thread while this thread dispatches the window's messages. The
    // worker posts WM_QUIT when done, which ends the GetMessageW loop before the join.
    std::thread worker([&] {
      HttpClient client;
      client.forUpdater = forUpdater;
      CURL* handle = NewCurlHandle();
      result = client.Download(window, handle, url, path);
      FreeCurlHandle(handle);
      PostMessageW(window, WM_QUIT, 0, 0);
    });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    worker.join();
    // The download is expected to return 1, every progress value to lie in 0..100, and the last
    // one to be 100.
    EXPECT_EQ(result, 1);
    ASSERT_FALSE(g_received.empty());
    UINT expected = forUpdater ? WM_UPDATER_PROGRESS : WM_DOWNLOAD_PROGRESS;
    for (const Received& r : g_received) {
      EXPECT_EQ(r.message, expected);
      EXPECT_LE(r.wParam, 100u);
    }
    EXPECT_EQ(g_received.back().wParam, 100u);
  }
}

}  // namespace
