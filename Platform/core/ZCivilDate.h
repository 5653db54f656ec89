#pragma once
// Day arithmetic of the proleptic Gregorian calendar (the Gregorian rules
// carried back before 1582): days since 1970-01-01 of a date and back, for
// the readers and writers of date texts. Pure functions; any thread.

#include <QtGlobal>

// Days since 1970-01-01 of year y, month m (1-12), day d (1-31); exact while
// |y| stays below about 2^54 / 365.
constexpr qint64 zDaysFromCivil(qint64 y, qint64 m, qint64 d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The date of a day count since 1970-01-01 (any count a date text can
// carry; the arithmetic overflows only near the 64-bit limits).
constexpr void zCivilFromDays(qint64 z, qint64 &y, qint64 &m, qint64 &d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}
