// The CAs trusted for voucher signatures, built from the certificate folder's voucher manifest.
#pragma once

#include <windows.h>

#include <cstddef>

struct CaCertEntry {
  const wchar_t* issuerName;
  DWORD caCertLength;
  BYTE caCertDer[4096];
  DWORD rootCertLength;
  BYTE rootCertDer[4096];
};

extern const CaCertEntry g_trustedCaTable[];
extern const size_t g_trustedCaCount;
