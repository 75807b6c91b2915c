// The voucher check worker on its own thread: the messages it sends its window, step by step, and the job
// it leaves, against the demo centre.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfVerifyJob.h"
#include "SharedTypes.h"
#include "demo_center.h"
#include "demo_pki.h"
#include "test_trust.h"
#include "test_window.h"

namespace {

constexpr UINT WM_WORKER_DONE = WM_APP + 1;
constexpr char kDiagnostics[] = "C:\\log_pdf_vfy_meta.txt";

std::vector<std::string> g_messages;  // "step:lParam" of each WM_PDF_VERIFY_STEP
int g_stopAtStep = -1;                // the step whose start sets the job's stop event

LRESULT CALLBACK WorkerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PDF_VERIFY_STEP) {
    auto* job = reinterpret_cast<PdfVerifyJob*>(wParam);
    g_messages.push_back(std::to_string(job->step) + ":" + std::to_string(lParam));
    if (lParam == 0 && job->step == g_stopAtStep) SetEvent(job->stopEvent);
    return 0;
  }
  if (message == WM_WORKER_DONE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

unsigned __stdcall RunWorker(void* argument) {
  auto* job = static_cast<PdfVerifyJob*>(argument);
  VerifyPdfThread(job);
  PostMessageW(job->hwnd, WM_WORKER_DONE, 0, 0);
  return 0;
}

std::string ReadDiagnostics() {
  FILE* file = nullptr;
  if (fopen_s(&file, kDiagnostics, "rb") != 0 || !file) return "(none)";
  std::string text;
  char chunk[512];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  std::fclose(file);
  return text;
}

struct WorkerCase {
  const char* voucher;   // below tests/fixtures
  const char* switches;  // of the centre
  int stopAtStep;        // -1: the job has no stop event, so the worker does not pace its steps
  std::vector<std::string> messages;
  const wchar_t* message;               // the job's last failure text
  int metaResult;
  std::vector<std::string> signatures;  // firmSigned, chainValid, intact of each record
  const char* diagnostics;              // the diagnostics file from its GET result on (a prefix), "" for none
};

class VerifyWorker : public testing::Test {
 protected:
  void SetUp() override {
    TrustDemoCa();
    ASSERT_TRUE(center.Running());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\VRNQTavrinTool", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    std::string address = center.Base();
    std::wstring base(address.begin(), address.end());
    ASSERT_EQ(RegSetValueExW(key, L"InterfaceCenterAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(base.c_str()),
                             static_cast<DWORD>((base.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    window = CreateTestWindow(L"VerifyWorkerTestWindow", WorkerWindowProc);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    if (window) DestroyWindow(window);
    unsetenv("IF_TAVRIN_SET_VERIFY_PDF_META_DEBUG");
  }

  // One run over the voucher; serves the worker's messages until it has ended, and joins it.
  void Run(PdfVerifyJob& job, const WorkerCase& c) {
    g_messages.clear();
    g_stopAtStep = c.stopAtStep;
    job.hwnd = window;
    std::string path = std::string("Z:") + getenv("TAVRIN_SOURCE_DIR") + "/tests/fixtures/" + c.voucher;
    ASSERT_LT(path.size(), sizeof job.pdfPath);
    std::memcpy(job.pdfPath, path.c_str(), path.size() + 1);
    if (c.stopAtStep >= 0) job.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    job.thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunWorker, &job, 0, nullptr));
    ASSERT_NE(job.thread, nullptr);
    ServeMessages(window, 150000);  // above the online check's own 60 s bound
    WaitForSingleObject(job.thread, INFINITE);
    CloseHandle(job.thread);
    job.thread = nullptr;
  }

  // One run over the case's voucher, and its messages, verdict, records and diagnostics.
  void Check(const WorkerCase& c) {
    SCOPED_TRACE(std::string(c.voucher) + " " + c.switches);
    center.SetSwitches(c.switches);
    DeleteFileA(kDiagnostics);
    if (*c.diagnostics)
      setenv("IF_TAVRIN_SET_VERIFY_PDF_META_DEBUG", "1", 1);
    else
      unsetenv("IF_TAVRIN_SET_VERIFY_PDF_META_DEBUG");
    struct Guard {
      PdfVerifyJob job;
      ~Guard() { StopPdfVerifyWorker(job, INFINITE); }  // frees the records and the stop event
    } run;
    PdfVerifyJob& job = run.job;
    Run(job, c);
    EXPECT_EQ(g_messages, c.messages);
    EXPECT_EQ(std::wstring(job.message.GetData()), c.message);
    EXPECT_EQ(job.metaResult, c.metaResult);
    std::vector<std::string> records;
    for (int i = 0; i < job.signatureCount; i++) {
      const PdfSignatureRecord& r = job.signatures[i];
      records.push_back(std::to_string(r.firmSigned) + std::to_string(r.chainValid) + std::to_string(r.intact));
    }
    EXPECT_EQ(records, c.signatures);
    std::string diagnostics = ReadDiagnostics();
    if (*c.diagnostics) {
      // The path, the URL, then the GET's result and the reply.
      std::string head = std::string(job.pdfPath) + "\r\nurl:" + center.Url("vrify") + "?serialCode=";
      EXPECT_EQ(diagnostics.rfind(head, 0), 0u) << diagnostics;
      size_t at = diagnostics.find("\r\nreturn[");
      ASSERT_NE(at, std::string::npos) << diagnostics;
      EXPECT_EQ(diagnostics.substr(at + 2, std::strlen(c.diagnostics)), c.diagnostics);
    } else {
      EXPECT_EQ(diagnostics, "(none)");
    }
  }

  TempDir dir;
  DemoCenter center{dir.Path()};
  HWND window = nullptr;
};

// Every step of a demo-signed voucher, which the chain step passes only in a build that trusts the demo PKI.
TEST_F(VerifyWorker, ReportsEveryStepToItsWindow) {
  if (!kDemoPki) GTEST_SKIP() << kNeedsDemoPki;
  const std::vector<std::string> kAllSteps = {"0:0", "0:1", "1:0", "1:1", "2:0", "2:1", "3:0", "3:1", "4:0"};
  auto through = [&](std::vector<std::string> last) {
    std::vector<std::string> all = kAllSteps;
    all.insert(all.end(), last.begin(), last.end());
    return all;
  };
  const WorkerCase cases[] = {
      {"demo-vouchers/valid.pdf", "", -1, through({"4:1", "5:1"}), L"", PDF_META_VALID, {"111"}, ""},
      // Two firm signatures, the one that ends last in the file listed first: nothing follows it.
      {"vouchers/fields-reversed.pdf", "", -1, through({"4:1", "5:1"}), L"", PDF_META_VALID, {"111", "111"}, ""},
      // An SM2 signature of another issuer after the firm one is content after the last firm signature.
      {"vouchers/multi-signed.pdf", "", -1, {"0:0", "0:1", "1:0", "1:1", "2:0", "2:-1"},
       L"该PDF文件在自签名后已被更改或者损坏", PDF_META_INVALID, {"110", "000"}, ""},
      // Neither information nor metadata: an old voucher, whose validity the centre is not asked about.
      {"vouchers/no-info.pdf", "", -1, through({"4:-1"}), L"有效性未知，建议前去电子凭证校验平台验证",
       PDF_META_UNKNOWN, {"111"}, ""},
      {"demo-vouchers/expired.pdf", "", -1, through({"4:-1"}),
       L"业务流水号、校验码和签章日期信息不匹配或者凭证失效", PDF_META_EXPIRED, {"111"}, "return[1]:\r\n{"},
      // A GET that succeeded with an empty reply is a failed request, and written as the GET's own result.
      {"demo-vouchers/valid.pdf", "empty vrify\n", -1, through({"4:-1"}), L"系统调用错误，建议您重新检测",
       PDF_META_REQUEST_FAILED, {"111"}, "return[1]:\r\n"},
      {"demo-vouchers/valid.pdf", "reset vrify\n", -1, through({"4:-1"}), L"系统调用错误，建议您重新检测",
       PDF_META_REQUEST_FAILED, {"111"}, "return[0]:\r\n"},
      {"demo-vouchers/valid.pdf", "delay vrify=600000\n", 4, kAllSteps, L"系统调用错误，建议您重新检测",
       PDF_META_REQUEST_FAILED, {"111"}, ""},
  };
  for (const auto& c : cases) Check(c);
}

// Vouchers whose signatures cannot be read stop before the chain step, in any build.
TEST_F(VerifyWorker, ReportsTheStepsOfVouchersItCannotRead) {
  const WorkerCase cases[] = {
      {"vouchers/empty-field.pdf", "", -1, {"0:0", "0:1", "1:0", "1:-1"}, L"获取签章证书错误[0x80001004]",
       PDF_META_INVALID, {"000", "000"}, ""},
      // The program ends: the walk of the fields stops before the next field, the request to the centre that
      // holds it ends, and nothing more is reported.
      {"vouchers/empty-field.pdf", "", 1, {"0:0", "0:1", "1:0"}, L"", PDF_META_INVALID, {"000", "000"}, ""},
      // A file nested past the load's bound does not open.
      {"../fuzz/document-seeds/dictionaries-10000.pdf", "", -1, {"5:-1"}, L"打开PDF文件失败", 0, {}, ""},
  };
  for (const auto& c : cases) Check(c);
}

// Stopped while the centre holds its "vrify" request, as at the program's end (the window gone first), the
// worker thread itself ends within the bound: its request ends with the stop, not with its own minute.
TEST_F(VerifyWorker, EndsWithinItsBoundWhenStoppedWhileTheCentreHoldsTheOnlineCheck) {
  if (!kDemoPki) GTEST_SKIP() << kNeedsDemoPki;  // the online check follows the chain step of a demo voucher
  // Far above the second the transfer takes to see the stop, far below the request's time-out.
  constexpr DWORD kStopBoundMs = 10000;
  center.SetSwitches("delay vrify=600000\n");
  g_messages.clear();
  g_stopAtStep = -1;
  PdfVerifyJob job;
  job.hwnd = window;
  std::string path = std::string("Z:") + getenv("TAVRIN_SOURCE_DIR") + "/tests/fixtures/demo-vouchers/valid.pdf";
  std::memcpy(job.pdfPath, path.c_str(), path.size() + 1);
  job.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  job.thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunWorker, &job, 0, &job.threadId));
  ASSERT_NE(job.thread, nullptr);
  auto held = [&] {
    std::vector<CenterLogLine> log = center.Log();
    return std::any_of(log.begin(), log.end(), [](const CenterLogLine& l) { return l.name == "vrify"; });
  };
  // The worker's reports are served until the centre has its request (a guard well above the paced steps).
  for (int waited = 0; !held() && waited < 150000 && WaitForSingleObject(job.thread, 0) == WAIT_TIMEOUT;
       waited += 100)
    ServeMessages(window, 100);
  EXPECT_TRUE(held()) << testing::PrintToString(g_messages);  // the worker is stopped and waited for anyway
  DestroyWindow(window);
  window = nullptr;
  bool ended = StopPdfVerifyWorker(job, kStopBoundMs);
  EXPECT_TRUE(ended);
  if (!ended) StopPdfVerifyWorker(job, INFINITE);  // the worker writes the job until it ends
  ASSERT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages.back(), "4:0");  // nothing reported after the online check's start
  EXPECT_EQ(std::wstring(job.message.GetData()), L"系统调用错误，建议您重新检测");
}

}  // namespace
