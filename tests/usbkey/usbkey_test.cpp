// The USB-key inventory: matching, numbering and slot families over a fake sysfs tree; the "drivers" list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CUSBKey.h"
#include "ToolJobs.h"
#include "prefix_fixture.h"
#include "usb_fixture.h"

namespace {

const wchar_t kId0703[] = L"USB\\VID_096E&PID_0703";
const wchar_t kId0811[] = L"USB\\VID_096E&PID_0811";
const wchar_t kIdDean[] = L"USB\\VID_163C&PID_0416";

struct Found {
  std::wstring hardwareId;
  int slot;
};

std::vector<Found> Keys(CUSBKey& inventory) {
  std::vector<Found> out;
  for (const auto& [number, key] : inventory.keys) {
    EXPECT_EQ(number, static_cast<int>(out.size()));
    out.push_back({key.hardwareId, key.slotIndex});
  }
  return out;
}

TEST(UsbKeyInventory, NumbersKeysAndCountsSlotsPerFamily) {
  UsbFixture usb;
  usb.AddDevice("1-1", "096e", "0703", "0100", "K1");
  usb.AddDevice("1-2", "096e", "0702", "0100", "K2");
  usb.AddDevice("1-3", "096e", "0811", "0100", "K3");
  usb.AddDevice("1-4", "163c", "0416", "0100", "K4");
  usb.AddDevice("1-5", "046d", "c52b", "0100", "MOUSE");
  CUSBKey inventory;
  EXPECT_EQ(inventory.Enumerate(), 0);  // no type registered
  inventory.AddKeyType(kId0703, L"EnterSafe ePass3003 CSP for PELVANORTH v1.0", L"PelvanorthCsp11_3003.dll");
  inventory.AddKeyType(kId0811, L"EnterSafe ePass3000GM For Pelvanorth CSP v1.0", L"Pelvanorth_3000GM.dll");
  inventory.AddKeyType(kIdDean, L"", L"ignored.dll");  // listed first, it would win the Dean key
  inventory.AddKeyType(kIdDean, L"Dean CSP v5.1", L"dean.dll");
  // Ids not of four hex digits each; matched without their last character, they would take the mouse.
  for (const wchar_t* id : {L"U", L"US", L"USB\\VID_046D&PID_", L"USB\\VID_&PID_C52B", L"HID\\VID_046D&PID_C52B",
                            L"USB\\VID_046D&PID_C", L"USB\\VID_46D&PID_C52B", L"USB\\VID_046D&PID_C52B0",
                            L"USB\\VID_046D&PID_C52G", L"USB\\VID_046D&PID_C52B&REV_0100"})
    inventory.AddKeyType(id, L"Any CSP", L"any.dll");
  EXPECT_EQ(inventory.keyTypes.size(), 3u);

  ASSERT_EQ(inventory.Enumerate(), 4);
  auto keys = Keys(inventory);
  ASSERT_EQ(keys.size(), 4u);
  // 0702 is found as the registered 0703 type and shares its family; the other families start at 0.
  const Found expected[] = {{kId0703, 0}, {kId0703, 1}, {kId0811, 0}, {kIdDean, 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(keys[i].hardwareId, expected[i].hardwareId) << i;
    EXPECT_EQ(keys[i].slot, expected[i].slot) << i;
  }
  EXPECT_EQ(inventory.keys[3].cspName, L"Dean CSP v5.1");
  EXPECT_EQ(inventory.keys[2].cspName, L"EnterSafe ePass3000GM For Pelvanorth CSP v1.0");
  EXPECT_EQ(inventory.keys[2].p11Library, L"Pelvanorth_3000GM.dll");
  EXPECT_EQ(inventory.keys[2].deviceInstancePath, "#K3#{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
  EXPECT_EQ(inventory.keys[2].devicePath.substr(0, 25), "\\\\?\\USB#VID_096E&PID_0811");

  // Removing a key renumbers the rest from 0.
  usb.Remove("1-1");
  ASSERT_EQ(inventory.Enumerate(), 3);
  keys = Keys(inventory);
  EXPECT_EQ(keys[0].hardwareId, kId0703);
  EXPECT_EQ(keys[0].slot, 0);
}

TEST(UsbKeyInventory, FirstMatchingTypeWinsAndOtherFamiliesShowSlotZero) {
  UsbFixture usb;
  usb.AddDevice("2-1", "1f3a", "3001", "0100", "A");
  usb.AddDevice("2-2", "1f3a", "3001", "0100", "B");
  CUSBKey inventory;
  inventory.AddKeyType(L"usb\\vid_1f3a&pid_3001", L"X", L"x.dll");
  inventory.AddKeyType(L"USB\\VID_1F3A&PID_3001", L"Y", L"y.dll");
  ASSERT_EQ(inventory.Enumerate(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(inventory.keys[i].cspName, L"X");
    EXPECT_EQ(inventory.keys[i].slotIndex, 0);
  }
  EXPECT_TRUE(inventory.HasKeyType(L"USB\\VID_1F3A&PID_3001", L"Y"));
  EXPECT_FALSE(inventory.HasKeyType(L"USB\\VID_1F3A&PID_3001", L"y"));  // exact comparison
}

TEST(KeyTypeList, ParsesEntriesAsTheRegistryHoldsThem) {
  struct Case {
    const wchar_t* text;
    std::vector<UsbKeyType> expected;
  } cases[] = {
      {L"", {}},
      {L"USB\\VID_1&PID_2#CSP A#a.dll", {{L"USB\\VID_1&PID_2", L"CSP A", L"a.dll"}}},
      {L";;id#csp;#skipped#x;bare", {{L"id", L"csp", L""}, {L"bare", L"bare", L""}}},
      {L"id#csp#with#hashes#m.dll", {{L"id", L"csp#with#hashes", L"m.dll"}}},
  };
  for (const auto& c : cases) {
    auto got = ParseKeyTypeList(c.text);
    ASSERT_EQ(got.size(), c.expected.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].hardwareId, c.expected[i].hardwareId) << c.text;
      EXPECT_EQ(got[i].cspName, c.expected[i].cspName) << c.text;
      EXPECT_EQ(got[i].p11Library, c.expected[i].p11Library) << c.text;
    }
  }
}

TEST(KeyTypeList, MergeAddsOnlyUnlistedTypesWithinTheLimit) {
  std::vector<UsbKeyType> types = {{L"USB\\VID_096E&PID_0811", L"csp gm", L"gm.dll"},
                                   {L"USB\\VID_1&PID_2", L"New", L"n.dll"}};
  // Listed in another case counts as listed; an entry without "#" does not.
  EXPECT_EQ(MergeKeyTypeList(L"usb\\vid_096e&pid_0811#CSP GM#old.dll", types, 1023),
            L"usb\\vid_096e&pid_0811#CSP GM#old.dll;USB\\VID_1&PID_2#New#n.dll");
  EXPECT_EQ(MergeKeyTypeList(L"", types, 1023), L"USB\\VID_096E&PID_0811#csp gm#gm.dll;USB\\VID_1&PID_2#New#n.dll");
  EXPECT_EQ(MergeKeyTypeList(L"USB\\VID_1&PID_2", {types[1]}, 1023), L"USB\\VID_1&PID_2;USB\\VID_1&PID_2#New#n.dll");
  // A type that would make the text longer than the limit is left out, the rest kept readable.
  std::wstring full(990, L'x');
  EXPECT_EQ(MergeKeyTypeList(full, types, 1023), full + L";USB\\VID_1&PID_2#New#n.dll");
  // A field with a separator would read back as other entries ("UU" matching every device): left out.
  EXPECT_EQ(MergeKeyTypeList(L"", {{L"USB\\VID_1&PID_2", L"Demo;UU#Any", L"d.dll"},
                                   {L"USB\\VID_1&PID_3", L"Demo", L"a#b.dll"},
                                   {L"USB\\VID_1&PID_4;X", L"Demo", L"d.dll"},
                                   types[1]},
                             kKeyTypeListChars),
            L"USB\\VID_1&PID_2#New#n.dll");
}

// The program merges up to the length it reads back, counted in characters: what it writes, it reads.
TEST(KeyTypeList, MergeFillsTheProgramsLimit) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Stored as SaveKeyTypes stores it, without a terminator; read as LoadKeyTypes reads it.
  auto roundTrip = [key](const std::wstring& text, std::wstring& read) {
    EXPECT_EQ(WriteKeyTypeText(key, text), ERROR_SUCCESS);
    read = L"unread";
    return ReadKeyTypeText(key, read);
  };
  for (size_t length : {kKeyTypeListChars - 1, kKeyTypeListChars, kKeyTypeListChars + 1}) {
    SCOPED_TRACE(length);
    std::wstring text(length, L'x'), read;
    if (length <= kKeyTypeListChars) {
      ASSERT_TRUE(roundTrip(text, read));
      EXPECT_EQ(read, text);
    } else {
      EXPECT_FALSE(roundTrip(text, read));  // longer than any merge makes it: counts as absent
    }
  }

  // A driver list of twelve key types, entries of about 80 characters: all are kept.
  std::vector<UsbKeyType> twelve;
  std::wstring listed;
  for (int i = 0; i < 12; ++i) {
    wchar_t id[32], csp[64], module[32];
    swprintf(id, 32, L"USB\\VID_096E&PID_%04X", 0x0700 + i);
    swprintf(csp, 64, L"EnterSafe Key %02d CSP for PELVANORTH v1.0", i);
    swprintf(module, 32, L"Maker_p11_%02d.dll", i);
    twelve.push_back({id, csp, module});
    listed += (i ? L";" : L"") + std::wstring(id) + L"#" + csp + L"#" + module;
  }
  EXPECT_EQ(MergeKeyTypeList(L"", twelve, kKeyTypeListChars), listed);

  // A type that makes the text exactly as long as the limit is added; one character more and it is not.
  const UsbKeyType type{L"USB\\VID_1&PID_2", L"New", L"n.dll"};
  const std::wstring entry = L";USB\\VID_1&PID_2#New#n.dll";
  std::wstring fits(kKeyTypeListChars - entry.size(), L'x');
  EXPECT_EQ(MergeKeyTypeList(fits, {type}, kKeyTypeListChars), fits + entry);
  EXPECT_EQ((fits + entry).size(), kKeyTypeListChars);
  std::wstring read;
  ASSERT_TRUE(roundTrip(fits + entry, read));
  EXPECT_EQ(ParseKeyTypeList(read).back().hardwareId, type.hardwareId);
  EXPECT_EQ(MergeKeyTypeList(fits + L"x", {type}, kKeyTypeListChars), fits + L"x");
  RegCloseKey(key);
}

}  // namespace
