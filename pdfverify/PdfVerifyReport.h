// The submission side of a voucher check: the local IPv4 address and the "vrifyRecord" report.
#pragma once

#include <string>

#include "PdfVerifyJob.h"

// The last IPv4 address of the adapters that counts (none with a 0.0.0.0 mask, no virtual or capture
// loopback adapter); empty when there is none.
std::string GetLocalIpAddress();
// Reports a finished check (result 1 passed, 0 not); true when the centre accepted it.
bool ReportPdfVerifyResult(const char* pdfPath, int result);
bool ParseVrifyRecordReply(const std::string& reply);
