#pragma once
// Dates: parts of a second, comparison, broken-down calendar time, and the
// texts of message lists and headers, with the relative day names of the
// "Date" string table ("yesterday", "today", "tomorrow", "nextday") in place
// of the date when asked. Any thread: the shared calendar and formatters are
// used under locks of their own; a formatter is made once per kind, style,
// locale and time zone and kept.

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <ctime>

#include "Platform/core/ZDate.h"

namespace zb {

// The fraction of the date's seconds since the reference date, times 1000 or
// 1000000, floored: 0-999 and 0-999999 (also for dates before it).
qint64 milliSecond(const ZDate &date);
qint64 microSecond(const ZDate &date);

// Equal dates are neither before nor after.
bool isBeforeDate(const ZDate &date, const ZDate &other);
bool isAfterDate(const ZDate &date, const ZDate &other);

// Fill *tm with the UTC or local calendar time of the date's whole seconds
// since 1970 (the fraction cut toward zero). False only when the date is
// outside what the system can break down (tm untouched then).
bool getGMTime(const ZDate &date, struct tm *tm);
bool getLocalTime(const ZDate &date, struct tm *tm);
// The date of a broken-down local time, normalised as the C library's mktime
// does (month 12 is January of the next year); *tm is normalised too.
ZDate mktime(struct tm *tm);

// Date and time forms: the low bits pick the style, 1 short, 2 medium, 3 long,
// 4 full; anything else means none, which gives an empty text. Adding 8 to a
// date form (9 to 12) asks for the relative day names; a time form ignores it.
enum : quint64 {
    ZDateFormNone = 0,
    ZDateFormShort = 1,
    ZDateFormMedium = 2,
    ZDateFormLong = 3,
    ZDateFormFull = 4,
    ZDateFormRelative = 8,
};

// The time zone argument: an invalid QTimeZone means the local one. The
// locale argument defaults to the current one. With the relative bit, a date
// on the day before, of, after or two days after the current moment gives
// the localized "yesterday", "today", "tomorrow" or "nextday"; days are
// counted in the local time zone, whatever the time zone argument.
QString dateDescriptionWithDateForm(const ZDate &date, quint64 dateForm,
                                    const QTimeZone &timeZone = QTimeZone(),
                                    const QLocale &locale = QLocale());
QString timeDescriptionWithTimeForm(const ZDate &date, quint64 timeForm,
                                    const QTimeZone &timeZone = QTimeZone(),
                                    const QLocale &locale = QLocale());
// Both texts joined by the separator (one space when null); only one when the
// other is empty; empty when both are.
QString dateTimeDescriptionWithDateForm(const ZDate &date, quint64 dateForm, quint64 timeForm,
                                        const QString &separator = QString(),
                                        const QTimeZone &timeZone = QTimeZone(),
                                        const QLocale &locale = QLocale());

// The clock the relative day names compare with; null restores the real one.
// For tests.
using ZDateClock = ZDate (*)();
void setRelativeDayClock(ZDateClock clock);

} // namespace zb
