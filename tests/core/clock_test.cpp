// The prefix's clock, FILETIME/SYSTEMTIME conversions, OLE dates, BSTR and COM start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>

#include "layer/com.h"
#include "prefix_fixture.h"
#include "windows.h"

namespace {

// Joins the two 32-bit halves into one signed count of 100-ns ticks; FromTicks splits it again, so
// FromTicks(-1) sets every bit of both halves.
int64_t Ticks(const FILETIME& f) { return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime); }
FILETIME FromTicks(int64_t t) { return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(static_cast<uint64_t>(t) >> 32)}; }

// Fills only the date and time fields; wDayOfWeek stays 0, since the conversions are expected to
// compute it themselves.
SYSTEMTIME Time(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  SYSTEMTIME t{};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  t.wMilliseconds = ms;
  return t;
}

// The expectations are for Asia/Shanghai (UTC+8, no daylight saving since 1991).
class Clock : public ::testing::Test {
 protected:
  // TZ is set and tzset called before each test so local times use UTC+8 whatever zone the machine
  // is in.
  void SetUp() override {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
  }
};

TEST_F(Clock, SetLocalTimeMovesThePrefixClockOnly) {
  // Read first so that the end of the test can show the machine clock did not move by more than 5
  // seconds.
  time_t machineBefore = time(nullptr);
  SYSTEMTIME target = Time(2031, 5, 6, 7, 8, 9);
  ASSERT_TRUE(SetLocalTime(&target));
  SYSTEMTIME local{}, utc{};
  GetLocalTime(&local);
  GetSystemTime(&utc);
  EXPECT_EQ(local.wYear, 2031);
  EXPECT_EQ(local.wMonth, 5);
  EXPECT_EQ(local.wDay, 6);
  EXPECT_EQ(local.wHour, 7);
  EXPECT_EQ(local.wDayOfWeek, 2);  // a Tuesday
  // Allows up to 5 seconds between setting and reading: set at 08:09, a read at 08:14 still
  // passes.
  EXPECT_LE(local.wMinute * 60 + local.wSecond - (8 * 60 + 9), 5);
  // 07:08 local on the 6th minus 8 hours is 23:08 UTC on the 5th.
  EXPECT_EQ(utc.wHour, 23);  // Asia/Shanghai is UTC+8
  EXPECT_EQ(utc.wDay, 5);
  EXPECT_LE(std::llabs(time(nullptr) - machineBefore), 5);
  // The shift is kept as a file inside the prefix, not applied to the system clock.
  std::ifstream offset(tavrin::test::Prefix() + "/clock-offset");
  EXPECT_TRUE(offset.good());

  SYSTEMTIME invalid;
  // Every field becomes 65535, an impossible month, day and hour, so the set must fail and the
  // 2031 clock must stay, as the last check shows.
  memset(&invalid, 0xFF, sizeof invalid);
  EXPECT_FALSE(SetLocalTime(&invalid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  GetLocalTime(&local);
  EXPECT_EQ(local.wYear, 2031);
}

TEST_F(Clock, ACorruptOffsetFileLeavesTheMachineClock) {
  std::string path = tavrin::test::Prefix() + "/clock-offset";
  // Each text is written as the stored offset; the largest int64 and its negative cannot be added
  // to the current time, so the clock must fall back to the machine's, within one year of gmtime.
  for (const char* text : {"9223372036854775807", "-9223372036854775807", "-100000000000000"}) {
    std::ofstream(path, std::ios::trunc) << text << "\n";
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    time_t now = time(nullptr);
    tm machine{};
    gmtime_r(&now, &machine);
    EXPECT_LE(std::abs(utc.wYear - (machine.tm_year + 1900)), 1) << text;
  }
  // Removed so the corrupt offset does not reach later tests.
  remove(path.c_str());
}

TEST_F(Clock, FileTimeRoundTrips) {
  // 1601-01-01 is tick 0 and a Monday (1); 1970-01-01 is 134774 days later, times 864000000000
  // ticks a day = 116444736000000000, a Thursday (4); 2000-02-29 is valid because 2000 is
  // divisible by 400.
  struct Case {
    SYSTEMTIME time;
    int64_t ticks;
    WORD dayOfWeek;
  } cases[] = {
      {Time(1601, 1, 1), 0, 1},
      {Time(1970, 1, 1), 116444736000000000LL, 4},
      {Time(2000, 2, 29, 12, 0, 0, 500), 125962992005000000LL, 2},
      {Time(2024, 12, 31, 23, 59, 59, 999), 133801631999990000LL, 2},
  };
  for (const Case& k : cases) {
    FILETIME f{};
    ASSERT_TRUE(SystemTimeToFileTime(&k.time, &f));
    EXPECT_EQ(Ticks(f), k.ticks) << k.time.wYear;
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
    EXPECT_EQ(back.wYear, k.time.wYear);
    EXPECT_EQ(back.wMonth, k.time.wMonth);
    EXPECT_EQ(back.wDay, k.time.wDay);
    EXPECT_EQ(back.wHour, k.time.wHour);
    EXPECT_EQ(back.wMilliseconds, k.time.wMilliseconds);
    EXPECT_EQ(back.wDayOfWeek, k.dayOfWeek) << k.time.wYear;
  }
  // Each is refused: 2023 is no leap year, there is no month 13, 1600 lies before tick 0, and
  // hours stop at 23.
  for (SYSTEMTIME bad : {Time(2023, 2, 29), Time(2024, 13, 1), Time(1600, 12, 31), Time(2024, 1, 1, 24)}) {
    FILETIME f{};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &f));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  FILETIME negative = FromTicks(-1);
  SYSTEMTIME out{};
  // A negative tick count has no date.
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &out));

  FILETIME utc = FromTicks(116444736000000000LL), local{}, again{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  // 8 hours × 3600 s × 10,000,000 ticks a second = 288,000,000,000 ticks ahead.
  EXPECT_EQ(Ticks(local) - Ticks(utc), 8LL * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &again));
  EXPECT_EQ(Ticks(again), Ticks(utc));
  // The local value is 8 hours of ticks larger, so UTC compares as earlier.
  EXPECT_EQ(CompareFileTime(&utc, &local), -1);
  // Times the zone's offset would carry out of range fail instead of wrapping.
  FILETIME last = FromTicks(INT64_MAX), first = FromTicks(0);
  // INT64_MAX plus 8 hours overflows; below, 0 minus 8 hours would go negative.
  EXPECT_FALSE(FileTimeToLocalFileTime(&last, &local));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(LocalFileTimeToFileTime(&first, &again));
  EXPECT_FALSE(FileTimeToLocalFileTime(&negative, &local));
}

TEST(OleDate, VarDateFromStrTable) {
  // 43832 is 2020-01-02 counted in days from 1899-12-30, so a time adds its share of a day:
  // 03:04:05 is 11045/86400 and 12:30 is 0.5 + 30/1440; before day 0 the whole part counts back
  // while the fraction still adds the time, so 1899-12-29 06:00 is -1.25, not -0.75; a bare time
  // lands on day 0.
  struct Case {
    const wchar_t* text;
    HRESULT result;
    double date;
  } cases[] = {
      {L"2020-01-02 03:04:05", S_OK, 43832 + (3 * 3600 + 4 * 60 + 5) / 86400.0},
      {L"2020/1/2", S_OK, 43832},
      {L"  2020.01.02 ", S_OK, 43832},
      {L"2020年1月2日 12:30", S_OK, 43832.5 + 30 / 1440.0},
      {L"2020-01-02T01:00 PM", S_OK, 43832 + 13 / 24.0},
      {L"1899-12-30", S_OK, 0},
      {L"1899-12-29 06:00", S_OK, -1.25},
      {L"18:00", S_OK, 0.75},
      {L"2020-02-30", DISP_E_TYPEMISMATCH, 0},
      {L"2020-01-02 25:00", DISP_E_TYPEMISMATCH, 0},
      {L"13:00 PM", DISP_E_TYPEMISMATCH, 0},
      {L"not a date", DISP_E_TYPEMISMATCH, 0},
      {L"", DISP_E_TYPEMISMATCH, 0},
      {L"2020-01-02 03:04:05 extra", DISP_E_TYPEMISMATCH, 0},
      {L"20201-01-02", DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& k : cases) {
    // Only checked on S_OK, so a failing call may leave it at -99.
    DATE date = -99;
    EXPECT_EQ(VarDateFromStr(k.text, LOCALE_USER_DEFAULT, 0, &date), k.result) << k.text;
    if (k.result == S_OK) {
      EXPECT_NEAR(date, k.date, 1e-9) << k.text;
    }
  }
  // A null string with a null output pointer is rejected outright.
  EXPECT_EQ(VarDateFromStr(nullptr, LOCALE_USER_DEFAULT, 0, nullptr), E_INVALIDARG);
}

TEST(OleDate, VariantTimeConversions) {
  SYSTEMTIME t{};
  ASSERT_TRUE(VariantTimeToSystemTime(43832.5, &t));
  EXPECT_EQ(t.wYear, 2020);
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 2);
  EXPECT_EQ(t.wHour, 12);
  // 2020-01-02 was a Thursday.
  EXPECT_EQ(t.wDayOfWeek, 4);
  // 0.0000001 of a day is 8.64 ms before midnight, which rounding carries into day 3.
  ASSERT_TRUE(VariantTimeToSystemTime(43832.9999999, &t));  // rounds to the next day's midnight
  EXPECT_EQ(t.wDay, 3);
  EXPECT_EQ(t.wHour, 0);
  // The negative date from the string table decodes back to 1899-12-29 06:00.
  ASSERT_TRUE(VariantTimeToSystemTime(-1.25, &t));
  EXPECT_EQ(t.wDay, 29);
  EXPECT_EQ(t.wHour, 6);
  // Three million days from 1899 lies past year 9999.
  EXPECT_FALSE(VariantTimeToSystemTime(3e6, &t));
  EXPECT_FALSE(VariantTimeToSystemTime(NAN, &t));

  SYSTEMTIME in = Time(2021, 3, 4, 5, 6, 7, 800);
  DATE date = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&in, &date));
  SYSTEMTIME out{};
  ASSERT_TRUE(VariantTimeToSystemTime(date, &out));
  EXPECT_EQ(out.wSecond, 7);  // milliseconds are dropped
  EXPECT_EQ(out.wMilliseconds, 0);
  // 2021 is no leap year, so February 29 does not exist.
  SYSTEMTIME bad = Time(2021, 2, 29);
  EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date));
}

TEST(Ole, BstrAndCompare) {
  BSTR a = SysAllocString(L"Path");
  BSTR b = SysAllocString(L"path");
  // Four characters are counted, yet a terminator still follows them.
  EXPECT_EQ(SysStringLen(a), 4u);
  EXPECT_EQ(a[4], L'\0');
  // Without flags the compare keeps case, and 'P' sorts before 'p'.
  EXPECT_EQ(VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0), VARCMP_LT);
  EXPECT_EQ(VarBstrCmp(a, b, LOCALE_USER_DEFAULT, NORM_IGNORECASE), VARCMP_EQ);
  BSTR empty = SysAllocString(L"");
  // A null BSTR compares like an empty one, and any string is greater than null.
  EXPECT_EQ(VarBstrCmp(nullptr, empty, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
  EXPECT_EQ(VarBstrCmp(a, nullptr, LOCALE_USER_DEFAULT, 0), VARCMP_GT);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = a;
  EXPECT_EQ(VariantClear(&v), S_OK);  // frees a
  EXPECT_EQ(v.vt, VT_EMPTY);
  SysFreeString(b);
  SysFreeString(empty);
  // Freeing a null BSTR must do nothing.
  SysFreeString(nullptr);
}

// Starts with the creator's single reference, deletes itself when the count reaches zero, and
// answers QueryInterface for any IID with itself plus one reference.
struct Object : IUnknown {
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs;
    if (!left) delete this;
    return left;
  }
};
// Used only to show creation failing before registration and succeeding after.
const CLSID kTestClass = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(Ole, ComStartUpAndClasses) {
  // A fresh thread starts with COM never initialised, which the first check needs; it is joined
  // before the security calls on the test thread.
  std::thread([] {
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // A second apartment-threaded start returns S_FALSE, and asking the same thread for
    // multithreaded is refused.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    // The factory hands out a new Object whatever IID is asked for.
    layer::RegisterComClass(kTestClass, [](REFIID, void** out) -> HRESULT {
      *out = static_cast<IUnknown*>(new Object);
      return S_OK;
    });
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object), S_OK);
    // The release returns 0, so creation added no reference beyond the factory's one and the
    // object deletes itself here.
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
    // Two shutdowns match the two successful starts; only then may the thread choose
    // multithreaded.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
  HRESULT first = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  // Security set-up is for the whole process: the first call succeeds and any later one is too
  // late.
  EXPECT_EQ(first, S_OK);
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 0, 0, nullptr, 0, nullptr), RPC_E_TOO_LATE);
}

}  // namespace
