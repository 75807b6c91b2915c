// The voucher check worker: five steps over the signed-PDF interface, each reported to the main window.
#include <cstdio>
#include <cstring>
#include <new>

#include "HttpClient.h"
#include "PdfVerifyJob.h"
#include "ServerRequest.h"
#include "SharedTypes.h"
#include "TrustedCaTable.h"
#include "Utils.h"
#include "signed_pdf.h"

namespace {

constexpr const wchar_t* kNoFirmSignature = L"该PDF文件中不含有Orvandel根证书签发的数字签名信息或者签名信息无效";

void Send(PdfVerifyJob* job, LPARAM state) {
  SendMessageW(job->hwnd, WM_PDF_VERIFY_STEP, reinterpret_cast<WPARAM>(job), state);
}

// The pacing of the display; true when the program ends meanwhile and the run must stop.
bool Pace(PdfVerifyJob* job, DWORD ms) {
  return job->stopEvent && WaitForSingleObject(job->stopEvent, ms) == WAIT_OBJECT_0;
}

// The program ends: the run stops at once (between two fields of a walk, too).
bool Stopped(PdfVerifyJob* job) { return Pace(job, 0); }

void WriteDiagnostics(const PdfVerifyJob* job, const std::string& url, bool got, const std::string& reply) {
  FILE* file = nullptr;
  if (fopen_s(&file, "C:\\log_pdf_vfy_meta.txt", "wt+") != 0 || !file) return;
  std::fprintf(file, "%s", job->pdfPath);
  std::fprintf(file, "\r\nurl:%s\r\n", url.c_str());
  std::fprintf(file, "return[%d]:\r\n", got ? 1 : 0);
  if (!reply.empty()) std::fwrite(reply.data(), 1, reply.size(), file);
  std::fclose(file);
}

// Step 1: field name, unit, time and certificate of every signature; false when one cannot be read or the
// program ends meanwhile.
bool ReadSignatures(PdfVerifyJob* job) {
  bool ok = true;
  for (int i = 0; i < job->signatureCount; i++) {
    if (Stopped(job)) return false;
    PdfSignatureRecord& record = job->signatures[i];
    if (ok) {
      job->signatureIndex = i;
      job->stepResult = 0;
    }
    uint32_t length = sizeof record.fieldName;
    if (uint32_t rc = SignedPdfGetFieldName(i, record.fieldName, &length)) {
      job->message.Format(L"获取签章名称错误[0x%08X]", rc);
      ok = false;
      continue;
    }
    length = sizeof record.signerUnit;
    SignedPdfGetSignerOU(i, record.signerUnit, &length);
    length = sizeof record.signTime;
    SignedPdfGetSigningTime(i, record.signTime, &length);
    length = sizeof record.certDer;
    if (uint32_t rc = SignedPdfGetSignerCert(i, record.certDer, &length)) {
      job->message.Format(L"获取签章证书错误[0x%08X]", rc);
      ok = false;
      continue;
    }
    record.certLength = static_cast<int>(length);
    if (ok) job->stepResult = 1;
  }
  return ok;
}

// Step 1, second half: the issuer against the built-in CAs and the chain of every firm signature;
// false when no signature is a firm one.
bool CheckIssuers(PdfVerifyJob* job) {
  bool anyFirm = false;
  for (int i = 0; i < job->signatureCount; i++) {
    PdfSignatureRecord& record = job->signatures[i];
    const CaCertEntry* entry = nullptr;
    for (size_t k = 0; k < g_trustedCaCount && !entry; k++)
      if (IsIssuedBy(record.certDer, record.certLength, g_trustedCaTable[k].issuerName)) entry = &g_trustedCaTable[k];
    record.firmSigned = entry ? 1 : 0;
    record.chainValid = 0;
    if (!entry) continue;
    anyFirm = true;
    if (VerifyCertChain(entry->caCertDer, static_cast<int>(entry->caCertLength), record.certDer, record.certLength,
                        entry->rootCertDer, static_cast<int>(entry->rootCertLength)) == 0) {
      record.chainValid = 1;
    } else {
      job->message = kNoFirmSignature;
      job->stepResult = 0;
    }
  }
  if (!anyFirm) {
    job->message = kNoFirmSignature;
    job->stepResult = 0;
  }
  return anyFirm;
}

// The firm signature whose signed bytes end last in the file (of equal ends, the later field); one whose
// end cannot be read counts as ending at 0.
int LastFirmSignature(const PdfVerifyJob* job) {
  int last = -1;
  uint64_t lastEnd = 0;
  for (int i = 0; i < job->signatureCount; i++) {
    if (!job->signatures[i].firmSigned) continue;
    uint64_t end = 0;
    if (SignedPdfGetSignedEnd(i, &end) != 0) end = 0;
    if (last < 0 || end >= lastEnd) {
      last = i;
      lastEnd = end;
    }
  }
  return last;
}

// Step 2: every firm signature verified; content after the last one counts as a change. False also when the
// program ends meanwhile.
bool CheckIntegrity(PdfVerifyJob* job) {
  bool allIntact = true;
  for (int i = 0; i < job->signatureCount; i++) {
    if (Stopped(job)) return false;
    PdfSignatureRecord& record = job->signatures[i];
    if (!record.firmSigned) continue;
    if (allIntact) {
      job->signatureIndex = i;
      job->stepResult = 0;
      record.intact = 0;
    }
    uint8_t valid = 0;
    if (uint32_t rc = SignedPdfVerifySignature(i, &valid)) {
      if (allIntact) {
        job->message.Format(L"验证签章[%s]错误[0x%08X]", AnsiToWide(record.fieldName).c_str(), rc);
        allIntact = false;
      }
      record.intact = 0;
      continue;
    }
    if (allIntact) job->stepResult = valid;
    record.intact = valid;
    if (!valid && allIntact) {
      job->message = L"该PDF文件在自签名后已被更改或者损坏";
      allIntact = false;
    }
  }
  if (!allIntact) return false;
  int last = LastFirmSignature(job);
  uint8_t reachesEnd = 0;
  if (last >= 0 && (SignedPdfSignatureReachesEnd(last, &reachesEnd) != 0 || !reachesEnd)) {
    job->signatures[last].intact = 0;
    job->stepResult = 0;
    job->message = L"该PDF文件在自签名后已被更改或者损坏";
    allIntact = false;
  }
  return allIntact;
}

// Step 3: whether the voucher predates the metadata, and its three values; false when they are missing
// from a newer voucher.
bool ReadMetadata(PdfVerifyJob* job) {
  bool old = true;
  char created[512] = {};
  uint32_t length = 511;
  if (SignedPdfGetCreationDate(created, &length) == 0) old = CompareWithOldVoucherDate(CutToDate(created).c_str()) <= 0;
  job->signatureIndex = 0;
  job->stepResult = 0;
  uint32_t dateLength = sizeof job->signDate - 1, serialLength = sizeof job->serialCode - 1,
           codeLength = sizeof job->verifyCode - 1;
  if (SignedPdfGetXmpValues(job->signDate, &dateLength, job->serialCode, &serialLength, job->verifyCode,
                            &codeLength) != 0) {
    job->message = L"未获取到业务流水号、校验码或者签章日期";
    if (!old) return false;
  }
  job->stepResult = 1;
  return true;
}

// Step 4: the interface centre's verdict on the three values.
bool CheckMetadata(PdfVerifyJob* job) {
  if (!job->signDate[0] && !job->serialCode[0] && !job->verifyCode[0]) {
    job->metaResult = PDF_META_UNKNOWN;
    job->stepResult = PDF_META_UNKNOWN;
    job->message = L"有效性未知，建议前去电子凭证校验平台验证";
    return false;
  }
  job->metaResult = PDF_META_INVALID;
  job->stepResult = 0;
  std::string action = InterfaceCenterUrl("vrify");
  std::string url = action.empty() ? std::string()
                                   : VrifyRequestUrl(action, job->serialCode, job->verifyCode, job->signDate);
  std::string reply;
  bool fetched = !url.empty() && HttpGet(url, reply, job->stopEvent);
  job->metaResult = fetched && !reply.empty() ? ParseVrifyReply(reply) : PDF_META_REQUEST_FAILED;
  if (IsPdfMetaDebugOn()) WriteDiagnostics(job, url, fetched, reply);
  job->stepResult = job->metaResult;
  switch (job->metaResult) {
    case PDF_META_VALID: return true;
    case PDF_META_INVALID: job->message = L"业务流水号、校验码和签章日期信息不匹配或者凭证无效"; break;
    case PDF_META_EXPIRED: job->message = L"业务流水号、校验码和签章日期信息不匹配或者凭证失效"; break;
    case PDF_META_REQUEST_FAILED: job->message = kPdfSystemCallFailed; break;
    default: job->message = L"签章服务器返回数据错误"; break;
  }
  return false;
}

// After a step's work: the pacing, then the report of a failed step; false when the run ends here.
bool Finish(PdfVerifyJob* job, bool ok) {
  if (Pace(job, 800)) return false;
  if (!ok) Send(job, -1);
  return ok;
}

// The passed step reported and the next one started; false when the program ends meanwhile.
bool Advance(PdfVerifyJob* job, int next) {
  Send(job, 1);
  job->step = next;
  job->stepResult = -1;
  if (Pace(job, 200)) return false;
  Send(job, 0);
  return true;
}

// Step 0: the signature records, one per field; false when there are none.
bool ReadSignatureCount(PdfVerifyJob* job) {
  int count = g_signedPdf ? g_signedPdf->GetSignatureCount() : 0;
  auto* records = count > 0 ? new (std::nothrow) PdfSignatureRecord[count]() : nullptr;
  if (!records) {
    job->stepResult = 0;
    job->message = g_signedPdf && count == 0 ? L"该PDF文件中不含有数字签名信息" : L"获取签章个数错误";
    return false;
  }
  FreePdfSignatures(*job);
  job->signatures = records;
  job->signatureCount = count;
  job->stepResult = 1;
  return true;
}

// The five steps; returns with the document still open when one was opened.
void Run(PdfVerifyJob* job) {
  job->step = PDF_STEP_READ_SIGN;
  job->stepResult = -1;
  Send(job, 0);
  if (!ReadSignatureCount(job)) {
    if (!Pace(job, 200)) Send(job, -1);
    return;
  }
  if (Pace(job, 800) || !Advance(job, PDF_STEP_CHECK_SIGN)) return;

  if (!ReadSignatures(job)) {  // reported at once, without the pacing
    if (!Stopped(job)) Send(job, -1);
    return;
  }
  if (!Finish(job, CheckIssuers(job))) return;
  // A failed chain check is reported, and the integrity of the firm signatures still judged, silently.
  Send(job, job->stepResult == 0 ? -1 : 1);
  job->metaResult = 0;
  job->firmSignResult = job->stepResult;
  job->step = PDF_STEP_CHECK_COMPLETE;
  job->stepResult = -1;
  if (Pace(job, 200)) return;
  bool reporting = job->firmSignResult == 1;
  if (reporting) Send(job, 0);
  bool intact = CheckIntegrity(job);
  if (Pace(job, 800) || !reporting) return;
  if (!intact) {
    Send(job, -1);
    return;
  }
  if (!Advance(job, PDF_STEP_READ_META)) return;

  if (!Finish(job, ReadMetadata(job)) || !Advance(job, PDF_STEP_CHECK_META)) return;

  if (!Finish(job, CheckMetadata(job))) return;
  Send(job, 1);
  SignedPdfClose();
  job->step = PDF_STEP_DONE;
  job->stepResult = 1;
  if (!Pace(job, 200)) Send(job, 1);
}

}  // namespace

unsigned __stdcall VerifyPdfThread(void* argument) {
  auto* job = static_cast<PdfVerifyJob*>(argument);
  if (!job) return 0;
  // The thread's queue, made before anything can show a box: a stop's quit message then ends every box of
  // the run. A stop that came before found no queue to post to, and is taken here instead.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  if (Stopped(job)) PostQuitMessage(0);
  if (!SignedPdfOpen(job->pdfPath) || !g_signedPdf) {
    job->message = L"打开PDF文件失败";
    job->step = PDF_STEP_DONE;
    job->stepResult = 0;
    Send(job, -1);
  } else {
    Run(job);
    SignedPdfClose();
  }
  job->running.store(false, std::memory_order_release);
  return 0;
}

void FreePdfSignatures(PdfVerifyJob& job) {
  delete[] job.signatures;
  job.signatures = nullptr;
}

bool StopPdfVerifyWorker(PdfVerifyJob& job, DWORD waitMs) {
  if (job.stopEvent) SetEvent(job.stopEvent);
  if (job.thread) {
    // The quit message ends a box of the worker and every later one (posted only while the worker runs,
    // so that it never reaches another thread of the same id).
    if (job.threadId && WaitForSingleObject(job.thread, 0) == WAIT_TIMEOUT)
      PostThreadMessageW(job.threadId, WM_QUIT, 0, 0);
    if (WaitForSingleObject(job.thread, waitMs) != WAIT_OBJECT_0) return false;
    CloseHandle(job.thread);
    job.thread = nullptr;
    job.threadId = 0;
  }
  if (job.stopEvent) {
    CloseHandle(job.stopEvent);
    job.stopEvent = nullptr;
  }
  FreePdfSignatures(job);
  job.signatureCount = 0;
  return true;
}
