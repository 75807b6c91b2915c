/*
 * Converts between proleptic Gregorian dates and a signed day count from 1970-01-01 by counting in
 * 400-year eras of 146097 days, with each year starting on 1 March so the leap day falls last.
 * DaysInMonth and DayOfWeek work on the same calendar and day count.
 */
#include "calendar.h"

namespace layer::calendar {
namespace {
constexpr int64_t kDaysTo1970 = 719468;  // 0000-03-01 to 1970-01-01
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so that year's leap day sits at the
  // end of the counted year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March: March 1 gives (153*0+2)/5 + 0 = 0, and April 1 gives
  // (153*1+2)/5 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - kDaysTo1970;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += kDaysTo1970;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

unsigned DaysInMonth(int64_t year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 gives 0 days.
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap);
}

// Adding 11 before the second % keeps negative counts in range: day 0 gives 11%7 = 4 (Thursday),
// and day -1 gives (-1+11)%7 = 3 (Wednesday).
unsigned DayOfWeek(int64_t days) { return static_cast<unsigned>(((days % 7) + 11) % 7); }  // 1970-01-01: Thursday

}  // namespace layer::calendar
