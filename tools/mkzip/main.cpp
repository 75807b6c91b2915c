// mkzip <archive.zip> <folder>: packs every file under the folder into a new zip archive, with names
// relative to the folder ("/" separated), sorted, deflated, with a fixed time stamp so builds repeat.
#include <minizip/zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the whole file into memory, then stores it as one deflated entry at best compression. The
// entry is closed even when the write fails, and both the write and the close must succeed.
bool AddFile(zipFile zip, const std::string& name, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  zip_fileinfo info{};
  info.tmz_date = {0, 0, 0, 1, 0, 2020};  // 2020-01-01 00:00:00
  if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_BEST_COMPRESSION) != ZIP_OK)
    return false;
  bool ok = zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkzip <archive.zip> <folder>\n");
    return 2;
  }
  const fs::path root = argv[2];
  std::vector<fs::path> files;
  std::error_code ec;
  // Walks with an error_code, so an unreadable folder stops the loop and is reported instead of
  // throwing. Only regular files are kept, so empty folders get no entries.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  if (ec) {
    std::fprintf(stderr, "mkzip: cannot read %s: %s\n", argv[2], ec.message().c_str());
    return 1;
  }
  // Sorting makes the entry order independent of the order the directory walk returns.
  std::sort(files.begin(), files.end());

  const std::string out = argv[1];
  const std::string tmp = out + ".tmp";
  // Writing to "<archive>.tmp" and renaming only on success means a failed run leaves no partial
  // archive under the requested name.
  zipFile zip = zipOpen(tmp.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    std::fprintf(stderr, "mkzip: cannot create %s\n", tmp.c_str());
    return 1;
  }
  bool ok = true;
  for (const fs::path& f : files) {
    const std::string name = fs::relative(f, root).generic_string();
    if (!AddFile(zip, name, f)) {
      std::fprintf(stderr, "mkzip: cannot add %s\n", f.c_str());
      ok = false;
      break;
    }
  }
  // The archive is closed even after a failed entry, and any failure removes the temporary file.
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  if (ok) fs::rename(tmp, out, ec);
  if (!ok || ec) {
    fs::remove(tmp, ec);
    std::fprintf(stderr, "mkzip: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
