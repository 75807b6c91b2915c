// skinart <skin folder> <updater skin folder> <icon file>: draws every image that the main program's skins
// name (PNG, animated GIF; the voucher page's in the sub-folder "pdf/"), the images of the updater's
// skin, and the program icon (tray icon 130) as PNG.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "canvas.h"
#include "glyphs.h"
#include "pages.h"

namespace art {

namespace {

using namespace color;

// Button states in the order of the skins' strips: normal, hot, pushed, disabled.
struct ButtonLook {
  // The three colours of one state: the two ends of the vertical gradient, top then bottom, and
  // the border stroked around it.
  uint32_t top, bottom, border;
};

// Draws one cell of a light button strip. state indexes the four looks in strip order, so it must
// be 0 to 3; both strips drawn with it have 4 cells. The gradient is clipped to a rounded
// rectangle inset by half a pixel, so the corners outside that shape stay untouched. The
// save/restore pair drops the clip again before the border is stroked over the full cell.
void LightButton(cairo_t* cr, int state, double w, double h) {
  static const ButtonLook looks[] = {{0xFFFFFF, 0xEEF3F8, kBorder},
                                     {0xF2F8FF, 0xDDEDFC, kBlueLight},
                                     {0xD6E8FA, 0xE6F1FC, kBlue},
                                     {0xF4F4F4, 0xF4F4F4, 0xD5D5D5}};
  const ButtonLook& l = looks[state];
  cairo_save(cr);
  RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
  cairo_clip(cr);
  VerticalGradient(cr, 0, 0, w, h, l.top, l.bottom);
  cairo_restore(cr);
  StrokeRoundRect(cr, 0, 0, w, h, 3, l.border);
}

// Same steps as LightButton with its own four looks and a corner radius of 4. Like LightButton, it
// is handed to DrawStrip directly as the cell callback.
void BlueButton(cairo_t* cr, int state, double w, double h) {
  static const ButtonLook looks[] = {{0x3A97EC, kBlue, kBlueDark},
                                     {0x5FADF3, 0x3A97EC, kBlue},
                                     {kBlueDark, 0x1874CE, 0x0E5AA6},
                                     {0xC9D3DD, 0xC9D3DD, 0xBAC4CE}};
  const ButtonLook& l = looks[state];
  cairo_save(cr);
  RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
  cairo_clip(cr);
  VerticalGradient(cr, 0, 0, w, h, l.top, l.bottom);
  cairo_restore(cr);
  StrokeRoundRect(cr, 0, 0, w, h, 4, l.border);
}

// Title-bar buttons on the blue caption: transparent, lighter when hot, red for close.
void TitleButtons(const std::string& dir) {
  // Each title strip has 3 cells of 30 x 24. The cell's state s leaves the normal cell (0) bare,
  // and gives hot (1) and pushed (2) a white wash with 0.18 and 0.3 passed to SetColor.
  DrawStrip(dir + "/title_btn_min.png", 30, 24, 3, [](cairo_t* cr, int s, double w, double h) {
    if (s > 0) {
      cairo_rectangle(cr, 0, 0, w, h);
      SetColor(cr, kWhite, s == 1 ? 0.18 : 0.3);
      cairo_fill(cr);
    }
    // For h = 24, h/2 + 0.5 = 12.5 is the middle of a pixel row, so the 1.4-wide bar is centred on
    // one row instead of straddling two.
    cairo_move_to(cr, w / 2 - 5, h / 2 + 0.5);
    cairo_line_to(cr, w / 2 + 5, h / 2 + 0.5);
    SetColor(cr, kWhite);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
  });
  DrawStrip(dir + "/title_btn_close.png", 30, 24, 3, [](cairo_t* cr, int s, double w, double h) {
    if (s > 0) {
      cairo_rectangle(cr, 0, 0, w, h);
      SetColor(cr, s == 1 ? 0xE81123 : 0xB50E1C);
      cairo_fill(cr);
    }
    // The cross is drawn after the fill in every state, so the hot and pushed fills never cover
    // it.
    GlyphCross(cr, w / 2, h / 2, 17, kWhite, 1.4);
  });
  // Close button of the boxes with a light header band: dark cross, red when hot.
  DrawStrip(dir + "/sys_btn_close.png", 39, 19, 3, [](cairo_t* cr, int s, double w, double h) {
    if (s > 0) {
      // The shape starts 4 above the cell and is 4 taller, so its upper rounded corners lie
      // outside the image and only the lower corners show round.
      RoundRect(cr, 0, -4, w, h + 4, 4);
      SetColor(cr, s == 1 ? 0xE81123 : 0xB50E1C);
      cairo_fill(cr);
    }
    // The normal state has no fill, so there the cross switches to kGreyDark to stand out on the
    // light header band.
    GlyphCross(cr, w / 2, h / 2, 14, s > 0 ? kWhite : kGreyDark, 1.3);
  });
}

// Writes the 840 x 102 caption band and a separate 20 x 20 logo, whose emblem of size 19 is
// centred at (10, 10).
void Caption(const std::string& dir) {
  Image img(840, 102);
  cairo_t* cr = img.cr();
  VerticalGradient(cr, 0, 0, 840, 102, 0x2A8DE6, 0x1672CC);
  // Soft rings at the right give the band some depth.
  for (int i = 0; i < 4; ++i) {
    // Four rings round (760, 20) with radii 60, 94, 128 and 162, each stroked 14 wide. Each stroke
    // consumes its path, so every ring is drawn only once.
    cairo_arc(cr, 760, 20, 60 + i * 34, 0, 2 * M_PI);
    SetColor(cr, kWhite, 0.05);
    cairo_set_line_width(cr, 14);
    cairo_stroke(cr);
  }
  img.SavePng(dir + "/caption_bg.png");

  Image logo(20, 20);
  Emblem(logo.cr(), 10, 10, 19);
  logo.SavePng(dir + "/logo.png");
}

using TabIcon = void (*)(cairo_t*, double cx, double cy, double s);

// Each tab is a 3-cell strip of 100 x 78. The table holds captureless lambdas, which convert to
// the plain TabIcon pointer, and each strip's lambda captures that pointer by value.
void Tabs(const std::string& dir) {
  struct Tab {
    const char* file;
    TabIcon icon;
  };
  static const Tab tabs[] = {
      {"tab_examine", [](cairo_t* cr, double cx, double cy, double s) {
         // The shield path is filled white, then the check is drawn on it in kBlue at half the
         // shield's size, with a stroke a tenth of s.
         Shield(cr, cx, cy, s);
         SetColor(cr, kWhite);
         cairo_fill(cr);
         GlyphCheck(cr, cx, cy, s * 0.5, kBlue, s * 0.1);
       }},
      {"tab_toolmgr", [](cairo_t* cr, double cx, double cy, double s) { Toolbox(cr, cx, cy, s, kWhite); }},
      {"tab_pdfverify", [](cairo_t* cr, double cx, double cy, double s) {
         // The document is shifted left by 8 percent of s so the seal disc overlaps its lower
         // right. At s = 32 the disc has radius 7.04 and sits 7.68 right of and below the centre.
         Document(cr, cx - s * 0.08, cy, s, kWhite, s * 0.07);
         SetColor(cr, 0x1E7AD6);
         cairo_arc(cr, cx + s * 0.24, cy + s * 0.24, s * 0.22, 0, 2 * M_PI);
         cairo_fill(cr);
         Seal(cr, cx + s * 0.24, cy + s * 0.24, s * 0.18, kWhite, s * 0.05);
       }},
      {"tab_notice", [](cairo_t* cr, double cx, double cy, double s) { Megaphone(cr, cx, cy, s, kWhite); }},
      {"tab_link", [](cairo_t* cr, double cx, double cy, double s) { Chain(cr, cx, cy, s, kWhite); }},
      {"tab_setting", [](cairo_t* cr, double cx, double cy, double s) { Gear(cr, cx, cy, s, kWhite); }},
      {"tab_help", [](cairo_t* cr, double cx, double cy, double s) { HelpCircle(cr, cx, cy, s, kWhite); }},
  };
  for (const Tab& t : tabs) {
    TabIcon icon = t.icon;
    DrawStrip(dir + "/" + t.file + ".png", 100, 78, 3, [icon](cairo_t* cr, int s, double w, double h) {
      // Hot and selected cells get a rounded wash that starts 6 below the top and is inset 4 at
      // the sides. The selected cell also gets a white underline in its bottom 3 rows, inset 20 on
      // each side.
      if (s > 0) {
        RoundRect(cr, 4, 6, w - 8, h - 6, 4);
        SetColor(cr, kWhite, s == 1 ? 0.1 : 0.2);
        cairo_fill(cr);
      }
      if (s == 2) {
        cairo_rectangle(cr, 20, h - 3, w - 40, 3);
        SetColor(cr, kWhite);
        cairo_fill(cr);
      }
      // In every state the icon is centred at x = 50, y = 30 in a 32-square.
      icon(cr, w / 2, 30, 32);
    });
  }
}

void SubTabsAndControls(const std::string& dir) {
  // Sub-tabs of a page: hot gets a pale band, selected a blue underline.
  DrawStrip(dir + "/subtab.png", 100, 36, 3, [](cairo_t* cr, int s, double w, double h) {
    // State 0 draws nothing, so a normal sub-tab cell stays empty.
    if (s == 1) {
      cairo_rectangle(cr, 0, 0, w, h);
      SetColor(cr, kBluePale);
      cairo_fill(cr);
    }
    if (s == 2) {
      cairo_rectangle(cr, 14, h - 3, w - 28, 3);
      SetColor(cr, kBlue);
      cairo_fill(cr);
    }
  });
  // Both light strips share LightButton at two sizes; their 4 cells follow the normal, hot,
  // pushed, disabled order of ButtonLook.
  DrawStrip(dir + "/button_common.png", 88, 34, 4, LightButton);
  DrawStrip(dir + "/button_small.png", 52, 20, 4, LightButton);
  DrawStrip(dir + "/button_blue.png", 88, 34, 4, BlueButton);
  // Radio: normal, hot, selected. Check box likewise.
  DrawStrip(dir + "/radio.png", 16, 16, 3, [](cairo_t* cr, int s, double, double) {
    // The disc is filled white and fill_preserve keeps the same path to stroke as the ring. Only
    // the selected state adds an inner dot of radius 3.5.
    cairo_arc(cr, 8, 8, 6.5, 0, 2 * M_PI);
    SetColor(cr, kWhite);
    cairo_fill_preserve(cr);
    SetColor(cr, s == 0 ? 0x9AA8B6 : kBlue);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    if (s == 2) {
      cairo_arc(cr, 8, 8, 3.5, 0, 2 * M_PI);
      SetColor(cr, kBlue);
      cairo_fill(cr);
    }
  });
  DrawStrip(dir + "/checkbox.png", 16, 16, 3, [](cairo_t* cr, int s, double, double) {
    // The checked cell returns early: it is a filled kBlue box with a white tick and no separate
    // border stroke.
    if (s == 2) {
      FillRoundRect(cr, 1.5, 1.5, 13, 13, 2, kBlue);
      GlyphCheck(cr, 8, 8, 12, kWhite, 1.8);
      return;
    }
    FillRoundRect(cr, 1.5, 1.5, 13, 13, 2, kWhite);
    RoundRect(cr, 2, 2, 12, 12, 2);
    SetColor(cr, s == 0 ? 0x9AA8B6 : kBlue);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
  });
  // Scroll bar thumb: normal, hot, pushed (8 x 40, stretched with corners 4).
  Image thumb(24, 40);
  // Three 8-wide columns, one per state. Each thumb is 6 wide and offset 1 into its column, so
  // cell s spans x = 8s + 1 to 8s + 7; for example, cell 2 spans 17 to 23.
  for (int s = 0; s < 3; ++s)
    FillRoundRect(thumb.cr(), s * 8 + 1, 0, 6, 40, 3, s == 0 ? 0xC5CED8 : s == 1 ? 0xA9B6C4 : 0x8E9DAD);
  thumb.SavePng(dir + "/scrollbar.png");

  // The track is a plain rounded fill. The fore bar is a gradient clipped to the same rounded
  // shape, and the clip is released before the bar is saved.
  Image bg(400, 8), fore(400, 8);
  FillRoundRect(bg.cr(), 0, 0, 400, 8, 4, 0xE3ECF5);
  cairo_save(fore.cr());
  RoundRect(fore.cr(), 0, 0, 400, 8, 4);
  cairo_clip(fore.cr());
  VerticalGradient(fore.cr(), 0, 0, 400, 8, 0x45A2F2, kBlue);
  cairo_restore(fore.cr());
  bg.SavePng(dir + "/progress_bg.png");
  fore.SavePng(dir + "/progress_fore.png");
}

void StatusIcons(const std::string& dir, const std::string& iconFile) {
  // Two passes. up = 0 writes the disconnected picture with a kRed badge carrying mark 2 (cross).
  // up = 1 writes the connected one with a kGreen badge carrying mark 0 (check). The radius-4
  // badge sits at the monitor's lower right.
  for (int up = 0; up < 2; ++up) {
    Image img(16, 16);
    Monitor(img.cr(), 7, 7, 13, 0x5B6B7C);
    Badge(img.cr(), 12, 11.5, 4, up ? kGreen : kRed, up ? 0 : 2);
    img.SavePng(dir + (up ? "/network_connect.png" : "/network_disconnect.png"));
  }
  // Program icon (tray icon 130 and window icon).
  Image icon(32, 32);
  // This icon goes to the path given on the command line, not into the skin folder.
  FillRoundRect(icon.cr(), 1, 1, 30, 30, 7, kBlue);
  Emblem(icon.cr(), 16, 16.5, 24);
  icon.SavePng(iconFile);
}

void MessageBox(const std::string& dir) {
  Image bg(300, 164);
  cairo_t* cr = bg.cr();
  // Layer order: white fill, then a header gradient over the top 32 rows, then a footer band from
  // y = 114 topped by a one-row divider. The border is stroked last, at half-pixel coordinates, so
  // it lies over every layer.
  cairo_rectangle(cr, 0, 0, 300, 164);
  SetColor(cr, kWhite);
  cairo_fill(cr);
  VerticalGradient(cr, 0, 0, 300, 32, 0xF1F7FD, 0xE2EEFA);
  cairo_rectangle(cr, 0, 114, 300, 50);
  SetColor(cr, 0xF4F6F9);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 114, 300, 1);
  SetColor(cr, 0xE1E6EC);
  cairo_fill(cr);
  cairo_rectangle(cr, 0.5, 0.5, 299, 163);
  SetColor(cr, 0x8FB2D9);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  bg.SavePng(dir + "/msgboxbg.png");

  DrawStrip(dir + "/msgbox_icons.png", 32, 32, 4, [](cairo_t* cr, int i, double, double) {
    // Cell index to icon: 0 is the info badge (mark 4), 1 the warning triangle, 2 the cross badge.
    // Index 3 is reached through default and gives the question badge.
    switch (i) {
      case 0: Badge(cr, 16, 16, 14, kBlue, 4); break;
      case 1: WarningTriangle(cr, 16, 17, 28, 0xF2A20C); break;
      case 2: Badge(cr, 16, 16, 14, kRed, 2); break;
      default: Badge(cr, 16, 16, 14, 0x3B8FD9, 3); break;
    }
  });

  Image menu(135, 65);
  FillRoundRect(menu.cr(), 0, 0, 135, 65, 5, kWhite);
  StrokeRoundRect(menu.cr(), 0, 0, 135, 65, 5, 0xC8C8C8);
  menu.SavePng(dir + "/menu_bg.png");

  Image notice(234, 154);
  cr = notice.cr();
  // The white fill gives the whole rounded box its background. The header gradient and its divider
  // are clipped to the same rounded shape so they stay inside the top corners.
  FillRoundRect(cr, 0, 0, 234, 154, 4, kWhite);
  cairo_save(cr);
  RoundRect(cr, 0, 0, 234, 154, 4);
  cairo_clip(cr);
  VerticalGradient(cr, 0, 0, 234, 40, 0xF1F7FD, 0xDCEBFA);
  cairo_rectangle(cr, 0, 40, 234, 1);
  SetColor(cr, 0xC9DCF0);
  cairo_fill(cr);
  cairo_restore(cr);
  StrokeRoundRect(cr, 0, 0, 234, 154, 4, 0x8FB2D9);
  // The megaphone is drawn after the border, on the header band at (16, 20).
  Megaphone(cr, 16, 20, 16, kBlue);
  notice.SavePng(dir + "/noticebg.png");
}

void CheckIcons(const std::string& dir) {
  DrawStrip(dir + "/check_small_icons.png", 16, 16, 3, [](cairo_t* cr, int i, double, double) {
    // Both tables are indexed by the cell index, so the 3 cells are badges with check, exclamation
    // and cross marks.
    static const uint32_t fills[] = {kGreen, 0xF2A20C, kRed};
    static const int marks[] = {0, 1, 2};
    Badge(cr, 8, 8, 7, fills[i], marks[i]);
  });
  // The large check animation: a shield with a sweeping scan line; frame 0 is the resting picture.
  auto shield = [](cairo_t* cr, double w, double h, uint32_t fill) {
    cairo_save(cr);
    Shield(cr, w / 2, h / 2, w * 0.82);
    cairo_clip(cr);
    VerticalGradient(cr, 0, 0, w, h, Mix(fill, kWhite, 0.15), fill);
    cairo_restore(cr);
  };
  const int frames = 16;
  // frames and shield are captured by reference; both outlive the call.
  DrawGif(dir + "/check.gif", 92, 92, frames, 8, kWhite, [&](cairo_t* cr, int f, double w, double h) {
    shield(cr, w, h, kBlue);
    if (f == 0) {
      GlyphCheck(cr, w / 2, h / 2, w * 0.42, kWhite, 7);
      return;
    }
    // Each scan frame clips to the shield again so the glowing band and the line stay inside its
    // outline.
    cairo_save(cr);
    Shield(cr, w / 2, h / 2, w * 0.82);
    cairo_clip(cr);
    // Frame 0 is the resting picture, so frames 1 to 15 spread the line over 14 steps across 80
    // percent of the height. For h = 92, y runs from 9.2 at f = 1 to 82.8 at f = 15.
    double y = h * 0.1 + (h * 0.8) * (f - 1) / (frames - 2);
    // The 18-high band above the line fades from fully transparent at its top to 0.55 alpha at the
    // line. cairo_set_source holds its own reference, so the pattern can be destroyed right after
    // the fill.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y - 18, 0, y);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.55);
    cairo_rectangle(cr, 0, y - 18, w, 18);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0, y, w, 2);
    SetColor(cr, kWhite);
    cairo_fill(cr);
    cairo_restore(cr);
    Magnifier(cr, w / 2 + 2, h / 2 - 2, w * 0.42, kWhite, 5);
  });
  Image error(92, 92);
  // The error picture reuses the shield with a different fill and a still exclamation mark instead
  // of the animation.
  shield(error.cr(), 92, 92, 0xE8862E);
  GlyphExclamation(error.cr(), 46, 48, 48, kWhite);
  error.SavePng(dir + "/check_error.png");

  DrawGif(dir + "/check_item_loading.gif", 16, 16, 8, 10, kWhite, [](cairo_t* cr, int f, double w, double h) {
    for (int i = 0; i < 8; ++i) {
      double a = i * M_PI / 4;
      // Adding 8 keeps the left operand non-negative, since f - i goes down to -7. For example, f
      // = 2 and i = 5 give behind = 5 and an opacity of 0.45.
      int behind = (f - i + 8) % 8;  // 0 is the head of the turning tail
      SetColor(cr, kBlue, 1.0 - behind * 0.11);
      // Eight dots of radius 1.7 on a circle of radius 5.2, one every 45 degrees.
      cairo_arc(cr, w / 2 + 5.2 * cos(a), h / 2 + 5.2 * sin(a), 1.7, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  });

  Image ukey(12, 15), cert(15, 13), driver(15, 15), down(12, 12), up(12, 12), help(32, 16);
  UsbKey(ukey.cr(), 6, 7.5, 14, kBlue);
  Certificate(cert.cr(), 7.5, 6.5, 14, kBlue);
  Chip(driver.cr(), 7.5, 7.5, 15, kBlue);
  Arrow(down.cr(), 6, 6, 11, 0x7A8896, false);
  Arrow(up.cr(), 6, 6, 11, 0x7A8896, true);
  // Help node expander: left half expanded (minus), right half folded (plus).
  for (int i = 0; i < 2; ++i) {
    cairo_t* c = help.cr();
    // Cell i starts at x = 16i, and its bar runs from 5 to 11 inside the cell. Only the right cell
    // adds the vertical bar at x = 24, its middle, to make a plus. Both bars are stroked together.
    FillRoundRect(c, i * 16 + 2, 2, 12, 12, 2, i == 0 ? kBlue : 0x8FA3B8);
    cairo_move_to(c, i * 16 + 5, 8);
    cairo_line_to(c, i * 16 + 11, 8);
    if (i == 1) {
      cairo_move_to(c, 24, 5);
      cairo_line_to(c, 24, 11);
    }
    SetColor(c, kWhite);
    cairo_set_line_width(c, 1.6);
    cairo_stroke(c);
  }
  ukey.SavePng(dir + "/ukey_icon.png");
  cert.SavePng(dir + "/cert_icon.png");
  driver.SavePng(dir + "/driver_icon.png");
  down.SavePng(dir + "/down_arrow1.png");
  up.SavePng(dir + "/up_arrow1.png");
  help.SavePng(dir + "/help_item_icon.png");

  // Group headings of the check list.
  Image gKey(20, 20), gSys(20, 20), gIe(20, 20);
  UsbKey(gKey.cr(), 10, 10, 18, kBlue);
  Monitor(gSys.cr(), 10, 10, 18, kBlue);
  cairo_t* c = gIe.cr();
  // A globe: a circle, its equator, and a meridian made by squashing a circle to 0.45 of its
  // width. cairo_arc joins its start to the current point (18, 10) with a line, which lies on the
  // equator already drawn.
  cairo_arc(c, 10, 10, 8, 0, 2 * M_PI);
  cairo_move_to(c, 2, 10);
  cairo_line_to(c, 18, 10);
  cairo_save(c);
  cairo_translate(c, 10, 10);
  cairo_scale(c, 0.45, 1);
  cairo_arc(c, 0, 0, 8, 0, 2 * M_PI);
  // Path points are fixed in device space when they are added. Restoring the matrix before
  // stroking keeps the 1.5 line width from being squashed.
  cairo_restore(c);
  SetColor(c, kBlue);
  cairo_set_line_width(c, 1.5);
  cairo_stroke(c);
  gKey.SavePng(dir + "/check_group_ukey.png");
  gSys.SavePng(dir + "/check_group_system.png");
  gIe.SavePng(dir + "/check_group_ie.png");
}

}  // namespace

}  // namespace art

int main(int argc, char** argv) {
  // Exits 2 on wrong usage and 1 if any drawing step throws, after printing its message; otherwise
  // it exits 0. The first exception skips every later image.
  if (argc != 4) {
    std::fprintf(stderr, "usage: skinart <skin folder> <updater skin folder> <icon file>\n");
    return 2;
  }
  const std::string dir = argv[1], updaterDir = argv[2], iconFile = argv[3];
  try {
    // The skin folder with its pdf sub-folder, and the updater folder, are created before any
    // image is saved into them.
    std::filesystem::create_directories(dir + "/pdf");
    std::filesystem::create_directories(updaterDir);
    art::TitleButtons(dir);
    art::Caption(dir);
    art::Tabs(dir);
    art::SubTabsAndControls(dir);
    art::StatusIcons(dir, iconFile);
    art::MessageBox(dir);
    art::CheckIcons(dir);
    art::DrawVoucherPage(dir + "/pdf");
    art::DrawUpdaterDialog(updaterDir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skinart: %s\n", e.what());
    return 1;
  }
  return 0;
}
