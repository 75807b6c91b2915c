// The machine's clock plus an offset kept in <prefix>/clock-offset (milliseconds, decimal), and the
// conversions between FILETIME (100 ns since 1601 UTC) and SYSTEMTIME.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "calendar.h"
#include "layer/prefix.h"
#include "layer/syserr.h"
#include "win/clock.h"
#include "win/kernel.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMillisecond = 10000;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01

// wDayOfWeek is not checked. A month outside 1 to 12 has 0 days, so it fails through the wDay
// test, as a day such as 30 February does.
bool ValidSystemTime(const SYSTEMTIME& t) {
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wDay >= 1 &&
         t.wDay <= layer::calendar::DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 &&
         t.wSecond < 60 && t.wMilliseconds < 1000;
}

// Joins the two halves into one tick count. A value with the top bit set comes out negative, and
// the callers below refuse it.
int64_t TicksOf(const FILETIME& f) {
  return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
}

FILETIME FileTimeOf(int64_t ticks) {
  return FILETIME{static_cast<DWORD>(static_cast<uint64_t>(ticks)), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

std::string OffsetFile() { return layer::PrefixRoot() + "/clock-offset"; }

// A missing or unreadable offset file gives 0, so the machine clock is used unchanged.
int64_t OffsetMilliseconds() {
  std::ifstream in(OffsetFile());
  long long value = 0;
  if (in >> value) return value;
  return 0;
}

// Writes to a file named with this process's id and then renames it over the real file, so a
// reader sees either the whole old offset or the whole new one. The temporary file is unlinked
// when the rename fails.
bool SaveOffset(int64_t milliseconds) {
  std::string path = OffsetFile();
  std::string temporary = path + "." + std::to_string(getpid());
  {
    layer::CreatePrivateFile(temporary);
    std::ofstream out(temporary, std::ios::trunc);
    out << milliseconds << "\n";
    if (!out.flush()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    layer::SetLastErrorFromErrno();
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

int64_t MachineMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Nanoseconds are truncated to whole milliseconds.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The prefix's clock: Unix milliseconds. A corrupt offset that leaves the years a FILETIME holds (a day
// kept spare for the zone's offset) is ignored.
int64_t NowMilliseconds() {
  constexpr int64_t kDay = 86400000;
  // kFirst is one day after the FILETIME epoch, in Unix milliseconds. kLast keeps the tick
  // conversion of the time plus a day within int64_t.
  constexpr int64_t kFirst = -kUnixEpochSeconds * 1000 + kDay;
  constexpr int64_t kLast = INT64_MAX / kTicksPerMillisecond - kUnixEpochSeconds * 1000 - kDay;
  int64_t machine = MachineMilliseconds(), now = 0;
  // When the sum overflows or leaves the range, the offset is dropped and the machine time is
  // returned as is.
  if (__builtin_add_overflow(machine, OffsetMilliseconds(), &now) || now < kFirst || now > kLast) return machine;
  return now;
}

// Unix millisecond 0 gives (0 + 11644473600000) * 10000 = 116444736000000000 ticks.
int64_t UnixMillisecondsToTicks(int64_t ms) { return (ms + kUnixEpochSeconds * 1000) * kTicksPerMillisecond; }

// The local zone's offset from UTC (seconds) at a Unix time.
long ZoneOffsetAt(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

long CurrentZoneOffset() { return ZoneOffsetAt(static_cast<time_t>(NowMilliseconds() / 1000)); }

// Moves a time by ticks; fails when the result is no valid FILETIME.
BOOL Shift(const FILETIME& in, int64_t ticks, LPFILETIME out) {
  int64_t moved = 0;
  // A negative input or result is refused, because the tick count must fit in a FILETIME read as
  // non-negative.
  if (TicksOf(in) < 0 || __builtin_add_overflow(TicksOf(in), ticks, &moved) || moved < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = FileTimeOf(moved);
  return TRUE;
}

}  // namespace

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (!fileTime || !systemTime || TicksOf(*fileTime) < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t ticks = TicksOf(*fileTime);
  int64_t seconds = ticks / kTicksPerSecond;
  // The epoch offset is an exact 134774 days, so splitting seconds into days and the seconds
  // within a day loses nothing. Ticks are non-negative here, so / and % truncate as intended.
  int64_t days = seconds / 86400 - kUnixEpochSeconds / 86400;
  int64_t rest = seconds % 86400;
  int64_t year;
  unsigned month, day;
  layer::calendar::CivilFromDays(days, &year, &month, &day);
  systemTime->wYear = static_cast<WORD>(year);
  systemTime->wMonth = static_cast<WORD>(month);
  systemTime->wDay = static_cast<WORD>(day);
  systemTime->wDayOfWeek = static_cast<WORD>(layer::calendar::DayOfWeek(days));
  systemTime->wHour = static_cast<WORD>(rest / 3600);
  systemTime->wMinute = static_cast<WORD>(rest / 60 % 60);
  systemTime->wSecond = static_cast<WORD>(rest % 60);
  systemTime->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / kTicksPerMillisecond);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  if (!systemTime || !fileTime || !ValidSystemTime(*systemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& t = *systemTime;
  // Adding the epoch days back turns the Unix-based day count into days since 1601.
  int64_t days = layer::calendar::DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kUnixEpochSeconds / 86400;
  int64_t seconds = days * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
  *fileTime = FileTimeOf(seconds * kTicksPerSecond + t.wMilliseconds * kTicksPerMillisecond);
  return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (time) *time = FileTimeOf(UnixMillisecondsToTicks(NowMilliseconds()));
}

void GetSystemTime(LPSYSTEMTIME time) {
  if (!time) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FileTimeToSystemTime(&now, time);
}

void GetLocalTime(LPSYSTEMTIME time) {
  if (!time) return;
  int64_t ms = NowMilliseconds();
  // Local time is UTC plus the zone's offset at that instant, read from the same clock value.
  int64_t local = ms + static_cast<int64_t>(ZoneOffsetAt(static_cast<time_t>(ms / 1000))) * 1000;
  FILETIME f = FileTimeOf(UnixMillisecondsToTicks(local));
  FileTimeToSystemTime(&f, time);
}

BOOL SetSystemTime(const SYSTEMTIME* time) {
  FILETIME f;
  if (!SystemTimeToFileTime(time, &f)) return FALSE;
  // The requested UTC time is stored as its distance from the machine clock. The machine clock
  // itself is never changed, and NowMilliseconds adds the stored distance back.
  int64_t target = TicksOf(f) / kTicksPerMillisecond - kUnixEpochSeconds * 1000;
  return SaveOffset(target - MachineMilliseconds());
}

BOOL SetLocalTime(const SYSTEMTIME* time) {
  FILETIME f;
  if (!SystemTimeToFileTime(time, &f)) return FALSE;
  int64_t localMs = TicksOf(f) / kTicksPerMillisecond - kUnixEpochSeconds * 1000;
  // The zone's offset at that local time (first guess from the local time read as UTC).
  int64_t guess = localMs - static_cast<int64_t>(ZoneOffsetAt(static_cast<time_t>(localMs / 1000))) * 1000;
  // The offset is looked up a second time at the guessed UTC instant. In a UTC+2 zone, local 12:00
  // gives a guess of 10:00 UTC, the offset there is 2 hours, and utcMs is 10:00. Near a
  // daylight-saving change, the second lookup picks the offset in force at the guessed instant.
  int64_t utcMs = localMs - static_cast<int64_t>(ZoneOffsetAt(static_cast<time_t>(guess / 1000))) * 1000;
  return SaveOffset(utcMs - MachineMilliseconds());
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (!fileTime || !localFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The zone offset in force now is used, not the offset at the given time.
  return Shift(*fileTime, CurrentZoneOffset() * kTicksPerSecond, localFileTime);
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  if (!fileTime || !localFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Shift(*localFileTime, -CurrentZoneOffset() * kTicksPerSecond, fileTime);
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  // The values are compared as unsigned, so a time with the top bit set ranks after every ordinary
  // time.
  uint64_t x = static_cast<uint64_t>(TicksOf(*a)), y = static_cast<uint64_t>(TicksOf(*b));
  return x < y ? -1 : x > y ? 1 : 0;
}
