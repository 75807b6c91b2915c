// The SKF cryptographic interface of a USB-key module: the types, constants and entry points the SKF
// provider binds, in the interface's own order. Shared with the project's fixture module.
#pragma once

#include <cstdint>

namespace skf {

using ULONG = uint32_t;
using BOOL32 = int32_t;
using BYTE = uint8_t;
using HANDLE = void*;
using DEVHANDLE = void*;
using HAPPLICATION = void*;
using HCONTAINER = void*;

#pragma pack(push, 1)
// Two one-byte fields, so the struct is 2 bytes with no padding.
struct VERSION {
  BYTE major, minor;
};
// Packed to one byte so the offsets match the byte layout of the interface.
struct DEVINFO {
  VERSION Version;
  char Manufacturer[64];
  char Issuer[64];
  char Label[32];
  // 162 is the sum of Version (2), Manufacturer (64), Issuer (64) and Label (32).
  char SerialNumber[32];  // at byte 162
  VERSION HWVersion;
  VERSION FirmwareVersion;
  // These eight ULONGs start at byte 198, after SerialNumber and the two versions. Without packing
  // they would be padded to 200, which would shift every later field.
  ULONG AlgSymCap, AlgAsymCap, AlgHashCap, DevAuthAlgId, TotalSpace, FreeSpace, MaxECCBufferSize, MaxBufferSize;
  // With packing the whole struct is 294 bytes: 198 plus 32 for the ULONGs plus 64 reserved.
  BYTE Reserved[64];
};
// The bit length is followed by two 64-byte coordinate fields, 132 bytes in all.
struct ECCPUBLICKEYBLOB {
  ULONG BitLen;
  BYTE XCoordinate[64];
  BYTE YCoordinate[64];
};
// 4 + 4 + 256 + 4 gives the 268 bytes that the assertion checks.
struct RSAPUBLICKEYBLOB {
  ULONG AlgID;
  ULONG BitLen;
  BYTE Modulus[256];
  BYTE PublicExponent[4];
};
// r and s take 64 bytes each, 128 bytes in all, and carry no length field.
struct ECCSIGNATUREBLOB {
  BYTE r[64];
  BYTE s[64];
};
// A 32-byte name followed by three ULONGs, 44 bytes in all.
struct FILEATTRIBUTE {
  char FileName[32];
  ULONG FileSize;
  ULONG ReadRights;
  ULONG WriteRights;
};
#pragma pack(pop)
// The build fails if either public-key blob's size moves away from the sums shown above.
static_assert(sizeof(ECCPUBLICKEYBLOB) == 132 && sizeof(RSAPUBLICKEYBLOB) == 268, "blob sizes");

// Result codes from the entry points: 0 is success and every other value is an error.
constexpr ULONG SAR_OK = 0;
constexpr ULONG SAR_FAIL = 0x0A000001;
constexpr ULONG SAR_NOTSUPPORTYETERR = 0x0A000003;
constexpr ULONG SAR_INVALIDHANDLEERR = 0x0A000005;
constexpr ULONG SAR_INVALIDPARAMERR = 0x0A000006;
constexpr ULONG SAR_FILE_NOT_EXIST = 0x0A00002F;
constexpr ULONG SAR_BUFFER_TOO_SMALL = 0x0A000020;
constexpr ULONG SAR_DEVICE_REMOVED = 0x0A000023;
constexpr ULONG SAR_PIN_INCORRECT = 0x0A000024;
constexpr ULONG SAR_PIN_LOCKED = 0x0A000025;
// Codes for a wrong or locked PIN in the 0x0E000000 range, kept apart from the SAR_PIN codes.
constexpr ULONG SKF_ALT_PIN_INCORRECT = 0x0E000011;
constexpr ULONG SKF_ALT_PIN_LOCKED = 0x0E000012;
constexpr ULONG SKF_ERR_NOT_BOUND = 0x0E000007;

// Values for the container type that SKF_GetContainerType reports.
constexpr ULONG CONTAINER_RSA = 1;
constexpr ULONG CONTAINER_ECC = 2;
// The PIN type passed to SKF_VerifyPIN.
constexpr ULONG USER_TYPE = 1;
// Algorithm identifiers for the algorithm argument of SKF_DigestInit.
constexpr ULONG SGD_SM3 = 1;
constexpr ULONG SGD_SHA1 = 2;
constexpr ULONG SGD_SHA256 = 4;

// X(name, required): every entry point in the interface's order.
#define SKF_ENTRY_POINTS(X)                                                                                       \
  X(SKF_WaitForDevEvent, 1) X(SKF_CancelWaitForDevEvent, 1) X(SKF_EnumDev, 1) X(SKF_ConnectDev, 1)               \
  X(SKF_DisConnectDev, 1) X(SKF_GetDevState, 1) X(SKF_SetLabel, 1) X(SKF_GetDevInfo, 1) X(SKF_LockDev, 1)        \
  X(SKF_UnlockDev, 1) X(SKF_Transmit, 1) X(SKF_ChangeDevAuthKey, 1) X(SKF_DevAuth, 1) X(SKF_ChangePIN, 1)        \
  X(SKF_GetPINInfo, 1) X(SKF_VerifyPIN, 1) X(SKF_UnblockPIN, 1) X(SKF_ClearSecueState, 0)                        \
  X(SKF_CreateApplication, 1) X(SKF_EnumApplication, 1) X(SKF_DeleteApplication, 1) X(SKF_OpenApplication, 1)   \
  X(SKF_CloseApplication, 1) X(SKF_CreateFile, 1) X(SKF_DeleteFile, 1) X(SKF_EnumFiles, 1)                       \
  X(SKF_GetFileInfo, 1) X(SKF_ReadFile, 1) X(SKF_WriteFile, 1) X(SKF_CreateContainer, 1)                         \
  X(SKF_DeleteContainer, 1) X(SKF_EnumContainer, 1) X(SKF_OpenContainer, 1) X(SKF_CloseContainer, 1)            \
  X(SKF_GetContainerType, 1) X(SKF_ImportCertificate, 1) X(SKF_ExportCertificate, 1) X(SKF_GenRandom, 1)        \
  X(SKF_GenRSAKeyPair, 1) X(SKF_ImportRSAKeyPair, 1) X(SKF_RSASignData, 1) X(SKF_RSAVerify, 1)                   \
  X(SKF_RSAExportSessionKey, 1) X(SKF_GenECCKeyPair, 1) X(SKF_ImportECCKeyPair, 1) X(SKF_ECCSignData, 1)        \
  X(SKF_ECCVerify, 1) X(SKF_ECCExportSessionKey, 1) X(SKF_ExtECCEncrypt, 1)                                      \
  X(SKF_GenerateAgreementDataWithECC, 1) X(SKF_GenerateKeyWithECC, 1)                                           \
  X(SKF_GenerateAgreementDataAndKeyWithECC, 1) X(SKF_ExportPublicKey, 1) X(SKF_ImportSessionKey, 1)             \
  X(SKF_EncryptInit, 1) X(SKF_Encrypt, 1) X(SKF_EncryptUpdate, 1) X(SKF_EncryptFinal, 1) X(SKF_DecryptInit, 1)  \
  X(SKF_Decrypt, 1) X(SKF_DecryptUpdate, 1) X(SKF_DecryptFinal, 1) X(SKF_DigestInit, 1) X(SKF_Digest, 1)        \
  X(SKF_DigestUpdate, 1) X(SKF_DigestFinal, 1) X(SKF_MacInit, 1) X(SKF_Mac, 1) X(SKF_MacUpdate, 1)              \
  X(SKF_MacFinal, 1) X(SKF_CloseHandle, 1) X(SKF_GenExtRSAKey, 0) X(SKF_ExtRSAPubKeyOperation, 0)               \
  X(SKF_ExtRSAPriKeyOperation, 0) X(SKF_GenExtECCKey, 0) X(SKF_ExtECCDecrypt, 0) X(SKF_ExtECCSign, 0)           \
  X(SKF_ExtECCVerify, 0) X(SKF_SetSymmKey, 0) X(SKF_RSADecrypt, 0) X(SKF_ECCDecrypt, 0)

// The entry points the provider calls.
using PFN_SKF_EnumDev = ULONG (*)(BOOL32 present, char* nameList, ULONG* size);
using PFN_SKF_ConnectDev = ULONG (*)(const char* name, DEVHANDLE* device);
using PFN_SKF_DisConnectDev = ULONG (*)(DEVHANDLE device);
using PFN_SKF_GetDevInfo = ULONG (*)(DEVHANDLE device, DEVINFO* info);
using PFN_SKF_VerifyPIN = ULONG (*)(HAPPLICATION app, ULONG type, const char* pin, ULONG* retries);
using PFN_SKF_EnumApplication = ULONG (*)(DEVHANDLE device, char* nameList, ULONG* size);
using PFN_SKF_OpenApplication = ULONG (*)(DEVHANDLE device, const char* name, HAPPLICATION* app);
using PFN_SKF_CloseApplication = ULONG (*)(HAPPLICATION app);
using PFN_SKF_GetFileInfo = ULONG (*)(HAPPLICATION app, const char* name, FILEATTRIBUTE* info);
using PFN_SKF_ReadFile = ULONG (*)(HAPPLICATION app, const char* name, ULONG offset, ULONG size, BYTE* out,
                                   ULONG* outLength);
using PFN_SKF_EnumContainer = ULONG (*)(HAPPLICATION app, char* nameList, ULONG* size);
using PFN_SKF_OpenContainer = ULONG (*)(HAPPLICATION app, const char* name, HCONTAINER* container);
using PFN_SKF_CloseContainer = ULONG (*)(HCONTAINER container);
using PFN_SKF_GetContainerType = ULONG (*)(HCONTAINER container, ULONG* type);
using PFN_SKF_ExportCertificate = ULONG (*)(HCONTAINER container, BOOL32 sign, BYTE* cert, ULONG* length);
using PFN_SKF_RSASignData = ULONG (*)(HCONTAINER container, const BYTE* data, ULONG length, BYTE* signature,
                                      ULONG* signatureLength);
using PFN_SKF_ECCSignData = ULONG (*)(HCONTAINER container, const BYTE* data, ULONG length,
                                      ECCSIGNATUREBLOB* signature);
using PFN_SKF_ExportPublicKey = ULONG (*)(HCONTAINER container, BOOL32 sign, BYTE* blob, ULONG* length);
using PFN_SKF_DigestInit = ULONG (*)(DEVHANDLE device, ULONG algorithm, const ECCPUBLICKEYBLOB* publicKey,
                                     const BYTE* id, ULONG idLength, HANDLE* hash);
using PFN_SKF_Digest = ULONG (*)(HANDLE hash, const BYTE* data, ULONG length, BYTE* out, ULONG* outLength);
using PFN_SKF_CloseHandle = ULONG (*)(HANDLE handle);

}  // namespace skf
