// Reference-counted byte buffers in which the signed-PDF side passes byte strings and texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

class RefBuffer {
 public:
  static RefBuffer* Create();
  static RefBuffer* CreateSized(uint32_t n);  // nullptr when the block cannot be had
  // Keeps the common prefix; the new tail is uninitialised. Returns the size now held.
  uint32_t Resize(uint32_t n);
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  void Release();

  uint8_t* data = nullptr;
  uint32_t size = 0;

 private:
  RefBuffer() = default;
  ~RefBuffer();
  std::atomic<int32_t> refCount{1};
};

// A holder owns one reference; copying adds one, destruction drops it.
class RefHolder {
 public:
  RefHolder() : buf_(RefBuffer::Create()) {}
  // Adopts a reference; a null one (a failed CreateSized) becomes an empty buffer.
  explicit RefHolder(RefBuffer* adopted) : buf_(adopted ? adopted : RefBuffer::Create()) {}
  RefHolder(const RefHolder& o) : buf_(o.buf_) { buf_->AddRef(); }
  RefHolder& operator=(const RefHolder& o);  // RefBuffer::Assign
  ~RefHolder() { buf_->Release(); }

  static RefHolder FromBytes(const void* bytes, uint32_t n);  // empty holder when out of memory
  static RefHolder FromText(std::string_view text);           // with its terminating zero
  // Replaces the contents; false (contents unchanged) when the block cannot be had.
  bool Set(const void* bytes, uint32_t n);
  bool SetText(std::string_view text);

  RefBuffer* get() const { return buf_; }
  RefBuffer* operator->() const { return buf_; }
  uint8_t* data() const { return buf_->data; }
  uint32_t size() const { return buf_->size; }
  bool empty() const { return buf_->size == 0; }
  // The text up to its first zero (or the whole block).
  std::string_view text() const;

 private:
  RefBuffer* buf_;
};

// Holds one heap block, freed with the last reference.
class RefBlob {
 public:
  RefBlob() = default;
  RefBlob(const RefBlob&) = delete;
  RefBlob& operator=(const RefBlob&) = delete;
  ~RefBlob() { Reset(nullptr); }
  void Reset(void* block);
  void* get() const { return blob_ ? blob_->data : nullptr; }

 private:
  struct Blob {
    std::atomic<int32_t> refCount{1};
    void* data = nullptr;
  };
  Blob* blob_ = nullptr;
};
