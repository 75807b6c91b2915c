// The voucher check page: a voucher chosen through the open dialog, the five steps, the verdict and the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "demo_pki.h"
#include "prefix_fixture.h"
#include "tavrin_e2e.h"

using namespace e2e;

namespace {

constexpr char kDialog[] = "请选择PDF签章文件";
const char* const kResults[] = {"verify_pdf_read_sign_result", "verify_pdf_check_sign_result",
                                "verify_pdf_check_complete_result", "verify_pdf_read_sign_waiting_result",
                                "verify_pdf_check_meta_wating_result"};

std::string Fixture(const std::string& name) {
  const char* source = getenv("TAVRIN_SOURCE_DIR");
  return std::string("Z:") + (source ? source : ".") + "/tests/fixtures/" + name;
}

// Chooses a file through the page's open dialog.
void Choose(const std::string& path) {
  ASSERT_EQ(Uictl({"click", kMain, "btn_verify_pdf_select_file"}), 0);
  ASSERT_EQ(Uictl({"wait", "window", kDialog}), 0);
  ASSERT_EQ(Uictl({"type", kDialog, "fd_path", path}), 0);
  ASSERT_EQ(Uictl({"click", kDialog, "fd_ok"}), 0);
  ASSERT_EQ(Uictl({"wait", "gone", kDialog}), 0);
}

std::string Text(const std::string& control) { return UictlOut({"text", kMain, control}); }

bool Visible(const std::string& control) {
  return UictlOut({"state", kMain, control}).find("visible=1") != std::string::npos;
}

// Starts the check and waits for its caption.
std::string RunCheck() {
  EXPECT_EQ(Uictl({"click", kMain, "btn_verify_pdf_start_check"}), 0);
  std::string caption;
  WaitUntil([&] {
    caption = Visible("text_verify_pdf_scan_result") ? Text("text_verify_pdf_scan_result") : "";
    return !caption.empty();
  }, 150000);  // above the pacing of the steps plus the online check's own 60 s bound
  return caption;
}

std::vector<std::string> StepTexts() {
  std::vector<std::string> texts;
  for (const char* r : kResults) texts.push_back(Text(r));
  return texts;
}

std::string Verdict(const std::string& text) { return "<f 4>" + text + " <a>查看详情</a></f>"; }

struct VoucherCase {
  const char* voucher;
  const char* switches;  // of the centre for this run
  std::vector<std::string> steps;
  const char* verdict;
  const char* caption;
  const char* validity;  // of the first signature row, "" for no row
  int reported;             // -1: no report
  bool threadless = false;  // the run's thread cannot start
};

// Checks each voucher in turn on one running program: steps, verdict, caption, rows and the report.
void CheckVouchers(e2e::Demo& demo, const std::vector<VoucherCase>& cases) {
  ASSERT_EQ(Uictl({"click", kMain, "tab_pdfverify"}), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.voucher) + " " + c.switches);
    demo.Centre().SetSwitches(c.switches);
    size_t before = demo.Centre().Log().size();
    if (Visible("btn_verify_pdf_recheck")) {
      ASSERT_EQ(Uictl({"click", kMain, "btn_verify_pdf_recheck"}), 0);
    }
    Choose(Fixture(c.voucher));
    EXPECT_NE(UictlOut({"state", kMain, "btn_verify_pdf_start_check"}).find("enabled=1"), std::string::npos);
    RefuseThreadStarts(c.threadless);
    EXPECT_EQ(RunCheck(), c.caption);
    RefuseThreadStarts(false);
    EXPECT_EQ(Text("verifypdf_text_result"), Verdict(c.verdict));
    EXPECT_EQ(StepTexts(), c.steps);
    EXPECT_EQ(Text("text_verifypdf_signvalid0"), c.validity);
    EXPECT_EQ(Text("text_verify_pdf_progress").rfind("您于", 0), 0u) << Text("text_verify_pdf_progress");
    // The report of the run: the address first, then the path and the result. Without threads, none.
    std::vector<CenterLogLine> log;
    auto reported = [&] {
      return std::any_of(log.begin() + before, log.end(),
                         [](const CenterLogLine& l) { return l.name == "vrifyRecord"; });
    };
    if (c.reported < 0) {
      log = demo.Centre().Log();
      EXPECT_FALSE(reported());
      continue;
    }
    ASSERT_TRUE(WaitUntil([&] {
      log = demo.Centre().Log();
      return reported();
    }));
    for (size_t i = before; i < log.size(); i++)
      if (log[i].name == "vrifyRecord") {
        EXPECT_NE(log[i].body.find("&result=" + std::to_string(c.reported)), std::string::npos) << log[i].body;
        EXPECT_EQ(log[i].body.rfind("userIp=", 0), 0u) << log[i].body;
      }
  }
}

}  // namespace

TEST(VoucherPage, DemoVouchersGetTheirVerdicts) {
  if (!kDemoPki) GTEST_SKIP() << kNeedsDemoPki;
  e2e::Demo demo;
  auto p = demo.StartMain();
  CheckVouchers(demo, {
      {"demo-vouchers/valid.pdf", "", {"成功", "有效", "完整", "成功", "有效"},
       "Orvandel签名信息有效，且电子凭证有效", "已完成凭证验真·检验通过", "有效", 1},
      {"demo-vouchers/expired.pdf", "", {"成功", "有效", "完整", "成功", "失效"},
       "Orvandel签名信息有效，但电子凭证失效", "已完成凭证验真·检验未通过", "有效", 0},
      {"demo-vouchers/unknown-values.pdf", "", {"成功", "有效", "完整", "成功", "无效"},
       "Orvandel签名信息有效，但电子凭证无效", "已完成凭证验真·检验未通过", "有效", 0},
  });
  // The online check got the values of the valid voucher, the date cut to the day.
  std::vector<CenterLogLine> log = demo.Centre().Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const CenterLogLine& l) {
    return l.name == "vrify" && l.query == "serialCode=PVN20260512000123&verifyCode=8F3A61C2&bizDate=2026-05-12";
  }));
  CloseMain(*p);
}

TEST(VoucherPage, DemoVouchersChangedOrOfAnotherIssuerFail) {
  if (!kDemoPki) GTEST_SKIP() << kNeedsDemoPki;
  e2e::Demo demo;
  auto p = demo.StartMain();
  CheckVouchers(demo, {
      {"demo-vouchers/tampered.pdf", "", {"成功", "有效", "损坏", "未扫描", "未扫描"},
       "Orvandel签名信息有效，但电子凭证自签名后已被更改或损坏", "已完成凭证验真·检验未通过", "无效", 0},
      {"demo-vouchers/unknown-issuer.pdf", "", {"成功", "无效", "未扫描", "未扫描", "未扫描"},
       "该PDF文件中不含有Orvandel根证书签发的数字签名信息或者签名信息无效", "已完成凭证验真·检验未通过", "", 0},
  });
  CloseMain(*p);
}

TEST(VoucherPage, OtherSignersAndFaultsOfTheCentre) {
  if (!kDemoPki) GTEST_SKIP() << kNeedsDemoPki;
  e2e::Demo demo;
  auto p = demo.StartMain();
  CheckVouchers(demo, {
      // The chain fails but the bytes are intact: the verdict waits for the worker's silent integrity step.
      {"vouchers/forged-issuer.pdf", "", {"成功", "无效", "未扫描", "未扫描", "未扫描"},
       "Orvandel签名信息无效，电子凭证未被更改", "已完成凭证验真·检验未通过", "无效", 0},
      {"vouchers/pdfsig-rsa.pdf", "", {"成功", "有效", "完整", "成功", "无效"},
       "Orvandel签名信息有效，但电子凭证无效", "已完成凭证验真·检验未通过", "有效", 0},
      {"demo-vouchers/valid.pdf", "reset vrify\n", {"成功", "有效", "完整", "成功", "无效"},
       "系统调用错误，建议您重新检测", "已完成凭证验真·检验未通过", "", 0},
      {"demo-vouchers/valid.pdf", "garble vrify\n", {"成功", "有效", "完整", "成功", "无效"},
       "签章服务器返回数据错误", "已完成凭证验真·检验未通过", "", 0},
  });
  CloseMain(*p);
}

TEST(VoucherPage, UnsignedAndUnreadableFiles) {
  e2e::Demo demo;
  auto p = demo.StartMain();
  CheckVouchers(demo, {
      // No thread for the run (nor for its report): the system's words, and the page free for the next.
      {"demo-vouchers/valid.pdf", "", {"未扫描", "未扫描", "未扫描", "未扫描", "未扫描"},
       "系统调用错误，建议您重新检测", "已完成凭证验真·检验未通过", "", -1, true},
      {"vouchers/unsigned.pdf", "", {"失败", "未扫描", "未扫描", "未扫描", "未扫描"},
       "该PDF文件中不含有数字签名信息", "已完成凭证验真·检验未通过", "", 0},
      {"vouchers/not-a-pdf.pdf", "", {"未扫描", "未扫描", "未扫描", "未扫描", "未扫描"},
       "打开PDF文件失败", "已完成凭证验真·检验未通过", "", 0},
      {"vouchers/empty.pdf", "", {"未扫描", "未扫描", "未扫描", "未扫描", "未扫描"},
       "打开PDF文件失败", "已完成凭证验真·检验未通过", "", 0},
  });
  CloseMain(*p);
}

TEST(VoucherPage, OnlyPdfFilesCanBeStarted) {
  e2e::Demo demo;
  auto p = demo.StartMain();
  ASSERT_EQ(Uictl({"click", kMain, "tab_pdfverify"}), 0);
  Choose(Fixture("center/vouchers.json"));
  ASSERT_TRUE(BoxShown());
  EXPECT_EQ(UictlOut({"text", "UIMessageBox", "msgContent"}), "格式错误，请上传PDF格式的文件");
  EXPECT_EQ(UictlOut({"text", "UIMessageBox", "msgTitle"}), "提示");
  ASSERT_EQ(Uictl({"click", "UIMessageBox", "msgButton0"}), 0);
  ASSERT_EQ(Uictl({"wait", "gone", "UIMessageBox"}), 0);
  EXPECT_EQ(Text("edit_verify_pdf_select_file"), "请选择文件");
  EXPECT_NE(UictlOut({"state", kMain, "btn_verify_pdf_start_check"}).find("enabled=0"), std::string::npos);
  CloseMain(*p);
}

// A centre that holds the report past the request's time-out: the window shows the result and answers while
// the report waits, and quits without waiting for it.
TEST(VoucherPage, TheWindowAnswersWhileTheReportWaitsForTheCentre) {
  if (!kDemoPki) GTEST_SKIP() << kNeedsDemoPki;
  e2e::Demo demo;
  demo.Centre().SetSwitches("delay vrifyRecord=600000\n");
  auto p = demo.StartMain();
  ASSERT_EQ(Uictl({"click", kMain, "tab_pdfverify"}), 0);
  Choose(Fixture("demo-vouchers/valid.pdf"));
  ASSERT_EQ(Uictl({"click", kMain, "btn_verify_pdf_start_check"}), 0);
  // The centre's log, read without the window: the report has arrived and gets no answer.
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<CenterLogLine> log = demo.Centre().Log();
    return std::any_of(log.begin(), log.end(), [](const CenterLogLine& l) { return l.name == "vrifyRecord"; });
  }, 150000));
  EXPECT_TRUE(Answers());
  EXPECT_EQ(Text("text_verify_pdf_scan_result"), "已完成凭证验真·检验通过");
  EXPECT_TRUE(Visible("btn_verify_pdf_recheck"));
  CloseMain(*p);
}

TEST(VoucherPage, ASecondStartWaitsForTheRunAndClosingDuringARunIsSafe) {
  if (!kDemoPki) GTEST_SKIP() << kNeedsDemoPki;
  e2e::Demo demo;
  auto p = demo.StartMain();
  ASSERT_EQ(Uictl({"click", kMain, "tab_pdfverify"}), 0);
  Choose(Fixture("demo-vouchers/valid.pdf"));
  ASSERT_EQ(Uictl({"click", kMain, "btn_verify_pdf_start_check"}), 0);
  ASSERT_EQ(Uictl({"wait", "text", kMain, "verify_pdf_read_sign_result", "成功"}), 0);
  // The first view again while the worker runs: its start is refused, the run goes on alone.
  ASSERT_EQ(Uictl({"select", kMain, "verify_pdf_options", "0"}), 0);
  ASSERT_EQ(Uictl({"click", kMain, "btn_verify_pdf_start_check"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return Visible("text_verify_pdf_scan_result"); }, 150000));
  EXPECT_EQ(Text("text_verify_pdf_scan_result"), "已完成凭证验真·检验通过");
  std::vector<CenterLogLine> log = demo.Centre().Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const CenterLogLine& l) { return l.name == "vrify"; }), 1);

  // A new run, and the program told to quit while the worker is inside it.
  ASSERT_EQ(Uictl({"click", kMain, "btn_verify_pdf_recheck"}), 0);
  ASSERT_EQ(Uictl({"click", kMain, "btn_verify_pdf_start_check"}), 0);
  // The first step's result stays; the scanning text of the next step may pass between two polls.
  ASSERT_EQ(Uictl({"wait", "text", kMain, "verify_pdf_read_sign_result", "成功"}), 0);
  CloseMain(*p);
}

namespace {

// Told to quit while the worker waits (for the centre's answer, inside a long walk of the fields, on a box of
// its own), the program ends within a few seconds, by whichever order it is told. The centre is reached only
// after the chain step has passed a demo-signed voucher; the walk and the box come before it.
void CheckQuitsDuringChecks(bool centreHolds) {
  // A voucher beside the prefix, made from a signed one with unsigned fields added.
  auto made = [](const std::string& name, const std::vector<std::string>& fieldArgs) {
    std::string path = tavrin::test::Prefix() + "/" + name;
    std::vector<std::string> argv{BinPath("voucher-signer"), "field",
                                  std::string(getenv("TAVRIN_SOURCE_DIR")) + "/tests/fixtures/vouchers/rsa-sha256.pdf",
                                  path};
    argv.insert(argv.end(), fieldArgs.begin(), fieldArgs.end());
    std::string out;
    EXPECT_EQ(e2e::Run(argv, &out), 0) << out;
    return "Z:" + path;
  };
  const std::string manyFields = made("many-fields.pdf", {"--field", "blank", "--count", "4000"});
  const std::string emptyName = made("empty-name.pdf", {"--field", ""});
  auto trayExit = [](std::string* out) { return ChooseTrayCommand("exit", out); };
  auto quitOrder = [](std::string* out) { return UictlEnding({"send", kMain, "0x112", "0xF060", "1"}, out); };
  auto close = [](std::string* out) { return UictlEnding({"post", kMain, "0x10", "0", "0"}, out); };
  e2e::Demo demo({"--delay", "vrify=600000"});
  // A request of this run has reached the centre, which holds it.
  long held = 0;
  auto holding = [&] {
    return WaitUntil([&] {
      std::vector<CenterLogLine> log = demo.Centre().Log();
      return std::count_if(log.begin(), log.end(), [](const CenterLogLine& l) { return l.name == "vrify"; }) > held;
    }, 150000);
  };
  auto walking = [] { return Uictl({"wait", "text", kMain, "verify_pdf_check_sign_result", "正在扫描..."}) == 0; };
  auto boxShown = [] { return Uictl({"wait", "window", "STOP"}) == 0; };
  struct QuitCase {
    const char* what;
    std::string voucher;
    std::function<bool()> waiting;
    std::function<bool(std::string*)> quit;
  };
  const std::vector<QuitCase> cases =
      centreHolds ? std::vector<QuitCase>{
                        {"centre holds the online check, tray exit", Fixture("demo-vouchers/valid.pdf"), holding,
                         trayExit},
                        {"centre holds the online check, quit order", Fixture("demo-vouchers/valid.pdf"), holding,
                         quitOrder},
                        {"centre holds the online check, WM_CLOSE", Fixture("demo-vouchers/valid.pdf"), holding,
                         close},
                    }
                  : std::vector<QuitCase>{
                        {"4000 unsigned fields", manyFields, walking, quitOrder},
                        {"a field without a name", emptyName, boxShown, quitOrder},
                    };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CenterLogLine> log = demo.Centre().Log();
    held = std::count_if(log.begin(), log.end(), [](const CenterLogLine& l) { return l.name == "vrify"; });
    auto p = demo.StartMain();
    ASSERT_EQ(Uictl({"click", kMain, "tab_pdfverify"}), 0);
    Choose(c.voucher);
    ASSERT_EQ(Uictl({"click", kMain, "btn_verify_pdf_start_check"}), 0);
    ASSERT_TRUE(c.waiting()) << p->Output();
    std::string out;
    ASSERT_TRUE(c.quit(&out)) << out;
    // Far above the moment the exit waits for the worker, far below the centre's minute or the walk.
    EXPECT_EQ(p->Wait(20000), 1) << p->Output();
    EXPECT_TRUE(Windows().empty());
  }
}

}  // namespace

TEST(VoucherPage, QuittingDuringACheckEndsTheProgramPromptly) {
  if (!kDemoPki) GTEST_SKIP() << kNeedsDemoPki;
  CheckQuitsDuringChecks(true);
}

TEST(VoucherPage, QuittingBeforeTheOnlineCheckEndsTheProgramPromptly) { CheckQuitsDuringChecks(false); }
