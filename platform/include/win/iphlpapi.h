// Windows API: GetAdaptersInfo. Adapters come from /sys/class/net (or the tree TAVRIN_NET_SYSFS names,
// for tests), in interface-index order; loopback interfaces are left out, as the platform does. The
// description is the interface's alias (ifalias) or else its name; a fixture tree gives an interface's
// IPv4 addresses in its file "ipv4", one "<address> <mask>" a line.
#pragma once

#include "error.h"
#include "types.h"

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define MIB_IF_TYPE_OTHER 1
#define MIB_IF_TYPE_ETHERNET 6
#define IF_TYPE_IEEE80211 71
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_NO_DATA 232L

typedef struct _IP_ADDR_STRING {
  struct _IP_ADDR_STRING* Next;
  struct { char String[16]; } IpAddress;
  struct { char String[16]; } IpMask;
  DWORD Context;
} IP_ADDR_STRING, *PIP_ADDR_STRING;

typedef struct _IP_ADAPTER_INFO {
  struct _IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;
  UINT Type;         // MIB_IF_TYPE_ETHERNET for wired Ethernet, IF_TYPE_IEEE80211 for wireless
  UINT DhcpEnabled;  // always 0 here
  IP_ADDR_STRING IpAddressList;  // the IPv4 addresses and masks in order, "0.0.0.0" without one
} IP_ADAPTER_INFO, *PIP_ADAPTER_INFO;

// The list in the caller's buffer; ERROR_BUFFER_OVERFLOW with the needed size in *size when it is too
// small, ERROR_NO_DATA without adapters, ERROR_INVALID_PARAMETER for a null size.
DWORD GetAdaptersInfo(PIP_ADAPTER_INFO adapterInfo, PULONG size);
