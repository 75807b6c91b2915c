/*
 * Manages reference-counted byte blocks. RefBuffer owns a malloc'd block and deletes itself when
 * its atomic count reaches zero. RefHolder keeps exactly one reference and replaces contents in
 * place through Resize, so Set or SetText through one holder changes what every copy of it sees.
 * RefBlob counts one block that it is handed.
 */
#include "ref_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

RefBuffer* RefBuffer::Create() { return new RefBuffer(); }

RefBuffer* RefBuffer::CreateSized(uint32_t n) {
  RefBuffer* b = Create();
  // A size of zero keeps the empty buffer; otherwise a failed malloc makes Resize return the old
  // size 0, so a result other than n means failure.
  if (n != 0 && b->Resize(n) != n) {
    b->Release();
    return nullptr;
  }
  return b;
}

uint32_t RefBuffer::Resize(uint32_t n) {
  if (n == size) return size;
  if (n == 0) {
    std::free(data);
    data = nullptr;
    size = 0;
    return 0;
  }
  auto* block = static_cast<uint8_t*>(std::malloc(n));
  if (!block) return size;
  // Copies the smaller size: going from 10 to 4 copies 4 bytes, and going from 4 to 10 copies 4
  // and leaves 6 uninitialised.
  if (data) std::memcpy(block, data, n < size ? n : size);
  std::free(data);
  data = block;
  size = n;
  return size;
}

void RefBuffer::Release() {
  // acq_rel lets the releaser that drops the count from 1 to 0 see the other threads' writes
  // before it deletes.
  if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

RefBuffer::~RefBuffer() { std::free(data); }

RefHolder& RefHolder::operator=(const RefHolder& o) {
  if (buf_ != o.buf_) {
    // Taking the new reference before dropping the old keeps a buffer that both holders share
    // alive.
    o.buf_->AddRef();
    buf_->Release();
    buf_ = o.buf_;
  }
  return *this;
}

RefHolder RefHolder::FromBytes(const void* bytes, uint32_t n) {
  RefHolder h;
  h.Set(bytes, n);
  return h;
}

RefHolder RefHolder::FromText(std::string_view text) {
  RefHolder h;
  h.SetText(text);
  return h;
}

bool RefHolder::Set(const void* bytes, uint32_t n) {
  if (buf_->Resize(n) != n) return false;
  if (n) std::memcpy(buf_->data, bytes, n);
  return true;
}

bool RefHolder::SetText(std::string_view text) {
  // The size plus the terminating zero must still fit in uint32_t.
  if (text.size() >= UINT32_MAX) return false;
  auto n = static_cast<uint32_t>(text.size() + 1);
  if (buf_->Resize(n) != n) return false;
  std::memcpy(buf_->data, text.data(), text.size());
  buf_->data[text.size()] = 0;
  return true;
}

std::string_view RefHolder::text() const {
  if (!buf_->data) return {};
  auto* p = reinterpret_cast<const char*>(buf_->data);
  // strnlen is bounded by size, so a block without a zero gives the whole block.
  return std::string_view(p, strnlen(p, buf_->size));
}

void RefBlob::Reset(void* block) {
  // Only the reference made by the last Reset is dropped, because copying is deleted; each
  // non-null block gets a new Blob counted 1.
  if (blob_ && blob_->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::free(blob_->data);
    delete blob_;
  }
  blob_ = nullptr;
  if (block) {
    blob_ = new Blob();
    blob_->data = block;
  }
}
