// Windows API: the account of the user. The user's SID is stable for one prefix and user name.
#pragma once

#include "types.h"
#include "error.h"

typedef void* PSID;
typedef enum _SID_NAME_USE {
  SidTypeUser = 1,
  SidTypeGroup,
  SidTypeDomain,
  SidTypeAlias,
  SidTypeWellKnownGroup,
  SidTypeDeletedAccount,
  SidTypeInvalid,
  SidTypeUnknown,
  SidTypeComputer,
} SID_NAME_USE, *PSID_NAME_USE;

#define UNLEN 256
#define SECURITY_MAX_SID_SIZE 68

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
// Knows the user of the prefix ("name" or "COMPUTER\name", any case); other names give ERROR_NONE_MAPPED.
BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain,
                        LPDWORD domainSize, PSID_NAME_USE use);
// The text is allocated with LocalAlloc; free it with LocalFree.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);
BOOL IsValidSid(PSID sid);
DWORD GetLengthSid(PSID sid);
