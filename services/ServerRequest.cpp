/*
 * Runs interface-centre requests one at a time and resolves host names. StartServerRequest copies
 * the request to the heap and hands it to a new HttpRequestThread, which owns it. That thread
 * waits on g_requestLock, so only one request is in flight. It sends a POST when there is a body
 * and a GET otherwise, and delivers the reply to the window synchronously before signalling the
 * lock again. InterfaceCenterUrl builds action URLs from the registry address. ResolveHost strips
 * a scheme, and ResolveHostAddresses lists the numeric addresses.
 */
#include "ServerRequest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "DeploymentSettings.h"
#include "HttpClient.h"
#include "Utils.h"

HANDLE g_requestLock = nullptr;

DWORD WINAPI HttpRequestThread(LPVOID parameter) {
  // Ownership is taken first, so the record is freed on every return path.
  std::unique_ptr<ServerRequest> request(static_cast<ServerRequest*>(parameter));
  WaitForSingleObject(g_requestLock, INFINITE);
  // A rejected request has already taken the lock, so it sets the lock again before returning.
  if (!request || request->type < 0) {
    SetEvent(g_requestLock);
    return 0;
  }
  std::string reply;
  if (!request->body.empty())
    HttpPost(request->url, request->body, reply);
  else
    HttpGet(request->url, reply);
  printf("strUrl:%s \n response: %s\n", request->url.c_str(), reply.c_str());
  // SendMessageW returns only after the window has handled the message, so the reply text stays
  // valid during the handler; a handler that keeps it must copy it.
  SendMessageW(request->hwnd, WM_SERVER_DATA, static_cast<WPARAM>(request->type),
               reinterpret_cast<LPARAM>(reply.c_str()));
  SetEvent(g_requestLock);
  return 1;
}

bool StartServerRequest(const ServerRequest& request) {
  auto* copy = new ServerRequest(request);
  HANDLE thread = CreateThread(nullptr, 0, HttpRequestThread, copy, 0, nullptr);
  if (!thread) {
    delete copy;
    return false;
  }
  // The thread runs on its own; only its handle is released.
  CloseHandle(thread);
  return true;
}

std::string InterfaceCenterAddress() {
  std::wstring value = ReadToolSetting(L"InterfaceCenterAddress");
  while (!value.empty() && (value.back() == L'/' || value.back() == L' ')) value.pop_back();
  // Only a lower-case scheme prefix is accepted.
  if (value.rfind(L"https://", 0) != 0 && value.rfind(L"http://", 0) != 0) return std::string();
  return WideToAnsi(value);
}

std::string InterfaceCenterUrl(const char* action) {
  std::string address = InterfaceCenterAddress();
  if (address.empty()) return std::string();
  return address + "/interfacecenter/interfacecenter!" + action + ".action";
}

int ResolveHost(const std::string& target, std::vector<std::string>& addresses) {
  std::string host = target;
  if (target.find("http://") != std::string::npos)
    host = target.substr(std::min<size_t>(7, target.size()));
  else if (target.find("https://") != std::string::npos)
    host = target.substr(std::min<size_t>(8, target.size()));
  std::vector<std::string> found;
  int result = ResolveHostAddresses(host, found);
  // The caller's list is replaced, with an empty one when resolving fails.
  addresses = std::move(found);
  return result;
}

int ResolveHostAddresses(const std::string& host, std::vector<std::string>& addresses) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  // On a resolver error, returns 0 and adds nothing.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0) return 0;
  for (addrinfo* r = results; r; r = r->ai_next) {
    // Only the family and the address are copied into a zeroed structure, so the formatted text
    // carries no port.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (r->ai_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&address);
      in->sin_family = AF_INET;
      in->sin_addr = reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr;
      length = sizeof(sockaddr_in);
    } else if (r->ai_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      memcpy(&in6->sin6_addr, &reinterpret_cast<const sockaddr_in6*>(r->ai_addr)->sin6_addr, 16);
      length = sizeof(sockaddr_in6);
    } else {
      continue;
    }
    char text[128];
    // NI_NUMERICHOST gives the dotted or colon form; an entry that fails to format is skipped.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
      continue;
    addresses.push_back(text);
    printf("url: %s, ip: %s\n", host.c_str(), text);
  }
  freeaddrinfo(results);
  return addresses.empty() ? 0 : 1;
}
