// BSTR (a length in bytes before the characters, a terminator after) and VARIANT.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "win/ole.h"

namespace {
// The 32-bit length occupies the last four bytes of this header, right before the characters,
// where LengthOf finds it.
constexpr size_t kHeader = sizeof(uint64_t);  // keeps the characters aligned
uint32_t* LengthOf(BSTR text) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - sizeof(uint32_t)); }
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Rejects any length for which the header, the characters and the terminator together would
  // exceed 32 bits, so the stored byte count cannot overflow.
  if (length > (UINT32_MAX - kHeader) / sizeof(OLECHAR) - 1) return nullptr;
  // calloc zero-fills the block, so a null text gives length zero characters.
  auto* block = static_cast<char*>(calloc(1, kHeader + (length + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  BSTR result = reinterpret_cast<BSTR>(block + kHeader);
  *LengthOf(result) = static_cast<uint32_t>(length * sizeof(OLECHAR));
  if (text) wmemcpy(result, text, length);
  result[length] = 0;
  return result;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(wcslen(text)));
}

void SysFreeString(BSTR text) {
  // The block starts kHeader bytes before the characters the caller holds.
  if (text) free(reinterpret_cast<char*>(text) - kHeader);
}

UINT SysStringLen(BSTR text) { return text ? *LengthOf(text) / sizeof(OLECHAR) : 0; }

void VariantInit(VARIANT* value) {
  if (!value) return;
  memset(value, 0, sizeof *value);
  value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  VariantInit(value);
  return S_OK;
}

// Characters are compared up to the shorter length, and then the shorter string counts as less; a
// null BSTR counts as empty, and the locale and any flag other than NORM_IGNORECASE have no
// effect.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG flags) {
  UINT a = SysStringLen(left), b = SysStringLen(right);
  for (UINT i = 0; i < a && i < b; ++i) {
    wint_t x = static_cast<wint_t>(left[i]), y = static_cast<wint_t>(right[i]);
    if (flags & NORM_IGNORECASE) {
      x = towlower(x);
      y = towlower(y);
    }
    if (x != y) return x < y ? VARCMP_LT : VARCMP_GT;
  }
  return a < b ? VARCMP_LT : a > b ? VARCMP_GT : VARCMP_EQ;
}
