// Verification of a PKCS#7 signature package over the signed bytes of a PDF.
#pragma once

#include "ref_buffer.h"

// True when the package's digest matches the signed bytes and its RSA or SM2 signature is valid.
bool VerifyP7Signature(RefHolder package, RefHolder signedBytes, RefHolder identity);
