#include "ZMessage/codecs/ZMessageDateTime.h"

#include "Platform/core/ZCivilDate.h"
#include "ZMessage/codecs/ZTimeZoneNames.h"

#include <QDateTime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

using Int128 = __int128;

// The forms, most common first. They are read the way the C library's
// formatted input reads them: "%10s" is a word of at most 10 non-blank
// characters, "%2ld" a number of at most 2 characters, a blank matches any
// run of blanks, and every conversion skips the blanks before it. The roles
// name the fields in order: W weekday, D day, M month, Y year, h m s the time,
// Z the zone.
struct Form {
    const char *format;
    const char *roles;
};

constexpr Form forms[] = {
    {"%10s %ld %9s %ld %2ld:%2ld:%2ld %32s", "WDMYhmsZ"},
    {"%3s,%ld %9s %ld %2ld:%2ld:%2ld %32s", "WDMYhmsZ"},
    {"%ld %9s %ld %2ld:%2ld:%2ld %32s", "DMYhmsZ"},
    {"%10s %ld %9s %ld %2ld:%2ld:%2ld", "WDMYhms"},
    {"%ld %9s %ld %2ld:%2ld:%2ld", "DMYhms"},
    {"%10s %ld %9s %ld %2ld:%2ld %32s", "WDMYhmZ"},
    {"%ld %9s %ld %2ld:%2ld %32s", "DMYhmZ"},
    {"%10s %ld %9s %ld %2ld:%2ld", "WDMYhm"},
    {"%ld %9s %ld %2ld:%2ld", "DMYhm"},
    {"%10s %ld %9s %ld %2ld.%2ld.%2ld", "WDMYhms"},
    {"%ld.%3s.%ld %2ld:%2ld:%2ld %32s", "YMDhmsZ"},
    {"%10s %9s %ld %ld %2ld:%2ld:%2ld %32s", "WMDYhmsZ"},
};

constexpr int maxFields = 8;
constexpr std::string_view monthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr int monthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr qint64 secondsPerDay = 86400;
// The reach of time-zone look-ups and of the writer: about 300000 years.
constexpr qint64 maxLookupSeconds = 300000LL * 146097 / 400 * secondsPerDay;

bool isBlankInMessageDateTime(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Field {
    std::string_view word;
    qint64 number = 0;
};

// Reads a signed decimal number of at most width characters (0: no limit)
// at text[i], saturating as the C library does. False when no digit comes.
bool readNumber(std::string_view text, size_t &i, size_t width, qint64 &value)
{
    const size_t limit = width ? std::min(text.size(), i + width) : text.size();
    size_t at = i;
    bool negative = false;
    if (at < limit && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at >= limit || !isDigit(text[at]))
        return false;
    quint64 magnitude = 0;
    const quint64 cap = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                 : quint64(std::numeric_limits<qint64>::max());
    for (; at < limit && isDigit(text[at]); ++at) {
        const quint64 digit = quint64(text[at] - '0');
        magnitude = magnitude > (cap - digit) / 10 ? cap : magnitude * 10 + digit;
    }
    i = at;
    value = negative ? (magnitude > quint64(std::numeric_limits<qint64>::max())
                            ? std::numeric_limits<qint64>::min()
                            : -qint64(magnitude))
                     : qint64(magnitude);
    return true;
}

// Applies one form; answers the number of fields filled.
int scan(std::string_view text, const char *format, Field *fields)
{
    size_t i = 0;
    int count = 0;
    for (const char *f = format; *f;) {
        if (isBlankInMessageDateTime(*f)) {
            while (isBlankInMessageDateTime(*f))
                ++f;
            while (i < text.size() && isBlankInMessageDateTime(text[i]))
                ++i;
            continue;
        }
        if (*f != '%') {
            if (i >= text.size() || text[i] != *f)
                return count;
            ++i;
            ++f;
            continue;
        }
        ++f;
        size_t width = 0;
        while (*f == 'l' || isDigit(*f)) {
            if (*f != 'l')
                width = width * 10 + size_t(*f - '0');
            ++f;
        }
        const char conversion = *f++;
        while (i < text.size() && isBlankInMessageDateTime(text[i]))
            ++i;
        if (i >= text.size() || count >= maxFields)
            return count;
        if (conversion == 's') {
            const size_t start = i;
            while (i < text.size() && !isBlankInMessageDateTime(text[i]) && i - start < width)
                ++i;
            fields[count++].word = text.substr(start, i - start);
        } else if (!readNumber(text, i, width, fields[count++].number)) {
            return count - 1;
        }
    }
    return count;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

Int128 floorDiv128(Int128 a, Int128 b)
{
    const Int128 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool isLeapYear(Int128 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 1970-01-01 to 1 January of the year, proleptic Gregorian.
Int128 daysBeforeYear(Int128 year)
{
    const Int128 y = year - 1;
    return 365 * (year - 1970) + (floorDiv128(y, 4) - 492) - (floorDiv128(y, 100) - 19) +
           (floorDiv128(y, 400) - 4);
}

// The month number of a month word, or -1: its first three characters as
// written, else with the first upper-cased and the others lower-cased. A
// match at any place counts ("anF" is January): stored dates may rely on it.
int monthOf(std::string_view word)
{
    if (word.size() < 3)
        return -1;
    char name[3] = {word[0], word[1], word[2]};
    size_t at = monthNames.find(std::string_view(name, 3));
    if (at == std::string_view::npos) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
        name[0] = upper(name[0]);
        name[1] = lower(name[1]);
        name[2] = lower(name[2]);
        at = monthNames.find(std::string_view(name, 3));
    }
    return at == std::string_view::npos ? -1 : int(at / 3);
}

// Offset of a numeric zone, or nothing when the word is not a number.
std::optional<qint64> numericOffset(std::string_view zone)
{
    qint64 n = 0;
    bool negative = false;
    bool signedForm = false;
    size_t i = 1;
    if (zone.size() > 1 && (zone[0] == '+' || zone[0] == '-') && readNumber(zone, i, 0, n)) {
        signedForm = true;
        negative = zone[0] == '-';
    } else {
        i = 0;
        if (!readNumber(zone, i, 0, n))
            return std::nullopt;
    }
    qint64 offset = 0;
    if (n < 9960 && n > -9960) {
        offset = (n / 100) * 3600 + (n % 100) * 60;
    } else if (n >= 9960 && signedForm && zone.size() == 7) {
        offset = (n / 10000) * 3600 + (n / 100 % 100) * 60 + n % 100;
    }
    // Anything else, a doubled sign far below zero included, is no offset:
    // "+-99999999999" must not overflow the arithmetic above.
    return negative ? -offset : offset;
}

// Offset of the zone word; localSeconds is the parsed time read as UTC, for
// zones whose offset depends on the date.
qint64 zoneOffset(std::string_view zone, Int128 localSeconds)
{
    if (const auto offset = numericOffset(zone))
        return *offset;
    if (!zone.empty() && zone[0] == '-')
        zone.remove_prefix(1);
    if (zone.empty())
        return 0;
    if (zone.size() <= 3) {
        char name[3] = {};
        for (size_t k = 0; k < zone.size(); ++k)
            name[k] = zone[k] >= 'a' && zone[k] <= 'z' ? char(zone[k] - 32) : zone[k];
        const std::string_view upper(name, zone.size());
        if (upper == "UT" || upper == "GMT")
            return 0;
        if (zone.size() == 3) {
            if (const auto offset = zm::northAmericanZoneOffset(upper))
                return *offset;
        } else if (zone.size() == 1) {
            return zm::militaryZoneOffset(name[0]);
        }
    }
    // Beyond some 300000 years the date's offset is that of the limit.
    const Int128 limited = localSeconds < -maxLookupSeconds  ? -maxLookupSeconds
                           : localSeconds > maxLookupSeconds ? maxLookupSeconds
                                                             : localSeconds;
    return zm::namedZoneOffset(zone, qint64(limited));
}

} // namespace

bool ZParseMessageDateTime(const char *bytes, quint64 length, double *seconds, qint64 *offset)
{
    if (!bytes || length == 0)
        return false;
    // The text ends at a NUL byte, so a C string in a larger buffer reads as itself.
    const void *nul = std::memchr(bytes, 0, size_t(length));
    const std::string_view text(bytes, nul ? size_t(static_cast<const char *>(nul) - bytes)
                                           : size_t(length));
    Field fields[maxFields];
    const Form *form = nullptr;
    for (const Form &candidate : forms) {
        if (scan(text, candidate.format, fields) == int(std::strlen(candidate.roles))) {
            form = &candidate;
            break;
        }
    }
    if (!form)
        return false;

    qint64 day = 0, year = 0, hour = 0, minute = 0, second = 0;
    std::string_view month, zone = "+0000";
    for (int k = 0; form->roles[k]; ++k) {
        switch (form->roles[k]) {
        case 'D': day = fields[k].number; break;
        case 'M': month = fields[k].word; break;
        case 'Y': year = fields[k].number; break;
        case 'h': hour = fields[k].number; break;
        case 'm': minute = fields[k].number; break;
        case 's': second = fields[k].number; break;
        case 'Z': zone = fields[k].word; break;
        default: break;
        }
    }
    if (year <= 999)
        year += year <= 69 ? 2000 : 1900;
    const int monthIndex = monthOf(month);
    if (monthIndex < 0)
        return false;

    Int128 dayOfYear = Int128(day) - 1;
    for (int k = 0; k < monthIndex; ++k)
        dayOfYear += monthLengths[k] + (k == 1 && isLeapYear(year) ? 1 : 0);
    const Int128 local = (daysBeforeYear(year) + dayOfYear) * secondsPerDay +
                         Int128(hour) * 3600 + Int128(minute) * 60 + second;
    const qint64 zoneSeconds = zoneOffset(zone, local);
    if (seconds)
        *seconds = double(local - zoneSeconds);
    if (offset)
        *offset = zoneSeconds;
    return true;
}

namespace zm {

std::optional<ZDate> dateWithDateTimeText(ZDateTimeParser parser, const char *bytes, quint64 length,
                                          QTimeZone *timeZone)
{
    double seconds = 0;
    qint64 offset = 0;
    if (!parser(bytes, length, &seconds, &offset)) {
        if (timeZone)
            *timeZone = QTimeZone();
        return std::nullopt;
    }
    if (timeZone)
        *timeZone = std::abs(offset) <= 14 * 3600 ? QTimeZone(int(offset)) : QTimeZone();
    return ZDate::withTimeIntervalSince1970(seconds);
}

std::optional<ZDate> dateWithMessageDateTime(const char *bytes, quint64 length, QTimeZone *timeZone)
{
    return dateWithDateTimeText(ZParseMessageDateTime, bytes, length, timeZone);
}

ZLocalDateTime localDateTime(const ZDate &date, const QTimeZone &timeZone)
{
    constexpr double limitSeconds = double(maxLookupSeconds);
    double t = date.timeIntervalSince1970();
    if (!std::isfinite(t))
        t = 0;
    const qint64 utc = qint64(std::floor(std::clamp(t, -limitSeconds, limitSeconds)));
    const QTimeZone zone = timeZone.isValid() ? timeZone : QTimeZone::systemTimeZone();
    ZLocalDateTime l;
    l.offset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc()));
    const qint64 local = utc + l.offset;
    l.days = floorDiv(local, secondsPerDay);
    l.secondOfDay = local - l.days * secondsPerDay;
    zCivilFromDays(l.days, l.year, l.month, l.day);
    return l;
}

QString messageDateTimeDescriptionWithTimeZone(const ZDate &date, const QTimeZone &timeZone)
{
    static const char *const weekdays[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    const ZLocalDateTime l = localDateTime(date, timeZone);
    const qint64 magnitude = std::abs(l.offset);
    char text[96];
    std::snprintf(text, sizeof text, "%s, %lld %.3s %s%04lld %02lld:%02lld:%02lld %c%02lld%02lld",
                  weekdays[(l.days % 7 + 7) % 7], (long long)l.day,
                  monthNames.data() + (l.month - 1) * 3, l.year < 0 ? "-" : "",
                  (long long)std::abs(l.year), (long long)(l.secondOfDay / 3600),
                  (long long)(l.secondOfDay / 60 % 60), (long long)(l.secondOfDay % 60),
                  l.offset < 0 ? '-' : '+', (long long)(magnitude / 3600),
                  (long long)(magnitude % 3600 / 60));
    return QString::fromLatin1(text);
}

} // namespace zm
