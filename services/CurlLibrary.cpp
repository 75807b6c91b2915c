#include "CurlLibrary.h"

#include <dlfcn.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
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

// The loader threads still running. The exit waits for them (briefly): their work runs inside libcurl,
// OpenSSL and the libraries they load, which the exit handlers and the libraries' destructors tear down.
struct Loaders {
  std::mutex lock;
  std::condition_variable ended;
  int running = 0;
};

constexpr auto kExitWait = std::chrono::seconds(2);

Loaders& TheLoaders() {
  static auto* loaders = new Loaders;  // never destroyed: the exit handler uses it
  return *loaders;
}

void LoaderEnded() {
  Loaders& loaders = TheLoaders();
  std::lock_guard<std::mutex> hold(loaders.lock);
  --loaders.running;
  loaders.ended.notify_all();
}

void WaitForLoaders() {
  Loaders& loaders = TheLoaders();
  std::unique_lock<std::mutex> hold(loaders.lock);
  loaders.ended.wait_for(hold, kExitWait, [&] { return loaders.running == 0; });
}

}  // namespace

const CurlLibrary* CurlLibrary::Get() {
  static std::once_flag once;
  static const CurlLibrary* library = nullptr;
  std::call_once(once, [] { library = Load(); });
  return library;
}

void CurlLibrary::LoadInBackground() {
  // OpenSSL is not torn down at exit (its exit handler would free what a thread still inside TLS uses).
  // Its first set-up decides that, so it happens here, before a thread can make one.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  // Registered before the thread starts, the wait runs before every exit handler registered so far (the
  // statics made until now, the libraries' destructors).
  static const bool waitAtExit = std::atexit(WaitForLoaders) == 0;
  if (!waitAtExit) return;  // the first use loads it
  Loaders& loaders = TheLoaders();
  {
    std::lock_guard<std::mutex> hold(loaders.lock);
    ++loaders.running;
  }
  try {
    std::thread([] {
      // The first TLS context of a process fetches OpenSSL's algorithms (milliseconds); one made here
      // leaves them cached for the first transfer's.
      if (Get()) SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
      LoaderEnded();
    }).detach();
  } catch (const std::system_error&) {  // no thread: the first use loads it
    LoaderEnded();
  }
}

CURL* NewCurlHandle() {
  const CurlLibrary* curl = CurlLibrary::Get();
  return curl ? curl->easy_init() : nullptr;
}

void FreeCurlHandle(CURL* handle) {
  if (handle) CurlLibrary::Get()->easy_cleanup(handle);
}
