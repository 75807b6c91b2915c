// Skins: parsing, layout of fixed and stretched sizes, padding, inset, childpadding and floats; resources
// from a zip; painting; malformed input.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "UIResource.h"
#include "kit_support.h"

using namespace DuiLib;

namespace {

// Looks a control up by name and returns its laid-out rectangle. When the name is missing it
// records a non-fatal failure and returns {-1,-1,-1,-1}, so every comparison in the caller fails
// as well instead of dereferencing null.
RECT PosOf(CPaintManagerUI& pm, const wchar_t* name) {
  CControlUI* c = pm.FindControl(name);
  EXPECT_NE(c, nullptr) << "missing control";
  return c ? c->GetPos() : RECT{-1, -1, -1, -1};
}

// Sizes are chosen so each expected rectangle can be worked out by hand. The root's inset leaves a
// 280x190 content box, and the top row mixes fixed, stretched and padded children. The float sits
// inside a padded layout, and the hidden control must take neither height nor a childpadding gap.
// The Default entry gives every Button a height of 20 unless the Button sets its own.
const wchar_t* kLayoutSkin =
    L"<Window size=\"300,200\" caption=\"0,0,0,30\" roundcorner=\"4,4\">"
    L"<Font id=\"2\" name=\"宋体\" size=\"14\" bold=\"true\"/>"
    L"<Default name=\"Button\" value=\"height=&quot;20&quot; bkcolor=&quot;#FF00FF00&quot;\"/>"
    L"<VerticalLayout name=\"root\" inset=\"10,5,10,5\" childpadding=\"4\">"
    L"  <HorizontalLayout name=\"top\" height=\"30\" childpadding=\"2\">"
    L"    <Label name=\"fixed\" width=\"50\"/>"
    L"    <Label name=\"stretch1\"/>"
    L"    <Label name=\"stretch2\" padding=\"3,1,5,0\"/>"
    L"    <Button name=\"btn\" width=\"40\"/>"
    L"  </HorizontalLayout>"
    L"  <VerticalLayout name=\"middle\" padding=\"0,2,0,0\">"
    L"    <Control name=\"float\" float=\"true\" pos=\"7,8,27,18\"/>"
    L"  </VerticalLayout>"
    L"  <Control name=\"bottom\" height=\"20\" width=\"100\"/>"
    L"  <Control name=\"hidden\" height=\"50\" visible=\"false\"/>"
    L"</VerticalLayout></Window>";

}  // namespace

TEST(Skin, LayoutOfFixedStretchedPaddedAndFloatingControls) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  // Parses the inline markup into a control tree bound to pm; null would mean the markup was
  // rejected.
  CControlUI* root = builder.Create(kLayoutSkin, nullptr, nullptr, &pm);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(pm.AttachDialog(root));
  // Positions are computed here, so every GetPos below reads settled rectangles.
  pm.LayoutIfNeeded();
  EXPECT_EQ(pm.GetInitSize().cx, 300);
  EXPECT_EQ(pm.GetCaptionRect().bottom, 30);
  EXPECT_EQ(pm.GetRoundCorner().cx, 4);

  // Each rectangle is left, top, right, bottom in window pixels. In the top row stretch1 starts at
  // 10 + 50 + 2 = 62 and ends at 62 + 88 = 150. stretch2 starts at 150 + 2 + 3 = 155, and its top
  // padding of 1 moves it down to 6. btn starts at 243 + 5 + 2 = 250. The middle layout starts at
  // 35 + 4 + 2 = 41, and the float's pos 7,8 is taken from middle's corner, giving 17,49.
  struct Case {
    const wchar_t* name;
    RECT pos;
  } cases[] = {
      {L"root", {0, 0, 300, 200}},
      // inset 10,5: content 10..290 x 5..195
      {L"top", {10, 5, 290, 35}},
      {L"fixed", {10, 5, 60, 35}},
      // 280 wide: fixed 50 + 40, paddings 3+5, childpadding 3*2 -> 176 left for two stretches (88 each)
      {L"stretch1", {62, 5, 150, 35}},
      {L"stretch2", {155, 6, 243, 35}},
      {L"btn", {250, 5, 290, 25}},  // default attribute height 20
      // vertical: 190 high, fixed 30 + 20, padding 2, childpadding 2*4 -> middle 130
      {L"middle", {10, 41, 290, 171}},
      {L"float", {17, 49, 37, 59}},
      {L"bottom", {10, 175, 110, 195}},
  };
  // Each edge is checked separately, so a failure names both the control and the edge that moved.
  for (const auto& c : cases) {
    RECT r = PosOf(pm, c.name);
    EXPECT_EQ(r.left, c.pos.left) << ToUtf8(c.name);
    EXPECT_EQ(r.top, c.pos.top) << ToUtf8(c.name);
    EXPECT_EQ(r.right, c.pos.right) << ToUtf8(c.name);
    EXPECT_EQ(r.bottom, c.pos.bottom) << ToUtf8(c.name);
  }
  // The hidden control is still in the tree but takes no room. If it counted, its 50 pixels and a
  // third gap of 4 would shrink middle from 130 to 76.
  EXPECT_FALSE(pm.FindControl(L"hidden")->IsVisible());
  EXPECT_EQ(pm.GetFontInfo(2)->iSize, 14);
  EXPECT_TRUE(pm.GetFontInfo(2)->bBold);
  EXPECT_EQ(pm.GetFontInfo(99)->iSize, 12);  // unknown ids fall back to the default font
}

// Two stretched controls in 200 pixels would get 100 each. The test expects the cap to hold a at
// 30 and the floor to lift b to 150, so the limits win over the even share.
TEST(Skin, MinAndMaxSizesBoundStretchedControls) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(
      L"<Window size=\"200,100\"><HorizontalLayout>"
      L"<Control name=\"a\" maxwidth=\"30\"/><Control name=\"b\" minwidth=\"150\"/>"
      L"</HorizontalLayout></Window>",
      nullptr, nullptr, &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root);
  pm.LayoutIfNeeded();
  EXPECT_EQ(PosOf(pm, L"a").right - PosOf(pm, L"a").left, 30);
  EXPECT_EQ(PosOf(pm, L"b").right - PosOf(pm, L"b").left, 150);
}

TEST(Skin, ZipResourcesIncludesAndPaintedPixels) {
  // A 20x10 image whose left half is red and right half blue, which the pixel checks below rely
  // on.
  std::string png = kittest::MakePng(20, 10, 0xFFFF0000, 0xFF0000FF);
  // Three 20-pixel rows fill the 60-pixel window: the included control at y 0..20, img at 20..40
  // and nine at 40..60, which is where the sampled pixels lie. img names the entry Img.PNG while
  // the archive holds img.png, and its pixel is still expected blue, so entry names match
  // regardless of case.
  std::string main =
      "<Window size=\"100,60\"><VerticalLayout name=\"root\" bkcolor=\"#FF102030\">"
      "<Include source=\"pdf/part.xml\"/>"
      "<Control name=\"img\" height=\"20\" bkimage=\"file='Img.PNG' source='10,0,20,10'\"/>"
      "<Control name=\"nine\" height=\"20\" bkimage=\"file='img.png' corner='2,2,2,2'\"/>"
      "</VerticalLayout></Window>";
  std::string part =
      "<Window><Control name=\"fromInclude\" height=\"20\" bkcolor=\"0x80FFFFFF\"/></Window>";
  std::string zip = kittest::MakeZip({{"main.xml", main}, {"pdf/part.xml", part}, {"img.png", png}});
  // The archive is process-wide state, used by every later builder until CloseResourceZip.
  ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size())));
  ASSERT_TRUE(CPaintManagerUI::IsCachedResourceZip());

  CPaintManagerUI pm;
  CDialogBuilder builder;
  // With an archive cached, this name is looked up as an entry rather than parsed as markup.
  CControlUI* root = builder.Create(L"main.xml", nullptr, nullptr, &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root);
  ASSERT_NE(pm.FindControl(L"fromInclude"), nullptr);
  // The caller owns the returned surface and destroys it below.
  cairo_surface_t* s = kittest::PaintAll(pm);
  // Half-transparent white over #102030 (premultiplied ARGB in the surface).
  uint32_t blended = kittest::Pixel(s, 50, 10);
  // 0x80 white over 0x10 gives 16 + 239 * 128 / 255, about 136 or 0x88. The tolerance of 2 allows
  // for rounding in the blend, and alpha stays opaque because the root's colour is opaque.
  EXPECT_EQ(blended >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), 0x88, 2);
  EXPECT_EQ(kittest::Pixel(s, 50, 30), 0xFF0000FFu);  // the source rectangle is the blue half, stretched
  EXPECT_EQ(kittest::Pixel(s, 5, 50), 0xFFFF0000u);   // nine-slice: left part red
  EXPECT_EQ(kittest::Pixel(s, 95, 50), 0xFF0000FFu);  // right part blue
  cairo_surface_destroy(s);
  CPaintManagerUI::CloseResourceZip();
  EXPECT_FALSE(CPaintManagerUI::IsCachedResourceZip());
}

// Entries of the sizes about the reader's chunk come back whole, from a copied archive (the caller's buffer
// may go at once) and from a resource read in place.
TEST(Skin, ZipEntriesOfEverySizeReadWhole) {
  std::map<std::string, std::string> files;
  // Sizes sit on both sides of 65536 and of a multiple of it, plus an empty entry, so a read that
  // stops at a chunk boundary or drops a tail shows up.
  for (size_t size : {0, 1, 65535, 65536, 65537, 3 * 65536 + 5}) {
    std::string bytes(size, '\0');
    // The pattern repeats every 26 bytes, and 65536 is not a multiple of 26, so a chunk placed at
    // the wrong offset would not match.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7919) % 26);
    files["f" + std::to_string(size)] = bytes;
  }
  const std::string zip = kittest::MakeZip(files);
  // The same archive is installed once copied and once read in place, and it is closed before the
  // next round.
  for (bool inPlace : {false, true}) {
    std::string buffer = zip;
    ASSERT_TRUE(inPlace ? resource::SetZipFromModule(buffer.data(), buffer.size())
                        : resource::SetZipFromMemory(buffer.data(), buffer.size()));
    // Zeroing the caller's bytes after a copying install proves that later reads use the copy. In
    // place the bytes are left alone, because that archive reads them directly.
    if (!inPlace) std::fill(buffer.begin(), buffer.end(), '\0');
    for (const auto& [name, bytes] : files) {
      std::string got;
      EXPECT_TRUE(resource::Load(FromUtf8(name).c_str(), got)) << name << (inPlace ? " in place" : " copied");
      // Comparing with == keeps a failure message to the size instead of printing up to 196613
      // bytes.
      EXPECT_TRUE(got == bytes) << name << ": " << got.size() << " bytes" << (inPlace ? " in place" : " copied");
    }
    // Closing here, while buffer is still alive, matters for the in-place round, which reads
    // straight from buffer.
    resource::CloseZip();
  }
}

TEST(Skin, BadInputGivesAnErrorNotACrash) {
  CPaintManagerUI pm;
  // An unclosed Label, a start tag cut off before its '>', and a lone '<'.
  struct Case {
    const wchar_t* xml;
  } cases[] = {
      {L"<Window><VerticalLayout><Label></VerticalLayout></Window>"},
      {L"<Window"},
      {L"<"},
  };
  for (const auto& c : cases) {
    // A fresh builder per case keeps one case's error text from satisfying the next case's check.
    CDialogBuilder builder;
    EXPECT_EQ(builder.Create(c.xml, nullptr, nullptr, &pm), nullptr) << ToUtf8(c.xml);
    EXPECT_FALSE(builder.GetLastError().IsEmpty());
  }
  CDialogBuilder missing;
  // A file name that matches nothing gives null as well.
  EXPECT_EQ(missing.Create(L"no-such-skin.xml", nullptr, nullptr, &pm), nullptr);

  // Starts with a zip local-header signature, but nothing after it is a valid archive, so the
  // install is refused.
  std::string garbage = "PK\x03\x04 this is not really a zip archive";
  EXPECT_FALSE(CPaintManagerUI::SetResourceZip(garbage.data(), static_cast<unsigned>(garbage.size())));
  EXPECT_FALSE(CPaintManagerUI::SetResourceZip(static_cast<LPVOID>(nullptr), 0));

  // Unknown tags are skipped; a missing image paints nothing and leaves the colour.
  CDialogBuilder builder;
  // Gizmo is not a known control and is dropped. The Label's image string has an unclosed quote,
  // and the root's image names no file; the build still succeeds.
  CControlUI* root = builder.Create(
      L"<Window size=\"10,10\"><VerticalLayout bkcolor=\"#FF00FF00\" bkimage=\"nothere.png\">"
      L"<Gizmo name=\"g\"/><Label name=\"l\" bkimage=\"file='broken\"/></VerticalLayout></Window>",
      nullptr, nullptr, &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root);
  EXPECT_EQ(pm.FindControl(L"g"), nullptr);
  cairo_surface_t* s = kittest::PaintAll(pm);
  // The middle of the 10x10 window still shows the root's green background.
  EXPECT_EQ(kittest::Pixel(s, 5, 5), 0xFF00FF00u);
  cairo_surface_destroy(s);
}

TEST(Skin, HostileSkinsAreBoundedNotFatal) {
  // A skin that includes itself, and one nested far deeper than any real skin.
  std::string self =
      "<Window><VerticalLayout><Include source=\"self.xml\" count=\"100\"/>"
      "<Include source=\"self.xml\" count=\"100\"/></VerticalLayout></Window>";
  // 100000 nested opening tags, never closed. The builder must return null with an error rather
  // than recurse that deep.
  std::string deep = "<Window>";
  for (int i = 0; i < 100000; ++i) deep += "<VerticalLayout>";
  deep += "</Window>";
  // self.xml includes itself twice at every level, so without a bound the tree would never stop
  // growing. The test only expects a tree back, not any particular depth.
  std::string zip = kittest::MakeZip({{"self.xml", self}, {"deep.xml", deep}});
  ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size())));
  {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"self.xml", nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    CDialogBuilder deepBuilder;
    EXPECT_EQ(deepBuilder.Create(L"deep.xml", nullptr, nullptr, &pm), nullptr);
    EXPECT_FALSE(deepBuilder.GetLastError().IsEmpty());
  }
  CPaintManagerUI::CloseResourceZip();

  // An entry whose headers claim almost 1 GB reads as missing without taking that memory.
  zip = kittest::MakeZip({{"big.xml", "<Window><Control/></Window>"}});
  // Overwrites the 4-byte field at offset within the first header carrying the given signature. In
  // the zip format, offset 22 of a local header and 24 of a central directory header both hold the
  // uncompressed size, so the entry claims 2^30 - 1 bytes in both places.
  auto claim = [&zip](const char* sig, size_t offset) {
    size_t at = zip.find(sig);
    ASSERT_NE(at, std::string::npos);
    uint32_t size = (1u << 30) - 1;
    std::memcpy(&zip[at + offset], &size, 4);
  };
  claim("PK\x03\x04", 22);
  claim("PK\x01\x02", 24);
  ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size())));
  // ru_maxrss is the peak resident size, in KiB on Linux. The difference therefore bounds how far
  // the peak grew while the entry was looked up: at most 256 MiB, a quarter of the claimed size.
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // The inflated claim makes the entry read as missing, so the build fails.
    EXPECT_EQ(builder.Create(L"big.xml", nullptr, nullptr, &pm), nullptr);
  }
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024);  // KiB
  CPaintManagerUI::CloseResourceZip();

  // Absurd sizes, positions and image rectangles lay out and paint without overflow.
  std::string png = kittest::MakePng(4, 4, 0xFFFF0000, 0xFF0000FF);
  zip = kittest::MakeZip({{"img.png", png}});
  ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size())));
  CPaintManagerUI pm;
  CDialogBuilder builder;
  // Every value is the smallest or largest 32-bit int, or negative where only sizes make sense, so
  // sums of inset, padding and widths exceed the int range.
  CControlUI* root = builder.Create(
      L"<Window size=\"100,60\"><HorizontalLayout bkcolor=\"#FF00FF00\" inset=\"-2147483648,0,2147483647,0\">"
      L"<Progress float=\"true\" pos=\"0,0,20,10\" min=\"-2147483648\" max=\"2147483647\" value=\"2147483647\" "
      L"forecolor=\"#FF0000FF\"/>"
      L"<Control width=\"2147483647\" padding=\"2147483647,0,2147483647,0\"/><Control width=\"2147483647\"/>"
      L"<Control width=\"-5\" height=\"-2147483648\" minwidth=\"-9\" maxwidth=\"-1\"/>"
      L"<Control float=\"true\" pos=\"-2147483648,-2147483648,2147483647,2147483647\" "
      L"bkimage=\"file='img.png' source='-2147483648,0,2147483647,4' corner='2147483647,2147483647,"
      L"2147483647,2147483647' dest='2147483647,-2147483648,-2147483648,2147483647'\"/>"
      L"<Control bkimage=\"file='img.png' corner='9,9,9,9'\" borderround=\"2147483647,2147483647\" "
      L"bordersize=\"2147483647\" bordercolor=\"#FF000000\"/>"

      L"</HorizontalLayout></Window>",
      nullptr, nullptr, &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root);
  cairo_surface_t* s = kittest::PaintAll(pm);
  // Drawing must leave the surface without an error status.
  EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  CPaintManagerUI::CloseResourceZip();
}
