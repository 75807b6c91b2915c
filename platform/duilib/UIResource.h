// Where the kit's skins and images come from: a zip (from memory or a file) or the resource folder.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "UIString.h"

namespace DuiLib {

// A decoded image; GIFs keep every frame with its delay in milliseconds.
struct TImageData {
  std::vector<cairo_surface_t*> frames;
  std::vector<int> delays;
  int width = 0;
  int height = 0;
  TImageData() = default;
  TImageData(const TImageData&) = delete;
  TImageData& operator=(const TImageData&) = delete;
  ~TImageData();
};

namespace resource {

void SetInstance(HINSTANCE inst);
HINSTANCE GetInstance();
void SetResourcePath(const wchar_t* path);
CDuiString GetResourcePath();
// Copies the archive; false (and a message on stderr) when it is no zip.
bool SetZipFromMemory(const void* data, size_t size);
// The same for a resource of the program, which stays mapped while it runs: read in place, not copied.
bool SetZipFromModule(const void* data, size_t size);
bool SetZipFromFile(const wchar_t* path);
bool HasZip();
void CloseZip();

// Bytes of a resource named relative to the zip root or the resource folder.
bool Load(const wchar_t* name, std::string& out);
// Decoded PNG or GIF; null (and one message on stderr) when missing or undecodable.
std::shared_ptr<TImageData> LoadImage(const wchar_t* name);
std::shared_ptr<TImageData> DecodeImage(const std::string& bytes);

// Reads a whole file named by a Windows path (or a host path starting with '/').
bool ReadFileBytes(const std::wstring& path, std::string& out);

}  // namespace resource
}  // namespace DuiLib
