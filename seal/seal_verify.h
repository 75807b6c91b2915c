// Verification of a PKCS#7 signature package over the signed bytes of a PDF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "ref_buffer.h"

// Takes one block of the signed bytes; false stops the reading.
using SignedBlockSink = std::function<bool(const uint8_t* data, size_t length)>;
// Hands the signed bytes, in order and block by block, to the sink; false when they cannot be had.
using SignedBytesSource = std::function<bool(const SignedBlockSink& sink)>;

// True when the package's digest matches the signed bytes and its RSA or SM2 signature is valid. With
// signed attributes the bytes are digested as they come, so they are never held whole.
bool VerifyP7Signature(RefHolder package, const SignedBytesSource& signedBytes, RefHolder identity);
bool VerifyP7Signature(RefHolder package, RefHolder signedBytes, RefHolder identity);
