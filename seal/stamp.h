// The exported stamp interface: the stamps (signing certificates and e-seals) of the attached keys,
// reached through one device provider, and the two sign callbacks of the PDF callback set.
#pragma once

#include <cstdint>

#include <windows.h>

#include "eseal.h"
#include "pdf_callbacks.h"

// Signs data with the key of a device: (device, digest type, data, length, output, in/out length).
using StampSignCallback = uint32_t (*)(void* device, int digestType, const uint8_t* data, uint32_t length,
                                       uint8_t* out, uint32_t* outLength);
// Reads the device's e-seal into a zeroed record: 0, ES_ERR_NOT_FOUND or another code.
using StampReadCallback = uint32_t (*)(void* device, SESeal* seal);
// Called by the provider once per signing certificate it finds.
using StampEnumCallback = uint32_t (*)(void* context, void* device, StampSignCallback sign,
                                       StampReadCallback readStamp, const uint8_t* certificate, uint32_t length);

struct SignProvider {
  uint32_t (*init)();
  void (*final)();
  uint32_t (*enumerate)(StampEnumCallback callback, void* context);
};

struct EsealCertInfo {
  void* device;
  StampSignCallback sign;
  SealCert cert;
  SESeal seal;
  EsealCertInfo* next;
};

// The executable module of the process, where the PIN dialog's template is.
extern HMODULE g_signModule;

extern "C" {
SEAL_EXPORT uint32_t SelectStampCert();
SEAL_EXPORT uint32_t ReadStampCert(uint8_t* buffer, uint32_t* length, int* keyType);
SEAL_EXPORT uint32_t ReadStamp(uint8_t* buffer, uint32_t* length);
SEAL_EXPORT uint32_t ReadStampPicture(uint8_t* buffer, uint32_t* length);
SEAL_EXPORT uint32_t StampCertSign(uint32_t, uint32_t, uint32_t, uint32_t);
SEAL_EXPORT uint32_t StampVerifyPin();
SEAL_EXPORT uint32_t InterfaceGenericSignInit();
SEAL_EXPORT uint32_t InterfaceGenericSignFinal();
SEAL_EXPORT int varquel_pdf_rsa_sign(const uint8_t* certificate, int certificateLength, const char* digestName,
                                     const uint8_t* data, int dataLength, uint8_t** out, int* outLength);
SEAL_EXPORT int varquel_pdf_sm_sign(const uint8_t* certificate, int certificateLength, const uint8_t* id,
                                    int idLength, const char* digestName, const uint8_t* data, int dataLength,
                                    uint8_t** out, int* outLength);
}

// Signs data with the stamp whose certificate is the given DER, by the caller-buffer rule.
uint32_t StampCertSignEx(const char* digestName, const uint8_t* certificate, uint32_t certificateLength,
                         const uint8_t* data, uint32_t dataLength, uint8_t* buffer, uint32_t* length);
