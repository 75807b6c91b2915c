// COM start-up per thread, CoInitializeSecurity and the class table behind CoCreateInstance.
#include <cstdlib>
#include <mutex>
#include <vector>

#include "layer/com.h"
#include "win/kernel.h"
#include "win/ole.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// depth counts this thread's unmatched initialisations; model keeps only the
// COINIT_APARTMENTTHREADED bit.
struct Apartment {
  int depth = 0;
  DWORD model = 0;
};
thread_local Apartment apartment;

struct ComClass {
  CLSID clsid;
  layer::ComFactory factory;
};
struct Classes {
  std::mutex mutex;
  std::vector<ComClass> list;
};
Classes& classes() {
  static auto* c = new Classes;  // areas may register from static initialisers; left alive at exit
  return *c;
}
std::once_flag securityOnce;

}  // namespace

namespace layer {
void RegisterComClass(const CLSID& clsid, ComFactory factory) {
  std::lock_guard lock(classes().mutex);
  for (ComClass& c : classes().list) {
    // Registering a CLSID again replaces its factory, so each CLSID appears in the list only once.
    if (c.clsid == clsid) {
      c.factory = factory;
      return;
    }
  }
  classes().list.push_back({clsid, factory});
}
}  // namespace layer

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  // For example, CoInitialize followed by CoInitializeEx with COINIT_MULTITHREADED fails with
  // RPC_E_CHANGED_MODE and leaves depth unchanged; a repeated call with a matching model returns
  // S_FALSE and still needs its own CoUninitialize.
  if (apartment.depth > 0 && apartment.model != model) return RPC_E_CHANGED_MODE;
  apartment.model = model;
  return apartment.depth++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  // Extra calls at depth 0 are ignored.
  if (apartment.depth > 0) --apartment.depth;
}

HRESULT CoInitializeSecurity(PVOID, LONG, PVOID, PVOID, DWORD, DWORD, PVOID, DWORD, PVOID) {
  HRESULT result = RPC_E_TOO_LATE;
  // Only the first call in the process returns S_OK; every later call returns RPC_E_TOO_LATE.
  std::call_once(securityOnce, [&] { result = S_OK; });
  return result;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (apartment.depth == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  layer::ComFactory factory = nullptr;
  {
    std::lock_guard lock(classes().mutex);
    for (const ComClass& c : classes().list) {
      if (c.clsid == clsid) factory = c.factory;
    }
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  // The factory runs after the lock is released, so it may itself register classes or create
  // instances.
  return factory(iid, object);
}

// A zero-byte request still returns its own block, so a null result can only mean the allocation
// failed.
LPVOID CoTaskMemAlloc(SIZE_T bytes) { return malloc(bytes ? bytes : 1); }
void CoTaskMemFree(LPVOID memory) { free(memory); }
