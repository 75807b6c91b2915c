// A PKCS#11 module for the key tests: SoftHSM2's own, except that it answers every length query of a label
// with an absurd length, as a broken module may.
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

namespace {

CK_FUNCTION_LIST g_list;
CK_C_GetAttributeValue g_getAttributeValue = nullptr;

CK_RV InflatedGetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attrs,
                                CK_ULONG count) {
  CK_RV rv = g_getAttributeValue(session, object, attrs, count);
  for (CK_ULONG i = 0; i < count; ++i)
    if (attrs[i].type == CKA_LABEL && !attrs[i].pValue) attrs[i].ulValueLen = static_cast<CK_ULONG>(1) << 40;
  return rv;
}

}  // namespace

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR out) {
  static void* softhsm = dlopen(SOFTHSM_MODULE, RTLD_NOW | RTLD_LOCAL);
  auto getList = softhsm ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(softhsm, "C_GetFunctionList")) : nullptr;
  CK_FUNCTION_LIST* real = nullptr;
  if (!out || !getList || getList(&real) != CKR_OK || !real) return CKR_GENERAL_ERROR;
  g_list = *real;
  g_getAttributeValue = real->C_GetAttributeValue;
  g_list.C_GetAttributeValue = InflatedGetAttributeValue;
  *out = &g_list;
  return CKR_OK;
}
