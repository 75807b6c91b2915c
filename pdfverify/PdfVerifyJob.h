// The voucher check: the job record the main window owns and the worker that fills it in five steps.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "UIlib.h"

constexpr int PDF_STEP_READ_SIGN = 0;
constexpr int PDF_STEP_CHECK_SIGN = 1;
constexpr int PDF_STEP_CHECK_COMPLETE = 2;
constexpr int PDF_STEP_READ_META = 3;
constexpr int PDF_STEP_CHECK_META = 4;
constexpr int PDF_STEP_DONE = 5;

constexpr int PDF_META_INVALID = 0;
constexpr int PDF_META_VALID = 1;
constexpr int PDF_META_EXPIRED = 2;
constexpr int PDF_META_UNKNOWN = 3;
constexpr int PDF_META_REQUEST_FAILED = -101;
constexpr int PDF_META_BAD_RESPONSE = -102;

// The verdict of a run that a call of the system failed: the online check's request, the run's thread.
inline constexpr wchar_t kPdfSystemCallFailed[] = L"系统调用错误，建议您重新检测";

struct PdfSignatureRecord {
  char fieldName[1024];
  char signTime[1024];
  char signerUnit[1024];
  int certLength;
  uint8_t certDer[8192];
  int firmSigned;
  int chainValid;
  int intact;
};

struct PdfVerifyJob {
  HWND hwnd = nullptr;
  char pdfPath[1024] = {};
  DuiLib::CDuiString message;
  int signatureCount = 0;
  char signDate[512] = {};
  char serialCode[512] = {};
  char verifyCode[512] = {};
  int metaResult = 0;
  int step = -1;
  int signatureIndex = 0;
  int stepResult = 0;
  int firmSignResult = 0;
  PdfSignatureRecord* signatures = nullptr;

  // The run's thread: running is cleared by the worker as its very last write, so the page reads the
  // records and starts a new run only after it; stopEvent ends the run when the program ends.
  std::atomic<bool> running{false};
  HANDLE thread = nullptr;
  unsigned threadId = 0;
  HANDLE stopEvent = nullptr;
};

// Thread function of a run (argument: the job); returns 0.
unsigned __stdcall VerifyPdfThread(void* job);
// Ends a running worker (its pacing, its request, its walk of the fields, its boxes) and waits at most
// waitMs for it; then frees the records and the stop event. False when the worker still runs: the job is
// then left as it is, for the worker still writes it. UI thread.
bool StopPdfVerifyWorker(PdfVerifyJob& job, DWORD waitMs);
void FreePdfSignatures(PdfVerifyJob& job);

bool IsIssuedBy(const uint8_t* der, int length, const wchar_t* name);
int VerifyCertChain(const uint8_t* caDer, int caLength, const uint8_t* signerDer, int signerLength,
                    const uint8_t* rootDer, int rootLength);
int IgnoreExpiredCertCallback(int ok, struct x509_store_ctx_st* context);
int CompareWithOldVoucherDate(const char* date);
bool IsPdfMetaDebugOn();

// Step helpers: a date-and-time text cut to its date (at the last ":" and the last " " before it); the
// "vrify" URL, empty when it cannot be formed whole; the metaResult of a "vrify" reply.
std::string CutToDate(const char* text);
std::string VrifyRequestUrl(const std::string& actionUrl, const char* serialCode, const char* verifyCode,
                            const char* signDate);
int ParseVrifyReply(const std::string& reply);
