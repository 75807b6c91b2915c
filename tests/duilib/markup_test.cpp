// The kit's text markup: spans with colour, font, bold and links; escapes; link notifications.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit_support.h"

using namespace DuiLib;

// The test is linked with --wrap=pango_layout_set_text: every text the kit hands to a layout passes here, so
// a test sees how many characters were laid out.
namespace {
size_t g_laidOutChars = 0;  // the longest text since the last reset
}
extern "C" void __real_pango_layout_set_text(PangoLayout* layout, const char* text, int length);
extern "C" void __wrap_pango_layout_set_text(PangoLayout* layout, const char* text, int length) {
  g_laidOutChars = std::max<size_t>(g_laidOutChars, g_utf8_strlen(text, length));
  __real_pango_layout_set_text(layout, text, length);
}

TEST(Markup, SpansOfColourFontBoldAndLinks) {
  struct Span {
    std::wstring text;
    DWORD color;  // 0: no colour
    int font;
    bool bold;
    int link;
  };
  struct Case {
    const wchar_t* markup;
    std::vector<Span> spans;
    std::vector<std::wstring> links;
  } cases[] = {
      {L"plain", {{L"plain", 0, -1, false, -1}}, {}},
      {L"{c #ea9066}warn{c} ok", {{L"warn", 0xFFEA9066, -1, false, -1}, {L" ok", 0, -1, false, -1}}, {}},
      {L"<c #555555>a</c><c #0087F1>5</c>", {{L"a", 0xFF555555, -1, false, -1}, {L"5", 0xFF0087F1, -1, false, -1}}, {}},
      {L"{c #ff0000}unclosed", {{L"unclosed", 0xFFFF0000, -1, false, -1}}, {}},
      {L"<f 4>x <a>more</a></f>", {{L"x ", 0, 4, false, -1}, {L"more", 0, 4, false, 0}}, {L""}},
      {L"{b}B{/b}{a http://h/}L{/a}", {{L"B", 0, -1, true, -1}, {L"L", 0, -1, false, 0}}, {L"http://h/"}},
      {L"a{n}b", {{L"a\nb", 0, -1, false, -1}}, {}},
      {L"{{c}} <<b> a<3", {{L"{c}} <b> a<3", 0, -1, false, -1}}, {}},
      {L"{c #FF112233}x{/c}", {{L"x", 0xFF112233, -1, false, -1}}, {}},
      {L"cut off at {/", {{L"cut off at {/", 0, -1, false, -1}}, {}},
      {L"cut off at </", {{L"cut off at </", 0, -1, false, -1}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<CDuiString> links;
    auto runs = ParseMarkup(c.markup, &links);
    ASSERT_EQ(runs.size(), c.spans.size()) << ToUtf8(c.markup);
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].text, c.spans[i].text) << ToUtf8(c.markup);
      EXPECT_EQ(runs[i].hasColor ? runs[i].color : 0, c.spans[i].color) << ToUtf8(c.markup);
      EXPECT_EQ(runs[i].font, c.spans[i].font) << ToUtf8(c.markup);
      EXPECT_EQ(runs[i].bold, c.spans[i].bold) << ToUtf8(c.markup);
      EXPECT_EQ(runs[i].link, c.spans[i].link) << ToUtf8(c.markup);
    }
    ASSERT_EQ(links.size(), c.links.size()) << ToUtf8(c.markup);
    for (size_t i = 0; i < links.size(); ++i) EXPECT_EQ(links[i].str(), c.links[i]);
  }
}

TEST(Markup, ClickOnALinkSendsLinkWithItsIndex) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(
      L"<Window size=\"400,40\"><VerticalLayout>"
      L"<Text name=\"t\" showhtml=\"true\" text=\"{f 4}结果 {a first}查看详情{/a} and {a second}more{/a}{/f}\"/>"
      L"</VerticalLayout></Window>",
      nullptr, nullptr, &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root);
  kittest::Recorder rec;
  pm.AddNotifier(&rec);
  cairo_surface_destroy(kittest::PaintAll(pm));
  auto* text = static_cast<CTextUI*>(pm.FindControl(L"t"));
  ASSERT_EQ(text->GetLinkRects().size(), 2u);
  EXPECT_EQ(text->GetLinkContent(1).str(), L"second");
  RECT r = text->GetLinkRects()[1];
  ASSERT_GT(r.right, r.left);
  TEventUI e;
  e.Type = UIEVENT_BUTTONUP;
  e.ptMouse = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  text->Event(e);
  ASSERT_EQ(rec.Count(L"link", L"t"), 1);
  EXPECT_EQ(rec.seen.back().wParam, 1u);
  // Outside the links: no notification.
  e.ptMouse = POINT{399, 39};
  text->Event(e);
  EXPECT_EQ(rec.Count(L"link", L"t"), 1);
}

TEST(Markup, TextSizeGrowsWithFontAndText) {
  CPaintManagerUI pm;
  pm.AddFont(1, L"微软雅黑", 12, false, false, false);
  pm.AddFont(2, L"微软雅黑", 24, false, false, false);
  SIZE small = CRenderEngine::GetTextSize(nullptr, &pm, L"检测abc", 1, DT_SINGLELINE);
  SIZE big = CRenderEngine::GetTextSize(nullptr, &pm, L"检测abc", 2, DT_SINGLELINE);
  SIZE longer = CRenderEngine::GetTextSize(nullptr, &pm, L"检测abc检测abc", 1, DT_SINGLELINE);
  EXPECT_GT(small.cx, 0);
  EXPECT_GT(big.cx, small.cx);
  EXPECT_GT(big.cy, small.cy);
  EXPECT_GT(longer.cx, small.cx * 3 / 2);
}

// A line longer than any screen shows is laid out only as far as a screenful goes: a text of a million
// characters measures (and draws) as its first few thousand, and a wrapped one stops growing as well.
TEST(Markup, OverlongTextsAreLaidOutOnlyAsFarAsCanBeSeen) {
  CPaintManagerUI pm;
  pm.AddFont(1, L"微软雅黑", 12, false, false, false);
  std::wstring huge(1000000, L'w');
  SIZE line = CRenderEngine::GetTextSize(nullptr, &pm, huge.c_str(), 1, DT_SINGLELINE);
  SIZE shorter = CRenderEngine::GetTextSize(nullptr, &pm, huge.substr(0, 8192).c_str(), 1, DT_SINGLELINE);
  SIZE few = CRenderEngine::GetTextSize(nullptr, &pm, huge.substr(0, 100).c_str(), 1, DT_SINGLELINE);
  EXPECT_GT(line.cx, few.cx * 20) << "a long line is still long";
  EXPECT_EQ(line.cx, shorter.cx);
  SIZE wrapped = CRenderEngine::GetTextSize(nullptr, &pm, huge.c_str(), 1, DT_WORDBREAK);
  SIZE lessWrapped = CRenderEngine::GetTextSize(nullptr, &pm, huge.substr(0, 200000).c_str(), 1, DT_WORDBREAK);
  EXPECT_EQ(wrapped.cy, lessWrapped.cy);
  EXPECT_GT(wrapped.cy, few.cy * 20) << "a long wrapped text is still many lines";
}

// A label lays out only what its rectangle can show: a text of any length costs a paint no more than a few
// lines of it, and what is seen of it stays the same. Shapes of the program's own columns.
TEST(Markup, LongTextsInALabelAreLaidOutOnlyAsFarAsItShows) {
  const wchar_t* kLabel = L"float=\"true\" pos=\"10,6,0,0\" textpadding=\"2,2,2,2\" textcolor=\"#FF595959\" ";
  struct Case {
    const wchar_t* look;
    bool sameAsShorter;  // the first lines shown do not depend on how the text goes on
  } cases[] = {
      {L"width=\"240\" height=\"20\" font=\"4\" align=\"wrap\"", false},
      {L"width=\"210\" height=\"20\" font=\"2\" align=\"wrap\"", false},
      {L"width=\"460\" height=\"20\" font=\"2\" align=\"wrap\" endellipsis=\"true\"", true},
      {L"width=\"240\" height=\"40\" font=\"4\" align=\"wrap\" valign=\"top\"", true},
      {L"width=\"80\" height=\"20\" font=\"2\" align=\"wrap\" showhtml=\"true\"", false},
      {L"width=\"240\" height=\"20\" font=\"4\" align=\"center\"", false},
      {L"width=\"240\" height=\"20\" font=\"4\" endellipsis=\"true\"", true},
  };
  auto paint = [&](const Case& c, const std::wstring& text) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    std::wstring skin = L"<Window size=\"500,60\"><Font id=\"0\" name=\"微软雅黑\" size=\"12\" default=\"true\"/>"
                        L"<Font id=\"2\" name=\"微软雅黑\" size=\"13\"/><Font id=\"4\" name=\"微软雅黑\" size=\"14\"/>"
                        L"<HorizontalLayout><Label name=\"l\" ";
    skin += kLabel;
    skin += c.look;
    skin += L"/></HorizontalLayout></Window>";
    CControlUI* root = builder.Create(skin.c_str(), nullptr, nullptr, &pm);
    pm.AttachDialog(root);
    pm.FindControl(L"l")->SetText(text.c_str());
    g_laidOutChars = 0;
    return kittest::PaintAll(pm);
  };
  auto samePixels = [](cairo_surface_t* a, cairo_surface_t* b) {
    for (int y = 0; y < cairo_image_surface_get_height(a); ++y)
      for (int x = 0; x < cairo_image_surface_get_width(a); ++x)
        if (kittest::Pixel(a, x, y) != kittest::Pixel(b, x, y)) return false;
    return true;
  };
  const std::wstring normal = L"USB Key 驱动程序 3.1";
  auto repeated = [](const wchar_t* unit) {
    std::wstring s;
    while (s.size() < 100000) s += unit;
    return s;
  };
  const std::wstring texts[] = {repeated(L"n"), repeated(L"检"), repeated(L"ab cd "), repeated(L"{a")};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.look));
    cairo_surface_destroy(paint(c, normal));
    EXPECT_EQ(g_laidOutChars, normal.size()) << "a normal text is laid out whole";
    for (const auto& text : texts) {
      cairo_surface_t* whole = paint(c, text);
      EXPECT_LT(g_laidOutChars, 2000u) << "a text of any length is laid out as a few lines of the label";
      EXPECT_GT(g_laidOutChars, 0u);
      if (c.sameAsShorter) {
        cairo_surface_t* shorter = paint(c, text.substr(0, 200));
        EXPECT_TRUE(samePixels(whole, shorter)) << "the label shows the same start of the text";
        cairo_surface_destroy(shorter);
      }
      cairo_surface_destroy(whole);
    }
  }
}

// Markup read only as far as it is shown: the runs stop at the characters asked for, links after them are
// not listed.
TEST(Markup, ParsedUpToTheCharactersShown) {
  std::vector<CDuiString> links;
  auto runs = ParseMarkup(L"ab{b}cd{/b}{a x}ef{/a}{a y}gh{/a}", &links, 5);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, L"ab");
  EXPECT_EQ(runs[1].text, L"cd");
  EXPECT_EQ(runs[2].text, L"e");
  EXPECT_EQ(runs[2].link, 0);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].str(), L"x");
}
