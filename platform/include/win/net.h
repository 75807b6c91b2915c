// Windows API: Winsock as the system uses it. Sockets, getaddrinfo, gethostbyname and select are the
// Linux ones; the layer adds the start-up calls and the error reporting of the platform.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "types.h"
#include "error.h"

typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
} WSADATA, *LPWSADATA;

typedef struct sockaddr SOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;
typedef struct hostent HOSTENT;

// Winsock error codes (WSAGetLastError): the platform's numbers for the errno values that sockets report.
#define WSAEINTR 10004L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAENOTSOCK 10038L
#define WSAEMSGSIZE 10040L
#define WSAEPROTONOSUPPORT 10043L
#define WSAEAFNOSUPPORT 10047L
#define WSAENETDOWN 10050L
#define WSAENETUNREACH 10051L
#define WSAECONNRESET 10054L
#define WSAENOBUFS 10055L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L
#define WSAEHOSTUNREACH 10065L
#define WSANOTINITIALISED 10093L

int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
// The Winsock code of the calling thread's last socket error (from errno).
int WSAGetLastError();
int closesocket(SOCKET s);

// Address texts: for AF_INET a dotted quad with an optional ":port" (the port in network order in the
// result). Other families and other texts give SOCKET_ERROR with WSAEINVAL; a length below
// sizeof(SOCKADDR_IN) gives WSAEFAULT and the needed length.
typedef struct _WSAPROTOCOL_INFOW WSAPROTOCOL_INFOW, *LPWSAPROTOCOL_INFOW;
typedef SOCKADDR* LPSOCKADDR;
int WSAStringToAddressW(LPWSTR addressString, int addressFamily, LPWSAPROTOCOL_INFOW protocolInfo,
                        LPSOCKADDR address, LPINT addressLength);
