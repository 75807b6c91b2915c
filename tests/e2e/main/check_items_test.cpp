// The certificate, browser-security and compatibility-view rows of the real program in the demo prefix:
// a full run finds what the demo seeds wrong, "一键修复" repairs it, a second run passes these rows, and
// `reg export` shows the repaired values.
#include <gtest/gtest.h>

#include <algorithm>

#include "layer/text.h"
#include "prefix_fixture.h"
#include "tavrin_e2e.h"

using namespace e2e;

namespace {

// These verdicts are compared against the whole sys_check_tip text.
constexpr char kAbnormal[] = "检测完毕，您的环境检测异常，请立即修复";
constexpr char kRepaired[] = "修复完毕，您的环境一切正常。请关闭所有浏览器，重新插入USBKey。";
constexpr char kNormal[] = "检测完毕，您的环境一切正常";

std::string Row(int item) { return UictlOut({"text", kMain, "sys_check_item" + std::to_string(item)}); }

// Waits first for btn_check to be disabled, which proves a new run started. Only then does it wait
// up to 120 s for the tip, so a tip left from an earlier run cannot satisfy the wait. A failed
// ASSERT here ends only Press, not the test.
void Press(const char* button, const char* tip) {
  ASSERT_EQ(Uictl({"click", kMain, button}), 0);
  ASSERT_TRUE(WaitUntil([] { return UictlOut({"state", kMain, "btn_check"}).find("enabled=0") != std::string::npos; }));
  ASSERT_TRUE(WaitUntil([&] { return UictlOut({"text", kMain, "sys_check_tip"}) == tip; }, 120000))
      << UictlOut({"text", kMain, "sys_check_tip"});
}

// The key exported by build/bin/reg, as text.
std::string Export(const std::string& key) {
  // Every export goes to the same file; /y overwrites it.
  std::string file = tavrin::test::Prefix() + "/export.reg";
  EXPECT_EQ(Reg({"export", key, file, "/y"}), 0) << key;
  std::string bytes = ReadWholeFile(file);
  // The exported file is read as UTF-16LE text and converted to UTF-8 so plain string finds work.
  return layer::ToUtf8(layer::FromUtf16Le(bytes.data(), bytes.size()));
}

}  // namespace

TEST(CheckItems, RunRepairAllAndRunAgain) {
  Demo demo;
  auto p = demo.StartMain();
  // Waits until the centre has been asked for "help", the last request of the start-up load. The
  // check then does not overlap it.
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<std::string> a = Actions(demo.Centre());
    return std::find(a.begin(), a.end(), "help") != a.end();
  }, 120000));
  Press("btn_check", kAbnormal);
  const std::pair<int, const char*> first[] = {
      {11, "根证书安装检测(未安装：根证书（Root CA,VRNQrootCA,caroot_rsa_1,Root CA Test,Root CA Test,SM2Root CA）, "
           "中级证书（Operation CA01,VRNQ,cayw_rsa_2,Operation CA01 Test,SM2Operation CA01 Test,SM2Operation CA01))"},
      {12, "浏览器默认安全级别检测(浏览器不是默认安全级别)"},
      {13, "浏览器信任站点检测(未加入可信任站点)"},
      {14, "启用SSL/TLS设置(未设置SSL/TLS)"},
      {15, "启用显示混合内容(未开启显示混合内容设置)"},
      {16, "启用通过域访问数据源(未开启通过域访问数据源)"},
      {17, "启用跨域浏览窗口和框架(已开启跨域浏览窗口和框架设置)"},
      {18, "微软脚本补丁安装检测(无需安装脚本补丁程序)"},
      {19, "浏览器兼容性视图检测(域名pelvanorth.com.cn未添加到兼容性视图列表)"},
      {20, "启用ActiveX控件和插件(未启用对未标记为可安全执行脚本的 ActiveX 控件进行初始化并执行脚本功能)"},
      {21, "浏览器ActiveX筛选(未关闭)"},
  };
  // Each row must match in full; the item number shows in a failure.
  for (const auto& [item, text] : first) EXPECT_EQ(Row(item), text) << item;

  Press("btn_repair", kRepaired);
  EXPECT_EQ(Row(11), "根证书安装检测(导入证书成功)");
  EXPECT_EQ(Row(19), "浏览器兼容性视图检测(兼容性视图列表添加域名成功)");
  EXPECT_EQ(Row(21), "浏览器ActiveX筛选(已关闭)");

  Press("btn_check", kNormal);  // the key rows do not count for the verdict
  const std::pair<int, const char*> second[] = {
      {12, "浏览器默认安全级别检测(当前为默认安全级别)"},
      {13, "浏览器信任站点检测(已加入可信任站点)"},
      {14, "启用SSL/TLS设置(已设置SSL/TLS)"},
      {15, "启用显示混合内容(已开启显示混合内容设置)"},
      {16, "启用通过域访问数据源(已开启通过域访问数据源设置)"},
      {19, "浏览器兼容性视图检测(所有域名已添加到兼容性视图列表)"},
      {20, "启用ActiveX控件和插件(已全部启用ActiveX控件和插件)"},
      {21, "浏览器ActiveX筛选(已关闭)"},
  };
  for (const auto& [item, text] : second) EXPECT_EQ(Row(item), text) << item;
  // After repair only the start of row 11 is fixed; the installed names that follow are not
  // compared.
  EXPECT_EQ(Row(11).rfind("根证书安装检测(已安装：根证书（Root CA,", 0), 0u) << Row(11);
  // Every repair button for rows 11 to 21 is expected hidden after the second run.
  for (int item = 11; item <= 21; ++item)
    EXPECT_NE(UictlOut({"state", kMain, "sys_check_btn" + std::to_string(item)}).find("visible=0"), std::string::npos)
        << item;

  std::string settings = Export("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
  // reg export writes DWORDs as eight lowercase hex digits, so these lines must match that form
  // exactly.
  for (const char* line : {"\"SecureProtocols\"=dword:00000a80", "\"1201\"=dword:00000000", "\"120B\"=dword:00000003",
                           "\"1406\"=dword:00000000", "\":Range\"=\"192.0.2.10\"", "\"https\"=dword:00000002"})
    EXPECT_NE(settings.find(line), std::string::npos) << line;
  EXPECT_NE(Export("HKCU\\Software\\Microsoft\\Internet Explorer\\BrowserEmulation").find("\"UserFilter\"=hex:41,1f,00,00"),
            std::string::npos);
  // The CA store key must hold a certificate Blob after "一键修复".
  EXPECT_NE(Export("HKLM\\Software\\Microsoft\\SystemCertificates\\CA").find("\"Blob\"=hex:"), std::string::npos);
  CloseMain(*p);
}
