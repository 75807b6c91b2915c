// The demo prefix (tests/fixtures/prefix/demo.reg) with the demo centre: items 11-21 start as the demo
// means them to, the repair of each failed one succeeds, and a second run passes them all.
#include <gtest/gtest.h>

#include "CompatViewItem.h"
#include "IeSecurityItems.h"
#include "RootCertItems.h"
#include "demo_center.h"
#include "layer/registry.h"
#include "layer/text.h"
#include "prefix_fixture.h"
#include "registry_seed.h"
#include "test_trust.h"

namespace {

// One row of the table the test walks: a check and its repair, both writing their message into the
// shared string, plus the result the check must give on the untouched demo prefix.
struct Item {
  const char* name;
  int (*check)(std::wstring&);
  int (*repair)(std::wstring&);
  int first;  // the demo prefix's first result
};

TEST(DemoPrefix, RepairFixesWhatTheFirstRunFinds) {
  std::string error;
  // The demo prefix goes into the registry before anything else, and the import's error text is
  // streamed into the failure so the reason shows when it cannot be read.
  ASSERT_EQ(layer::ImportRegFile(std::string(TAVRIN_TEST_SOURCE_DIR) + "/tests/fixtures/prefix/demo.reg", 0, &error),
            ERROR_SUCCESS)
      << error;
  TempDir logs;
  // The demo centre logs into a temporary folder that lives as long as the test; its address is
  // seeded once it is running, so the items that ask the centre can find it.
  DemoCenter center(logs.Path());
  ASSERT_TRUE(center.Running());
  TrustDemoCa();
  seed::CentreAddress(center.Base());

  // The rows run in this order over one registry, so a repair early in the list can change what a
  // later check sees; rows whose first result is 1 already pass on the demo prefix and are not
  // repaired.
  const Item items[] = {
      {"root certificates", CheckRootCertItem, RepairRootCertItem, 0},
      {"security level", CheckDefaultSecurityLevelItem, RepairDefaultSecurityLevelItem, 0},
      {"trusted sites", CheckTrustedSitesItem, RepairTrustedSitesItem, 0},
      {"protocols", CheckSecureProtocolsItem, RepairSecureProtocolsItem, 0},
      {"mixed content", CheckMixedContentItem, RepairMixedContentItem, 0},
      {"cross-domain data", CheckCrossDomainDataItem, RepairCrossDomainDataItem, 0},
      {"cross-domain frames", CheckCrossDomainFramesItem, RepairCrossDomainFramesItem, 1},
      {"script patch", CheckScriptPatchItem, RepairScriptPatchItem, 1},
      {"compatibility view", CheckCompatViewItem, RepairCompatViewItem, 0},
      {"ActiveX", CheckActiveXItem, RepairActiveXItem, 0},
      {"ActiveX filtering", CheckActiveXFilterItem, RepairActiveXFilterItem, 0},
  };
  std::wstring text;
  // A failed check is repaired at once, and its repair must return 1; the row's name is printed
  // with any mismatch.
  for (const Item& item : items) {
    EXPECT_EQ(item.check(text), item.first) << item.name;
    if (item.first == 0) {
      EXPECT_EQ(item.repair(text), 1) << item.name;
    }
  }
  // A second pass over the same registry: every item, repaired or not, must now return 1.
  for (const Item& item : items) EXPECT_EQ(item.check(text), 1) << item.name;

  // The export shows the repaired values as a .reg file.
  std::string exported;
  // The export comes back as UTF-16LE bytes, which is why it is converted before the search.
  ASSERT_EQ(layer::ExportRegText(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                                 0, &exported),
            ERROR_SUCCESS);
  std::wstring reg = layer::FromUtf16Le(exported.data(), exported.size());
  // Each line only has to appear somewhere in the export; order and the other values are not
  // checked. dword:00000a80 is the same 2688 that the protocols test reads back after its repair.
  for (const wchar_t* line : {L"\"SecureProtocols\"=dword:00000a80", L"\"CurrentLevel\"=dword:00011500",
                              L"\"1609\"=dword:00000000", L"\"120B\"=dword:00000003", L"\":Range\"=\"127.0.0.1\""})
    EXPECT_NE(reg.find(line), std::wstring::npos) << layer::ToUtf8(line);
}

}  // namespace
