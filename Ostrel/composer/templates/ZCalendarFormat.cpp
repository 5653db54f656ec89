/*
 * Expands a date format in one pass over its characters, copying plain text and replacing each "%"
 * code with a field of the date. The moment is first converted to the requested zone, so all
 * fields, the zone name and the offset belong to the same local time. The combined codes call the
 * function again with a fixed format and the same zone.
 */
#include "Ostrel/composer/templates/ZCalendarFormat.h"

#include <QLocale>

namespace ostrel {

namespace {

// Pads to at least two places: 7 gives "07".
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The sign is taken before the value is made positive, and leftover seconds are dropped: -12600
// gives 3 hours and 210 % 60 = 30 minutes, so "-0330".
QString zoneOffsetText(int seconds)
{
    const QChar sign = seconds < 0 ? u'-' : u'+';
    seconds = std::abs(seconds);
    return sign + twoDigits(seconds / 3600) + twoDigits(seconds / 60 % 60);
}

} // namespace

QString descriptionWithCalendarFormat(const ZDate &date, const QString &format,
                                      const QTimeZone &timeZone)
{
    const QDateTime utc = date.toDateTime();
    const QDateTime moment = timeZone.isValid() ? utc.toTimeZone(timeZone) : utc.toLocalTime();
    const QDate day = moment.date();
    const QTime time = moment.time();
    const QLocale english = QLocale::c();
    QString out;
    out.reserve(format.size() + 16);
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // The test for the last character also keeps the ++i below from reading past the end.
        if (c != u'%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const char16_t code = format.at(++i).unicode();
        switch (code) {
        case u'%': out += u'%'; break;
        case u'Y': out += QString::number(day.year()); break;
        case u'y': out += twoDigits(day.year() % 100); break;
        case u'm': out += twoDigits(day.month()); break;
        case u'B': out += english.monthName(day.month(), QLocale::LongFormat); break;
        case u'b': out += english.monthName(day.month(), QLocale::ShortFormat); break;
        case u'd': out += twoDigits(day.day()); break;
        case u'e': out += QString::number(day.day()); break;
        case u'j': out += QStringLiteral("%1").arg(day.dayOfYear(), 3, 10, QLatin1Char('0')); break;
        case u'A': out += english.dayName(day.dayOfWeek(), QLocale::LongFormat); break;
        case u'a': out += english.dayName(day.dayOfWeek(), QLocale::ShortFormat); break;
        // Qt counts Monday as 1 to Sunday as 7; the remainder makes Sunday 0 and leaves the other
        // days unchanged.
        case u'w': out += QString::number(day.dayOfWeek() % 7); break;
        case u'H': out += twoDigits(time.hour()); break;
        // Hours 0 and 12 both leave 0 and are written as "12"; 13 gives "01".
        case u'I': out += twoDigits(time.hour() % 12 == 0 ? 12 : time.hour() % 12); break;
        case u'M': out += twoDigits(time.minute()); break;
        case u'S': out += twoDigits(time.second()); break;
        case u'F': out += QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0')); break;
        case u'p': out += time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"); break;
        case u'Z': out += moment.timeZoneAbbreviation(); break;
        case u'z': out += zoneOffsetText(moment.offsetFromUtc()); break;
        // The fixed formats of this and the next two codes contain no combined code, so the
        // recursion goes one level deep.
        case u'c': out += descriptionWithCalendarFormat(date, QStringLiteral("%a %b %d %H:%M:%S %Z %Y"), timeZone); break;
        case u'x': out += descriptionWithCalendarFormat(date, QStringLiteral("%a %b %d %Y"), timeZone); break;
        case u'X': out += descriptionWithCalendarFormat(date, QStringLiteral("%H:%M:%S %Z"), timeZone); break;
        default:
            // Puts back the "%" that was consumed, so "%Q" comes out as "%Q".
            out += u'%';
            out += QChar(code);
            break;
        }
    }
    return out;
}

} // namespace ostrel
