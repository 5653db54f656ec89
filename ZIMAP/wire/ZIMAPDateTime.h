#pragma once
// IMAP date-times (RFC 3501 date-time, "05-Mar-2010 14:07:09 +0100"), as
// INTERNALDATE carries them and APPEND sends them, and IMAP dates
// ("5-Mar-2010") for SEARCH. No shared state (the texts are made by
// arithmetic, not by a shared formatter): any thread.

#include <QString>
#include <QTimeZone>
#include <optional>

#include "Platform/core/ZDate.h"

// Reads "day-Mon-year hh:mm:ss zone" (blanks before each number and the
// month allowed, as a formatted scan reads them): the month is its three
// letters in any case; a year below 1000 is two-digit (0-69 are 20yy, others
// get 1900 added); the zone is "+hhmm" or "-hhmm", "UT", "GMT", a North
// American name (EST, PDT, ...), a military letter or a common abbreviation
// (CET, JST, ...); a zone it cannot place counts as offset 0. On success
// stores the seconds since 1970-01-01 UTC and the zone's offset east of UTC
// in seconds (either pointer may be null) and answers true; false, storing
// nothing, when a part is missing or the month is unknown. The text ends at
// its length or at a NUL byte.
bool ZIMAPParseDateTime(const char *bytes, quint64 length, double *seconds, qint64 *offset);

namespace zimap {

// The parsed date, or nothing. timeZone (may be null) receives the fixed zone
// of the parsed offset, or an invalid zone on failure.
std::optional<ZDate> dateWithIMAPDateTime(const char *bytes, quint64 length,
                                          QTimeZone *timeZone = nullptr);
// "05-Mar-2010 14:07:09 +0100": the date in the zone (an invalid zone means
// the local one), with the zone's offset at that moment. Years of the
// proleptic Gregorian calendar, at least four digits.
QString IMAPDateTimeDescriptionWithTimeZone(const ZDate &date, const QTimeZone &timeZone = QTimeZone());
// "5-Mar-2010": the day of the date in the zone.
QString IMAPDateDescriptionWithTimeZone(const ZDate &date, const QTimeZone &timeZone = QTimeZone());

} // namespace zimap
