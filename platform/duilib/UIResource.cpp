/*
 * Keeps one process-wide resource state behind a single mutex: the module handle, the resource
 * folder, an optional zip archive held in memory, a cache of decoded images and the set of
 * problems already printed. Load reads a name from the zip when one is set and otherwise from the
 * folder. LoadImage checks the cache, then calls Load and DecodeImage, which picks GIF by its
 * signature and tries PNG for everything else. Readers copy the zip pointer and folder under the
 * lock and then work without it. Installing or closing an archive empties the image cache.
 */
#include "UIResource.h"

#include <gif_lib.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>

#include "UIUtil.h"
#include "layer/paths.h"

namespace DuiLib {

// Destroys every frame surface exactly once; the deleted copy operations make sure no second
// TImageData holds the same surfaces.
TImageData::~TImageData() {
  for (auto* f : frames) cairo_surface_destroy(f);
}

namespace resource {
namespace {

// All fields are read and written under lock, except instance, which is set and read without it.
struct State {
  std::mutex lock;
  HINSTANCE instance = nullptr;
  CDuiString path;
  // The archive: a copy the kit holds, or a resource of the module read in place; null = no zip.
  struct Zip {
    std::string copy;
    std::string_view bytes;
  };
  // Held as shared_ptr to const, so a reader that copied it keeps the bytes alive even if CloseZip
  // or a new SetZip replaces it meanwhile.
  std::shared_ptr<const Zip> zip;
  // Keyed by CacheKey; a null value records a failed load, which is not retried until the cache is
  // cleared.
  std::map<std::wstring, std::shared_ptr<TImageData>> images;
  std::map<std::wstring, bool> reported;
};

// Function-local static, so the state is built on first use.
State& S() {
  static State s;
  return s;
}

// minizip reads the archive from memory through these callbacks.
struct MemFile {
  std::string_view data;
  size_t pos;
};

// opaque is the view that OpenZip passed in; the MemFile copies that view, so the bytes it points
// to must outlive the unzFile.
voidpf ZOpen(voidpf opaque, const char*, int) { return new MemFile{*static_cast<const std::string_view*>(opaque), 0}; }
uLong ZRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemFile*>(stream);
  // Clamps to the bytes left, so a read at the end returns a short count (or 0) instead of running
  // past the data.
  size_t n = std::min<size_t>(size, f->data.size() - f->pos);
  std::memcpy(buf, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<uLong>(n);
}
uLong ZWrite(voidpf, voidpf, const void*, uLong) { return 0; }
long ZTell(voidpf, voidpf stream) { return static_cast<long>(static_cast<MemFile*>(stream)->pos); }
long ZSeek(voidpf, voidpf stream, uLong offset, int origin) {
  auto* f = static_cast<MemFile*>(stream);
  // SEEK_SET counts from 0, SEEK_CUR from pos and any other origin from the end. With 100 bytes
  // and pos 40, a SEEK_CUR of 70 reaches 110 and fails with pos unchanged.
  size_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->pos : f->data.size();
  if (base + offset > f->data.size()) return -1;
  f->pos = base + offset;
  return 0;
}
int ZClose(voidpf, voidpf stream) {
  delete static_cast<MemFile*>(stream);
  return 0;
}
int ZError(voidpf, voidpf) { return 0; }

unzFile OpenZip(const std::string_view& bytes) {
  zlib_filefunc_def io{};
  io.zopen_file = ZOpen;
  io.zread_file = ZRead;
  io.zwrite_file = ZWrite;
  io.ztell_file = ZTell;
  io.zseek_file = ZSeek;
  io.zclose_file = ZClose;
  io.zerror_file = ZError;
  io.opaque = const_cast<std::string_view*>(&bytes);
  return unzOpen2("memory", &io);
}

// Backslashes become slashes for the entry lookup, and case sensitivity 2 makes minizip match the
// name ignoring case.
bool ReadFromZip(const std::string_view& zip, const std::wstring& name, std::string& out) {
  unzFile uf = OpenZip(zip);
  if (!uf) return false;
  std::string entry = ToUtf8(name.c_str());
  for (auto& c : entry) if (c == '\\') c = '/';
  bool ok = false;
  if (unzLocateFile(uf, entry.c_str(), 2) == UNZ_OK) {
    unz_file_info info{};
    if (unzGetCurrentFileInfo(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.uncompressed_size < (1u << 30) && unzOpenCurrentFile(uf) == UNZ_OK) {
      // The entry grows as its data arrives, inflated in place: a header that claims a huge size allocates at
      // most one chunk ahead. The last read (one byte past the claimed size) must find the end.
      const size_t kChunk = 65536;
      out.clear();
      int n = 0;
      // Example with a claimed size of 100000: it reads 65536, then 34465 (getting 34464), then 1
      // byte past the end. A read of 0 there ends the loop with ok. If the entry holds more data,
      // that extra byte arrives, the size becomes 100001 and the read fails.
      while (out.size() <= info.uncompressed_size) {
        size_t at = out.size(), want = std::min<size_t>(info.uncompressed_size - at + 1, kChunk);
        out.resize(at + want);
        n = unzReadCurrentFile(uf, out.data() + at, static_cast<unsigned>(want));
        out.resize(at + static_cast<size_t>(std::max(n, 0)));
        if (n <= 0) break;
      }
      ok = n == 0 && out.size() == info.uncompressed_size && unzCloseCurrentFile(uf) == UNZ_OK;
      // Closes the entry on the failure path too; a failure in the successful close already made
      // ok false.
      if (!ok) unzCloseCurrentFile(uf);
    }
  }
  unzClose(uf);
  return ok;
}

// Touches the shared map without locking, so callers must hold S().lock. The key joins the message
// and the name, so each pair prints once.
void ReportOnce(const std::wstring& what, const std::wstring& name) {
  std::wstring key = what + name;
  if (S().reported[key]) return;
  S().reported[key] = true;
  std::fprintf(stderr, "duilib: %s: %s\n", ToUtf8(what.c_str()).c_str(), ToUtf8(name.c_str()).c_str());
}

// Lowercases the name and turns backslashes into slashes, so "Img\A.PNG" and "img/a.png" share one
// cache entry.
std::wstring CacheKey(const wchar_t* name) {
  std::wstring k(name);
  for (auto& c : k) c = c == L'\\' ? L'/' : static_cast<wchar_t>(std::towlower(c));
  return k;
}

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* f = static_cast<MemFile*>(closure);
  // cairo expects exactly length bytes, so a short remainder is reported as a read error.
  if (f->data.size() - f->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, f->data.data() + f->pos, length);
  f->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

int ReadGif(GifFileType* gif, GifByteType* buf, int length) {
  auto* f = static_cast<MemFile*>(gif->UserData);
  size_t n = std::min<size_t>(length, f->data.size() - f->pos);
  std::memcpy(buf, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<int>(n);
}

// Composes the frames of a GIF onto a canvas of the logical screen size.
std::shared_ptr<TImageData> DecodeGif(const std::string& bytes) {
  MemFile mf{bytes, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&mf, ReadGif, &err);
  if (!gif) return nullptr;
  std::shared_ptr<TImageData> img;
  // Every frame becomes a full canvas: bound the frames' pixels in all, not just one canvas.
  const size_t kMaxPixels = size_t{1} << 26;
  // 8192 bounds each side, and the pixels of all frames together must stay within 2^26. A 512×512
  // GIF has 262144 pixels per frame, so it may have at most 256 frames.
  if (gif->SWidth > 0 && gif->SHeight > 0 && gif->SWidth <= 8192 && gif->SHeight <= 8192 &&
      DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 &&
      static_cast<size_t>(gif->SWidth) * gif->SHeight * gif->ImageCount <= kMaxPixels) {
    img = std::make_shared<TImageData>();
    img->width = gif->SWidth;
    img->height = gif->SHeight;
    std::vector<uint32_t> canvas(static_cast<size_t>(gif->SWidth) * gif->SHeight, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
      SavedImage& fr = gif->SavedImages[i];
      GraphicsControlBlock gcb{};
      gcb.TransparentColor = NO_TRANSPARENT_COLOR;
      DGifSavedExtensionToGCB(gif, i, &gcb);
      ColorMapObject* map = fr.ImageDesc.ColorMap ? fr.ImageDesc.ColorMap : gif->SColorMap;
      // Snapshot taken before this frame draws, for DISPOSE_PREVIOUS to restore afterwards.
      std::vector<uint32_t> before = canvas;
      const GifImageDesc& d = fr.ImageDesc;
      for (int y = 0; map && y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
          int cx = d.Left + x, cy = d.Top + y;
          if (cx < 0 || cy < 0 || cx >= gif->SWidth || cy >= gif->SHeight) continue;
          int idx = fr.RasterBits[static_cast<size_t>(y) * d.Width + x];
          // Transparent or out-of-palette indexes leave the canvas pixel from earlier frames
          // showing through.
          if (idx == gcb.TransparentColor || idx >= map->ColorCount) continue;
          GifColorType c = map->Colors[idx];
          // Painted pixels are fully opaque and untouched ones stay 0, so the straight colour is
          // also valid premultiplied ARGB32.
          canvas[static_cast<size_t>(cy) * gif->SWidth + cx] = 0xFF000000u | (c.Red << 16) | (c.Green << 8) | c.Blue;
        }
      }
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gif->SWidth, gif->SHeight);
      // The flush comes before writing the pixels directly, and mark_dirty after. Rows are copied
      // one at a time because the surface stride may exceed width×4.
      cairo_surface_flush(s);
      unsigned char* px = cairo_image_surface_get_data(s);
      int stride = cairo_image_surface_get_stride(s);
      for (int y = 0; y < gif->SHeight; ++y)
        std::memcpy(px + static_cast<size_t>(y) * stride, &canvas[static_cast<size_t>(y) * gif->SWidth],
                    static_cast<size_t>(gif->SWidth) * 4);
      cairo_surface_mark_dirty(s);
      img->frames.push_back(s);
      // GIF delays count hundredths of a second; they become milliseconds, and a zero delay
      // becomes 100 ms.
      img->delays.push_back(gcb.DelayTime > 0 ? gcb.DelayTime * 10 : 100);
      // Disposal applies after the frame is captured, so it affects only the frames that follow.
      if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
        for (int y = 0; y < d.Height; ++y)
          for (int x = 0; x < d.Width; ++x) {
            int cx = d.Left + x, cy = d.Top + y;
            if (cx >= 0 && cy >= 0 && cx < gif->SWidth && cy < gif->SHeight)
              canvas[static_cast<size_t>(cy) * gif->SWidth + cx] = 0;
          }
      } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
        canvas = before;
      }
    }
  }
  // Runs on every path, including rejected sizes, where img stays null.
  DGifCloseFile(gif, &err);
  return img;
}

// Makes zip the archive, if its bytes are one.
bool SetZip(std::shared_ptr<State::Zip> zip, size_t size) {
  unzFile uf = zip->bytes.empty() ? nullptr : OpenZip(zip->bytes);
  if (!uf) {
    std::fprintf(stderr, "duilib: the skin archive is no zip (%zu bytes)\n", size);
    return false;
  }
  unzClose(uf);
  std::lock_guard<std::mutex> g(S().lock);
  S().zip = std::move(zip);
  // Cached images may have come from the previous source, so they are dropped.
  S().images.clear();
  return true;
}

}  // namespace

void SetInstance(HINSTANCE inst) { S().instance = inst; }
HINSTANCE GetInstance() { return S().instance; }

void SetResourcePath(const wchar_t* path) {
  std::lock_guard<std::mutex> g(S().lock);
  S().path = path;
  if (!S().path.IsEmpty()) {
    wchar_t last = S().path[S().path.GetLength() - 1];
    // "C:\skin" becomes "C:\skin\"; an empty path stays empty.
    if (last != L'\\' && last != L'/') S().path += L'\\';
  }
}

CDuiString GetResourcePath() {
  std::lock_guard<std::mutex> g(S().lock);
  return S().path;
}

bool SetZipFromMemory(const void* data, size_t size) {
  auto zip = std::make_shared<State::Zip>();
  // A null data pointer yields an empty copy, which SetZip rejects. bytes views the copy inside
  // the same Zip object, so it stays valid as long as that object.
  zip->copy.assign(static_cast<const char*>(data), data ? size : 0);
  zip->bytes = zip->copy;
  return SetZip(std::move(zip), size);
}

bool SetZipFromModule(const void* data, size_t size) {
  auto zip = std::make_shared<State::Zip>();
  // No copy is made: the caller's memory must stay valid while this archive is set.
  zip->bytes = std::string_view(static_cast<const char*>(data), data ? size : 0);
  return SetZip(std::move(zip), size);
}

bool SetZipFromFile(const wchar_t* path) {
  std::string bytes;
  if (!ReadFileBytes(path ? path : L"", bytes)) {
    std::fprintf(stderr, "duilib: cannot read the skin archive %s\n", ToUtf8(path).c_str());
    return false;
  }
  // The file's bytes are read into a local string, and SetZipFromMemory then copies them into the
  // archive.
  return SetZipFromMemory(bytes.data(), bytes.size());
}

bool HasZip() {
  std::lock_guard<std::mutex> g(S().lock);
  return S().zip != nullptr;
}

void CloseZip() {
  std::lock_guard<std::mutex> g(S().lock);
  S().zip.reset();
  S().images.clear();
}

bool Load(const wchar_t* name, std::string& out) {
  if (!name || !*name) return false;
  std::shared_ptr<const State::Zip> zip;
  CDuiString folder;
  {
    std::lock_guard<std::mutex> g(S().lock);
    zip = S().zip;
    folder = S().path;
  }
  // When an archive is set, the folder is not consulted, even if the entry is missing.
  if (zip) return ReadFromZip(zip->bytes, name, out);
  std::wstring n(name);
  // Names starting with a slash or backslash, or with a drive letter such as "C:", bypass the
  // folder.
  bool absolute = n[0] == L'/' || n[0] == L'\\' || (n.size() > 1 && n[1] == L':');
  return ReadFileBytes(absolute ? n : folder.str() + n, out);
}

std::shared_ptr<TImageData> DecodeImage(const std::string& bytes) {
  if (bytes.size() >= 6 && (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0))
    return DecodeGif(bytes);
  MemFile mf{bytes, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &mf);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  auto img = std::make_shared<TImageData>();
  img->frames.push_back(s);
  // A still image has a single frame with delay 0.
  img->delays.push_back(0);
  img->width = cairo_image_surface_get_width(s);
  img->height = cairo_image_surface_get_height(s);
  return img;
}

std::shared_ptr<TImageData> LoadImage(const wchar_t* name) {
  if (!name || !*name) return nullptr;
  std::wstring key = CacheKey(name);
  {
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().images.find(key);
    if (it != S().images.end()) return it->second;
  }
  // The lock is released while loading and decoding, so two threads may decode the same name; the
  // later store wins.
  std::string bytes;
  std::shared_ptr<TImageData> img;
  if (!Load(name, bytes)) {
    std::lock_guard<std::mutex> g(S().lock);
    ReportOnce(L"image not found", name);
  } else if (!(img = DecodeImage(bytes))) {
    std::lock_guard<std::mutex> g(S().lock);
    ReportOnce(L"image cannot be decoded", name);
  }
  std::lock_guard<std::mutex> g(S().lock);
  // Failures are cached as null too, so a missing image is looked up and reported only once.
  S().images[key] = img;
  return img;
}

bool ReadFileBytes(const std::wstring& path, std::string& out) {
  // A path starting with '/' is used as a host path directly; any other path goes through
  // layer::ToLinuxPath, and an empty result means failure.
  std::optional<std::string> host = !path.empty() && path[0] == L'/' ? ToUtf8(path.c_str()) : layer::ToLinuxPath(path);
  if (!host) return false;
  std::ifstream in(*host, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace resource
}  // namespace DuiLib
