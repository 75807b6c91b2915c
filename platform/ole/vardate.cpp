// OLE Automation dates: days since 1899-12-30, the fraction (of the absolute value) is the time of day.
#include <cmath>
#include <cwctype>
#include <string>

#include "../clock/calendar.h"
#include "win/ole.h"

namespace {

namespace cal = layer::calendar;

// Days are counted from this day, so DATE 0 is midnight on it.
const int64_t kDateZero = cal::DaysFromCivil(1899, 12, 30);
constexpr double kMinDate = -657434.0;   // 0100-01-01
constexpr double kMaxDate = 2958466.0;   // 10000-01-01, exclusive

bool MakeDate(int year, int month, int day, int hour, int minute, int second, DATE* out) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > cal::DaysInMonth(year, static_cast<unsigned>(month)) || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  // For negative days the time is subtracted, because the fraction is of the absolute value: 06:00
  // on the day before the zero day gives -1 - 0.25 = -1.25.
  double days = static_cast<double>(cal::DaysFromCivil(year, month, day) - kDateZero);
  double time = (hour * 3600 + minute * 60 + second) / 86400.0;
  *out = days < 0 ? days - time : days + time;
  return true;
}

struct Reader {
  const wchar_t* p;
  void Blanks() {
    while (*p == L' ' || *p == L'\t') ++p;
  }
  // Reads at most maxDigits digits and fails when none are read or more digits follow, so with a
  // maximum of 2, "123" is rejected rather than split.
  bool Number(int* value, int maxDigits) {
    int digits = 0;
    long v = 0;
    while (*p >= L'0' && *p <= L'9' && digits < maxDigits) {
      v = v * 10 + (*p++ - L'0');
      ++digits;
    }
    if (digits == 0 || (*p >= L'0' && *p <= L'9')) return false;
    *value = static_cast<int>(v);
    return true;
  }
  bool Take(wchar_t c) {
    if (*p != c) return false;
    ++p;
    return true;
  }
  // The upper-cased input is compared with word, which must be upper case; on a mismatch,
  // including the text ending early, p is left where it was.
  bool TakeWord(const wchar_t* word) {
    const wchar_t* q = p;
    for (; *word; ++word, ++q) {
      if (towupper(static_cast<wint_t>(*q)) != static_cast<wint_t>(*word)) return false;
    }
    p = q;
    return true;
  }
};

// "HH:MM[:SS][ AM|PM]"
bool ReadTime(Reader& r, int* hour, int* minute, int* second) {
  *second = 0;
  if (!r.Number(hour, 2) || !r.Take(L':') || !r.Number(minute, 2)) return false;
  // Seconds are optional, but a second ':' must be followed by them.
  if (r.Take(L':') && !r.Number(second, 2)) return false;
  r.Blanks();
  bool pm = r.TakeWord(L"PM");
  bool am = !pm && r.TakeWord(L"AM");
  if (am || pm) {
    if (*hour < 1 || *hour > 12) return false;
    *hour = *hour % 12 + (pm ? 12 : 0);
  }
  return true;
}

}  // namespace

HRESULT VarDateFromStr(LPCOLESTR text, LCID, ULONG, DATE* date) {
  if (!text || !date) return E_INVALIDARG;
  Reader r{text};
  r.Blanks();
  // The defaults are the zero day, so a time alone yields only the fraction: "6:00 PM" gives 0.75.
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  const wchar_t* start = r.p;
  int first = 0;
  bool hasDate = false;
  // A leading number of up to four digits followed by a separator starts a date in year, month,
  // day order; otherwise the reader rewinds and the text must be a time.
  if (r.Number(&first, 4) && (*r.p == L'-' || *r.p == L'/' || *r.p == L'.' || *r.p == L'年')) {
    wchar_t separator = *r.p++;
    year = first;
    if (!r.Number(&month, 2)) return DISP_E_TYPEMISMATCH;
    // This form is year 年 month 月 day 日, with no repeated separator.
    if (separator == L'年') {
      if (!r.Take(L'月') || !r.Number(&day, 2) || !r.Take(L'日')) return DISP_E_TYPEMISMATCH;
    } else if (!r.Take(separator) || !r.Number(&day, 2)) {
      return DISP_E_TYPEMISMATCH;
    }
    hasDate = true;
    // A date may be followed by 'T' or by blanks before a time.
    if (!r.Take(L'T')) r.Blanks();
  } else {
    r.p = start;
  }
  if (*r.p) {
    if (!ReadTime(r, &hour, &minute, &second)) return DISP_E_TYPEMISMATCH;
    r.Blanks();
  } else if (!hasDate) {
    return DISP_E_TYPEMISMATCH;
  }
  // Anything left over after the time makes the whole text fail.
  if (*r.p) return DISP_E_TYPEMISMATCH;
  // Range checks happen only here, so a well-formed but impossible date such as month 13 fails at
  // this step.
  if (!MakeDate(year, month, day, hour, minute, second, date)) return DISP_E_TYPEMISMATCH;
  return S_OK;
}

INT VariantTimeToSystemTime(DATE date, LPSYSTEMTIME out) {
  // Written so that NaN fails as well as values outside years 100 to 9999.
  if (!out || !(date >= kMinDate && date < kMaxDate)) return FALSE;
  double whole = std::trunc(date);
  // Seconds are rounded from the absolute fraction; a fraction that rounds to a full day moves on
  // to the next day at midnight, which can push past year 9999, hence the check after the
  // conversion.
  auto seconds = static_cast<int64_t>(std::llround(std::fabs(date - whole) * 86400.0));
  int64_t days = static_cast<int64_t>(whole) + kDateZero;
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  int64_t year;
  unsigned month, day;
  cal::CivilFromDays(days, &year, &month, &day);
  if (year > 9999) return FALSE;
  out->wYear = static_cast<WORD>(year);
  out->wMonth = static_cast<WORD>(month);
  out->wDay = static_cast<WORD>(day);
  out->wDayOfWeek = static_cast<WORD>(cal::DayOfWeek(days));
  out->wHour = static_cast<WORD>(seconds / 3600);
  out->wMinute = static_cast<WORD>(seconds / 60 % 60);
  out->wSecond = static_cast<WORD>(seconds % 60);
  out->wMilliseconds = 0;
  return TRUE;
}

INT SystemTimeToVariantTime(LPSYSTEMTIME time, DATE* date) {
  // Fields out of range make MakeDate fail, and that failure is returned as FALSE.
  if (!time || !date) return FALSE;
  // Milliseconds are ignored, as on the platform.
  return MakeDate(time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute, time->wSecond, date);
}
