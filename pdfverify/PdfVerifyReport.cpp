/*
 * Reports a finished voucher check to the interface centre's "vrifyRecord" action, either waiting
 * for the answer or on a thread of its own. ReportPdfVerifyResult builds a form body from the
 * local IPv4 address, the URL-encoded path and the result, posts it, and ParseVrifyRecordReply
 * judges the reply's "result" field. StartPdfVerifyReport hands a heap PdfReport to
 * PdfReportThread, which owns it and posts WM_PDF_REPORTED back to the window.
 */
#include "PdfVerifyReport.h"

#include <iphlpapi.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <json/json.h>

#include "HttpClient.h"
#include "JsonText.h"
#include "ServerRequest.h"
#include "SharedTypes.h"
#include "Utils.h"

namespace {

struct PdfReport {
  HWND window;
  std::string pdfPath;
  int result;
};

unsigned __stdcall PdfReportThread(void* argument) {
  // Taking ownership here frees the record handed over by StartPdfVerifyReport however the thread
  // ends.
  std::unique_ptr<PdfReport> report(static_cast<PdfReport*>(argument));
  bool accepted = ReportPdfVerifyResult(report->pdfPath.c_str(), report->result);
  PostMessageW(report->window, WM_PDF_REPORTED, accepted ? 1 : 0, 0);
  return 0;
}

}  // namespace

const char* const kSkippedAdapterDescriptions[2] = {"VMware Virtual", "Npcap Loopback Adapter"};

std::string GetLocalIpAddress() {
  ULONG size = 648;
  auto* block = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
  ULONG rc = block ? GetAdaptersInfo(block, &size) : ERROR_NOT_ENOUGH_MEMORY;
  // A too-small block makes GetAdaptersInfo set size to the length it needs; one retry with a
  // block of that size follows.
  if (rc == ERROR_BUFFER_OVERFLOW) {
    std::free(block);
    block = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
    rc = block ? GetAdaptersInfo(block, &size) : ERROR_NOT_ENOUGH_MEMORY;
  }
  std::string address;
  if (rc == ERROR_SUCCESS) {
    for (const IP_ADAPTER_INFO* adapter = block; adapter; adapter = adapter->Next) {
      if (std::strstr(adapter->Description, kSkippedAdapterDescriptions[0]) ||
          std::strstr(adapter->Description, kSkippedAdapterDescriptions[1]))
        continue;
      for (const IP_ADDR_STRING* ip = &adapter->IpAddressList; ip; ip = ip->Next)
        if (!std::strstr(ip->IpMask.String, "0.0.0.0")) address = ip->IpAddress.String;
    }
  }
  std::free(block);
  return address;
}

bool ParseVrifyRecordReply(const std::string& reply) {
  Json::Value root;
  if (!ParseReplyObject(DecodeUnicodeEscapes(reply), root)) return false;
  const Json::Value& result = root["result"];
  if (result.isBool()) return result.asBool();
  // A string "true" in any case also counts as accepted; anything else, a missing field included,
  // is false.
  return result.isString() && strcasecmp(result.asCString(), "true") == 0;
}

bool ReportPdfVerifyResult(const char* pdfPath, int result) {
  std::string url = InterfaceCenterUrl("vrifyRecord");
  if (url.empty() || !pdfPath) return false;
  std::string directory;
  UrlEncodeUtf8(pdfPath, directory);
  std::string body = "userIp=" + GetLocalIpAddress() + "&directory=" + directory + "&result=" + std::to_string(result);
  std::string reply;
  if (!HttpPost(url, body, reply) || reply.empty()) return false;
  return ParseVrifyRecordReply(reply);
}

bool StartPdfVerifyReport(HWND window, const char* pdfPath, int result) {
  if (!pdfPath) return false;
  auto* report = new PdfReport{window, pdfPath, result};
  uintptr_t thread = _beginthreadex(nullptr, 0, PdfReportThread, report, 0, nullptr);
  if (!thread) {
    // No thread took the record, so it is freed here.
    delete report;
    return false;
  }
  // Closing the handle at once leaves the thread detached; it reports only through the posted
  // message.
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}
