#include "CurlLibrary.h"

#include <dlfcn.h>
#include <openssl/ssl.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace {

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

const CurlLibrary* Load() {
  // Never closed: libcurl and the TLS library keep global state until the process ends.
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  static CurlLibrary curl;
  decltype(&curl_global_init) globalInit;
  if (!Bind(library, "curl_global_init", globalInit) || !Bind(library, "curl_easy_init", curl.easy_init) ||
      !Bind(library, "curl_easy_setopt", curl.easy_setopt) ||
      !Bind(library, "curl_easy_perform", curl.easy_perform) ||
      !Bind(library, "curl_easy_getinfo", curl.easy_getinfo) ||
      !Bind(library, "curl_easy_cleanup", curl.easy_cleanup)) {
    dlclose(library);
    return nullptr;
  }
  globalInit(CURL_GLOBAL_ALL);
  return &curl;
}

}  // namespace

const CurlLibrary* CurlLibrary::Get() {
  static std::once_flag once;
  static const CurlLibrary* library = nullptr;
  std::call_once(once, [] { library = Load(); });
  return library;
}

void CurlLibrary::LoadInBackground() {
  try {
    std::thread([] {
      // The first TLS context of a process fetches OpenSSL's algorithms (milliseconds); one made here
      // leaves them cached for the first transfer's.
      if (Get()) SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
    }).detach();
  } catch (const std::system_error&) {  // no thread: the first use loads it
  }
}

CURL* NewCurlHandle() {
  const CurlLibrary* curl = CurlLibrary::Get();
  return curl ? curl->easy_init() : nullptr;
}

void FreeCurlHandle(CURL* handle) {
  if (handle) CurlLibrary::Get()->easy_cleanup(handle);
}
