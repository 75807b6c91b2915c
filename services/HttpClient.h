// The interface-centre client: GET, POST and file downloads over libcurl's easy interface.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "CurlLibrary.h"

// The largest reply to an action (real replies are a few KB): a longer one fails as a write error, with an
// empty reply, and never reaches a parser. Downloads to a file are bounded by the free space instead.
constexpr size_t kMaxReplyBytes = 2u << 20;
// The least average rate of a program's download (the updater's, a tool's installer), judged from its
// first 30 s on (time for the connection and a slow start): a program of 8 MB comes within 35 minutes or
// fails, and a transfer that cannot finish in that time fails at once rather than holding its job for days.
constexpr long kMinDownloadRate = 4096;  // bytes a second
constexpr long kDownloadRateGraceSeconds = 30;

class HttpClient {
 public:
  bool debug = false;       // libcurl's trace through OnDebug
  bool forUpdater = false;  // Download as the updater does it: progress posted as WM_UPDATER_PROGRESS,
                            // only the application server's error page refused
  long connectTimeout = 0;  // seconds; 0: the variant's own (10 plain, 15 HTTPS)
  long totalTimeout = 0;    // seconds; 0: the variant's own (30 plain, 60 HTTPS)
  HANDLE stopEvent = nullptr;  // a request ends, failed, once this event is set (null: never)
  // A download whose average rate since its start is below minAverageRate bytes a second once
  // rateGraceSeconds have passed ends, failed, as a cut one does (0: no such bound).
  long minAverageRate = 0;
  long rateGraceSeconds = 0;

  // Each returns libcurl's result code; 2 (CURLE_FAILED_INIT) without a transfer when no handle can be made.
  int Get(const std::string& url, std::string& reply);
  int Gets(const std::string& url, std::string& reply);
  int Post(const std::string& url, const std::string& body, std::string& reply);
  int Posts(const std::string& url, const std::string& body, std::string& reply);

  // Appends to filePath from its current size on (resume); 1 when the transfer succeeded, else 0.
  // The caller makes the easy handle (NewCurlHandle) and frees it. progressWindow may be null.
  int Download(HWND progressWindow, CURL* handle, const std::string& url, const std::string& filePath);

  static size_t OnWriteString(char* data, size_t size, size_t count, void* reply);
  static size_t OnWriteFile(char* data, size_t size, size_t count, void* target);
  static int OnProgress(void* target, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
  static int OnStopCheck(void* stopEvent, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
  static int OnDebug(CURL* handle, curl_infotype kind, char* data, size_t length, void* user);

 private:
  int Request(const std::string& url, const std::string* body, bool secure, std::string& reply);
};

// GET or POST by the interface centre's rules: the HTTPS variants when url contains "https" anywhere.
// 1 when libcurl reports success (whatever the HTTP status), else 0; reply holds what arrived. A GET given a
// stop event ends, failed, once the event is set.
int HttpGet(const std::string& url, std::string& reply, HANDLE stopEvent = nullptr);
int HttpPost(const std::string& url, const std::string& body, std::string& reply);
