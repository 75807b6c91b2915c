// label_paint_bench: one paint of a wrapped label as the software manager's name column and the notice
// list's time column show it (240 x 20 in font 4, 210 x 20 in font 2, text padding 2, align "wrap"), with a
// text of the given number of characters: a normal one, and the long ones a server may send.
#include <benchmark/benchmark.h>

#include <string>

#include "UIlib.h"

using namespace DuiLib;

namespace {

struct Column {
  const wchar_t* attributes;
  const wchar_t* prefix;
};
constexpr Column kToolName{L"float=\"true\" pos=\"30,6,0,0\" width=\"240\" height=\"20\" font=\"4\"", L""};
constexpr Column kNoticeTime{L"float=\"true\" pos=\"490,15,0,0\" width=\"210\" height=\"20\" font=\"2\"",
                             L"发布时间："};

void PaintLabel(benchmark::State& state, const Column& column) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(
      L"<Window size=\"820,40\"><Font id=\"0\" name=\"微软雅黑\" size=\"12\" default=\"true\"/>"
      L"<Font id=\"2\" name=\"微软雅黑\" size=\"13\"/><Font id=\"4\" name=\"微软雅黑\" size=\"14\"/>"
      L"<HorizontalLayout/></Window>",
      nullptr, nullptr, &pm);
  if (!root) {
    state.SkipWithError("the skin was not built");
    return;
  }
  pm.AttachDialog(root);
  auto* label = new CLabelUI;
  label->ApplyAttributeList(L"textpadding=\"2,2,2,2\" textcolor=\"#FF595959\" align=\"wrap\"");
  label->ApplyAttributeList(column.attributes);
  std::wstring text = column.prefix;
  text += state.range(0) == 0 ? std::wstring(L"USB Key 驱动程序 3.1") : std::wstring(state.range(0), L'n');
  label->SetText(text.c_str());
  static_cast<CContainerUI*>(root)->Add(label);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 820, 40);
  cairo_t* cr = cairo_create(s);
  for (auto _ : state) {
    pm.Paint(cr, RECT{0, 0, 820, 40});
    cairo_surface_flush(s);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

void ToolNameLabel(benchmark::State& state) { PaintLabel(state, kToolName); }
void NoticeTimeLabel(benchmark::State& state) { PaintLabel(state, kNoticeTime); }

}  // namespace

// 0: a normal text; otherwise that many characters of one word.
BENCHMARK(ToolNameLabel)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(NoticeTimeLabel)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
