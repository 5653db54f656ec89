/*
 * Checks the reading and writing of mail date texts against fixed Unix times, including the edges
 * of the number range. Reading goes through a local helper that turns the parser's success flag
 * and two output values into one optional, so a table row can expect either a result or a failure.
 * Writing starts from a moment and a zone and is compared with the expected text. One test joins
 * the halves by writing dates and reading them back. The tests share constants and the helper but
 * no changing state.
 */
#include "ZMessage/codecs/ZMessageDateTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Tue, 15 Nov 1994 08:12:31 GMT
constexpr double nov15 = 784887151;
constexpr qint64 hour = 3600;

// seconds is the moment in UTC with the offset already taken out; offset is the zone's distance
// from UTC in seconds, positive to the east. For 08:12:31 -0500 the offset is -18000 and seconds
// is nov15 + 18000, that is 13:12:31 UTC.
struct Parsed {
    double seconds = 0;
    qint64 offset = 0;
};

std::optional<Parsed> parse(const QByteArray &text)
{
    Parsed p;
    // The length is passed separately, so bytes after an embedded NUL are still in the range
    // handed over, and the parser itself has to stop there.
    if (!ZParseMessageDateTime(text.constData(), quint64(text.size()), &p.seconds, &p.offset))
        return std::nullopt;
    return p;
}

struct CaseMessageDateTime {
    const char *name;
    QByteArray text;
    std::optional<Parsed> expected; // none: the text does not parse
};

// Expected seconds are the wall clock time minus the offset: 08:12:31 +0100 gives nov15 - 3600.
// Years 05 and 69 land in the 2000s, 70 is 1970, and 100 counts from 1900 and gives 2000. Too
// large a day or hour is carried, so 31 Feb 2001 becomes 3 Mar 2001. An unknown or missing zone
// still parses, with offset 0. Without a sign, four digits count as a zone but six do not; with
// one, -013015 means 1 h 30 min 15 s, or -5415.
const CaseMessageDateTime casesInMessageDateTime[] = {
    {"RFC 822 with GMT", "Tue, 15 Nov 1994 08:12:31 GMT", Parsed{nov15, 0}},
    {"numeric zone west", "Tue, 15 Nov 1994 08:12:31 -0500", Parsed{nov15 + 5 * hour, -5 * hour}},
    {"no weekday, two-digit year, no seconds", "15 Nov 94 08:12 +0900",
     Parsed{nov15 - 31 - 9 * hour, 9 * hour}},
    {"no blank after the comma", "Tue,15 Nov 1994 08:12:31 EST", Parsed{nov15 + 5 * hour, -5 * hour}},
    {"zone name in lower case", "Tue,15 Nov 1994 08:12:31 est", Parsed{nov15 + 5 * hour, -5 * hour}},
    {"daylight zone name", "Tue, 15 Nov 1994 08:12:31 PDT", Parsed{nov15 + 7 * hour, -7 * hour}},
    {"Bering time comes first in the table", "Tue, 15 Nov 1994 08:12:31 BST",
     Parsed{nov15 + 11 * hour, -11 * hour}},
    {"no zone", "Tue, 15 Nov 1994 08:12:31", Parsed{nov15, 0}},
    {"no zone, no weekday", "15 Nov 1994 08:12:31", Parsed{nov15, 0}},
    {"no zone, no seconds", "Tue, 15 Nov 1994 08:12", Parsed{nov15 - 31, 0}},
    {"a comment after the zone", "Tue, 15 Nov 1994 08:12:31 +0100 (CET)",
     Parsed{nov15 - hour, hour}},
    {"blanks and tabs anywhere", "  Tue,  15\tNov  1994   08:12:31\t GMT ", Parsed{nov15, 0}},
    {"month spelled out", "Tue, 15 November 1994 08:12:31 GMT", Parsed{nov15, 0}},
    {"month in capitals", "Tue, 15 NOV 1994 08:12:31 GMT", Parsed{nov15, 0}},
    {"month in lower case", "Tue, 15 nov 1994 08:12:31 GMT", Parsed{nov15, 0}},
    {"month of two letters", "Tue, 15 No 1994 08:12:31 GMT", std::nullopt},
    {"unknown month", "Tue, 15 Xyz 1994 08:12:31 GMT", std::nullopt},
    {"time with periods", "Tue, 15 Nov 1994 08.12.31", Parsed{nov15, 0}},
    {"year.month.day", "1994.Nov.15 08:12:31 GMT", Parsed{nov15, 0}},
    {"weekday month day year", "Tue Nov 15 1994 08:12:31 GMT", Parsed{nov15, 0}},
    {"zone Z", "Tue, 15 Nov 1994 08:12:31 Z", Parsed{nov15, 0}},
    {"zone A", "Tue, 15 Nov 1994 08:12:31 A", Parsed{nov15 - hour, hour}},
    {"zone m", "Tue, 15 Nov 1994 08:12:31 m", Parsed{nov15 - 12 * hour, 12 * hour}},
    {"zone Y", "Tue, 15 Nov 1994 08:12:31 Y", Parsed{nov15 + 12 * hour, -12 * hour}},
    {"zone J", "Tue, 15 Nov 1994 08:12:31 J", Parsed{nov15, 0}},
    {"zone UT", "Tue, 15 Nov 1994 08:12:31 UT", Parsed{nov15, 0}},
    {"zone UTC", "Tue, 15 Nov 1994 08:12:31 UTC", Parsed{nov15, 0}},
    {"four-letter abbreviation", "Tue, 15 Nov 1994 08:12:31 CEST", Parsed{nov15 - 2 * hour, 2 * hour}},
    {"abbreviation with half hours", "Tue, 15 Nov 1994 08:12:31 IST",
     Parsed{nov15 - 5 * hour - 1800, 5 * hour + 1800}},
    {"unknown zone name", "Tue, 15 Nov 1994 08:12:31 XYZZY", Parsed{nov15, 0}},
    {"name after a minus", "Tue, 15 Nov 1994 08:12:31 -EST", Parsed{nov15 + 5 * hour, -5 * hour}},
    {"lone minus", "Tue, 15 Nov 1994 08:12:31 -", Parsed{nov15, 0}},
    {"hours, minutes, seconds", "Tue, 15 Nov 1994 08:12:31 +093000",
     Parsed{nov15 - 9 * hour - 1800, 9 * hour + 1800}},
    {"seconds in a west zone", "Tue, 15 Nov 1994 08:12:31 -013015",
     Parsed{nov15 + hour + 1815, -(hour + 1815)}},
    {"unsigned four digits", "Tue, 15 Nov 1994 08:12:31 0100", Parsed{nov15 - hour, hour}},
    {"long number without a sign", "Tue, 15 Nov 1994 08:12:31 093000", Parsed{nov15, 0}},
    {"doubled sign", "Tue, 15 Nov 1994 08:12:31 +-99999999999999999999", Parsed{nov15, 0}},
    {"time zone identifier in winter", "Tue, 15 Jan 2008 10:00:00 Europe/Paris",
     Parsed{1200391200 - hour, hour}},
    {"time zone identifier in summer", "Tue, 15 Jul 2008 10:00:00 Europe/Paris",
     Parsed{1216116000 - 2 * hour, 2 * hour}},
    {"path-like zone", "Tue, 15 Nov 1994 08:12:31 ../../../dev/stdin", Parsed{nov15, 0}},
    {"year 05", "1 Jan 05 00:00:00 GMT", Parsed{1104537600, 0}},
    {"year 69", "1 Jan 69 00:00:00 GMT", Parsed{3124224000, 0}},
    {"year 70", "1 Jan 70 00:00:00 GMT", Parsed{0, 0}},
    {"year 100", "1 Jan 100 00:00:00 GMT", Parsed{946684800, 0}},
    {"before 1970", "31 Dec 1969 23:59:59 GMT", Parsed{-1, 0}},
    {"a day past the month carries over", "31 Feb 2001 00:00:00 GMT", Parsed{983577600, 0}},
    {"hour past the day carries over", "1 Jan 1970 25:00:00 GMT", Parsed{25 * hour, 0}},
    {"empty", "", std::nullopt},
    {"blanks only", "   \t ", std::nullopt},
    {"words only", "yesterday at noon", std::nullopt},
    {"text ends at a NUL", QByteArray("Tue, 15 Nov 1994 08:12:31 GMT\0 +0900", 36),
     Parsed{nov15, 0}},
    {"NUL before the time", QByteArray("Tue, 15 Nov 1994\0 08:12:31 GMT", 30), std::nullopt},
};

TEST(ZMessageDateTimeTest, ParsesEveryForm)
{
    for (const CaseMessageDateTime &c : casesInMessageDateTime) {
        SCOPED_TRACE(c.name);
        const auto got = parse(c.text);
        // Ends the whole test on a mismatch, because the lines below dereference both optionals
        // and one of them would be empty. Rows after the failing one are then not run.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->seconds, c.expected->seconds);
            EXPECT_EQ(got->offset, c.expected->offset);
        }
    }
}

TEST(ZMessageDateTimeTest, FailsWithoutBytesAndStoresNothing)
{
    // The 42 is a marker: it must survive the three failing calls, which shows that a failed parse
    // leaves the outputs alone.
    double seconds = 42;
    qint64 offset = 42;
    EXPECT_FALSE(ZParseMessageDateTime(nullptr, 10, &seconds, &offset));
    EXPECT_FALSE(ZParseMessageDateTime("1 Jan 2000 00:00", 0, &seconds, &offset));
    EXPECT_FALSE(ZParseMessageDateTime("no date", 7, &seconds, &offset));
    EXPECT_EQ(seconds, 42);
    EXPECT_EQ(offset, 42);
    // Both outputs may be null, so a caller can ask just whether a text holds a date. The length
    // 16 covers the text exactly.
    EXPECT_TRUE(ZParseMessageDateTime("1 Jan 2000 00:00", 16, nullptr, nullptr));
}

TEST(ZMessageDateTimeTest, UsesTheGregorianLeapRule)
{
    // Dereferences both results unchecked, so the texts must be known to parse. Both ends are
    // midnight GMT, which makes the gap one day, or two when a 29 February lies between.
    const auto gap = [](const char *before, const char *after) {
        return parse(after)->seconds - parse(before)->seconds;
    };
    // 2100 and 1900 divide by 100 but not by 400, so they have no leap day, while 2000 has one.
    // Testing for division by 4 alone would give 172800 here.
    EXPECT_EQ(gap("28 Feb 2100 00:00 GMT", "1 Mar 2100 00:00 GMT"), 86400);
    EXPECT_EQ(gap("28 Feb 2000 00:00 GMT", "1 Mar 2000 00:00 GMT"), 2 * 86400);
    EXPECT_EQ(gap("28 Feb 2004 00:00 GMT", "1 Mar 2004 00:00 GMT"), 2 * 86400);
    EXPECT_EQ(gap("28 Feb 1900 00:00 GMT", "1 Mar 1900 00:00 GMT"), 86400);
}

// Numbers too long for 64 bits must not make the parse fail; the resulting seconds are left
// unchecked. The last text uses a named zone, whose offset has to be found for a date far out of
// range.
TEST(ZMessageDateTimeTest, SurvivesHugeNumbers)
{
    for (const char *text : {"1 Jan 99999999999999999999999 00:00:00 GMT",
                             "-99999999999999999999 Dec -99999999999999999999 99:99:99 +9959",
                             "99999999999999999999 Jan 2000 00:00:00 Asia/Tokyo"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(parse(text).has_value());
    }
}

TEST(ZMessageDateTimeTest, DateCarriesAFixedOffsetZone)
{
    QTimeZone zone;
    const QByteArray text = "Mon, 1 Jan 2007 09:00:00 +0900";
    const auto date = zm::dateWithMessageDateTime(text.constData(), quint64(text.size()), &zone);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->timeIntervalSince1970(), 1167609600);
    EXPECT_TRUE(zone.isValid());
    EXPECT_EQ(zone.offsetFromUtc(date->toDateTime()), 9 * hour);

    // zone still holds +0900 from the call above. A failed parse must replace it with an invalid
    // zone, unlike the number outputs of ZParseMessageDateTime, which keep their old values.
    EXPECT_FALSE(zm::dateWithMessageDateTime("soon", 4, &zone));
    EXPECT_FALSE(zone.isValid());
}

// The offset written is the one in force at that moment, so New York gets -0400 in July and -0500
// in January. Years are padded to four digits, days are not padded. -0.5 must be rounded down to
// -1, giving 23:59:59 on 31 Dec 1969; cutting toward zero would give midnight of 1 Jan 1970.
TEST(ZMessageDateTimeTest, WritesRFC822Dates)
{
    const ZDate newYear2007 = ZDate::withTimeIntervalSince1970(1167609600);
    const ZDate july2007 = ZDate::withTimeIntervalSince1970(1183291200); // 1 Jul 2007 12:00 UTC
    const struct {
        const char *name;
        ZDate date;
        QTimeZone zone;
        QString text;
    } rows[] = {
        {"nine hours east", newYear2007, QTimeZone(9 * 3600), "Mon, 1 Jan 2007 09:00:00 +0900"},
        {"UTC", newYear2007, QTimeZone::utc(), "Mon, 1 Jan 2007 00:00:00 +0000"},
        {"half hours west", newYear2007, QTimeZone(-(3 * 3600 + 1800)),
         "Sun, 31 Dec 2006 20:30:00 -0330"},
        {"summer offset", july2007, QTimeZone("America/New_York"), "Sun, 1 Jul 2007 08:00:00 -0400"},
        {"winter offset", newYear2007, QTimeZone("America/New_York"),
         "Sun, 31 Dec 2006 19:00:00 -0500"},
        {"fraction dropped before 1970", ZDate::withTimeIntervalSince1970(-0.5), QTimeZone::utc(),
         "Wed, 31 Dec 1969 23:59:59 +0000"},
        {"year below 1000", ZDate::withTimeIntervalSince1970(-59011459200), QTimeZone::utc(),
         "Fri, 1 Jan 0100 00:00:00 +0000"},
        {"leap day 2000", ZDate::withTimeIntervalSince1970(951782400), QTimeZone::utc(),
         "Tue, 29 Feb 2000 00:00:00 +0000"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zm::messageDateTimeDescriptionWithTimeZone(row.date, row.zone), row.text);
    }
}

TEST(ZMessageDateTimeTest, WritesInTheLocalZoneByDefault)
{
    // A July moment, so in zones with summer time the default must pick the summer offset too. Two
    // outputs are compared because the text depends on the machine's zone.
    const ZDate date = ZDate::withTimeIntervalSince1970(1183291200);
    EXPECT_EQ(zm::messageDateTimeDescriptionWithTimeZone(date),
              zm::messageDateTimeDescriptionWithTimeZone(date, QTimeZone::systemTimeZone()));
}

TEST(ZMessageDateTimeTest, WrittenDatesReadBack)
{
    const QTimeZone zones[] = {QTimeZone::utc(), QTimeZone(5 * 3600 + 1800), QTimeZone(-8 * 3600),
                               QTimeZone("Australia/Sydney")};
    // Whole seconds, since the written text drops fractions and could not give them back. The list
    // reaches from 1900 to 2100 and includes 951868799, the last second of 29 Feb 2000.
    const double dates[] = {0, 784887151, -1234567890, 4102444800, 951868799, -2208988800};
    for (const QTimeZone &zone : zones) {
        for (double seconds : dates) {
            const QString text = zm::messageDateTimeDescriptionWithTimeZone(
                ZDate::withTimeIntervalSince1970(seconds), zone);
            SCOPED_TRACE(text.toStdString());
            const auto back = parse(text.toLatin1());
            ASSERT_TRUE(back);
            EXPECT_EQ(back->seconds, seconds);
        }
    }
}

TEST(ZMessageDateTimeTest, WritesSomethingForDatesBeyondReach)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(zm::messageDateTimeDescriptionWithTimeZone(ZDate::withTimeIntervalSince1970(nan),
                                                         QTimeZone::utc()),
              "Thu, 1 Jan 1970 00:00:00 +0000");
    // For 1e300 seconds the date part is left open; the check is that a text ending in its offset
    // still comes out.
    const QString far = zm::messageDateTimeDescriptionWithTimeZone(
        ZDate::withTimeIntervalSince1970(1e300), QTimeZone::utc());
    EXPECT_TRUE(far.endsWith(" +0000"));
}

} // namespace
