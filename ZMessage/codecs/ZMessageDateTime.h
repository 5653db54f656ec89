#pragma once
// Message dates: the one tolerant parser of date texts (Date and Received
// headers, the dates stores keep, IMAP internal dates), which accepts RFC 822
// dates and the common malformed forms, and the writer of RFC 822 dates for
// Date headers. Neither raises nor keeps shared state: any thread.
//
// Forms read, tried in this order (blanks match any run of blanks; a weekday
// is any word of at most 10 characters and is ignored, so "Tue," works):
//   [weekday] day month year hh:mm[:ss] [zone]   the RFC 822 forms
//   weekday,day month year hh:mm:ss zone          no blank after the comma
//   weekday day month year hh.mm.ss               periods in the time
//   year.month.day hh:mm:ss zone
//   weekday month day year hh:mm:ss zone
// A month is its first three letters in any case ("November", "NOV"); a
// two-digit year below 70 is 20yy, other years below 1000 get 1900 added.
// Day, hour, minute and second carry over when out of range (31 Feb is
// 3 Mar). Zones: "+hhmm", "-hhmm", "+hhmmss" (seven characters), "UT", "GMT",
// the North American names EST, EDT, CST, ... (any case), the single military
// letters, the common abbreviations such as CET, CEST, JST or AEST, and time
// zone identifiers such as "Europe/Paris" (their offset at that date). A zone
// it cannot place counts as offset 0; no zone is offset 0.

#include <QString>
#include <QTimeZone>
#include <optional>

#include "Platform/core/ZDate.h"

// Parses length bytes (no terminating NUL needed; the text ends at a NUL
// byte). On success stores the seconds since 1970-01-01 00:00:00 UTC and the
// zone's offset in seconds east of UTC (either pointer may be null) and
// answers true. Answers false, storing nothing, for null or empty bytes and
// for a text that no form fits or whose month it cannot name.
bool ZParseMessageDateTime(const char *bytes, quint64 length, double *seconds, qint64 *offset);

namespace zm {

// A parser of date texts with ZParseMessageDateTime's contract (the IMAP
// date-time parser has it too).
using ZDateTimeParser = bool (*)(const char *bytes, quint64 length, double *seconds, qint64 *offset);

// The date a parser reads from the text, or nothing. When timeZone is not
// null it receives the fixed-offset zone of the parsed offset (an invalid
// zone when parsing fails or the offset lies beyond 14 hours).
std::optional<ZDate> dateWithDateTimeText(ZDateTimeParser parser, const char *bytes, quint64 length,
                                          QTimeZone *timeZone);

// A date as the writers of date texts spell it: its day (days since
// 1970-01-01, and year, month 1-12, day 1-31 of the proleptic Gregorian
// calendar), the second of that day, and the zone's offset at that moment
// in seconds east of UTC. An invalid zone means the local one; the fraction
// of a second is dropped; dates that are not finite count as 1970-01-01,
// dates more than 300000 years from 1970 as that limit.
struct ZLocalDateTime {
    qint64 days = 0;
    qint64 year = 0, month = 0, day = 0;
    qint64 secondOfDay = 0;
    qint64 offset = 0;
};
ZLocalDateTime localDateTime(const ZDate &date, const QTimeZone &timeZone);

// The date of a date text, or nothing when it does not parse. When timeZone
// is not null it receives the fixed-offset zone of the parsed offset (an
// invalid zone when parsing fails or the offset lies beyond 14 hours).
std::optional<ZDate> dateWithMessageDateTime(const char *bytes, quint64 length,
                                             QTimeZone *timeZone = nullptr);

// The RFC 822 text of the date in the zone (an invalid zone means the local
// one): "Mon, 1 Jan 2007 09:00:00 +0900". The offset is the zone's offset at
// that date (summer time in summer, whenever the text is made); the seconds
// of the offset are dropped from the text, and so is the fraction of the
// date's second. Years are of the proleptic Gregorian calendar, the one the
// parser reads, with at least four digits (year 0 is 1 BC, earlier years are
// negative: "-0044"). Dates that are not finite count as 1970-01-01, dates
// more than 300000 years from 1970 as that limit.
QString messageDateTimeDescriptionWithTimeZone(const ZDate &date,
                                               const QTimeZone &timeZone = QTimeZone());

} // namespace zm
