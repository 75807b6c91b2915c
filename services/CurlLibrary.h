// libcurl, loaded at run time: the program does not carry it (and the 21 libraries only it brings) in its start.
#pragma once

#include <curl/curl.h>

// The libcurl functions the system uses, bound from libcurl.so.4, with global state set up.
struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;  // variadic, as libcurl's own
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;

  // The library, loaded on the first call (a call during a load waits for it); null when it cannot be
  // loaded or lacks a function.
  static const CurlLibrary* Get();
  // Starts the load (and readies OpenSSL for the first TLS context) on a thread of its own, so that it
  // overlaps the caller's work.
  static void LoadInBackground();
};

// A new easy handle; null when libcurl cannot be loaded or makes none.
CURL* NewCurlHandle();
// Frees a handle of NewCurlHandle (null allowed).
void FreeCurlHandle(CURL* handle);
