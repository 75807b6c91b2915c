// The user's name, SID and its text form.
#include <gtest/gtest.h>

#include <string>

#include "layer/prefix.h"
#include "prefix_fixture.h"
#include "windows.h"

namespace {

// Returns the current user's SID as text by chaining GetUserNameW, LookupAccountNameW and
// ConvertSidToStringSidW; an empty string comes back as soon as any step fails, including a domain
// name too long for the 64-character buffer.
std::wstring UserSidText() {
  wchar_t user[UNLEN + 1];
  DWORD size = UNLEN + 1;
  if (!GetUserNameW(user, &size)) return L"";
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  wchar_t domain[64];
  DWORD domainSize = 64;
  SID_NAME_USE use;
  if (!LookupAccountNameW(nullptr, user, sid, &sidSize, domain, &domainSize, &use)) return L"";
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"";
  std::wstring result = text;
  // ConvertSidToStringSidW allocates the text, so it is copied into the result first and then
  // released with LocalFree.
  LocalFree(text);
  return result;
}

TEST(Account, UserNameSizes) {
  std::wstring name = layer::UserName();
  wchar_t buffer[UNLEN + 1];
  // A one-character buffer is too small, so the call fails and writes back the size it needs,
  // terminator included: a five-letter name gives 6.
  DWORD size = 1;
  EXPECT_FALSE(GetUserNameW(buffer, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, name.size() + 1);
  EXPECT_TRUE(GetUserNameW(buffer, &size));
  EXPECT_EQ(size, name.size() + 1);  // with the terminator, on success too
  EXPECT_EQ(buffer, name);
}

TEST(Account, LookupSizesThenSid) {
  std::wstring name = layer::UserName();
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use{};
  // With null buffers and both sizes zero, the call only reports the sizes it needs.
  EXPECT_FALSE(LookupAccountNameW(nullptr, name.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // 28 bytes is a SID with five sub-authorities: 8 header bytes plus 4 for each of 21, three
  // machine values and the relative id.
  EXPECT_EQ(sidSize, 28u);
  std::vector<BYTE> sid(sidSize);
  std::vector<wchar_t> domain(domainSize);
  ASSERT_TRUE(LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use));
  EXPECT_EQ(use, SidTypeUser);
  // On success the domain size leaves out the terminator, unlike the size query above.
  EXPECT_EQ(domainSize, wcslen(domain.data()));
  // "COMPUTER\user" in another case names the same account.
  std::wstring qualified = std::wstring(domain.data()) + L"\\" + name;
  for (wchar_t& c : qualified) c = static_cast<wchar_t>(towlower(c));
  DWORD s2 = sidSize, d2 = static_cast<DWORD>(domain.size());
  EXPECT_TRUE(LookupAccountNameW(L"", qualified.c_str(), sid.data(), &s2, domain.data(), &d2, &use));
  EXPECT_FALSE(LookupAccountNameW(nullptr, L"nobody-such", sid.data(), &s2, domain.data(), &d2, &use));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NONE_MAPPED));
}

TEST(Account, SidIsStablePerPrefix) {
  std::wstring first = UserSidText();
  ASSERT_EQ(first.rfind(L"S-1-5-21-", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 5), L"-1001");
  // Seven dashes in S-1-5-21-a-b-c-1001 leave exactly three values between 21 and the relative id.
  EXPECT_EQ(std::count(first.begin(), first.end(), L'-'), 7);
  EXPECT_EQ(UserSidText(), first);
  std::string saved = tavrin::test::Prefix();
  // Another prefix folder must give another SID, so the SID belongs to the prefix; the old value
  // is put back at once so later checks see the first prefix.
  setenv("TAVRIN_PREFIX", (saved + "/other").c_str(), 1);
  EXPECT_NE(UserSidText(), first);
  setenv("TAVRIN_PREFIX", saved.c_str(), 1);
  LPWSTR text = nullptr;
  EXPECT_FALSE(ConvertSidToStringSidW(nullptr, &text));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
