/*
 * Converts between IMAP date texts and points in time. Reading runs a small scanner over the bytes
 * from left to right, turns the month and zone words into numbers, and does the arithmetic in 128
 * bits because the scanned numbers can be as large as 64 bits allow. Writing goes the other way,
 * from a date and a zone to local fields and then into a local buffer. Nothing here depends on the
 * locale or on shared state that changes.
 */
#include "ZIMAP/wire/ZIMAPDateTime.h"

#include "Platform/core/ZCivilDate.h"
#include "ZMessage/codecs/ZMessageDateTime.h"
#include "ZMessage/codecs/ZTimeZoneNames.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

using Int128 = __int128;

// Each name takes three characters, so the position of a match divided by three is the month
// counted from 0: "Mar" is found at 6 and gives 2.
constexpr std::string_view monthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr qint64 secondsPerDay = 86400;
// The reach of zone look-ups and of the writers: about 300000 years.
constexpr qint64 maxLookupSeconds = 300000LL * 146097 / 400 * secondsPerDay;

// Spelled out instead of using the C library's test, which depends on the locale and is undefined
// for negative char values.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The conversions of the scan pattern "%ld-%3s-%4ld %2ld:%2ld:%2ld %5s",
// read as the C library's formatted input reads them: every conversion skips
// the blanks before it, a blank in the pattern matches any run of blanks, a
// width counts the sign, and numbers saturate at the 64-bit limits.
class ZDateTimeScanner {
public:
    // The text is viewed, not copied, so it must outlive the scanner and the words taken from it.
    explicit ZDateTimeScanner(std::string_view text) : m_text(text) {}

    // A width of 0 means no limit. On failure the value is left alone, and the position has moved
    // past the blanks and no further.
    bool number(size_t width, qint64 &value)
    {
        skipBlanks();
        const size_t limit = width ? std::min(m_text.size(), m_at + width) : m_text.size();
        size_t at = m_at;
        bool negative = false;
        // The sign uses up one character of the width: "+2010" read with width 4 gives 201 and
        // leaves the last 0 unread.
        if (at < limit && (m_text[at] == '+' || m_text[at] == '-'))
            negative = m_text[at++] == '-';
        if (at >= limit || !isDigit(m_text[at]))
            return false;
        // A negative number may be one larger in magnitude, as the lowest 64-bit value has no
        // positive counterpart.
        const quint64 cap = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                     : quint64(std::numeric_limits<qint64>::max());
        quint64 magnitude = 0;
        for (; at < limit && isDigit(m_text[at]); ++at) {
            const quint64 digit = quint64(m_text[at] - '0');
            // The test comes before the multiplication, so nothing can wrap. With
            // 922337203685477580 read so far, a 7 still fits exactly and an 8 gives the cap. Once
            // there the value stays at the cap, while the remaining digits are still consumed.
            magnitude = magnitude > (cap - digit) / 10 ? cap : magnitude * 10 + digit;
        }
        m_at = at;
        value = !negative ? qint64(magnitude)
                : magnitude > quint64(std::numeric_limits<qint64>::max())
                    ? std::numeric_limits<qint64>::min()
                    : -qint64(magnitude);
        return true;
    }

    // Stops at a blank or at the width, not at punctuation: a two-letter month as in "Ma-2010"
    // takes the dash with it, and the dash expected next is then not found.
    bool word(size_t width, std::string_view &value)
    {
        skipBlanks();
        const size_t start = m_at;
        while (m_at < m_text.size() && !isBlank(m_text[m_at]) && m_at - start < width)
            ++m_at;
        value = m_text.substr(start, m_at - start);
        return m_at > start;
    }

    // Skips no blanks first, so "5 -Mar" fails at the dash.
    bool literal(char c)
    {
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    void skipBlanks()
    {
        while (m_at < m_text.size() && isBlank(m_text[m_at]))
            ++m_at;
    }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

// The month (0-11) of a month word, or -1: as written, then with its first
// three letters as one capital and two small letters.
int monthOf(std::string_view word)
{
    // Guards the three letters read below; a shorter word could also match part of a name.
    if (word.size() < 3)
        return -1;
    size_t at = word.size() == 3 ? monthNames.find(word) : std::string_view::npos;
    if (at == std::string_view::npos) {
        const char name[3] = {upper(word[0]), lower(word[1]), lower(word[2])};
        at = monthNames.find(std::string_view(name, 3));
    }
    // A match astride two names ("anF") is no month.
    return at == std::string_view::npos || at % 3 != 0 ? -1 : int(at / 3);
}

// The offset of the zone word; localSeconds is the parsed time read as UTC,
// for names whose offset depends on the date.
qint64 zoneOffset(std::string_view zone, Int128 localSeconds)
{
    const bool signedNumber = zone.size() > 1 && (zone[0] == '+' || zone[0] == '-') && isDigit(zone[1]);
    if (signedNumber || (!zone.empty() && isDigit(zone[0]))) {
        qint64 v = 0;
        for (size_t i = signedNumber ? 1 : 0; i < zone.size() && isDigit(zone[i]); ++i)
            v = v * 10 + (zone[i] - '0'); // at most five characters: no overflow
        if (v >= 9960)
            return 0;
        // The digits are hours times 100 plus minutes: "+0130" gives v = 130, so 1 * 3600 + 30 *
        // 60 = 5400 seconds.
        const qint64 offset = (v / 100) * 3600 + (v % 100) * 60;
        return zone[0] == '-' ? -offset : offset;
    }
    // A minus before a name is dropped and does not turn the offset round: "-EST" is looked up as
    // EST.
    if (!zone.empty() && zone[0] == '-')
        zone.remove_prefix(1);
    if (zone.size() <= 3 && !zone.empty()) {
        // The length check above keeps the word within these three characters. Two- and
        // three-letter words not recognised here go on to the general look-up, in their original
        // spelling.
        char name[3] = {};
        for (size_t k = 0; k < zone.size(); ++k)
            name[k] = upper(zone[k]);
        const std::string_view upperName(name, zone.size());
        if (upperName == "UT" || upperName == "GMT")
            return 0;
        if (zone.size() == 3) {
            if (const auto offset = zm::northAmericanZoneOffset(upperName))
                return *offset;
        } else if (zone.size() == 1) {
            return zm::militaryZoneOffset(name[0]);
        }
    }
    // Brings the time into the range of the look-up, which also makes the narrowing to 64 bits
    // lossless; a huge day number would not fit otherwise.
    const Int128 limited = std::clamp<Int128>(localSeconds, -maxLookupSeconds, maxLookupSeconds);
    return zm::namedZoneOffset(zone, qint64(limited));
}

// Takes months from 1 to 12. The result is not ended after its three letters, so it has to be
// printed with "%.3s".
const char *monthName(qint64 month) { return monthNames.data() + (month - 1) * 3; }

} // namespace

bool ZIMAPParseDateTime(const char *bytes, quint64 length, double *seconds, qint64 *offset)
{
    if (!bytes || length == 0)
        return false;
    const void *nul = std::memchr(bytes, 0, size_t(length));
    const std::string_view text(bytes, nul ? size_t(static_cast<const char *>(nul) - bytes) : size_t(length));

    ZDateTimeScanner scan(text);
    qint64 day = 0, year = 0, hour = 0, minute = 0, second = 0;
    std::string_view month, zone;
    // The parts are read in order and the first one missing ends the attempt, before either result
    // has been stored.
    if (!scan.number(0, day) || !scan.literal('-') || !scan.word(3, month) || !scan.literal('-') ||
        !scan.number(4, year))
        return false;
    scan.skipBlanks();
    // Hours, minutes and seconds have no upper check beyond their two characters; an hour of 25
    // simply adds 90000 seconds and so runs into the next day.
    if (!scan.number(2, hour) || !scan.literal(':') || !scan.number(2, minute) || !scan.literal(':') ||
        !scan.number(2, second))
        return false;
    scan.skipBlanks();
    // Five characters hold "+0100". A longer word is cut there, and the rest of the text is not
    // looked at.
    if (!scan.word(5, zone))
        return false;

    // 10 becomes 2010, 69 becomes 2069 and 70 becomes 1970. Three-digit years get 1900 too, so 100
    // becomes 2000; negative years stay as they are.
    if (year >= 0 && year < 1000)
        year += year < 70 ? 2000 : 1900;
    const int monthIndex = monthOf(month);
    if (monthIndex < 0)
        return false;

    // Days carry over (31-Feb is 3-Mar), as the day count adds them.
    const Int128 days = Int128(zDaysFromCivil(year, monthIndex + 1, 1)) + Int128(day) - 1;
    const Int128 local = days * secondsPerDay + Int128(hour) * 3600 + Int128(minute) * 60 + second;
    const qint64 zoneSeconds = zoneOffset(zone, local);
    // Local time runs ahead of UTC by the offset, so it is subtracted: 14:07:09 +0100 is 13:07:09
    // UTC.
    if (seconds)
        *seconds = double(local - zoneSeconds);
    if (offset)
        *offset = zoneSeconds;
    return true;
}

namespace zimap {

std::optional<ZDate> dateWithIMAPDateTime(const char *bytes, quint64 length, QTimeZone *timeZone)
{
    return zm::dateWithDateTimeText(ZIMAPParseDateTime, bytes, length, timeZone);
}

QString IMAPDateTimeDescriptionWithTimeZone(const ZDate &date, const QTimeZone &timeZone)
{
    const zm::ZLocalDateTime t = zm::localDateTime(date, timeZone);
    const qint64 magnitude = std::abs(t.offset);
    char text[160];
    // The signs of the year and the offset are printed apart from their digits, so that the
    // padding covers the digits alone: year -44 gives "-0044". An offset of -5400 gives "-", then
    // 5400 / 3600 = 01 and 1800 / 60 = 30. A second of the day of 50829 gives 14:07:09.
    std::snprintf(text, sizeof text, "%02lld-%.3s-%s%04lld %02lld:%02lld:%02lld %c%02lld%02lld",
                  (long long)t.day, monthName(t.month), t.year < 0 ? "-" : "",
                  (long long)std::abs(t.year), (long long)(t.secondOfDay / 3600),
                  (long long)(t.secondOfDay / 60 % 60), (long long)(t.secondOfDay % 60),
                  t.offset < 0 ? '-' : '+', (long long)(magnitude / 3600),
                  (long long)(magnitude % 3600 / 60));
    return QString::fromLatin1(text);
}

QString IMAPDateDescriptionWithTimeZone(const ZDate &date, const QTimeZone &timeZone)
{
    const zm::ZLocalDateTime t = zm::localDateTime(date, timeZone);
    char text[96];
    // The day is not padded here, unlike in the date-time above.
    std::snprintf(text, sizeof text, "%lld-%.3s-%s%04lld", (long long)t.day, monthName(t.month),
                  t.year < 0 ? "-" : "", (long long)std::abs(t.year));
    return QString::fromLatin1(text);
}

} // namespace zimap
