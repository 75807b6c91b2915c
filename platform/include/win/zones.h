// Windows API: the URL security zone manager over the zone keys of the registry:
// "Software\Microsoft\Windows\CurrentVersion\Internet Settings\Zones\<zone>" of HKCU, then of HKLM.
// Zone attributes are the values "DisplayName", "Description", "Icon" (REG_SZ), "MinLevel",
// "RecommendedLevel", "CurrentLevel" and "Flags" (REG_DWORD); a URL action's policy is the REG_DWORD value
// named by the action in upper-case hex ("1609"). Writes go to HKCU. Changing a zone's template level sets
// only the level; the action values stay as they are.
#pragma once

#include "types.h"
#include "error.h"
#include "ole.h"

enum URLZONE {
  URLZONE_LOCAL_MACHINE = 0,
  URLZONE_INTRANET = 1,
  URLZONE_TRUSTED = 2,
  URLZONE_INTERNET = 3,
  URLZONE_UNTRUSTED = 4,
};

enum URLTEMPLATE {
  URLTEMPLATE_LOW = 0x10000,
  URLTEMPLATE_MEDLOW = 0x10500,
  URLTEMPLATE_MEDIUM = 0x11000,
  URLTEMPLATE_MEDHIGH = 0x11500,
  URLTEMPLATE_HIGH = 0x12000,
};

enum URLZONEREG { URLZONEREG_DEFAULT = 0, URLZONEREG_HKLM = 1, URLZONEREG_HKCU = 2 };

#define URLPOLICY_ALLOW 0x00
#define URLPOLICY_QUERY 0x01
#define URLPOLICY_DISALLOW 0x03

#define URLACTION_DOWNLOAD_SIGNED_ACTIVEX 0x1001
#define URLACTION_DOWNLOAD_UNSIGNED_ACTIVEX 0x1004
#define URLACTION_ACTIVEX_RUN 0x1200
#define URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY 0x1201
#define URLACTION_ACTIVEX_OVERRIDE_OPTIN 0x1208
#define URLACTION_ACTIVEX_SCRIPTLET_RUN 0x1209
#define URLACTION_ACTIVEX_DYNSRC_VIDEO_AND_ANIMATION 0x120A
#define URLACTION_ACTIVEX_OVERRIDE_DOMAINLIST 0x120B
#define URLACTION_CROSS_DOMAIN_DATA 0x1406
#define URLACTION_SCRIPT_SAFE_ACTIVEX 0x1405
#define URLACTION_HTML_SUBFRAME_NAVIGATE 0x1607
#define URLACTION_HTML_MIXED_CONTENT 0x1609
#define URLACTION_BEHAVIOR_RUN 0x2000
#define URLACTION_AUTOMATIC_ACTIVEX_UI 0x2201
#define URLACTION_ALLOW_ACTIVEX_FILTERING 0x2702
#define URLACTION_ALLOW_ANTIMALWARE_SCANNING_OF_ACTIVEX 0x270C

#define MAX_ZONE_PATH 260
#define MAX_ZONE_DESCRIPTION 200

typedef struct _ZONEATTRIBUTES {
  ULONG cbSize;
  WCHAR szDisplayName[MAX_ZONE_PATH];
  WCHAR szDescription[MAX_ZONE_DESCRIPTION];
  WCHAR szIconPath[MAX_ZONE_PATH];
  DWORD dwTemplateMinLevel;
  DWORD dwTemplateRecommended;
  DWORD dwTemplateCurrentLevel;
  DWORD dwFlags;
} ZONEATTRIBUTES, *LPZONEATTRIBUTES;

// The calls of the interface that the system makes. A zone whose key is in neither hive gives
// E_INVALIDARG; a write the registry refuses gives HRESULT_FROM_WIN32 of its code.
struct IInternetZoneManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetZoneAttributes(DWORD zone, ZONEATTRIBUTES* attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetZoneAttributes(DWORD zone, ZONEATTRIBUTES* attributes) = 0;
  // A policy that neither hive holds is URLPOLICY_QUERY.
  virtual HRESULT STDMETHODCALLTYPE GetZoneActionPolicy(DWORD zone, DWORD action, BYTE* policy, DWORD size,
                                                        URLZONEREG where) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetZoneActionPolicy(DWORD zone, DWORD action, BYTE* policy, DWORD size,
                                                        URLZONEREG where) = 0;
};
typedef IInternetZoneManager* LPURLZONEMANAGER;

extern const CLSID CLSID_InternetZoneManager;
extern const IID IID_IInternetZoneManager;

// Needs no COM start-up; reserved must be 0.
HRESULT CoInternetCreateZoneManager(IUnknown* serviceProvider, IInternetZoneManager** manager, DWORD reserved);
