// The single-instance guard: publication of the first window, a second instance in another process,
// the updater's variant, and mappings that hold no usable text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "CSingleInst.h"
#include "prefix_fixture.h"
#include "windows.h"

namespace {

const std::wstring kMainMapping = std::wstring(kTavrinInstanceName) + kMappingSuffix;
const std::wstring kUpdaterMapping = std::wstring(kTavrinUpdateInstanceName) + kMappingSuffix;

// A second instance in its own process: args[0] names the program; reports CheckInstance's answer.
TAVRIN_CHILD(secondInstance) {
  CSingleInst guard(!args.empty() && args[0] == "update" ? CSingleInst::Program::TavrinUpdate
                                                          : CSingleInst::Program::Tavrin);
  tavrin::test::ToParent(std::to_string(guard.CheckInstance(nullptr)));
  return 0;
}

class SingleInstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"TavrinSingleInstTest";
    RegisterClassExW(&wc);
  }
  void TearDown() override {
    for (HWND w : windows_)
      if (IsWindow(w)) DestroyWindow(w);
  }

  HWND HiddenWindow() {
    HWND w = CreateWindowExW(0, L"TavrinSingleInstTest", L"first", WS_POPUP, 0, 0, 60, 40, nullptr, nullptr,
                             nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }

  // Runs a second instance of `program` and serves this process's windows meanwhile, since the child
  // asks them across processes. Gives the child's CheckInstance answer, or "" when it did not report.
  static std::string RunSecondInstance(const char* program) {
    auto child = tavrin::test::StartChild("secondInstance", {program});
    EXPECT_GT(child.pid(), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (child.Wait(5) < 0 && std::chrono::steady_clock::now() < deadline) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    EXPECT_EQ(child.Wait(0), 0) << "the second instance ended";
    return child.Receive(1000).value_or("");
  }

  // The mapping's 64 bytes as UTF-16 units.
  static std::u16string MappingUnits(const std::wstring& name) {
    HANDLE m = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    if (!m) return u"<no mapping>";
    std::u16string units(CSingleInst::kMappingSize / 2, u'\0');
    const void* view = MapViewOfFile(m, FILE_MAP_READ, 0, 0, CSingleInst::kMappingSize);
    if (view) std::memcpy(units.data(), view, CSingleInst::kMappingSize);
    if (view) UnmapViewOfFile(view);
    CloseHandle(m);
    return units;
  }

  // A mapping of `size` bytes under `name` holding `bytes`; the handle keeps it alive.
  HANDLE Squat(const std::wstring& name, DWORD size, const std::string& bytes) {
    HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
    EXPECT_TRUE(m);
    if (!m) return nullptr;
    void* view = MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    EXPECT_TRUE(view);
    if (view) {
      std::memcpy(view, bytes.data(), std::min<size_t>(bytes.size(), size));
      UnmapViewOfFile(view);
    }
    return m;
  }

  std::vector<HWND> windows_;
};

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST_F(SingleInstTest, FirstInstancePublishesItsWindowOnce) {
  HWND window = HiddenWindow();
  ASSERT_TRUE(window);
  CSingleInst guard(CSingleInst::Program::Tavrin);
  ASSERT_EQ(guard.CheckInstance(window), 1);

  std::u16string expected = Utf16(std::to_string(reinterpret_cast<uintptr_t>(window)));
  expected.resize(CSingleInst::kMappingSize / 2, u'\0');
  EXPECT_EQ(MappingUnits(kMainMapping), expected) << "decimal UTF-16 text, then zeros";
  EXPECT_EQ(CSingleInst::ReadPublishedWindow(kMainMapping), window);
  EXPECT_EQ(MappingUnits(kUpdaterMapping), u"<no mapping>") << "the updater's names are its own";

  // A second call keeps what was written, even when someone changed it.
  HANDLE m = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kMainMapping.c_str());
  ASSERT_TRUE(m);
  void* view = MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  ASSERT_TRUE(view);
  std::memcpy(view, u"77", 6);
  EXPECT_EQ(guard.CheckInstance(HiddenWindow()), 1);
  EXPECT_EQ(CSingleInst::ReadPublishedWindow(kMainMapping), reinterpret_cast<HWND>(77));
  UnmapViewOfFile(view);
  CloseHandle(m);
}

TEST_F(SingleInstTest, SecondMainInstanceShowsTheHiddenFirstWindowAcrossProcesses) {
  HWND window = HiddenWindow();
  CSingleInst guard(CSingleInst::Program::Tavrin);
  ASSERT_EQ(guard.CheckInstance(window), 1);
  ASSERT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(RunSecondInstance("main"), "0");
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(IsIconic(window));
  // The refused instance gave the mutex up again; the first still holds it.
  CSingleInst third(CSingleInst::Program::Tavrin);
  EXPECT_EQ(third.CheckInstance(nullptr), 0);
}

TEST_F(SingleInstTest, MinimisedFirstWindowIsOnlyBroughtForward) {
  HWND window = HiddenWindow();
  ShowWindow(window, SW_SHOWNORMAL);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));
  CSingleInst guard(CSingleInst::Program::Tavrin);
  ASSERT_EQ(guard.CheckInstance(window), 1);
  EXPECT_EQ(RunSecondInstance("main"), "0");
  EXPECT_TRUE(IsIconic(window)) << "a visible window is not restored";
}

TEST_F(SingleInstTest, SecondUpdaterOnlyBringsItForwardWithoutShowing) {
  HWND window = HiddenWindow();
  CSingleInst guard(CSingleInst::Program::TavrinUpdate);
  ASSERT_EQ(guard.CheckInstance(window), 1);
  EXPECT_EQ(RunSecondInstance("update"), "0");
  EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(SingleInstTest, MutexIsFreeAgainOnceTheFirstGuardEnds) {
  {
    CSingleInst first(CSingleInst::Program::Tavrin);
    ASSERT_EQ(first.CheckInstance(HiddenWindow()), 1);
  }
  CSingleInst next(CSingleInst::Program::Tavrin);
  EXPECT_EQ(next.CheckInstance(HiddenWindow()), 1);
}

TEST_F(SingleInstTest, MappingsWithoutAUsableNumberGiveNoWindow) {
  const std::string zeros(64, '\0');
  const struct {
    const char* name;
    DWORD size;
    std::u16string text;
  } cases[] = {
      {"letters", 64, u"abc"},
      {"zero", 64, u"0"},
      {"empty", 64, u""},
      {"sign", 64, u"-5"},
      {"number too large for a handle", 64, u"99999999999"},
      {"unterminated digits", 64, std::u16string(32, u'7')},
      {"4096 bytes of letters", 4096, std::u16string(2048, u'A')},
      {"smaller than 64 bytes", 8, u"5"},
  };
  for (const auto& c : cases) {
    std::string bytes(reinterpret_cast<const char*>(c.text.data()), c.text.size() * 2);
    const std::wstring name = L"TavrinSquat-" + std::wstring(c.name, c.name + std::strlen(c.name));
    HANDLE m = Squat(name, c.size, bytes);
    EXPECT_EQ(CSingleInst::ReadPublishedWindow(name), nullptr) << c.name;
    CloseHandle(m);
  }
  EXPECT_EQ(CSingleInst::ReadPublishedWindow(L"TavrinNoSuchMapping"), nullptr);
}

TEST_F(SingleInstTest, SecondInstanceSurvivesAGarbledOrMissingMapping) {
  HWND window = HiddenWindow();
  // Another holder of the mutex with an unterminated, over-long text in the mapping.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kTavrinInstanceName);
  ASSERT_TRUE(mutex);
  {
    CSingleInst second(CSingleInst::Program::Tavrin);
    EXPECT_EQ(second.CheckInstance(window), 0) << "no mapping at all";
  }
  HANDLE m = Squat(kMainMapping, 4096, std::string(4096, '9'));
  {
    CSingleInst second(CSingleInst::Program::Tavrin);
    EXPECT_EQ(second.CheckInstance(window), 0);
  }
  EXPECT_FALSE(IsWindowVisible(window));
  CloseHandle(m);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

TEST_F(SingleInstTest, FirstInstanceGivesUpWhenItsMappingIsTooSmall) {
  HANDLE squat = Squat(kMainMapping, 8, "");
  {
    CSingleInst first(CSingleInst::Program::Tavrin);
    EXPECT_EQ(first.CheckInstance(HiddenWindow()), 0) << "no room for the text";
  }
  CloseHandle(squat);
  CSingleInst next(CSingleInst::Program::Tavrin);
  EXPECT_EQ(next.CheckInstance(HiddenWindow()), 1) << "the mutex was given up";
}

// The published window is gone while its process runs on: the second instance finds no window to show and
// closes, the mapping untouched. (That such a handle is no window for another process is
// the window layer's own test.)
TEST_F(SingleInstTest, SecondInstanceClosesWhenThePublishedWindowIsGone) {
  HWND gone = HiddenWindow();
  CSingleInst first(CSingleInst::Program::Tavrin);
  ASSERT_EQ(first.CheckInstance(gone), 1);
  ASSERT_TRUE(DestroyWindow(gone));
  EXPECT_EQ(RunSecondInstance("main"), "0");
  EXPECT_EQ(CSingleInst::ReadPublishedWindow(kMainMapping), gone);
}

}  // namespace
