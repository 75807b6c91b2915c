// The proleptic Gregorian calendar, shared by the clock and the OLE date functions.
#pragma once

#include <cstdint>

namespace layer::calendar {

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day);
unsigned DaysInMonth(int64_t year, unsigned month);
// 0 = Sunday.
unsigned DayOfWeek(int64_t days);

}  // namespace layer::calendar
