#include "HttpClient.h"

#include <signal.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "CurlLibrary.h"
#include "HttpTrust.h"
#include "SharedTypes.h"

namespace {

constexpr size_t kMaxSecureGetUrl = 2047;
constexpr char kApacheErrorPage[] = "<html><head><title>Apache";
constexpr char kJavaFileNotFound[] = "FileNotFoundException";

struct FileTarget {
  FILE* file;
  bool forUpdater;
  uint64_t room;  // bytes the file system had free for the file when the download began
  bool started = false;  // a piece of the body has arrived
};

// The bytes free for an unprivileged writer on the file's file system (unlimited when unknown).
uint64_t FreeBytes(FILE* file) {
  struct statvfs fs{};
  if (fstatvfs(fileno(file), &fs) != 0) return UINT64_MAX;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

struct ProgressTarget {
  HWND window;  // null: no progress reported
  bool forUpdater;
  long minAverageRate;
  ULONGLONG graceMs;
  ULONGLONG startMs;
};

// The loaded libcurl (null when it cannot be loaded), with SIGPIPE ignored.
const CurlLibrary* InitCurlOnce() {
  static std::once_flag once;
  // With CURLOPT_NOSIGNAL a peer that closes a connection must not end the process.
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
  return CurlLibrary::Get();
}

// Options every handle of the system gets: trust, and no protocol but HTTP and HTTPS.
void SetCommonOptions(const CurlLibrary& lib, CURL* curl) {
  SetTrustedCertificates(lib, curl);
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
}

bool ContainsText(const char* data, size_t size, const char* marker) {
  size_t n = strlen(marker);
  return size >= n && memmem(data, size, marker, n) != nullptr;
}

}  // namespace

int HttpClient::Request(const std::string& url, const std::string* body, bool secure, std::string& reply) {
  const CurlLibrary* library = InitCurlOnce();
  reply.clear();
  CURL* curl = NewCurlHandle();
  if (!curl) return CURLE_FAILED_INIT;  // a handle means the library is loaded
  const CurlLibrary& lib = *library;
  lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (body) {
    lib.easy_setopt(curl, CURLOPT_POST, 1L);
    lib.easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
  } else {
    lib.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpClient::OnWriteString);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  lib.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout ? connectTimeout : secure ? 15L : 10L);
  lib.easy_setopt(curl, CURLOPT_TIMEOUT, totalTimeout ? totalTimeout : secure ? 60L : 30L);
  if (secure) {
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  }
  if (stopEvent) {  // libcurl calls the check at least once a second, also while it waits for the server
    lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpClient::OnStopCheck);
    lib.easy_setopt(curl, CURLOPT_XFERINFODATA, stopEvent);
  }
  SetCommonOptions(lib, curl);
  if (debug) {
    lib.easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    lib.easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &HttpClient::OnDebug);
  }
  if (secure && body) Sleep(5);
  CURLcode result = lib.easy_perform(curl);
  lib.easy_cleanup(curl);
  if (result == CURLE_WRITE_ERROR || result == CURLE_FILESIZE_EXCEEDED) reply.clear();  // never half a reply
  return result;
}

int HttpClient::Get(const std::string& url, std::string& reply) { return Request(url, nullptr, false, reply); }

int HttpClient::Gets(const std::string& url, std::string& reply) {
  if (url.size() > kMaxSecureGetUrl) {  // refused rather than cut: a cut query would ask something else
    reply.clear();
    return CURLE_URL_MALFORMAT;
  }
  return Request(url, nullptr, true, reply);
}

int HttpClient::Post(const std::string& url, const std::string& body, std::string& reply) {
  return Request(url, &body, false, reply);
}

int HttpClient::Posts(const std::string& url, const std::string& body, std::string& reply) {
  return Request(url, &body, true, reply);
}

int HttpClient::Download(HWND progressWindow, CURL* handle, const std::string& url, const std::string& filePath) {
  const CurlLibrary* library = InitCurlOnce();
  if (!handle || !library) return 0;
  const CurlLibrary& lib = *library;
  FILE* file = nullptr;
  if (fopen_s(&file, filePath.c_str(), "ab+") != 0 || !file) return 0;
  fseeko(file, 0, SEEK_END);
  off_t offset = ftello(file);
  FileTarget fileTarget{file, forUpdater, FreeBytes(file)};
  ProgressTarget progressTarget{progressWindow, forUpdater, minAverageRate,
                                static_cast<ULONGLONG>(std::max(rateGraceSeconds, 0L)) * 1000, GetTickCount64()};

  lib.easy_setopt(handle, CURLOPT_URL, url.c_str());
  lib.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
  lib.easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset > 0 ? offset : 0));
  lib.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpClient::OnWriteFile);
  lib.easy_setopt(handle, CURLOPT_WRITEDATA, &fileTarget);
  if (progressWindow || minAverageRate > 0) {  // libcurl calls it at least once a second
    lib.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &HttpClient::OnProgress);
    lib.easy_setopt(handle, CURLOPT_XFERINFODATA, &progressTarget);
  } else {
    lib.easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
  }
  if (url.find("https") != std::string::npos) {
    lib.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  }
  SetCommonOptions(lib, handle);
  lib.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // No limit on the whole transfer, but one that stops delivering for a minute ends.
  lib.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  lib.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
  lib.easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  CURLcode result = lib.easy_perform(handle);
  // The last bytes are written at the close: a close that fails has lost them.
  bool closed = fclose(file) == 0;
  return result == CURLE_OK && closed ? 1 : 0;
}

size_t HttpClient::OnWriteString(char* data, size_t size, size_t count, void* reply) {
  size_t total = size * count;
  if (!reply || !data) return total + 1;  // anything but total aborts the transfer
  auto* text = static_cast<std::string*>(reply);
  if (total > kMaxReplyBytes - std::min(text->size(), kMaxReplyBytes)) return 0;  // no reply is that big
  try {
    text->append(data, total);
  } catch (const std::exception&) {  // nothing may be thrown through libcurl: a reply too large ends the transfer
    return 0;
  }
  return total;
}

size_t HttpClient::OnWriteFile(char* data, size_t size, size_t count, void* target) {
  auto* t = static_cast<FileTarget*>(target);
  size_t total = size * count;
  // A server's error page is never taken for the file (each chunk is searched on its own). The updater's
  // download is a program, which may hold the marker's text itself (this very one does): for it only a
  // body that begins with the marker is the error page.
  bool first = !t->started;
  t->started = true;
  if (t->forUpdater) {
    size_t n = strlen(kApacheErrorPage);
    if (first && total >= n && memcmp(data, kApacheErrorPage, n) == 0) return 0;
  } else if (ContainsText(data, total, kApacheErrorPage) || ContainsText(data, total, kJavaFileNotFound)) {
    return 0;
  }
  // A file that no longer fits ends the download as failed (rather than a full disk for everyone).
  if (total > t->room) return 0;
  t->room -= total;
  return fwrite(data, 1, total, t->file);
}

int HttpClient::OnProgress(void* target, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<ProgressTarget*>(target);
  if (t->minAverageRate > 0) {
    ULONGLONG elapsedMs = GetTickCount64() - t->startMs;
    if (elapsedMs >= t->graceMs && static_cast<ULONGLONG>(std::max<curl_off_t>(dlnow, 0)) * 1000 <
                                       static_cast<ULONGLONG>(t->minAverageRate) * elapsedMs)
      return 1;  // too slow to end in reasonable time: aborted
  }
  if (!t->window || dltotal <= 0 || dlnow < 0) return 0;  // no total known yet
  double percent = static_cast<double>(dlnow) / static_cast<double>(dltotal) * 100.0;
  if (percent > 100.0) return 0;
  if (t->forUpdater)
    PostMessageW(t->window, WM_UPDATER_PROGRESS, static_cast<WPARAM>(percent), 0);
  else
    SendMessageW(t->window, WM_DOWNLOAD_PROGRESS, static_cast<WPARAM>(percent), 0);
  return 0;
}

int HttpClient::OnStopCheck(void* stopEvent, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return WaitForSingleObject(static_cast<HANDLE>(stopEvent), 0) == WAIT_OBJECT_0 ? 1 : 0;  // non-zero aborts
}

int HttpClient::OnDebug(CURL*, curl_infotype kind, char* data, size_t length, void*) {
  const char* prefix = kind == CURLINFO_HEADER_IN    ? "[HEADER_IN]"
                       : kind == CURLINFO_HEADER_OUT ? "[HEADER_OUT]"
                       : kind == CURLINFO_DATA_IN    ? "[DATA_IN]"
                       : kind == CURLINFO_DATA_OUT   ? "[DATA_OUT]"
                                                     : nullptr;
  if (!prefix) return 0;
  flockfile(stdout);
  fputs(prefix, stdout);
  fwrite(data, 1, length, stdout);
  fputc('\n', stdout);
  funlockfile(stdout);
  return 0;
}

int HttpGet(const std::string& url, std::string& reply, HANDLE stopEvent) {
  HttpClient client;
  client.stopEvent = stopEvent;
  if (url.find("https") == std::string::npos) return client.Get(url, reply) == CURLE_OK ? 1 : 0;
  int result = client.Gets(url, reply);
  printf("GetS ret = %d\n", result);
  return result == CURLE_OK ? 1 : 0;
}

int HttpPost(const std::string& url, const std::string& body, std::string& reply) {
  HttpClient client;
  if (url.find("https") == std::string::npos) return client.Post(url, body, reply) == CURLE_OK ? 1 : 0;
  return client.Posts(url, body, reply) == CURLE_OK ? 1 : 0;
}
