// The kit's text markup: spans with colour, font, bold and links; escapes; link notifications.
#include <gtest/gtest.h>

#include "kit_support.h"

using namespace DuiLib;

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
