// The SKF device provider of the stamp interface: the USB keys of the maker's SKF module, their signing
// certificates and e-seals, signing with the key after the user PIN is verified.
#pragma once

#include <cstdint>

#include "skf_api.h"
#include "stamp.h"

struct SkfCertNode {
  SkfCertNode* self;  // the device handle the stamp list keeps
  char deviceName[260];
  char serialNumber[260];
  char applicationName[260];
  char containerName[260];
  char pin[260];
  skf::HAPPLICATION application;  // of the signature under way
  SkfCertNode* next;
};

struct PinDialogParams {
  int result;
  uint32_t (*verify)(SkfCertNode* node, const char* pin, uint32_t length);
  SkfCertNode* node;
  int reserved;
  int minLength;
  int maxLength;
};

uint32_t SkfProviderInit();
void SkfProviderFinal();
uint32_t SkfEnumStampCerts(StampEnumCallback callback, void* context);
uint32_t SkfSignCallback(void* device, int digestType, const uint8_t* data, uint32_t length, uint8_t* out,
                         uint32_t* outLength);
uint32_t _es_get_dev_local_stamp_skf(void* device, SESeal* seal);

// DigestInfo of PKCS#1 v1.5 for an mbedTLS digest type (0: the digest itself); its length, -1 for an
// unknown type, -2 for a type without OID.
int BuildDigestInfo(uint8_t* out, int digestType, const uint8_t* digest, int length);

// The PIN dialog: verifies the PIN the user enters through params.verify; ES_ERR_CANCELLED when cancelled
// or not available.
uint32_t VerifyDevicePin(SkfCertNode* node, const char* pin, uint32_t length);
uint32_t ShowPinDialog(SkfCertNode* node);
// The PIN dialog's window while it is open.
extern HWND g_pinDialog;
