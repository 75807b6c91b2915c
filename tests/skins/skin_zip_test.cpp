// The skin archives as built: every skin parses, carries the controls the program looks up by name, and
// every image that a skin or the program names is in the archive, decodes, and holds its source cells.
#include <cairo.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <tinyxml.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Archive = std::map<std::string, std::string>;  // entry name -> bytes

// Reads every entry of the zip into memory by name; the walk stops at the first entry whose header
// cannot be read. An entry that cannot be opened is kept as zeros of its stated size.
Archive ReadArchive(const char* path) {
  Archive entries;
  unzFile zip = unzOpen(path);
  EXPECT_NE(zip, nullptr) << path;
  if (!zip) return entries;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info info{};
    if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    // Sized from the header's uncompressed size, so a single read fills the entry and a short read
    // shows up in the EXPECT below.
    std::string bytes(info.uncompressed_size, '\0');
    if (unzOpenCurrentFile(zip) == UNZ_OK) {
      int n = unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
      EXPECT_EQ(n, static_cast<int>(bytes.size())) << name;
      unzCloseCurrentFile(zip);
    }
    entries[name] = bytes;
  }
  unzClose(zip);
  return entries;
}

// 0 x 0 marks an image that did not decode; ExpectImage checks the width against it.
struct Size {
  int width = 0, height = 0;
};

// Read cursor over an entry's bytes, shared through the user-data pointer by the GIF and PNG read
// callbacks.
struct Reader {
  const std::string* bytes;
  size_t at;
};

// The size of a PNG or GIF image, or 0 x 0 when it does not decode.
Size ImageSize(const std::string& bytes) {
  Size size;
  // GIFs are told apart by their six-byte signature; every other entry is handed to the PNG
  // decoder.
  if (bytes.compare(0, 6, "GIF89a") == 0 || bytes.compare(0, 6, "GIF87a") == 0) {
    Reader r{&bytes, 0};
    int err = 0;
    // giflib's read callback copies at most the bytes that remain and returns how many it gave, so
    // at the end of the data it hands back fewer than asked.
    GifFileType* gif = DGifOpen(&r, [](GifFileType* g, GifByteType* out, int n) {
      auto* rd = static_cast<Reader*>(g->UserData);
      int take = static_cast<int>(std::min<size_t>(n, rd->bytes->size() - rd->at));
      std::memcpy(out, rd->bytes->data() + rd->at, take);
      rd->at += take;
      return take;
    }, &err);
    // The size is the GIF's logical screen size, taken only when the whole file decodes and holds
    // at least one frame.
    if (gif && DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1) size = {gif->SWidth, gif->SHeight};
    if (gif) DGifCloseFile(gif, &err);
    return size;
  }
  Reader r{&bytes, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* c, unsigned char* out, unsigned n) {
        auto* rd = static_cast<Reader*>(c);
        if (rd->bytes->size() - rd->at < n) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, rd->bytes->data() + rd->at, n);
        rd->at += n;
        return CAIRO_STATUS_SUCCESS;
      },
      &r);
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
    size = {cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
  cairo_surface_destroy(s);
  return size;
}

// An image reference of the kit: "x.png" or "file='x.png' source='l,t,r,b' ...".
struct ImageRef {
  // Source rectangle is left, top, right, bottom; hasSource is set only when all four numbers
  // parse.
  std::string file;
  int source[4] = {0, 0, 0, 0};
  bool hasSource = false;
};

// Without "file='" the whole text is the file name. Otherwise the name runs from after the quote
// to the next quote. For example, "file='a.png' source='0,0,16,16'" gives a.png with source
// 0,0,16,16.
ImageRef ParseImageRef(const std::string& text) {
  ImageRef ref;
  size_t at = text.find("file='");
  if (at == std::string::npos) {
    ref.file = text;
    return ref;
  }
  ref.file = text.substr(at + 6, text.find('\'', at + 6) - at - 6);
  size_t src = text.find("source='");
  if (src != std::string::npos)
    ref.hasSource = std::sscanf(text.c_str() + src + 8, "%d,%d,%d,%d", &ref.source[0], &ref.source[1],
                                &ref.source[2], &ref.source[3]) == 4;
  return ref;
}

// Matches attribute names ending in "image" that are longer than those five letters, such as
// bkimage or normalimage.
bool IsImageAttribute(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, "image") == 0;
}

// Collects the image references and control names of a skin, attribute texts of <Default> included.
void Walk(const TiXmlElement* e, std::vector<ImageRef>& images, std::set<std::string>& names) {
  for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
    std::string attr = a->Name(), value = a->Value();
    if (attr == "name") names.insert(value);
    if (IsImageAttribute(attr) && !value.empty()) images.push_back(ParseImageRef(value));
    if (std::string(e->Value()) == "Default" && attr == "value") {
      std::string xml = "<x " + value + "/>";
      TiXmlDocument inner;
      inner.Parse(xml.c_str());
      if (inner.RootElement()) Walk(inner.RootElement(), images, names);
    }
  }
  for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) Walk(c, images, names);
}

struct Skin {
  std::vector<ImageRef> images;
  std::set<std::string> names;
};

// Parses the skin as UTF-8. A missing file or a parse error fails the test, but whatever was
// collected is still returned, so later checks go on.
Skin ParseSkin(const Archive& zip, const std::string& file) {
  Skin skin;
  auto it = zip.find(file);
  EXPECT_NE(it, zip.end()) << file << " is missing";
  if (it == zip.end()) return skin;
  TiXmlDocument doc;
  doc.Parse(it->second.c_str(), nullptr, TIXML_ENCODING_UTF8);
  EXPECT_FALSE(doc.Error()) << file << ": " << doc.ErrorDesc() << " at line " << doc.ErrorRow();
  if (doc.RootElement()) Walk(doc.RootElement(), skin.images, skin.names);
  return skin;
}

// The image must be in the archive, must decode and, when a source is given, must contain it with
// left < right and top < bottom. For example, source 264,0,352,34 needs an image at least 352 wide
// and 34 high. A failed ASSERT ends only this call, so the other references are still checked.
void ExpectImage(const Archive& zip, const ImageRef& ref, const std::string& where) {
  auto it = zip.find(ref.file);
  ASSERT_NE(it, zip.end()) << where << " names the missing image " << ref.file;
  Size size = ImageSize(it->second);
  ASSERT_GT(size.width, 0) << ref.file << " does not decode";
  if (ref.hasSource) {
    EXPECT_TRUE(ref.source[0] >= 0 && ref.source[1] >= 0 && ref.source[2] <= size.width &&
                ref.source[3] <= size.height && ref.source[0] < ref.source[2] && ref.source[1] < ref.source[3])
        << where << ": source of " << ref.file << " outside its " << size.width << " x " << size.height;
  }
}

class SkinArchive : public ::testing::Test {
 protected:
  // The archive is read once for the whole suite and shared by its tests through the static
  // pointer, which teardown frees.
  static void SetUpTestSuite() { zip_ = new Archive(ReadArchive(TAVRIN_SKIN_ZIP)); }
  static void TearDownTestSuite() { delete zip_; }
  static const Archive& zip() { return *zip_; }
  static Archive* zip_;
};
Archive* SkinArchive::zip_ = nullptr;

// The controls each skin must carry, by the names the program finds them with.
const std::map<std::string, std::vector<std::string>> kControls = {
    {"TavrinSkin.xml",
     {"UILogo", "HLayoutTitleName", "SysBtnMin", "SysBtnClose", "tab_examine", "tab_toolmgr", "tab_pdfverify",
      "tab_notice", "tab_link", "tab_setting", "tab_help", "switch", "horizontal_check_env_bevel",
      "statusbar_net", "statusbar_net_icon", "option_tool_manager", "tool_options", "list_toolmgr",
      "list_notice", "list_link", "set_options", "option_settings", "option_certupd", "radio_app_update",
      "radio_app_defupdate", "setting_verupd_hour", "setting_verupd_minute", "radio_ctrl_update",
      "radio_ctrl_unupdate", "checkbox_notify_receive", "checkbox_notify_remind", "checkbox_app_autostart",
      "settings_saving", "settings_restore"}},
    {"checkwnd.xml",
     {"check_gif", "sys_check_tip", "sys_check_log", "btn_check", "btn_repair", "list_check",
      "ukey_device_panel", "ukey_cert_panel", "ukey_driver_panel", "ukey_driver_status_panel",
      "detail_info_layout0", "detail_info_layout1", "detail_info_layout2", "detail_info_layout3",
      "ukey_detail_info_checkbox", "cert_detail_info_checkbox", "driver_detail_info_checkbox",
      "driver_status_info_checkbox"}},
    {"pdf/verify_pdf_sign.xml",
     {"vertical_verify_pdf_bar", "verify_gif", "text_verify_pdf_scan_tip", "text_verify_pdf_scanning",
      "text_verify_pdf_scan_result", "progress_verify_pdf", "text_verify_pdf_progress",
      "btn_verify_pdf_show_result", "btn_verify_pdf_recheck", "verify_pdf_options", "edit_verify_pdf_select_file",
      "btn_verify_pdf_select_file", "btn_verify_pdf_start_check", "verify_pdf_read_sign_icon",
      "verify_pdf_check_sign_icon", "verify_pdf_check_complete_icon", "verify_pdf_read_sign_waiting_icon",
      "verify_pdf_check_meta_wating_icon", "verify_pdf_step2_label1", "verify_pdf_step2_label2",
      "verify_pdf_step2_label3", "verify_pdf_step2_label4", "verify_pdf_step2_label5",
      "verify_pdf_read_sign_result", "verify_pdf_check_sign_result", "verify_pdf_check_complete_result",
      "verify_pdf_read_sign_waiting_result", "verify_pdf_check_meta_wating_result", "verifypdf_text_result",
      "hlayout_signer_text_result", "pdfsigner_text_result", "list_verifypdf", "list_verifypdf_header"}},
    {"helpwnd.xml", {"option_help", "option_feedback", "help_options", "helpTreeView"}},
    {"msgbox.xml",
     {"msgboxdlg", "msgHLayoutTop", "msgTitle", "msgTopIconLayout", "msgCaptionIcon", "MsgBtnClose",
      "msgHLayoutMid", "msgIcon", "msgContent", "msgHLayoutBottom"}},
    {"taskbar_menu.xml", {"taskbarmenu", "menu_label"}},
    {"noticebox.xml", {"noticebg", "notice_dlg_title", "closebtn", "hlayout_notify_content", "notify_more"}},
};

TEST_F(SkinArchive, EverySkinCarriesItsControls) {
  for (const auto& [file, controls] : kControls) {
    Skin skin = ParseSkin(zip(), file);
    for (const auto& name : controls) EXPECT_TRUE(skin.names.count(name)) << file << " lacks " << name;
  }
  Skin check = ParseSkin(zip(), "checkwnd.xml");
  // Every skin row from 0 to 21 needs its loading image and its item.
  for (int i = 0; i < 22; ++i) {
    EXPECT_TRUE(check.names.count("loading_gif" + std::to_string(i))) << i;
    EXPECT_TRUE(check.names.count("sys_check_item" + std::to_string(i))) << i;
    // Only these rows have a repair button in the skin.
    bool repairable = i == 7 || i == 8 || i == 10 || i == 11 || i >= 12;
    EXPECT_EQ(check.names.count("sys_check_btn" + std::to_string(i)), repairable ? 1u : 0u) << i;
  }
}

// Checks every image reference found in each skin listed in kControls.
TEST_F(SkinArchive, EveryImageASkinNamesIsThereAndHoldsItsCells) {
  for (const auto& [file, controls] : kControls)
    for (const ImageRef& ref : ParseSkin(zip(), file).images) ExpectImage(zip(), ref, file);
}

TEST_F(SkinArchive, EveryImageTheProgramSetsIsThere) {
  const char* names[] = {
      "check.gif", "check_error.png", "check_item_loading.gif", "network_connect.png", "network_disconnect.png",
      "ukey_icon.png", "cert_icon.png", "driver_icon.png", "down_arrow1.png", "up_arrow1.png",
      "file='check_small_icons.png' source='0,0,16,16'", "file='check_small_icons.png' source='32,0,48,16'",
      "file='check_small_icons.png' source='16,0,32,16'", "file='msgbox_icons.png' source='96,0,128,32'",
      "file='button_common.png' source='264,0,352,34'", "file='button_small.png' source='156,0,208,20'",
      "file='help_item_icon.png' source='16,0,32,16'", "pdf/icon_verify_pdf_checking.gif",
      "pdf/verify_pdf_result_ok.png", "pdf/verify_pdf_result_error.png", "pdf/btn_verify_pdf_ok.png",
      "pdf/btn_verify_pdf_error.png"};
  for (const char* n : names) ExpectImage(zip(), ParseImageRef(n), "the program");
  // Each of the five steps needs an image for each of its three states, 15 in all.
  const char* steps[] = {"read_sign", "check_sign", "check_complete", "read_meta", "check_meta"};
  for (const char* step : steps)
    for (const char* state : {"checking", "ok", "error"})
      ExpectImage(zip(), ParseImageRef(std::string("pdf/verify_pdf_") + step + "_" + state + ".png"), step);
  // Waiting images are named exactly as the archive spells them, since the names are compared as
  // strings.
  for (const char* waiting : {"read_sign_waiting", "check_sign_wating", "check_complete_waiting",
                              "read_meta_waiting", "check_meta_wating"})
    ExpectImage(zip(), ParseImageRef(std::string("pdf/verify_pdf_") + waiting + ".png"), waiting);
}

TEST(UpdaterSkinArchive, DownloadDialogWithItsImages) {
  // The updater's archive is read afresh for this test alone, not shared with the suite above.
  Archive zip = ReadArchive(TAVRIN_UPDATER_SKIN_ZIP);
  Skin skin = ParseSkin(zip, "downdlg.xml");
  for (const char* name : {"downloadbg", "down_dlg_title", "hlayout_down_info", "down_current_name",
                           "down_progress_percent", "down_progress", "down_taskbar_button"})
    EXPECT_TRUE(skin.names.count(name)) << name;
  for (const ImageRef& ref : skin.images) ExpectImage(zip, ref, "downdlg.xml");
}

}  // namespace
