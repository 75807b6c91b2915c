// The submission side of a voucher check: the local IPv4 address and the "vrifyRecord" report.
#pragma once

#include <windows.h>

#include <string>

#include "PdfVerifyJob.h"

// Texts of adapter descriptions that GetLocalIpAddress leaves out: a virtual and a capture loopback adapter.
extern const char* const kSkippedAdapterDescriptions[2];
// The last IPv4 address of the adapters that counts (none with a 0.0.0.0 mask, no adapter whose
// description holds one of kSkippedAdapterDescriptions); empty when there is none.
std::string GetLocalIpAddress();
// Reports a finished check (result 1 passed, 0 not); true when the centre accepted it. Waits for the
// centre, up to the request's time-outs.
bool ReportPdfVerifyResult(const char* pdfPath, int result);
// The same report on a thread of its own, which posts WM_PDF_REPORTED (wParam 1 accepted, 0 not) to window
// at its end. The thread owns its copy of the path and touches nothing of the window but that post (to a
// window that is gone it fails harmlessly), so it may outlive the window. false when no thread started.
bool StartPdfVerifyReport(HWND window, const char* pdfPath, int result);
bool ParseVrifyRecordReply(const std::string& reply);
