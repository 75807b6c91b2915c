// The package and the signed bytes of one signature field.
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <podofo/podofo.h>
#include <windows.h>

#include "pdf_fields.h"

using namespace PoDoFo;

namespace {

struct ByteRange {
  uint64_t offset1, length1, offset2, length2;
};

// /ByteRange as four non-negative numbers; false when it is not such an array.
bool ReadByteRange(const PdfObject* value, ByteRange& range) {
  const PdfArray& a = value->GetArray();
  if (a.size() != 4) return false;
  pdf_int64 n[4];
  for (int i = 0; i < 4; i++) {
    n[i] = a[i].GetNumber();
    if (n[i] < 0) return false;
  }
  range = {static_cast<uint64_t>(n[0]), static_cast<uint64_t>(n[1]), static_cast<uint64_t>(n[2]),
           static_cast<uint64_t>(n[3])};
  return true;
}

// The file of a document, read by offset; every read is checked against the file's size.
class SignedFile {
 public:
  explicit SignedFile(const RefHolder& fileName) {
    std::string path(fileName.text());
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), n);
    file_ = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    LARGE_INTEGER size;
    if (file_ != INVALID_HANDLE_VALUE && GetFileSizeEx(file_, &size)) size_ = static_cast<uint64_t>(size.QuadPart);
  }
  ~SignedFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  bool ok() const { return file_ != INVALID_HANDLE_VALUE; }
  uint64_t size() const { return size_; }

  // Reads exactly length bytes at offset; false when the file ends first.
  bool Read(uint64_t offset, uint64_t length, uint8_t* out) {
    return ReadBlocks(offset, length, [&](const uint8_t* data, size_t n) {
      std::memcpy(out, data, n);
      out += n;
      return true;
    });
  }

  // Hands exactly length bytes at offset to sink, in blocks of at most kBlock bytes.
  bool ReadBlocks(uint64_t offset, uint64_t length, const std::function<bool(const uint8_t*, size_t)>& sink) {
    if (!ok() || offset > size_ || length > size_ - offset) return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN)) return false;
    if (length && !block_) block_.reset(new uint8_t[kBlock]);  // not zero-filled: every byte used is read first
    while (length > 0) {
      DWORD want = length < kBlock ? static_cast<DWORD>(length) : static_cast<DWORD>(kBlock);
      DWORD got = 0;
      if (!ReadFile(file_, block_.get(), want, &got, nullptr) || got == 0) return false;
      if (!sink(block_.get(), got)) return false;
      length -= got;
    }
    return true;
  }

 private:
  // Small enough to stay in the cache between the read and the digest, and to come from the heap rather than
  // from pages mapped (and faulted in) for each file.
  static constexpr size_t kBlock = 64 << 10;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
  std::unique_ptr<uint8_t[]> block_;
};

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The gap between the two ranges must be exactly "<hex of contents>".
bool GapIsContents(SignedFile& file, const ByteRange& r, const PdfString& contents) {
  uint64_t gap = r.offset2 - r.length1;
  uint64_t bytes = static_cast<uint64_t>(contents.GetLength());
  if (gap != 2 * bytes + 2) return false;
  std::vector<uint8_t> text(gap);
  if (!file.Read(r.length1, gap, text.data())) return false;
  if (text.front() != '<' || text.back() != '>') return false;
  auto* expected = reinterpret_cast<const uint8_t*>(contents.GetString());
  for (uint64_t i = 0; i < bytes; i++) {
    int hi = HexValue(text[1 + 2 * i]), lo = HexValue(text[2 + 2 * i]);
    if (hi < 0 || lo < 0 || static_cast<uint8_t>(hi << 4 | lo) != expected[i]) return false;
  }
  return true;
}

// The checked byte range of a field, or false (with lastError set when the field itself is missing).
bool SignedRange(SignedPdfDocument* doc, const RefHolder& fieldName, ByteRange& range, const PdfString** contents) {
  PdfDictionary* signature = FindSignatureDictionary(doc, fieldName, "get_field_src");
  if (!signature) return false;
  const PdfObject* value = signature->GetKey(PdfName("ByteRange"));
  if (!value) {
    LogSignError(doc, "GetKey(ByteRange) is failure", 5, "get_field_src");
    return false;
  }
  if (!value->IsArray() || !ReadByteRange(value, range)) return false;
  const PdfObject* c = signature->GetKey(PdfName("Contents"));
  if (!c) return false;
  *contents = &c->GetString();
  return true;
}

}  // namespace

RefHolder get_field_p7package(SignedPdfDocument* doc, const RefHolder& fieldName) {
  PdfDictionary* signature = FindSignatureDictionary(doc, fieldName, "get_field_p7package");
  if (!signature) return RefHolder();
  const PdfObject* contents = signature->GetKey(PdfName("Contents"));
  if (!contents) {
    LogSignError(doc, "DataObj is failure", 5, "get_field_p7package");
    return RefHolder();
  }
  const PdfString& s = contents->GetString();
  return RefHolder::FromBytes(s.GetString(), static_cast<uint32_t>(s.GetLength()));
}

namespace {

// The field's ranges once they pass the checks of get_field_src, with the file opened for reading them.
bool CheckedRange(SignedPdfDocument* doc, const RefHolder& fieldName, SignedFile& file, ByteRange& r) {
  const PdfString* contents = nullptr;
  if (!SignedRange(doc, fieldName, r, &contents)) return false;
  uint64_t size = file.size();
  return file.ok() && r.offset1 == 0 && r.length1 <= r.offset2 && r.offset2 <= size &&
         r.length2 <= size - r.offset2 && r.length1 + r.length2 <= UINT32_MAX && r.length1 + r.length2 > 0 &&
         GapIsContents(file, r, *contents);
}

}  // namespace

RefHolder get_field_src(SignedPdfDocument* doc, const RefHolder& fieldName) {
  SignedFile file(doc->fileName);
  ByteRange r;
  if (!CheckedRange(doc, fieldName, file, r)) return RefHolder();
  RefHolder out(RefBuffer::CreateSized(static_cast<uint32_t>(r.length1 + r.length2)));
  if (out.size() != r.length1 + r.length2) return RefHolder();
  if (!file.Read(r.offset1, r.length1, out.data()) || !file.Read(r.offset2, r.length2, out.data() + r.length1))
    return RefHolder();
  return out;
}

bool ReadSignedBytes(SignedPdfDocument* doc, const RefHolder& fieldName,
                     const std::function<bool(const uint8_t*, size_t)>& sink) {
  SignedFile file(doc->fileName);
  ByteRange r;
  return CheckedRange(doc, fieldName, file, r) && file.ReadBlocks(r.offset1, r.length1, sink) &&
         file.ReadBlocks(r.offset2, r.length2, sink);
}

bool SignedBytesEnd(SignedPdfDocument* doc, const RefHolder& fieldName, uint64_t* end) {
  ByteRange r;
  const PdfString* contents = nullptr;
  if (!SignedRange(doc, fieldName, r, &contents) || r.length2 > UINT64_MAX - r.offset2) return false;
  *end = r.offset2 + r.length2;
  return true;
}

bool SignatureReachesFileEnd(SignedPdfDocument* doc, const RefHolder& fieldName) {
  uint64_t end = 0;
  if (!SignedBytesEnd(doc, fieldName, &end)) return false;
  SignedFile file(doc->fileName);
  uint64_t size = file.size();
  if (!file.ok() || end > size) return false;
  uint64_t tail = size - end;
  if (tail == 0) return true;
  if (tail > 2 || end < 5) return false;
  uint8_t bytes[7];
  if (!file.Read(end - 5, 5 + tail, bytes)) return false;
  if (std::memcmp(bytes, "%%EOF", 5) != 0) return false;
  const uint8_t* t = bytes + 5;
  return tail == 1 ? (t[0] == '\n' || t[0] == '\r') : (t[0] == '\r' && t[1] == '\n');
}
