// One ICMP echo request to a host, with the host name resolved on a thread of its own under a time limit.
#pragma once

#include <windows.h>

#include <string>

class CNetPing {
 public:
  CNetPing() = default;
  virtual ~CNetPing() = default;

  // 1 when the host answered; text is the outcome ("OK", "Request Timed Out", "Host not found: ...", ...).
  int Ping(std::string& text, const std::string& host);
  // Builds and sends the 45-byte echo request; the byte count sent or SOCKET_ERROR.
  int SendEchoRequest(SOCKET s, const sockaddr_in& target);
  static DWORD WINAPI ResolveThread(LPVOID state);

 private:
  DWORD m_sendTick = 0;
  WORD m_id = 0;
  WORD m_sequence = 0;
};

// "%s - WSAError: %ld" of the label and WSAGetLastError.
std::string FormatWsaError(const char* label);

// The Internet checksum (RFC 1071) of the bytes, the odd last byte padded with zero.
WORD IcmpChecksum(const BYTE* bytes, size_t size);
