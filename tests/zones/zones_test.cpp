// The zone manager over the zone keys (HKCU before HKLM, writes to HKCU, error codes), and Winsock's
// address texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "layer/registry.h"
#include "prefix_fixture.h"

namespace {

// Each zone is the subkey named by its number: 3 for URLZONE_INTERNET and 2 for URLZONE_TRUSTED.
const std::wstring kZones = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\";

// An ASSERT_* in a void helper only returns from the helper, so a failed write does not end the
// calling test.
void SetDword(HKEY hive, const std::wstring& key, const wchar_t* name, DWORD value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)), ERROR_SUCCESS);
  RegCloseKey(k);
}

DWORD GetDword(HKEY hive, const std::wstring& key, const wchar_t* name) {
  HKEY k = nullptr;
  // The starting value is returned unchanged when the key cannot be opened, so a missing key never
  // reads as 0.
  DWORD value = 0xDEADBEEF, size = sizeof(value);
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
    RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(k);
  }
  return value;
}

// The machine sets both levels of zone 3, and the user sets only CurrentLevel. The current level
// must therefore come from HKCU and the recommended level from HKLM. A write must go to HKCU and
// leave the HKLM value as it was.
TEST(ZoneManager, AttributesComeFromTheUserThenTheMachine) {
  SetDword(HKEY_LOCAL_MACHINE, kZones + L"3", L"RecommendedLevel", URLTEMPLATE_MEDHIGH);
  SetDword(HKEY_LOCAL_MACHINE, kZones + L"3", L"CurrentLevel", URLTEMPLATE_MEDHIGH);
  SetDword(HKEY_CURRENT_USER, kZones + L"3", L"CurrentLevel", URLTEMPLATE_HIGH);
  // S_OK rather than S_FALSE requires that COM was not already started on this thread.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IInternetZoneManager* manager = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_InternetZoneManager, nullptr, CLSCTX_SERVER, IID_IInternetZoneManager,
                             reinterpret_cast<void**>(&manager)),
            S_OK);
  ZONEATTRIBUTES a;
  // cbSize is zeroed too, so the later check shows that the manager filled it in.
  std::memset(&a, 0, sizeof(a));
  ASSERT_EQ(manager->GetZoneAttributes(URLZONE_INTERNET, &a), S_OK);
  EXPECT_EQ(a.cbSize, sizeof(ZONEATTRIBUTES));
  EXPECT_EQ(a.dwTemplateCurrentLevel, DWORD(URLTEMPLATE_HIGH));
  EXPECT_EQ(a.dwTemplateRecommended, DWORD(URLTEMPLATE_MEDHIGH));

  a.dwTemplateCurrentLevel = URLTEMPLATE_MEDIUM;
  ASSERT_EQ(manager->SetZoneAttributes(URLZONE_INTERNET, &a), S_OK);
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kZones + L"3", L"CurrentLevel"), DWORD(URLTEMPLATE_MEDIUM));
  EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, kZones + L"3", L"CurrentLevel"), DWORD(URLTEMPLATE_MEDHIGH));

  // A zone that neither hive knows, and a refused write.
  EXPECT_EQ(manager->GetZoneAttributes(URLZONE_TRUSTED, &a), E_INVALIDARG);
  // From here on, writes to the user's zone 3 key are refused. The next SetZoneAttributes must
  // report the registry's access error as its result.
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_CURRENT_USER, kZones + L"3", 0, true), ERROR_SUCCESS);
  EXPECT_EQ(manager->SetZoneAttributes(URLZONE_INTERNET, &a), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  // A count of 0 shows the manager kept no references beyond the one handed out.
  EXPECT_EQ(manager->Release(), 0u);
  CoUninitialize();
}

TEST(ZoneManager, ActionPoliciesAreNamedByTheActionInHex) {
  // URLACTION_CROSS_DOMAIN_DATA is 0x1406, so its value name under zone 2 is the text 1406. It is
  // set only in HKLM.
  SetDword(HKEY_LOCAL_MACHINE, kZones + L"2", L"1406", URLPOLICY_DISALLOW);
  IInternetZoneManager* manager = nullptr;
  ASSERT_EQ(CoInternetCreateZoneManager(nullptr, &manager, 0), S_OK);  // no COM start-up needed
  DWORD policy = 77;
  ASSERT_EQ(manager->GetZoneActionPolicy(URLZONE_TRUSTED, URLACTION_CROSS_DOMAIN_DATA,
                                         reinterpret_cast<BYTE*>(&policy), sizeof(policy), URLZONEREG_DEFAULT),
            S_OK);
  EXPECT_EQ(policy, DWORD(URLPOLICY_DISALLOW));
  ASSERT_EQ(manager->GetZoneActionPolicy(URLZONE_TRUSTED, URLACTION_HTML_MIXED_CONTENT,
                                         reinterpret_cast<BYTE*>(&policy), sizeof(policy), URLZONEREG_DEFAULT),
            S_OK);
  EXPECT_EQ(policy, DWORD(URLPOLICY_QUERY));  // nowhere set: the browser asks

  policy = URLPOLICY_ALLOW;
  // URLACTION_ACTIVEX_OVERRIDE_DOMAINLIST is 0x120B, so the policy lands in HKCU as value 120B.
  // URLPOLICY_ALLOW is 0, and reading 0 instead of the helper's starting value shows the key was
  // written.
  ASSERT_EQ(manager->SetZoneActionPolicy(URLZONE_TRUSTED, URLACTION_ACTIVEX_OVERRIDE_DOMAINLIST,
                                         reinterpret_cast<BYTE*>(&policy), sizeof(policy), URLZONEREG_DEFAULT),
            S_OK);
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kZones + L"2", L"120B"), 0u);
  // Two bytes cannot hold the DWORD policy, so the call is refused even though the action has a
  // value.
  BYTE small[2];
  EXPECT_EQ(manager->GetZoneActionPolicy(URLZONE_TRUSTED, 0x1406, small, sizeof(small), URLZONEREG_DEFAULT),
            E_INVALIDARG);
  manager->Release();
}

TEST(Winsock, StringToAddressTakesDottedQuadsWithAnOptionalPort) {
  struct Case {
    const wchar_t* text;
    const char* address;  // nullptr: refused
    int port;
  } cases[] = {
      {L"10.2.3.4", "10.2.3.4", 0},      {L"192.0.2.1:8080", "192.0.2.1", 8080},
      {L"10.2.3.4/x", nullptr, 0},       {L"10.2.3", nullptr, 0},
      {L"256.1.1.1", nullptr, 0},        {L"a.b.com", nullptr, 0},
      {L"1.2.3.4:", nullptr, 0},         {L"1.2.3.4:70000", nullptr, 0},
      {L"1.2.3.4:1:2", nullptr, 0},      {L"", nullptr, 0},
      {L"\x4E2D.1.1.1", nullptr, 0},
  };
  for (const Case& c : cases) {
    std::wstring text = c.text;
    SOCKADDR_IN address{};
    int length = sizeof(address);
    int result = WSAStringToAddressW(text.data(), AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length);
    if (!c.address) {
      // Every refused text, including the empty one and a port above 65535, must fail with
      // WSAEINVAL and no other error.
      EXPECT_EQ(result, SOCKET_ERROR) << c.text;
      EXPECT_EQ(WSAGetLastError(), WSAEINVAL) << c.text;
      continue;
    }
    ASSERT_EQ(result, 0) << c.text;
    char shown[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &address.sin_addr, shown, sizeof(shown)), c.address);
    EXPECT_EQ(ntohs(address.sin_port), c.port);
    EXPECT_EQ(address.sin_family, AF_INET);
  }
  std::wstring text = L"10.2.3.4";
  SOCKADDR_IN address{};
  // Four bytes cannot hold a SOCKADDR_IN. The call fails with WSAEFAULT and writes the size it
  // needs, 16, into length.
  int length = 4;
  EXPECT_EQ(WSAStringToAddressW(text.data(), AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(length, int(sizeof(SOCKADDR_IN)));
  // With that length, the same text is refused for AF_INET6. Only the failure is checked, not its
  // error code.
  EXPECT_EQ(WSAStringToAddressW(text.data(), AF_INET6, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length),
            SOCKET_ERROR);
}

}  // namespace
