// Requests to the interface centre through the serialised request thread; the centre's address and the
// URLs of its actions; host-name resolution.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "SharedTypes.h"

struct ServerRequest {
  HWND hwnd = nullptr;  // receives WM_SERVER_DATA
  int type = 0;         // a ServerRequestType, passed back as wParam
  std::string url;
  std::string body;     // POST body, already encoded; empty for a GET
};

// The right to perform a request of the request thread: an auto-reset event, created signalled by the
// main window's page set-up. It must outlive every request thread.
extern HANDLE g_requestLock;

// Performs one request under g_requestLock and hands the reply to request->hwnd with SendMessageW
// (WM_SERVER_DATA, type, the reply's zero-terminated text); the lock is set again once the window has
// handled it. Owns and frees the ServerRequest. 1 after a delivery, 0 for a null record or a negative type.
DWORD WINAPI HttpRequestThread(LPVOID request);

// Starts HttpRequestThread with a copy of request and closes the thread handle; false when no thread starts.
bool StartServerRequest(const ServerRequest& request);

// The setting InterfaceCenterAddress (REG_SZ "https://host[:port]" under HKLM "SOFTWARE\VRNQTavrinTool"),
// without trailing "/"; empty when it is missing or not an http(s) address.
std::string InterfaceCenterAddress();

// The address followed by "/interfacecenter/interfacecenter!<action>.action"; empty without an address,
// so that a request to it fails without sending anything.
std::string InterfaceCenterUrl(const char* action);

// target is a host name, or "http://" or "https://" and a host name (no path, no port). The list is
// replaced by the numeric IPv4 and IPv6 addresses in the resolver's order; 1 when there is one.
int ResolveHost(const std::string& target, std::vector<std::string>& addresses);
int ResolveHostAddresses(const std::string& host, std::vector<std::string>& addresses);
