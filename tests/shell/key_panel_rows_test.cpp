// The rows of the USB-key panels without the window: the tool match by hardware id, the model texts, a
// key's certificate rows with their states and heights, and the driver rows' buttons.
#include <gtest/gtest.h>

#include <cwchar>

#include "KeyPanelRows.h"
#include "ToolList.h"

using namespace DuiLib;

namespace {

// Hardware ids used by the keys below; kId3003 matches the second and third tools listed in the
// first test.
const wchar_t kId3003[] = L"USB\\VID_096E&PID_0703";
const wchar_t kId3000Gm[] = L"USB\\VID_096E&PID_0811";

// Builds a server tool entry; filename defaults to empty.
ToolInfo Tool(const wchar_t* vid, const wchar_t* pid, const wchar_t* type, const wchar_t* firm,
              const wchar_t* filename = L"") {
  ToolInfo tool;
  tool.vid = vid;
  tool.pid = pid;
  tool.type = type;
  tool.firm = firm;
  tool.filename = filename;
  return tool;
}

// A key with a CSP name and hardware id but no certificate list stored, which is what "unread"
// means in the tests below.
CSmartCardObj Key(const std::wstring& csp, const std::wstring& hardwareId) {
  CSmartCardObj key(csp);
  key.hardwareId = hardwareId;
  return key;
}

// A certificate record. Init runs first, then the name and a fixed expiry text are copied in.
// Every certificate row's expiry cell shows that expiry text.
CertRecord Record(const wchar_t* name, int status, int daysLeft) {
  CertRecord record;
  record.Init();
  wcscpy(record.commonName, name);
  wcscpy(record.notAfterText, L"2027-03-01 12:00:00");
  record.status = status;
  record.daysLeft = daysLeft;
  return record;
}

// Stores the records as the key's PKCS#11 container list, with count set to the number of records.
void Store(CSmartCardObj& key, std::vector<CertRecord> records) {
  CertList list;
  list.count = static_cast<int32_t>(records.size());
  list.records = std::move(records);
  key.certContainers.containers[kPkcs11Container] = list;
}

// Text of the child at index `child` in a row.
std::wstring Text(CContainerUI* row, int child) { return row->GetItemAt(child)->GetText().GetData(); }

class KeyPanelRowsTest : public ::testing::Test {
 protected:
  // The tool list is shared process state. It is emptied before and after each test so that no
  // test sees another's tools.
  void SetUp() override { ReplaceServerTools({}); }
  void TearDown() override { ReplaceServerTools({}); }
};

// The vid and pid of each tool are matched against the whole hardware id without regard to case.
// The first match in list order fills the three outputs; when nothing matches, the outputs keep
// what they held.
TEST_F(KeyPanelRowsTest, ToolFoundByHardwareIdIgnoringCaseFirstInListOrder) {
  std::wstring type = L"old", filename = L"old", firm = L"old";
  EXPECT_FALSE(FindToolByHardwareId(kId3003, type, filename, firm)) << "empty list";
  EXPECT_EQ(type, L"old");

  ReplaceServerTools({Tool(L"1F3A", L"3001", L"FingerKey", L"M&W"), Tool(L"096e", L"0703", L"ePass3003", L"Firm A", L"a.exe"),
                      Tool(L"096E", L"0703", L"second", L"Firm B")});
  // A lower-case prefix with an upper-case vid matches the list's "096e", so case is ignored on
  // both sides.
  ASSERT_TRUE(FindToolByHardwareId(L"usb\\vid_096E&pid_0703", type, filename, firm));
  EXPECT_EQ(type, L"ePass3003");
  EXPECT_EQ(filename, L"a.exe");
  EXPECT_EQ(firm, L"Firm A");
  // The whole id counts: no prefix, no extra revision, no other product.
  for (const wchar_t* id : {L"USB\\VID_096E&PID_070", L"USB\\VID_096E&PID_0703&REV_0100", L"USB\\VID_096E&PID_0702"})
    EXPECT_FALSE(FindToolByHardwareId(id, type, filename, firm)) << id;
}

// A tool with a non-empty type decides both texts, from its firm and type. Without one, the CSP
// decides the device text, and the header is found from the CSP and hardware id. An unknown id
// with a known CSP still gives a CSP model in the device line, but the unknown-model header.
TEST_F(KeyPanelRowsTest, ModelTextsFromTheToolElseFromCspOrHardwareId) {
  ReplaceServerTools({Tool(L"096E", L"0703", L"ePass3003", L"瓦兰特科技"), Tool(L"096E", L"0811", L"", L"Firm")});
  const struct {
    CSmartCardObj key;
    const wchar_t* device;
    const wchar_t* header;
  } cases[] = {
      {Key(kCspEpass3003, kId3003), L"型号：ePass3003", L"瓦兰特科技(型号: ePass3003)"},
      // A tool without a type does not count: the CSP and the hardware id decide.
      {Key(kCspEpass3000Gm, kId3000Gm), L"型号：epass3000GM", L"飞天诚信(型号：epass3000GM)"},
      {Key(kCspEpass3003, L"USB\\VID_096E&PID_0702"), L"型号：epass3003Auto", L"未知型号"},
      {Key(L"Dean CSP v5.1", kId3003), L"型号：ePass3003", L"瓦兰特科技(型号: ePass3003)"},
      {Key(L"Dean CSP v5.1", L"USB\\VID_163C&PID_0416"), L"型号：未知型号", L"未知型号"},
  };
  for (const auto& c : cases) {
    // The hardware ids are ASCII, so narrowing each wide unit to a char keeps them readable in the
    // trace.
    SCOPED_TRACE(testing::Message() << std::string(c.key.hardwareId.begin(), c.key.hardwareId.end()));
    EXPECT_EQ(KeyDeviceText(c.key), c.device);
    EXPECT_EQ(KeyCertHeaderText(c.key), c.header);
  }
  // With no tools listed, the 3003 key falls back on its CSP for both texts.
  ReplaceServerTools({});
  EXPECT_EQ(KeyCertHeaderText(Key(kCspEpass3003, kId3003)), L"飞天诚信(型号：epass3003Auto)");
  EXPECT_EQ(KeyDeviceText(Key(kCspEpass3003, kId3003)), L"型号：epass3003Auto");
}

TEST_F(KeyPanelRowsTest, CertificateRowsShowEachStateWithItsWidth) {
  CSmartCardObj key = Key(kCspEpass3003, kId3003);
  // One record for each certificate status, in the order the expected rows below follow.
  Store(key, {Record(L"Sign", CERT_STATUS_OK, 200), Record(L"Crypt", CERT_STATUS_EXPIRING, 30),
              Record(L"Old", CERT_STATUS_EXPIRED, -5), Record(L"Other", CERT_STATUS_UNTRUSTED, 100),
              Record(L"Unread", CERT_STATUS_UNKNOWN, 0)});
  CVerticalLayoutUI layout;
  // The returned height is the header row plus one 25-pixel row per certificate: 25 + 5 * 25 =
  // 150.
  ASSERT_EQ(AddKeyCertRows(&layout, key), 25 + 5 * 25);
  ASSERT_EQ(layout.GetCount(), 2) << "the header row, then the key's list";

  auto* header = dynamic_cast<CContainerUI*>(layout.GetItemAt(0));
  auto* list = dynamic_cast<CContainerUI*>(layout.GetItemAt(1));
  ASSERT_TRUE(header && list);
  // The expander sits in the header's icon cell. It starts selected and carries the list's address
  // as its tag, so a handler can find the list it opens and closes.
  auto* expander = dynamic_cast<COptionUI*>(header->GetItemAt(KEY_ROW_ICON));
  ASSERT_NE(expander, nullptr);
  EXPECT_EQ(expander->GetName(), L"ukey_cert_list");
  EXPECT_TRUE(expander->IsSelected());
  EXPECT_EQ(expander->GetTag(), reinterpret_cast<UINT_PTR>(list));
  EXPECT_EQ(Text(header, KEY_ROW_TEXT), L"飞天诚信(型号：epass3003Auto)");
  // The list is as tall as its five rows: 5 * 25 = 125.
  EXPECT_EQ(list->GetFixedHeight(), 125);

  // In the expected rows, the OK status shows plain text 150 wide with its button disabled. Every
  // other status enables the button, and the expiring, expired and untrusted ones colour their
  // text. The unknown status shows no state text at all.
  const struct {
    const wchar_t* name;
    const wchar_t* state;
    int width;
    bool buttonEnabled;
    const wchar_t* toolTip;  // the whole text without its colours, which the fixed width may cut
  } rows[] = {
      {L"Sign", L"您的证书状态正常", 150, false, L"您的证书状态正常"},
      {L"Crypt", L"{c #ea9066}您的证书有效期还有30天过期，请登录系统并更新证书{c}", 298, true,
       L"您的证书有效期还有30天过期，请登录系统并更新证书"},
      {L"Old", L"{c #ff0000}您的证书已过期，请重新申请{c}", 170, true, L"您的证书已过期，请重新申请"},
      {L"Other", L"{c #ff0000}未读取到有效的证书，请确认使用了正确的ukey", 280, true,
       L"未读取到有效的证书，请确认使用了正确的ukey"},
      {L"Unread", L"", 150, true, L""},
  };
  ASSERT_EQ(list->GetCount(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto* row = dynamic_cast<CContainerUI*>(list->GetItemAt(i));
    ASSERT_TRUE(IsWholeKeyPanelRow(row, KEY_ROW_CERT));
    EXPECT_EQ(row->GetPadding().left, 112);
    EXPECT_EQ(Text(row, KEY_ROW_TEXT), rows[i].name);
    EXPECT_STREQ(row->GetItemAt(KEY_ROW_TEXT)->GetToolTip().GetData(), rows[i].name);
    EXPECT_EQ(Text(row, KEY_ROW_CERT_EXPIRY), L"有效期至: 2027-03-01 12:00:00");
    EXPECT_EQ(Text(row, KEY_ROW_CERT_STATE), rows[i].state);
    EXPECT_EQ(row->GetItemAt(KEY_ROW_CERT_STATE)->GetFixedWidth(), rows[i].width);
    EXPECT_STREQ(row->GetItemAt(KEY_ROW_CERT_STATE)->GetToolTip().GetData(), rows[i].toolTip);
    // The button is hidden in every row, even where it is enabled.
    EXPECT_FALSE(row->GetItemAt(KEY_ROW_CERT_BUTTON)->IsVisible());
    EXPECT_EQ(row->GetItemAt(KEY_ROW_CERT_BUTTON)->IsEnabled(), rows[i].buttonEnabled);
  }
}

TEST_F(KeyPanelRowsTest, EmptyListShowsOneNoCertificateRowAndAnUnreadKeyOnlyItsHeader) {
  CSmartCardObj empty = Key(kCspEpass3003, kId3003);
  Store(empty, {});
  CVerticalLayoutUI layout;
  // With an empty list, the header row plus one no-certificate row gives 25 + 25 = 50.
  ASSERT_EQ(AddKeyCertRows(&layout, empty), 50);
  auto* list = dynamic_cast<CContainerUI*>(layout.GetItemAt(1));
  ASSERT_TRUE(list && list->GetCount() == 1);
  auto* row = dynamic_cast<CContainerUI*>(list->GetItemAt(0));
  ASSERT_TRUE(IsWholeKeyPanelRow(row, KEY_ROW_CERT));
  EXPECT_EQ(Text(row, KEY_ROW_TEXT), L"未读取到证书,请联系管理员重新申请");
  EXPECT_EQ(row->GetItemAt(KEY_ROW_TEXT)->GetFixedWidth(), 215);
  EXPECT_TRUE(row->GetItemAt(KEY_ROW_TEXT)->IsVisible());
  for (int hidden : {KEY_ROW_ICON, KEY_ROW_CERT_EXPIRY, KEY_ROW_CERT_STATE, KEY_ROW_CERT_BUTTON})
    EXPECT_FALSE(row->GetItemAt(hidden)->IsVisible()) << hidden;

  // A key whose certificates were not read (no list stored): its header and an empty list.
  CSmartCardObj unread = Key(kCspEpass3003, kId3003);
  // The unread key adds its header and an empty list, 25 high, to the same layout, which then
  // holds 2 + 2 children.
  ASSERT_EQ(AddKeyCertRows(&layout, unread), 25);
  ASSERT_EQ(layout.GetCount(), 4);
  EXPECT_EQ(dynamic_cast<CContainerUI*>(layout.GetItemAt(3))->GetCount(), 0);
  // A null layout adds nothing and gives 0.
  EXPECT_EQ(AddKeyCertRows(nullptr, unread), 0);
}

TEST_F(KeyPanelRowsTest, RowKindsAndDriverRowButtons) {
  const struct {
    int kind;
    int children;
    int padding;
  } kinds[] = {{KEY_ROW_DEVICE, 2, 92}, {KEY_ROW_CERT_HEADER, 2, 92}, {KEY_ROW_CERT, 5, 112},
               {KEY_ROW_DRIVER, 3, 92}, {KEY_ROW_DRIVER_STATUS, 3, 92}};
  for (const auto& k : kinds) {
    std::unique_ptr<CHorizontalLayoutUI> row(CreateKeyPanelRow(k.kind));
    ASSERT_NE(row, nullptr) << k.kind;
    EXPECT_EQ(row->GetCount(), k.children) << k.kind;
    EXPECT_EQ(row->GetFixedHeight(), 25) << k.kind;
    EXPECT_EQ(row->GetPadding().left, k.padding) << k.kind;
  }
  // Kinds outside those listed, such as 5 and -1, give no row.
  EXPECT_EQ(CreateKeyPanelRow(5), nullptr);
  EXPECT_EQ(CreateKeyPanelRow(-1), nullptr);

  for (int kind : {KEY_ROW_DRIVER, KEY_ROW_DRIVER_STATUS}) {
    CVerticalLayoutUI layout;
    // The second item's bool shows its repair button and its number becomes the button's tag (2).
    // The first item, with false, keeps its button hidden.
    ASSERT_EQ(AddKeyDriverRows(&layout, kind, {{L"A(驱动已安装)", false, 0}, {L"B{c #ea9066}(驱动未安装){c}", true, 2}}), 2);
    auto* second = dynamic_cast<CContainerUI*>(layout.GetItemAt(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Text(second, KEY_ROW_TEXT), L"B{c #ea9066}(驱动未安装){c}");
    // The driver row's text cell is 600 wide and the driver status row's 400, and the button names
    // differ the same way.
    EXPECT_EQ(second->GetItemAt(KEY_ROW_TEXT)->GetFixedWidth(), kind == KEY_ROW_DRIVER ? 600 : 400);
    CControlUI* button = second->GetItemAt(KEY_ROW_BUTTON);
    EXPECT_EQ(button->GetName(), kind == KEY_ROW_DRIVER ? L"repair_driver_btn" : L"repair_driver_status_btn");
    EXPECT_EQ(button->GetText(), L"修复");
    EXPECT_TRUE(button->IsVisible());
    EXPECT_EQ(button->GetTag(), 2u);
    EXPECT_FALSE(dynamic_cast<CContainerUI*>(layout.GetItemAt(0))->GetItemAt(KEY_ROW_BUTTON)->IsVisible());
  }
}

}  // namespace
