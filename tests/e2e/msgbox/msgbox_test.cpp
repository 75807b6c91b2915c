// The skinned message box with the product skin: buttons by type, icons, default button, cancel paths.
// The box runs modally on a thread of this program; uictl drives it through the program's socket.
#include <cairo.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <future>
#include <set>
#include <sstream>

#include "CMsgBox.h"
#include "prefix_fixture.h"
#include "tavrin_e2e.h"

using namespace e2e;

namespace {

// The window class of the skinned box, by which every uictl query and BoxShown find it.
constexpr char kBox[] = "UIMessageBox";

// SetUp runs before each test, so every box, including the parameterized ones below, is laid out
// from the product skin's zip.
class MsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { DuiLib::CPaintManagerUI::SetResourceZip(L"" TAVRIN_SKIN_ZIP_FILE); }

  // Opens the box on its own thread and waits until it is there.
  std::future<int> Open(UINT type, const wchar_t* text = L"内容", const wchar_t* caption = L"标题") {
    // std::launch::async gives the modal box a thread of its own while this thread drives it
    // through uictl. The returned future waits in its destructor, so each opened box must be
    // answered before the future goes out of scope.
    auto result = std::async(std::launch::async, [=] { return ShowMessageBox(nullptr, text, caption, type); });
    // BoxShown waits for the first paint, when texts and buttons are set, so the queries that
    // follow see the final layout.
    EXPECT_TRUE(BoxShown(kBox));
    return result;
  }

  static int Answer(std::future<int>& result) {
    // Returns -1 when the box has not returned within 60 s, so a stuck box fails the comparison
    // instead of blocking get() for good.
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return -1;
    return result.get();
  }
};

struct Rect {
  // The defaults stay when uictl find fails (UictlOut gives ""); a width of 0 tells IconPixels
  // there is no icon.
  int x = -1, y = -1, w = 0, h = 0;
};

// Reads "x y w h" from uictl's answer.
Rect Find(const std::string& control) {
  std::istringstream in(UictlOut({"find", kBox, control}));
  Rect r;
  in >> r.x >> r.y >> r.w >> r.h;
  return r;
}

// The pixels of the icon's place in a fresh picture of the box.
std::string IconPixels() {
  Rect icon = Find("msgIcon");
  std::string png = tavrin::test::Prefix() + "/box.png";
  // "" when the icon control is missing or the picture could not be written.
  if (icon.w <= 0 || Uictl({"png", kBox, png}) != 0) return "";
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  std::string pixels;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Rows past the image's height are skipped. Each pixel is 4 bytes in cairo's image formats, so
    // a row is icon.w * 4 bytes starting at byte icon.x * 4.
    for (int y = icon.y; y < icon.y + icon.h && y < cairo_image_surface_get_height(s); ++y)
      pixels.append(reinterpret_cast<const char*>(data + y * stride + icon.x * 4), icon.w * 4);
  }
  cairo_surface_destroy(s);
  return pixels;
}

}  // namespace

// A box type, its buttons' labels, answers and places; each type is a test of its own (a box per button).
struct ButtonCase {
  UINT type;
  std::vector<std::string> labels;
  // labels, ids and x are parallel, indexed by button position; x is the button's left edge minus
  // that of msgHLayoutBottom.
  std::vector<int> ids, x;
};

class MsgBoxButtons : public MsgBoxTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(MsgBoxButtons, ByTypeAndTheirAnswers) {
  const ButtonCase& c = GetParam();
  // A fresh box for each button, since pressing one closes it.
  for (size_t press = 0; press < c.labels.size(); ++press) {
    SCOPED_TRACE("pressing " + c.labels[press]);
    auto result = Open(c.type);
    // Offsets from the button row keep the check independent of where the box lands; with
    // MB_OKCANCEL the two buttons sit at 69 and 159, 90 apart.
    int row = Find("msgHLayoutBottom").x;
    for (size_t i = 0; i < c.labels.size(); ++i) {
      std::string name = "msgButton" + std::to_string(i);
      EXPECT_EQ(UictlOut({"text", kBox, name}), c.labels[i]);
      EXPECT_EQ(Find(name).x - row, c.x[i]);
    }
    // Exit code 1 from find: there is no button past the last label.
    EXPECT_EQ(Uictl({"find", kBox, "msgButton" + std::to_string(c.labels.size())}), 1);
    EXPECT_EQ(Uictl({"click", kBox, "msgButton" + std::to_string(press)}), 0);
    EXPECT_EQ(Answer(result), c.ids[press]);
  }
}

INSTANTIATE_TEST_SUITE_P(MsgBoxTest, MsgBoxButtons,
                         testing::Values(ButtonCase{MB_OK, {"确定"}, {IDOK}, {114}},
                                         ButtonCase{MB_OKCANCEL, {"确定", "取消"}, {IDOK, IDCANCEL}, {69, 159}},
                                         ButtonCase{MB_ABORTRETRYIGNORE, {"中止", "重试", "忽略"},
                                                    {IDABORT, IDRETRY, IDIGNORE}, {24, 114, 204}},
                                         ButtonCase{MB_YESNOCANCEL, {"是", "否", "取消"}, {IDYES, IDNO, IDCANCEL},
                                                    {24, 114, 204}},
                                         ButtonCase{MB_YESNO, {"是", "否"}, {IDYES, IDNO}, {69, 159}},
                                         ButtonCase{MB_RETRYCANCEL, {"重试", "取消"}, {IDRETRY, IDCANCEL}, {69, 159}},
                                         ButtonCase{7, {"确定"}, {IDOK}, {114}},
                                         ButtonCase{15, {"确定"}, {IDOK}, {114}}),
                         [](const testing::TestParamInfo<ButtonCase>& info) {
                           return "Type" + std::to_string(info.param.type);
                         });

TEST_F(MsgBoxTest, IconsByType) {
  std::map<UINT, std::string> pictures;
  // 0x10 to 0x40 are the hand, question, exclamation and asterisk icons; 0x50 is no defined icon.
  for (UINT icon : {0x00u, 0x10u, 0x20u, 0x30u, 0x40u, 0x50u}) {
    SCOPED_TRACE("icon " + std::to_string(icon));
    auto result = Open(MB_OK | icon);
    pictures[icon] = IconPixels();
    EXPECT_FALSE(pictures[icon].empty());
    EXPECT_EQ(Uictl({"click", kBox, "msgButton0"}), 0);
    EXPECT_EQ(Answer(result), IDOK);
  }
  // The four icons are four different pictures; 0x50 shows none, as 0 does.
  std::set<std::string> distinct;
  for (UINT icon : {0x00u, 0x10u, 0x20u, 0x30u, 0x40u}) distinct.insert(pictures[icon]);
  // Five, because the picture without an icon also differs from the four icons.
  EXPECT_EQ(distinct.size(), 5u);
  EXPECT_EQ(pictures[0x50], pictures[0x00]);
}

TEST_F(MsgBoxTest, DefaultButtonAndCancelPaths) {
  const struct {
    const char* what;
    UINT type;
    std::vector<std::string> action;
    int answer;
  } cases[] = {
      {"Return, second button default", MB_OKCANCEL | MB_DEFBUTTON2, {"post", kBox, "0x100", "0x0D", "0"}, IDCANCEL},
      {"Return, third default of two", MB_YESNO | MB_DEFBUTTON3, {"post", kBox, "0x100", "0x0D", "0"}, IDYES},
      {"Return, first default", MB_YESNO, {"post", kBox, "0x100", "0x0D", "0"}, IDYES},
      {"Escape", MB_OK, {"post", kBox, "0x100", "0x1B", "0"}, IDCANCEL},
      {"close button", MB_YESNO, {"click", kBox, "MsgBtnClose"}, IDCANCEL},
  };
  // 0x100 is WM_KEYDOWN, with 0x0D Return and 0x1B Escape; a third default button on a two-button
  // box is expected to fall back to the first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = Open(c.type);
    EXPECT_EQ(Uictl(c.action), 0);
    EXPECT_EQ(Answer(result), c.answer);
  }
}

TEST_F(MsgBoxTest, TextsAndEmptyStrings) {
  auto result = Open(MB_OK, L"已完成", L"提示");
  EXPECT_EQ(UictlOut({"text", kBox, "msgTitle"}), "提示");
  EXPECT_EQ(UictlOut({"text", kBox, "msgContent"}), "已完成");
  EXPECT_EQ(Uictl({"click", kBox, "msgButton0"}), 0);
  EXPECT_EQ(Answer(result), IDOK);

  result = Open(MB_OK, nullptr, nullptr);
  // Both start as "x", so an output string that uictl leaves untouched cannot pass as empty.
  std::string title = "x", content = "x";
  EXPECT_EQ(Uictl({"text", kBox, "msgTitle"}, &title), 0);
  EXPECT_EQ(Uictl({"text", kBox, "msgContent"}, &content), 0);
  EXPECT_EQ(title, "");
  EXPECT_EQ(content, "");
  EXPECT_EQ(Uictl({"click", kBox, "msgButton0"}), 0);
  EXPECT_EQ(Answer(result), IDOK);
}
