// A PKCS#11 module for the key tests: SoftHSM2's own, except for the one answer that a test asks it to
// inflate (SetInflated), as a broken module may; it counts the initialisations not yet finalised. A slow or
// hung module, for a test that runs it in another process: while the file "<this module's file>.hold"
// exists, C_Initialize waits, and it makes the file "<this module's file>.held" as it begins to wait.
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "inflating_p11.h"

namespace {

constexpr CK_ULONG kAbsurd = static_cast<CK_ULONG>(1) << 40;

CK_FUNCTION_LIST g_list;
CK_FUNCTION_LIST* g_real = nullptr;
std::atomic<int> g_inflated{kInflateNothing};
std::atomic<long> g_open{0};
CK_OBJECT_HANDLE g_lastObject = CK_INVALID_HANDLE;

// The path of this module's own file.
std::string OwnFile() {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&OwnFile), &info) && info.dli_fname ? info.dli_fname : "";
}

void WaitWhileHeld() {
  const std::string file = OwnFile(), hold = file + ".hold";
  if (file.empty() || access(hold.c_str(), F_OK) != 0) return;
  std::ofstream(file + ".held").put('1');
  while (access(hold.c_str(), F_OK) == 0) usleep(20000);
}

CK_RV Initialize(CK_VOID_PTR args) {
  WaitWhileHeld();
  CK_RV rv = g_real->C_Initialize(args);
  if (rv == CKR_OK) ++g_open;
  return rv;
}

CK_RV Finalize(CK_VOID_PTR reserved) {
  CK_RV rv = g_real->C_Finalize(reserved);
  if (rv == CKR_OK) --g_open;
  return rv;
}

CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count) {
  CK_RV rv = g_real->C_GetSlotList(tokenPresent, slots, count);
  if (g_inflated == kInflateSlotCount && !slots && count) *count = kAbsurd;
  return rv;
}

CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max, CK_ULONG_PTR found) {
  CK_RV rv = g_real->C_FindObjects(session, objects, max, found);
  if (rv != CKR_OK || !found) return rv;
  if (*found > 0) g_lastObject = objects[0];
  if (g_inflated == kInflateObjectCount && *found > 0) *found = kAbsurd;
  // The search never ends: once the token's objects are through, the last one comes again and again.
  if (g_inflated == kInflateEndlessSearch && *found == 0 && g_lastObject != CK_INVALID_HANDLE && max > 0) {
    objects[0] = g_lastObject;
    *found = 1;
  }
  return rv;
}

CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attrs,
                        CK_ULONG count) {
  CK_RV rv = g_real->C_GetAttributeValue(session, object, attrs, count);
  for (CK_ULONG i = 0; g_inflated == kInflateLabelLength && i < count; ++i)
    if (attrs[i].type == CKA_LABEL && !attrs[i].pValue) attrs[i].ulValueLen = kAbsurd;
  return rv;
}

}  // namespace

extern "C" void SetInflated(int what) {
  g_inflated = what;
  g_lastObject = CK_INVALID_HANDLE;
}

extern "C" long OpenInitialisations() { return g_open; }

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR out) {
  static void* softhsm = dlopen(SOFTHSM_MODULE, RTLD_NOW | RTLD_LOCAL);
  auto getList = softhsm ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(softhsm, "C_GetFunctionList")) : nullptr;
  if (!out || !getList || getList(&g_real) != CKR_OK || !g_real) return CKR_GENERAL_ERROR;
  g_list = *g_real;
  g_list.C_Initialize = Initialize;
  g_list.C_Finalize = Finalize;
  g_list.C_GetSlotList = GetSlotList;
  g_list.C_FindObjects = FindObjects;
  g_list.C_GetAttributeValue = GetAttributeValue;
  *out = &g_list;
  return CKR_OK;
}
