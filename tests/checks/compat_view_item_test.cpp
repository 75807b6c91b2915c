// The compatibility-view item: the "UserFilter" format (writer, reader, malformed values), the domains
// taken from a "viewlistinfo" reply of the demo centre, and the check and repair over the prefix's registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "CompatViewItem.h"
#include "demo_center.h"
#include "prefix_fixture.h"
#include "registry_seed.h"
#include "test_trust.h"

namespace {

// The list value lives in HKEY_CURRENT_USER under this key, as the value UserFilter.
const std::wstring kListKey = L"Software\\Microsoft\\Internet Explorer\\BrowserEmulation\\ClearableListData";

// Reads four bytes at offset at as a little-endian 32-bit word.
uint32_t U32(const std::vector<BYTE>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The header is the first 24 bytes, read as up to six words; a shorter value gives fewer words.
std::vector<uint32_t> Header(const std::vector<BYTE>& b) {
  std::vector<uint32_t> fields;
  for (size_t at = 0; at + 4 <= 24 && at + 4 <= b.size(); at += 4) fields.push_back(U32(b, at));
  return fields;
}

uint64_t FileTimeNow() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME ft;
  SystemTimeToFileTime(&now, &ft);
  return uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

// An absent value reads as an empty vector.
std::vector<BYTE> StoredList() { return seed::ReadBinary(HKEY_CURRENT_USER, kListKey, L"UserFilter").value_or(std::vector<BYTE>{}); }

std::vector<std::wstring> Parsed(const std::vector<BYTE>& raw) {
  std::vector<std::wstring> domains;
  ParseCompatViewEntries(raw, domains);
  return domains;
}

TEST(CompatViewList, AppendsEntriesAndKeepsTheHeaderCurrent) {
  uint64_t before = FileTimeNow();
  CCompatViewList list;
  EXPECT_EQ(list.Load(), 0);
  EXPECT_EQ(list.AddDomain(L"bank.com.cn"), 1);
  std::vector<BYTE> one = StoredList();
  // 24 bytes of header, 18 bytes of entry head, and 2 bytes for each of the 11 characters of
  // "bank.com.cn".
  ASSERT_EQ(one.size(), 24u + 18 + 22);
  // The fourth word is the size counted from byte 12: 64 - 12 = 52 = 12 + 18 + 22.
  EXPECT_EQ(Header(one), (std::vector<uint32_t>{8001, 0xBAAD0853, 1, 12 + 18 + 22, 1, 1}));
  EXPECT_EQ(U32(one, 24), 12u);
  // The entry's time, at bytes 28-35, lies between the clock readings taken before and after the
  // write.
  uint64_t added = uint64_t(U32(one, 32)) << 32 | U32(one, 28);
  EXPECT_GE(added, before);
  EXPECT_LE(added, FileTimeNow());
  EXPECT_EQ(U32(one, 36), 1u);

  CCompatViewList second;
  EXPECT_EQ(second.AddDomain(L"10.2.3.4"), 1);
  std::vector<BYTE> two = StoredList();
  EXPECT_EQ(two.size(), 98u);
  EXPECT_EQ(Header(two), (std::vector<uint32_t>{8001, 0xBAAD0853, 2, 86, 1, 2}));
  EXPECT_EQ(Parsed(two), (std::vector<std::wstring>{L"bank.com.cn", L"10.2.3.4"}));

  // Listed in another case: nothing is written.
  seed::Deny(HKEY_CURRENT_USER, kListKey);
  // Matching ignores case, so an already listed domain in another case counts as present and
  // AddDomain reports success without writing; a new domain fails because the key refuses writes.
  EXPECT_EQ(CCompatViewList().Contains(L"BANK.com.CN"), 1);
  EXPECT_EQ(CCompatViewList().AddDomain(L"Bank.Com.Cn"), 1);
  EXPECT_EQ(CCompatViewList().AddDomain(L"other.com"), 0);
  EXPECT_EQ(StoredList(), two);
}

TEST(CompatViewList, LongDomainsAndLargeHeaderFieldsRoundTrip) {
  std::wstring domain(296, L'd');
  domain += L".com";
  std::vector<BYTE> entry = CCompatViewList::BuildEntry(domain);
  // Each entry is an 18-byte head plus two bytes per character: 300 characters give 618.
  ASSERT_EQ(entry.size(), 18u + 600);
  // Bytes 16 and 17 hold the character count, low byte first: 300 is 0x012C.
  EXPECT_EQ(entry[16], 0x2C);
  EXPECT_EQ(entry[17], 0x01);

  // A header whose counter and length already need bits 16-31.
  std::vector<BYTE> seeded = {0x41, 0x1F, 0, 0, 0x53, 0x08, 0xAD, 0xBA, 0xFF, 0xFF, 0x01, 0, 0xF0, 0xFF, 0x01, 0,
                              1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<BYTE> first = CCompatViewList::BuildEntry(L"a.com");
  seeded.insert(seeded.end(), first.begin(), first.end());
  seed::Binary(HKEY_CURRENT_USER, kListKey, L"UserFilter", seeded);
  EXPECT_EQ(CCompatViewList().AddDomain(domain), 1);
  std::vector<BYTE> stored = StoredList();
  // The stored header keeps fields wider than 16 bits, and the domain after the seeded entry reads
  // back whole.
  EXPECT_EQ(Header(stored), (std::vector<uint32_t>{8001, 0xBAAD0853, 0x20000, 0x1FFF0 + 618, 1, 2}));
  EXPECT_EQ(Parsed(stored), (std::vector<std::wstring>{L"a.com", domain}));

  // Characters outside the basic plane take two units and come back as one character.
  std::wstring wide = L"\U0001F600.cn";
  // The count is in UTF-16 units: the emoji takes two and ".cn" three.
  EXPECT_EQ(CCompatViewList::BuildEntry(wide)[16], 5);
  EXPECT_EQ(CCompatViewList().AddDomain(wide), 1);
  EXPECT_EQ(Parsed(StoredList()).back(), wide);
  // 0x10000 units cannot fit the 16-bit count, so no entry is built.
  EXPECT_TRUE(CCompatViewList::BuildEntry(std::wstring(0x10000, L'x')).empty());
}

TEST(CompatViewList, MalformedValuesAreReadWithinTheirBytes) {
  std::vector<BYTE> header = {0x41, 0x1F, 0, 0, 0x53, 0x08, 0xAD, 0xBA, 1, 0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<BYTE> good = CCompatViewList::BuildEntry(L"x.com");
  std::vector<BYTE> empty = CCompatViewList::BuildEntry(L"");
  auto join = [&](std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  std::vector<BYTE> longCount = good;
  // The count now runs past the bytes that follow, so the parse stops there and loses the good
  // entry after it too.
  longCount[16] = 0xFF;  // 255 characters announced, 5 there
  struct Case {
    const char* what;
    std::vector<BYTE> raw;
    std::vector<std::wstring> domains;
  } cases[] = {
      {"empty", {}, {}},
      {"header only", header, {}},
      {"short header", std::vector<BYTE>(header.begin(), header.begin() + 10), {}},
      {"one entry", join({header, good}), {L"x.com"}},
      {"empty entry skipped", join({header, empty, good}), {L"x.com"}},
      {"head cut", join({header, good, std::vector<BYTE>(good.begin(), good.begin() + 17)}), {L"x.com"}},
      {"characters cut", join({header, good, std::vector<BYTE>(good.begin(), good.end() - 1)}), {L"x.com"}},
      {"count past the end", join({header, longCount, good}), {}},
  };
  // Each case reads only complete entries up to the first one that does not fit; cut tails are
  // dropped, not guessed.
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.raw), c.domains) << c.what;
}

TEST(CompatViewList, ANewDomainIsNeverHiddenBehindUnreadableBytes) {
  std::vector<BYTE> raw = {0x41, 0x1F, 0, 0, 0x53, 0x08, 0xAD, 0xBA, 1, 0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<BYTE> good = CCompatViewList::BuildEntry(L"x.com");
  raw.insert(raw.end(), good.begin(), good.end());
  raw.insert(raw.end(), {12, 0, 0, 0, 9, 9});  // a torn entry
  seed::Binary(HKEY_CURRENT_USER, kListKey, L"UserFilter", raw);
  EXPECT_EQ(CCompatViewList().AddDomain(L"y.com"), 1);
  std::vector<BYTE> stored = StoredList();
  EXPECT_EQ(Parsed(stored), (std::vector<std::wstring>{L"x.com", L"y.com"}));
  // After the append the length word and the entry count match what is stored, so the torn bytes
  // have been dropped.
  EXPECT_EQ(U32(stored, 12), stored.size() - 12);
  EXPECT_EQ(U32(stored, 20), 2u);

  // A value without a readable entry is replaced by a new list.
  seed::Binary(HKEY_CURRENT_USER, kListKey, L"UserFilter", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                                           18, 19, 20, 21, 22, 23, 24, 25, 26});
  EXPECT_EQ(CCompatViewList().AddDomain(L"z.com"), 1);
  // The new list holds only z.com: 12 + 18 + 10.
  EXPECT_EQ(Header(StoredList()), (std::vector<uint32_t>{8001, 0xBAAD0853, 1, 12 + 18 + 10, 1, 1}));
}

TEST(CompatViewItem, RegistrableDomains) {
  struct Case {
    const wchar_t *host, *domain;
  } cases[] = {
      {L"A.B.com.cn", L"B.com.cn"}, {L"A.B.com/C", L"B.com"},   {L"A.B.cn", L"B.cn"},
      {L"A.B.net.cn", L"net.cn"},   {L"x.commerce.com", L"x.com"}, {L"A.B.edu", L""},
      {L" \tA.B.org\r\n", L"B.org"}, {L".com", L""},            {L"B.info:8080/x", L"B.info"},
      {L"com.cn", L"com.cn"},             {L"", L""},
  };
  // Spaces, a port and a path are cut away; a .edu host and a bare suffix give an empty domain.
  for (const Case& c : cases) EXPECT_EQ(GetRegistrableDomain(c.host), c.domain) << c.host;
}

class CompatViewServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pki = DemoCenter::Fixtures() + "/pki/";
    std::filesystem::create_directories(data_.Path() + "/actions");
    // The reply file exists before the centre starts, so every request gets some reply.
    Serve("{}");
    center_ = std::make_unique<DemoCenter>(logs_.Path(), std::vector<std::string>{
        "--data", data_.Path(), "--cert", pki + "server.pem", "--key", pki + "server-key.pem"});
    ASSERT_TRUE(center_->Running());
    TrustDemoCa();
    // The check reads the centre address from the registry, so the seeded address points it at
    // this server.
    seed::CentreAddress(center_->Base());
    std::lock_guard<std::mutex> lock(g_compatViewDomainsLock);
    // The check fills this shared list; clearing it keeps lists from earlier tests out.
    g_compatViewDomains.clear();
  }
  void Serve(const std::string& reply) { WriteWholeFile(data_.Path() + "/actions/viewlistinfo.json", reply); }
  std::vector<std::wstring> Domains() {
    std::lock_guard<std::mutex> lock(g_compatViewDomainsLock);
    return g_compatViewDomains;
  }
  // Runs one item, checks its return value and hands back the text it wrote.
  static std::wstring Result(int (*item)(std::wstring&), int expected) {
    std::wstring text;
    EXPECT_EQ(item(text), expected);
    return text;
  }

  TempDir data_, logs_;
  std::unique_ptr<DemoCenter> center_;
};

TEST_F(CompatViewServer, CheckRepairAndCheckAgain) {
  Serve(R"({"data":[{"compatibility_url":"https://www.bank.com.cn/path"},{"compatibility_url":"http://10.2.3.4"},)"
        R"({"compatibility_url":"http://host.edu"},{"compatibility_url":"https://10.2.3.4/x"},5,)"
        R"({"compatibility_url":7},{"compatibility_url":" ebank.bank.com.cn\t"},{"other":1}]})");
  EXPECT_EQ(Result(CheckCompatViewItem, 0), L"域名bank.com.cn未添加到兼容性视图列表");
  // Elements that are not objects, non-string URLs and the .edu host give no domain; the second IP
  // gives none either, but bank.com.cn appears twice.
  EXPECT_EQ(Domains(), (std::vector<std::wstring>{L"bank.com.cn", L"10.2.3.4", L"bank.com.cn"}));
  EXPECT_EQ(Result(RepairCompatViewItem, 1), L"兼容性视图列表添加域名成功");
  // The repair stores bank.com.cn only once.
  EXPECT_EQ(Parsed(StoredList()), (std::vector<std::wstring>{L"bank.com.cn", L"10.2.3.4"}));
  EXPECT_EQ(Result(CheckCompatViewItem, 1), L"所有域名已添加到兼容性视图列表");
}

TEST_F(CompatViewServer, NoUsableListGivesAWarningAndNothingToRepair) {
  // Before any check has fetched a list, the repair has nothing to add.
  EXPECT_EQ(Result(RepairCompatViewItem, 0), L"未获取到兼容性视图列表信息");  // before any check
  struct Case {
    const char* what;
    std::string reply;
  } cases[] = {
      {"not JSON", "<html>error</html>"},
      {"no data", R"({"result":"ok"})"},
      {"data of another kind", R"({"data":{"compatibility_url":"a.b.com"}})"},
      {"an array at the top", R"([{"compatibility_url":"a.b.com"}])"},
      {"no usable URL", R"({"data":[{"compatibility_url":"http://host.edu"},{"compatibility_url":null}]})"},
  };
  for (const Case& c : cases) {
    Serve(c.reply);
    EXPECT_EQ(Result(CheckCompatViewItem, -1), L"未获取到兼容性视图列表信息") << c.what;
    EXPECT_EQ(Result(RepairCompatViewItem, 0), L"未获取到兼容性视图列表信息") << c.what;
  }
  // No failed case has created the list key.
  EXPECT_FALSE(seed::KeyExists(HKEY_CURRENT_USER, kListKey));
}

TEST_F(CompatViewServer, AReplyThatDoesNotParseKeepsThePreviousList) {
  Serve(R"({"data":[{"compatibility_url":"a.b.com"}]})");
  EXPECT_EQ(Result(CheckCompatViewItem, 0), L"域名b.com未添加到兼容性视图列表");
  // A cut-off array does not parse, so the list from the previous reply stays in use.
  Serve("{\"data\":[");
  EXPECT_EQ(Result(CheckCompatViewItem, 0), L"域名b.com未添加到兼容性视图列表");
  EXPECT_EQ(Domains(), std::vector<std::wstring>{L"b.com"});
}

TEST_F(CompatViewServer, AReplyNamingThousandsOfSitesGivesItsFirstThousandElements) {
  // Element 0 holds no URL: the bound counts elements, as for the other centre lists.
  std::string reply = R"({"data":[{"other":1})";
  for (int i = 1; i < 5000; ++i) reply += R"(,{"compatibility_url":"https://s.x)" + std::to_string(i) + R"(.com/"})";
  Serve(reply + "]}");
  EXPECT_EQ(Result(CheckCompatViewItem, 0), L"域名x1.com未添加到兼容性视图列表");
  std::vector<std::wstring> expected;
  // Element 0 counts toward kMaxCompatViewSites although it adds no domain, so the last domain is
  // one below the bound.
  for (int i = 1; i < int(kMaxCompatViewSites); ++i) expected.push_back(L"x" + std::to_wstring(i) + L".com");
  EXPECT_EQ(Domains(), expected);
  EXPECT_EQ(Result(RepairCompatViewItem, 1), L"兼容性视图列表添加域名成功");
  EXPECT_EQ(Parsed(StoredList()), expected);
  EXPECT_EQ(Result(CheckCompatViewItem, 1), L"所有域名已添加到兼容性视图列表");
}

TEST_F(CompatViewServer, ARefusedWriteLeavesTheValueAsItWas) {
  Serve(R"({"data":[{"compatibility_url":"a.b.com"},{"compatibility_url":"c.d.org"}]})");
  EXPECT_EQ(CCompatViewList().AddDomain(L"b.com"), 1);
  std::vector<BYTE> before = StoredList();
  // The key refuses writes from here on; the check only reads, and the repair's failure names the
  // missing domain.
  seed::Deny(HKEY_CURRENT_USER, kListKey);
  EXPECT_EQ(Result(CheckCompatViewItem, 0), L"域名d.org未添加到兼容性视图列表");
  EXPECT_EQ(Result(RepairCompatViewItem, 0), L"兼容性视图列表添加域名d.org失败");
  EXPECT_EQ(StoredList(), before);
}

}  // namespace
