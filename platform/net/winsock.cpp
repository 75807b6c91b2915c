// Winsock's start-up, error and address-text calls over the Linux sockets.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

// Any requested version is accepted and echoed back; nothing is set up, so WSACleanup has nothing
// to undo.
int WSAStartup(WORD versionRequested, LPWSADATA data) {
  if (!data) return WSAEFAULT;
  std::memset(data, 0, sizeof(*data));
  data->wVersion = versionRequested;
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  return 0;
}

int WSACleanup() { return 0; }

// The code is derived from errno, which the socket calls and the functions here set, so it
// reflects the latest failure on this thread; any errno without a case becomes WSAEINVAL.
int WSAGetLastError() {
  switch (errno) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case ENOTSOCK: case EBADF: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// The SOCKET is the Linux descriptor itself, so closing it releases the socket.
int closesocket(SOCKET s) { return close(s) == 0 ? 0 : SOCKET_ERROR; }

int WSAStringToAddressW(LPWSTR addressString, int addressFamily, LPWSAPROTOCOL_INFOW, LPSOCKADDR address,
                        LPINT addressLength) {
  if (!addressString || !address || !addressLength) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  // Only IPv4 is parsed; any other family fails, and WSAGetLastError then reports WSAEINVAL.
  if (addressFamily != AF_INET) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  // A short buffer gets the needed size written back, and WSAGetLastError then reports WSAEFAULT.
  if (*addressLength < static_cast<int>(sizeof(SOCKADDR_IN))) {
    *addressLength = sizeof(SOCKADDR_IN);
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  // Only ASCII can form an address; the quad and the port are split at the first ':'.
  std::string host, port;
  bool inPort = false;
  for (const wchar_t* c = addressString; *c; ++c) {
    if (*c > 0x7F) {
      errno = EINVAL;
      return SOCKET_ERROR;
    }
    if (*c == L':' && !inPort) {
      inPort = true;
      continue;
    }
    (inPort ? port : host) += static_cast<char>(*c);
  }
  in_addr ip{};
  unsigned long portNumber = 0;
  bool valid = inet_pton(AF_INET, host.c_str(), &ip) == 1;
  if (valid && inPort) {
    valid = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    if (valid) portNumber = std::stoul(port);
    valid = valid && portNumber <= 65535;
  }
  if (!valid) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  SOCKADDR_IN result{};
  result.sin_family = AF_INET;
  result.sin_addr = ip;
  result.sin_port = htons(static_cast<uint16_t>(portNumber));
  // Only sizeof(SOCKADDR_IN) bytes are written into the caller's buffer.
  std::memcpy(address, &result, sizeof(result));
  *addressLength = sizeof(SOCKADDR_IN);
  return 0;
}
