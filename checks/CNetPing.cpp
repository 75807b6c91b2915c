#include "CNetPing.h"

#include <netinet/ip.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kPacketSize = 45;
constexpr DWORD kResolveTimeoutMs = 3000;
std::atomic<uint32_t> g_icmpSequence{1};

// Shared by a ping and its resolver thread; freed by the last of the two.
struct ResolveState {
  std::string host;
  BYTE address[4] = {};
  bool resolved = false;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~ResolveState() { CloseHandle(done); }
};

void PutLE16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

// A raw socket delivers the IPv4 header first. A datagram socket delivers the ICMP message alone, and the
// kernel has put its own identifier into the request and passes only replies that carry it.
bool IsOurReply(const BYTE* data, ssize_t size, bool datagram, WORD id, WORD sequence) {
  if (size < 1) return false;
  size_t header = datagram ? 0 : (data[0] & 0x0F) * 4;
  if (!datagram && header < 20) return false;
  if (size < static_cast<ssize_t>(header + 8)) return false;
  const BYTE* icmp = data + header;
  return icmp[0] == 0 && (datagram || (icmp[4] | icmp[5] << 8) == id) && (icmp[6] | icmp[7] << 8) == sequence;
}

}  // namespace

WORD IcmpChecksum(const BYTE* bytes, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += bytes[i] | bytes[i + 1] << 8;
  if (size % 2) sum += bytes[size - 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<WORD>(~sum);
}

std::string FormatWsaError(const char* label) {
  char text[256];
  std::snprintf(text, sizeof(text), "%s - WSAError: %ld", label, static_cast<long>(WSAGetLastError()));
  return text;
}

DWORD WINAPI CNetPing::ResolveThread(LPVOID param) {
  std::shared_ptr<ResolveState> state(std::move(*static_cast<std::shared_ptr<ResolveState>*>(param)));
  delete static_cast<std::shared_ptr<ResolveState>*>(param);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(state->host.c_str(), nullptr, &hints, &found) == 0 && found) {
    std::memcpy(state->address, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
    state->resolved = true;
    freeaddrinfo(found);
  }
  SetEvent(state->done);
  return 0;
}

int CNetPing::SendEchoRequest(SOCKET s, const sockaddr_in& target) {
  BYTE packet[kPacketSize] = {};
  packet[0] = 8;  // echo request
  m_id = static_cast<WORD>(GetCurrentThreadId());
  m_sequence = static_cast<WORD>(g_icmpSequence.fetch_add(1));
  PutLE16(packet + 4, m_id);
  PutLE16(packet + 6, m_sequence);
  m_sendTick = GetTickCount();
  for (int i = 0; i < 4; ++i) packet[9 + i] = static_cast<BYTE>(m_sendTick >> (8 * i));
  for (int i = 0; i < 32; ++i) packet[13 + i] = static_cast<BYTE>(0x20 + i);
  PutLE16(packet + 2, IcmpChecksum(packet, kPacketSize));
  return static_cast<int>(
      sendto(s, packet, kPacketSize, 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target)));
}

int CNetPing::Ping(std::string& text, const std::string& host) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    text = "端口错误";
    OutputDebugStringA(text.c_str());
    return 0;
  }
  // Without the right to a raw socket, the unprivileged ICMP datagram socket (allowed to the groups of
  // net.ipv4.ping_group_range) sends the same request.
  bool datagram = false;
  SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (s == INVALID_SOCKET) {
    s = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    datagram = s != INVALID_SOCKET;
  }
  if (s == INVALID_SOCKET) {
    text = FormatWsaError("socket()");
    WSACleanup();
    OutputDebugStringA(text.c_str());
    return 0;
  }

  auto state = std::make_shared<ResolveState>();
  state->host = host.substr(0, 511);
  auto* share = new std::shared_ptr<ResolveState>(state);
  HANDLE thread = CreateThread(nullptr, 0, ResolveThread, share, 0, nullptr);
  bool resolved = false;  // decided once: an answer after the limit changes nothing
  if (thread) {
    if (WaitForSingleObject(state->done, kResolveTimeoutMs) == WAIT_OBJECT_0)
      resolved = state->resolved;
    else
      OutputDebugStringA("gethostbyname timeout");
    CloseHandle(thread);
  } else {
    delete share;
  }

  int result = 0;
  if (!resolved) {
    char buffer[200];
    std::snprintf(buffer, sizeof(buffer), "Host not found: %s", host.c_str());
    text = buffer;
  } else {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    std::memcpy(&target.sin_addr, state->address, 4);
    if (SendEchoRequest(s, target) == SOCKET_ERROR) {
      text = FormatWsaError("SendRequest()");
      OutputDebugStringA(text.c_str());
    } else {
      Sleep(200);
      // Replies are read until the deadline: the socket also sees other ICMP traffic (on loopback even
      // its own request), and only the echo reply with this request's id and sequence counts.
      DWORD deadline = GetTickCount() + 3000;
      text = "Request Timed Out";
      for (;;) {
        DWORD now = GetTickCount();
        long left = static_cast<long>(deadline - now);
        if (left < 0) left = 0;
        pollfd readable{s, POLLIN, 0};
        int ready = poll(&readable, 1, static_cast<int>(left) + 1);  // the 500 µs of the wait, rounded up
        if (ready < 0) {
          text = FormatWsaError("select()");
          break;
        }
        if (ready == 0) {
          text = "Request Timed Out";
          break;
        }
        BYTE reply[321];
        sockaddr_in from{};
        socklen_t fromSize = sizeof(from);
        ssize_t got = recvfrom(s, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got > 0 && IsOurReply(reply, got, datagram, m_id, m_sequence)) {
          text = "OK";
          result = 1;
          break;
        }
        if (got <= 0) {
          text = "ERROR";
          break;
        }
        // not ours: keep reading until the deadline
        if (left == 0) {  // only other traffic until the deadline
          text = "Request Timed Out";
          break;
        }
      }
      if (!result && text != "ERROR") OutputDebugStringA(text.c_str());
    }
  }
  closesocket(s);
  WSACleanup();
  return result;
}
