// COM classes of the layer: an area registers a factory for its CLSID; CoCreateInstance calls it.
#pragma once

#include <atomic>

#include "win/ole.h"

namespace layer {

// Makes a new object and returns its interface iid in *object (with a reference), or an HRESULT error.
using ComFactory = HRESULT (*)(REFIID iid, void** object);
void RegisterComClass(const CLSID& clsid, ComFactory factory);

// Reference counting for the layer's objects: QueryInterface answers IUnknown and the object's own iid (if
// any); the last Release deletes the object. A new object holds one reference.
template <class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID* own = nullptr) : own_(own) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown) && !(own_ && iid == *own_)) return E_NOINTERFACE;
    *object = this;
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  const IID* own_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace layer
