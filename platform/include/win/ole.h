// Windows API: COM start-up, class creation, BSTR, VARIANT and the OLE Automation date functions.
// A BSTR is a wchar_t string preceded by its length in bytes (32-bit).
#pragma once

#include "types.h"
#include "error.h"

typedef wchar_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
// Days since 1899-12-30; the fraction is the time of day.
typedef double DATE;

// COM start-up, per thread.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_PKT_PRIVACY 6
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define EOAC_NONE 0
// The first call in the process succeeds; later ones give RPC_E_TOO_LATE.
HRESULT CoInitializeSecurity(PVOID securityDescriptor, LONG authServices, PVOID authServiceList, PVOID reserved1,
                             DWORD authnLevel, DWORD impLevel, PVOID authList, DWORD capabilities, PVOID reserved3);

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
  virtual ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
extern const IID IID_IUnknown;

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_SERVER 0x15
#define CLSCTX_ALL 0x17
// Classes are those the layer's areas register (layer::RegisterComClass); others give REGDB_E_CLASSNOTREG.
// Needs CoInitialize(Ex) on the calling thread (CO_E_NOTINITIALIZED otherwise).
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);

LPVOID CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(LPVOID memory);

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// VARIANT: the kinds the system passes.
typedef unsigned short VARTYPE;
enum VARENUM { VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_DATE = 7, VT_BSTR = 8, VT_BOOL = 11, VT_UI4 = 19 };
typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONG lVal;
    SHORT iVal;
    ULONG ulVal;
    VARIANT_BOOL boolVal;
    DATE date;
    BSTR bstrVal;
  };
} VARIANT, *LPVARIANT, VARIANTARG;
void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);

#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define NORM_IGNORECASE 0x00000001
#define VARCMP_LT 0
#define VARCMP_EQ 1
#define VARCMP_GT 2
#define VARCMP_NULL 3
// A null BSTR compares as an empty one.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags);

// Dates "YYYY-MM-DD", "YYYY/MM/DD", "YYYY.MM.DD", "YYYY年MM月DD日" with an optional time "HH:MM[:SS]"
// (optionally "AM"/"PM"), or a time alone (on 1899-12-30). Others give DISP_E_TYPEMISMATCH.
HRESULT VarDateFromStr(LPCOLESTR text, LCID lcid, ULONG flags, DATE* date);
// Whole seconds (rounded), as the platform does; FALSE outside 0100-01-01 .. 9999-12-31.
INT VariantTimeToSystemTime(DATE date, LPSYSTEMTIME systemTime);
INT SystemTimeToVariantTime(LPSYSTEMTIME systemTime, DATE* date);
