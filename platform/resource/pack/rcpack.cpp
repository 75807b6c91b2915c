// Build-time packer: writes the resource blob and adds it to the program as its resource section.
//   rcpack --objcopy <objcopy> --program <elf> --out <blob>
//          [--resource <type> <id> <file>]... [--version a.b.c.d] [--string <Key>=<Value>]...
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "../format.h"

namespace {

// One resource to pack, with keys from rsrc::KeyOf. Its data is copied from file when file is set,
// or otherwise taken from bytes. size is the file's size when the arguments were read, which the
// copy checks later.
struct Item {
  std::string type, name;
  std::string file;            // copied from this file, or
  std::vector<uint8_t> bytes;  // these bytes
  uint64_t size = 0;
};

// Reports the message and ends the process with status 1, leaving any output written so far as it
// is.
[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "rcpack: " << message << "\n";
  std::exit(1);
}

bool ParseVersion(const std::string& text, uint16_t v[4]) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 0xFFFF || b > 0xFFFF || c > 0xFFFF || d > 0xFFFF) return false;
  v[0] = uint16_t(a), v[1] = uint16_t(b), v[2] = uint16_t(c), v[3] = uint16_t(d);
  return true;
}

std::vector<uint8_t> VersionRecord(const uint16_t v[4], std::vector<std::pair<std::string, std::string>> strings) {
  std::string dotted = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                       std::to_string(v[3]);
  bool hasFileVersion = false;
  for (auto& s : strings) hasFileVersion = hasFileVersion || s.first == "FileVersion";
  if (!hasFileVersion) strings.emplace_back("FileVersion", dotted);
  rsrc::Writer w;
  // The field order follows the version record of format.h: four version words, language, code
  // page, string count, then the key/value pairs.
  for (int i = 0; i < 4; ++i) w.U16(v[i]);
  w.U16(rsrc::kDefaultLanguage);
  w.U16(rsrc::kDefaultCodePage);
  w.U32(uint32_t(strings.size()));
  for (auto& [key, value] : strings) {
    w.U16(uint16_t(key.size()));
    w.Raw(key.data(), key.size());
    w.U32(uint32_t(value.size()));
    w.Raw(value.data(), value.size());
  }
  return w.out;
}

// Runs objcopy with an argument vector (no shell) and gives its success.
bool AddSection(const std::string& objcopy, const std::string& program, const std::string& blob) {
  std::string add = std::string(rsrc::kSection) + "=" + blob;
  // Marks the section noload and readonly, so it is kept in the file but not loaded with the
  // program.
  std::string flags = std::string(rsrc::kSection) + "=noload,readonly";
  std::vector<char*> argv = {const_cast<char*>(objcopy.c_str()), const_cast<char*>("--add-section"), add.data(),
                             const_cast<char*>("--set-section-flags"), flags.data(),
                             const_cast<char*>(program.c_str()), nullptr};
  pid_t pid;
  // posix_spawnp searches PATH for objcopy and passes the argument vector as it is, so no shell
  // parses the paths.
  if (posix_spawnp(&pid, objcopy.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // Waiting is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, version, objcopy, program;
  std::vector<Item> items;
  std::vector<std::pair<std::string, std::string>> strings;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--objcopy" && i + 1 < argc) {
      objcopy = argv[++i];
    } else if (a == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (a == "--resource" && i + 3 < argc) {
      Item item;
      item.type = rsrc::KeyOf(argv[i + 1]);
      item.name = rsrc::KeyOf(argv[i + 2]);
      item.file = argv[i + 3];
      if (item.type.empty() || item.name.empty())
        Fail(std::string("bad resource type or id: ") + argv[i + 1] + " " + argv[i + 2]);
      std::error_code ec;
      // The size is taken now so the header can be laid out before any data is copied.
      item.size = std::filesystem::file_size(item.file, ec);
      if (ec) Fail("cannot read " + item.file + ": " + ec.message());
      items.push_back(item);
      i += 3;
    } else if (a == "--version" && i + 1 < argc) {
      version = argv[++i];
    } else if (a == "--string" && i + 1 < argc) {
      std::string s = argv[++i];
      size_t eq = s.find('=');
      // The key must be non-empty, and its length must fit the record's u16 key length.
      if (eq == 0 || eq == std::string::npos || eq > 0xFFFF) Fail("bad string (want Key=Value): " + s);
      strings.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else {
      Fail("unknown or incomplete argument: " + a);
    }
  }
  if (out.empty() || objcopy.empty() || program.empty()) Fail("needs --out, --objcopy and --program");
  // Strings live only in the version record, which exists only with --version.
  if (!strings.empty() && version.empty()) Fail("--string needs --version");
  if (!version.empty()) {
    uint16_t v[4];
    if (!ParseVersion(version, v)) Fail("bad version (want a.b.c.d): " + version);
    Item item;
    item.type = rsrc::NumberKey(rsrc::kVersionType);
    item.name = rsrc::NumberKey(rsrc::kVersionId);
    item.bytes = VersionRecord(v, strings);
    item.size = item.bytes.size();
    items.push_back(item);
  }
  // Each pair is compared once. The version record is included, so --resource 16 1 clashes with
  // --version.
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (items[i].type == items[j].type && items[i].name == items[j].name)
        Fail("resource given twice: " + items[i].type + " " + items[i].name);

  uint64_t header = sizeof(rsrc::kMagic) + 4;
  // Header size is magic 8 + count 4, then per entry 2 + type + 2 + name + 8 offset + 8 size. One
  // entry "#16" "#1" gives 12 + 25 = 37.
  for (auto& item : items) header += 2 + item.type.size() + 2 + item.name.size() + 16;
  rsrc::Writer w;
  w.Raw(rsrc::kMagic, sizeof(rsrc::kMagic));
  w.U32(uint32_t(items.size()));
  // Data follows the header in entry order, so each offset is the header size plus the sizes of
  // the entries before it.
  uint64_t offset = header;
  for (auto& item : items) {
    w.U16(uint16_t(item.type.size()));
    w.Raw(item.type.data(), item.type.size());
    w.U16(uint16_t(item.name.size()));
    w.Raw(item.name.data(), item.name.size());
    w.U64(offset);
    w.U64(item.size);
    offset += item.size;
  }

  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(w.out.data()), std::streamsize(w.out.size()));
  // Data must be written in the same order the offsets were assigned.
  for (auto& item : items) {
    if (item.file.empty()) {
      o.write(reinterpret_cast<const char*>(item.bytes.data()), std::streamsize(item.bytes.size()));
      continue;
    }
    std::ifstream in(item.file, std::ios::binary);
    std::vector<char> buf(1 << 16);
    uint64_t copied = 0;
    // The gcount test keeps the last partial chunk, which arrives on the read that fails at end of
    // file.
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
      o.write(buf.data(), in.gcount());
      copied += uint64_t(in.gcount());
    }
    // A file whose length changed since its size was taken would shift every later offset.
    if (copied != item.size) Fail("short read of " + item.file);
  }
  o.close();
  // Checked after close, so a failed flush also counts.
  if (!o) Fail("cannot write " + out);
  // The program is changed only after the blob is complete.
  if (!AddSection(objcopy, program, out)) Fail("objcopy could not add the section to " + program);
  return 0;
}
