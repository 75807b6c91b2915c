// Helpers of the kit's tests: images, zips and pixels made in memory.
#pragma once

#include <cairo.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "UIlib.h"
#include "UIUtil.h"

namespace kittest {

// A PNG of w x h whose left half is `left` and right half `right` (0xAARRGGBB).
inline std::string MakePng(int w, int h, uint32_t left, uint32_t right) {
  // With an odd width the right half gets the extra column: w = 5 fills columns 0–1 with left and
  // 2–4 with right.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  DuiLib::CRenderEngine::DrawColor(cr, RECT{0, 0, w / 2, h}, left);
  DuiLib::CRenderEngine::DrawColor(cr, RECT{w / 2, 0, w, h}, right);
  cairo_destroy(cr);
  std::string out;
  // The encoder passes each chunk to the callback, which appends it to out and always reports
  // success.
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

// A private temporary folder, removed with the object.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/duilib-test-XXXXXX";
    // mkdtemp replaces the XXXXXX with a unique name and creates the folder.
    path = mkdtemp(tmpl);
  }
  // The folder and all its contents are removed through the shell, with the path in single quotes.
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string p = path + "/" + name;
    // The temporary stream is closed at the end of the statement, so the file is complete when its
    // path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

inline std::string MakeZip(const std::map<std::string, std::string>& files) {
  // The zip is written to disk in a temporary folder and read back while dir is still in scope;
  // the folder is removed on return.
  TempDir dir;
  std::string path = dir.path + "/skin.zip";
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  // std::map iterates in key order, so the entries are stored sorted by name, each compressed with
  // deflate at the default level.
  for (const auto& [name, bytes] : files) {
    zip_fileinfo info{};
    zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size()));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline uint32_t Pixel(cairo_surface_t* s, int x, int y) {
  // Flushing makes pending drawing visible in the pixel data before it is read.
  cairo_surface_flush(s);
  // Rows are stride bytes apart, and stride can exceed 4 * width, so the offset uses stride.
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const uint32_t*>(row)[x];
}

// Paints a manager's tree into a new surface of its client size.
inline cairo_surface_t* PaintAll(DuiLib::CPaintManagerUI& pm) {
  SIZE sz = pm.GetClientSize();
  // The caller owns the returned surface and must destroy it, as the tests do with
  // cairo_surface_destroy.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sz.cx, sz.cy);
  cairo_t* cr = cairo_create(s);
  pm.Paint(cr, RECT{0, 0, sz.cx, sz.cy});
  cairo_destroy(cr);
  return s;
}

// Records the notifications of a manager.
struct Recorder : DuiLib::INotifyUI {
  struct Entry {
    std::wstring type, sender;
    WPARAM wParam;
  };
  std::vector<Entry> seen;
  void Notify(DuiLib::TNotifyUI& msg) override {
    // A notification with no sender is recorded with an empty name.
    seen.push_back({msg.sType.str(), msg.pSender ? msg.pSender->GetName().str() : L"", msg.wParam});
  }
  int Count(const std::wstring& type, const std::wstring& sender) const {
    int n = 0;
    // The bool result adds 0 or 1 for each entry that matches both type and sender.
    for (const auto& e : seen) n += e.type == type && e.sender == sender;
    return n;
  }
};

}  // namespace kittest
