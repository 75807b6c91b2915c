// Options and groups, check boxes, tab layouts, lists and trees.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include "UIResource.h"
#include "kit_support.h"

using namespace DuiLib;

namespace {

// Parses skin XML into controls owned by pm and attaches the root only when parsing gave one;
// tests assert the result is not null before using the manager.
CControlUI* Build(CPaintManagerUI& pm, const wchar_t* xml) {
  CDialogBuilder builder;
  CControlUI* root = builder.Create(xml, nullptr, nullptr, &pm);
  if (root) pm.AttachDialog(root);
  return root;
}

// A GIF of `frames` frames over a w x h screen; frame i fills its top-left 4x2 with colour i % 2 (red, blue).
std::string MakeGif(int w, int h, int frames) {
  std::string gif;
  int err = 0;
  // The write callback appends each chunk to the string passed as user data; if opening fails, the
  // empty string is returned.
  GifFileType* out = EGifOpen(
      &gif,
      [](GifFileType* f, const GifByteType* data, int n) {
        static_cast<std::string*>(f->UserData)->append(reinterpret_cast<const char*>(data), n);
        return n;
      },
      &err);
  if (!out) return gif;
  // Index 0 is red and index 1 blue, so a frame's pixel value, frame % 2, picks its colour.
  GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  // The logical screen is w x h, but every frame below is only 4x2, so a huge screen still gives a
  // file of a few hundred bytes.
  EGifPutScreenDesc(out, w, h, 1, 0, map);
  for (int frame = 0; frame < frames; ++frame) {
    GraphicsControlBlock gcb{};
    // GIF delays are in hundredths of a second: 5 here is the 50 ms the decoder test expects.
    gcb.DelayTime = 5;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(out, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
    // Each frame is 4x2 at the origin, not interlaced, with no local colour map; the two
    // EGifPutLine calls below write its two rows.
    EGifPutImageDesc(out, 0, 0, 4, 2, false, nullptr);
    GifPixelType c = static_cast<GifPixelType>(frame % 2);
    GifPixelType row[4] = {c, c, c, c};
    EGifPutLine(out, row, 4);
    EGifPutLine(out, row, 4);
  }
  EGifCloseFile(out, &err);
  GifFreeMapObject(map);
  return gif;
}

}  // namespace

// Checks that an option group keeps one member selected and notifies only the newly selected one,
// and that a check box toggles and notifies both ways.
TEST(Controls, OptionGroupSelectsOneAndNotifiesTheNewOne) {
  CPaintManagerUI pm;
  ASSERT_NE(Build(pm, L"<Window size=\"100,100\"><VerticalLayout>"
                      L"<Option name=\"a\" group=\"g\" selected=\"true\"/><Option name=\"b\" group=\"g\"/>"
                      L"<Option name=\"c\" group=\"g\"/><CheckBox name=\"k\"/>"
                      L"</VerticalLayout></Window>"),
            nullptr);
  kittest::Recorder rec;
  // The recorder is added after attachment, so only changes made from here on are counted.
  pm.AddNotifier(&rec);
  auto* a = static_cast<COptionUI*>(pm.FindControl(L"a"));
  auto* b = static_cast<COptionUI*>(pm.FindControl(L"b"));
  auto* c = static_cast<COptionUI*>(pm.FindControl(L"c"));
  EXPECT_TRUE(a->IsSelected());
  EXPECT_TRUE(rec.seen.empty());  // selected in the skin: nothing sent before attachment

  ASSERT_TRUE(b->Activate());  // as a mouse click does
  EXPECT_FALSE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(c->IsSelected());
  EXPECT_EQ(rec.Count(L"click", L"b"), 1);
  EXPECT_EQ(rec.Count(L"selectchanged", L"b"), 1);
  EXPECT_EQ(rec.Count(L"selectchanged", L"a"), 0);

  // Activating the selected member again sends no second selectchanged; the count stays 1.
  b->Activate();  // a selected group member stays selected
  EXPECT_TRUE(b->IsSelected());
  EXPECT_EQ(rec.Count(L"selectchanged", L"b"), 1);

  // Selecting from code also clears the rest of the group, and it notifies c.
  c->Selected(true);
  EXPECT_FALSE(b->IsSelected());
  EXPECT_EQ(rec.Count(L"selectchanged", L"c"), 1);

  auto* k = static_cast<CCheckBoxUI*>(pm.FindControl(L"k"));
  // Two activations turn the check box on and then off.
  k->Activate();
  k->Activate();
  EXPECT_FALSE(k->GetCheck());
  EXPECT_EQ(rec.Count(L"selectchanged", L"k"), 2);  // a check box notifies both ways

  // A disabled option refuses activation and stays unselected.
  b->SetEnabled(false);
  EXPECT_FALSE(b->Activate());
  EXPECT_FALSE(b->IsSelected());
}

// Checks that selectedid 1 shows the second of three pages and hides the others and their
// children, that index 3 is refused because the valid range is 0 to 2, and that after layout the
// shown page fills the 100-pixel window.
TEST(Controls, TabLayoutShowsOnlyTheSelectedPage) {
  CPaintManagerUI pm;
  ASSERT_NE(Build(pm, L"<Window size=\"100,100\"><TabLayout name=\"tab\" selectedid=\"1\">"
                      L"<VerticalLayout name=\"p0\"><Button name=\"in0\"/></VerticalLayout>"
                      L"<VerticalLayout name=\"p1\"/><VerticalLayout name=\"p2\"/>"
                      L"</TabLayout></Window>"),
            nullptr);
  auto* tab = static_cast<CTabLayoutUI*>(pm.FindControl(L"tab"));
  EXPECT_EQ(tab->GetCurSel(), 1);
  EXPECT_TRUE(pm.FindControl(L"p1")->IsVisible());
  EXPECT_FALSE(pm.FindControl(L"p0")->IsVisible());
  EXPECT_FALSE(pm.FindControl(L"in0")->IsVisible());  // hidden as far as its parent goes
  ASSERT_TRUE(tab->SelectItem(0));
  EXPECT_EQ(tab->GetCurSel(), 0);
  EXPECT_TRUE(pm.FindControl(L"in0")->IsVisible());
  EXPECT_FALSE(pm.FindControl(L"p1")->IsVisible());
  EXPECT_FALSE(tab->SelectItem(3));
  EXPECT_EQ(tab->GetCurSel(), 0);
  pm.LayoutIfNeeded();
  EXPECT_EQ(pm.FindControl(L"p0")->GetPos().bottom, 100);
}

// Checks that 20 rows plus one inserted at 0 give 21, that the selection at 5 follows its row to 4
// when row 0 is removed, and how rows are laid out under a 20-high header.
TEST(Controls, ListRowsIndexesSelectionAndRemoval) {
  CPaintManagerUI pm;
  ASSERT_NE(Build(pm, L"<Window size=\"200,300\"><List name=\"list\" vscrollbar=\"true\">"
                      L"<ListHeader height=\"20\"><ListHeaderItem text=\"h\"/></ListHeader>"
                      L"</List></Window>"),
            nullptr);
  auto* list = static_cast<CListUI*>(pm.FindControl(L"list"));
  std::vector<CButtonUI*> buttons;
  for (int i = 0; i < 20; ++i) {
    auto* row = new CListContainerElementUI;
    // Rows are 40 high, and each holds one floating button at 10,5 inside its row.
    row->SetFixedHeight(40);
    auto* b = new CButtonUI;
    b->ApplyAttributeList(L"float=\"true\" pos=\"10,5,0,0\" width=\"50\" height=\"20\" name=\"rowbtn\"");
    b->SetText(std::to_wstring(i).c_str());
    row->Add(b);
    ASSERT_TRUE(list->Add(row));
    buttons.push_back(b);
  }
  auto* first = new CListContainerElementUI;
  ASSERT_TRUE(list->AddAt(first, 0));
  EXPECT_EQ(list->GetCount(), 21);
  EXPECT_EQ(list->GetItemIndex(buttons[4]->GetParent()), 5);
  ASSERT_TRUE(list->SelectItem(5));
  EXPECT_EQ(list->GetCurSel(), 5);
  EXPECT_TRUE(static_cast<CListContainerElementUI*>(list->GetItemAt(5))->IsSelected());
  ASSERT_TRUE(list->RemoveAt(0));
  EXPECT_EQ(list->GetCurSel(), 4);
  EXPECT_EQ(list->GetItemIndex(buttons[4]->GetParent()), 4);

  pm.LayoutIfNeeded();
  RECT header = list->GetHeader()->GetPos();
  EXPECT_EQ(header.bottom - header.top, 20);
  RECT row0 = list->GetItemAt(0)->GetPos();
  EXPECT_EQ(row0.top, 20);
  // A floating button's pos is relative to its row: the row top 20 plus 5 gives 25, and left is
  // 10.
  EXPECT_EQ(buttons[0]->GetPos().left, 10);
  EXPECT_EQ(buttons[0]->GetPos().top, 25);
  EXPECT_GT(list->GetList()->GetScrollRange().cy, 0);  // 20 rows of 40 in 280

  list->RemoveAll();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetCurSel(), -1);
  pm.FlushPending();  // frees the removed rows
}

// Tree nodes are kept flat in the tree's item list, each parent followed by its children: title1
// 0, content1 1, title2 2, content2 3.
TEST(Controls, TreeNodesFollowTheirParentAndExpand) {
  CPaintManagerUI pm;
  ASSERT_NE(Build(pm, L"<Window size=\"200,300\"><TreeView name=\"tree\"/></Window>"), nullptr);
  auto* tree = static_cast<CTreeViewUI*>(pm.FindControl(L"tree"));
  auto* title1 = new CTreeNodeUI;
  title1->ApplyAttributeList(L"height=\"24\" inset=\"0,4,0,0\"");
  title1->SetAttribute(L"itemattr", L"valign=\"center\" font=\"7\"");
  title1->SetItemText(L"title one");
  auto* content1 = new CTreeNodeUI;
  content1->SetItemText(L"content one");
  title1->Add(content1);  // child before the tree knows the node
  ASSERT_TRUE(tree->Add(title1));
  auto* title2 = new CTreeNodeUI;
  title2->SetItemText(L"title two");
  ASSERT_TRUE(tree->Add(title2));
  auto* content2 = new CTreeNodeUI;
  content2->SetItemText(L"content two");
  ASSERT_TRUE(title2->AddChildNode(content2));  // child after the node joined the tree

  ASSERT_EQ(tree->GetCount(), 4);
  EXPECT_EQ(tree->GetItemIndex(content1), 1);
  EXPECT_EQ(tree->GetItemIndex(content2), 3);
  EXPECT_EQ(content1->GetText().str(), L"content one");
  EXPECT_FALSE(content1->IsVisible());
  // Expanding title1 shows its child only; content2 stays hidden under the collapsed title2.
  title1->SetExpanded(true);
  EXPECT_TRUE(content1->IsVisible());
  EXPECT_FALSE(content2->IsVisible());
  // A node added later shows as its parents allow; the rows already there keep what they show.
  auto* content1b = new CTreeNodeUI;
  ASSERT_TRUE(title1->AddChildNode(content1b));
  EXPECT_TRUE(content1b->IsVisible());
  auto* title3 = new CTreeNodeUI;
  auto* content3 = new CTreeNodeUI;
  title3->Add(content3);
  ASSERT_TRUE(tree->Add(title3));
  EXPECT_TRUE(title3->IsVisible());
  EXPECT_FALSE(content3->IsVisible());
  EXPECT_TRUE(content1->IsVisible());
  EXPECT_FALSE(content2->IsVisible());
  tree->RemoveAll();
  EXPECT_EQ(tree->GetCount(), 0);
  pm.FlushPending();
}

// Checks Format with wide %s, %ld, %d and %02X, Replace, and Mid(2, 3) taking three characters
// from index 2; Left(9) beyond the length gives the whole string.
TEST(Controls, DuiStringFormatsWithThePlatformConventions) {
  struct Case {
    CDuiString got;
    const wchar_t* want;
  } cases[] = {
      {[] { CDuiString s; s.Format(L"%s(%s)", L"驱动", L"已安装"); return s; }(), L"驱动(已安装)"},
      {[] { CDuiString s; s.Format(L"%ldKB|%d|%02X", 12L, -3, 0xAB); return s; }(), L"12KB|-3|AB"},
      {[] { CDuiString s(L"a#b#c"); s.Replace(L"#", L"\\"); return s; }(), L"a\\b\\c"},
      {CDuiString(L"abcdef").Mid(2, 3), L"cde"},
      {CDuiString(L"abc").Left(9), L"abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.str(), c.want);
  // CompareNoCase returns 0 when the strings are equal apart from case, and Find returns -1 when
  // the text is absent.
  EXPECT_EQ(CDuiString(L"Show").CompareNoCase(L"show"), 0);
  EXPECT_EQ(CDuiString(L"x").Find(L"y"), -1);
}

// Checks that a two-frame GIF decodes with its delay and colours, that cut or broken data gives
// null, and that an oversized canvas is refused.
TEST(Controls, GifAnimDecodesEveryFrame) {
  // A 2-frame 4x2 GIF: red, then blue.
  std::string gif = MakeGif(4, 2, 2);
  auto img = resource::DecodeImage(gif);
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(img->frames.size(), 2u);
  EXPECT_EQ(img->width, 4);
  EXPECT_EQ(img->delays[0], 50);
  // (1,1) lies inside the 4x2 area each frame paints; 0xFFFF0000 is opaque red in ARGB.
  EXPECT_EQ(kittest::Pixel(img->frames[0], 1, 1), 0xFFFF0000u);
  EXPECT_EQ(kittest::Pixel(img->frames[1], 1, 1), 0xFF0000FFu);
  EXPECT_EQ(resource::DecodeImage(gif.substr(0, 20)), nullptr);  // cut short: no image, no crash
  EXPECT_EQ(resource::DecodeImage("\x89PNG broken"), nullptr);
  // A few bytes that would unfold to a full 8192x8192 canvas per frame are refused, not decoded.
  std::string bomb = MakeGif(8192, 8192, 64);
  // The bomb is kept small, so its refusal depends on the canvas size, not on the file size.
  ASSERT_LT(bomb.size(), 4096u);
  EXPECT_EQ(resource::DecodeImage(bomb), nullptr);
}
