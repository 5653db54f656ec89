/*
 * Checks the conversion between IMAP date-time text and moments in time, in both directions. The
 * reading tests go through a small wrapper that hands the parser raw bytes with their length and
 * collects two results: seconds since 1970 and the zone's offset in seconds. Accepted texts are
 * compared with moments given in UTC, refused ones must leave the results alone. The last test
 * formats a fixed moment in several zones and reads one text back.
 */
#include "ZIMAP/wire/ZIMAPDateTime.h"

#include <QDateTime>
#include <cmath>

#include <gtest/gtest.h>

namespace {

QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}

// The results keep the caller's starting values unless the parser writes them, which the tests use
// to see whether it did.
bool parse(const QByteArray &text, double &seconds, qint64 &offset)
{
    return ZIMAPParseDateTime(text.constData(), quint64(text.size()), &seconds, &offset);
}

} // namespace

TEST(ZIMAPDateTime, ParsesInternalDates)
{
    // The moment is given in UTC, with the zone already taken off: 14:07:09 at -0330 is 17:37:09,
    // and the offset is -(3 * 3600 + 30 * 60) = -12600. Short years count from 1900 or 2000: 10
    // gives 2010, 70 gives 1970, and 999 gives 1900 + 999 = 2899. Zones that can't be used count
    // as offset 0 instead of failing the text.
    struct Case {
        const char *name;
        QByteArray text;
        QDateTime utc;
        qint64 offset;
    } cases[] = {
        {"RFC 3501 form", "05-Mar-2010 14:07:09 +0100", utc(2010, 3, 5, 13, 7, 9), 3600},
        {"negative zone", "05-Mar-2010 14:07:09 -0330", utc(2010, 3, 5, 17, 37, 9), -12600},
        {"two-digit year below 70", "5-mar-10 14:07:09 GMT", utc(2010, 3, 5, 14, 7, 9), 0},
        {"two-digit year from 70", "01-Jan-70 00:00:00 +0000", utc(1970, 1, 1), 0},
        {"three digits are two-digit too", "01-Jan-999 00:00:00 +0000", utc(2899, 1, 1), 0},
        {"space-padded day", " 1-Feb-2000 00:00:00 UT", utc(2000, 2, 1), 0},
        {"North American zone", "01-Jan-2000 00:00:00 EST", utc(2000, 1, 1, 5), -5 * 3600},
        {"lower-case zone", "01-Jan-2000 00:00:00 pdt", utc(2000, 1, 1, 7), -7 * 3600},
        {"military letter", "01-Jan-2000 01:00:00 a", utc(2000, 1, 1), 3600},
        {"numeric zone out of range", "01-Jan-2000 00:00:00 +9999", utc(2000, 1, 1), 0},
        {"unknown zone", "01-Jan-2000 00:00:00 XYZ", utc(2000, 1, 1), 0},
        {"abbreviation", "01-Jul-2000 02:00:00 CEST", utc(2000, 7, 1), 7200},
        {"day carries over", "31-Feb-2001 00:00:00 +0000", utc(2001, 3, 3), 0},
        {"no leap day in 2100", "01-Mar-2100 00:00:00 +0000", utc(2100, 3, 1), 0},
        {"leap day", "29-Feb-2024 12:00:00 +0000", utc(2024, 2, 29, 12), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -1, so a result the parser forgot to write fails the comparison.
        double seconds = -1;
        qint64 offset = -1;
        ASSERT_TRUE(parse(c.text, seconds, offset));
        EXPECT_EQ(seconds, double(c.utc.toSecsSinceEpoch()));
        EXPECT_EQ(offset, c.offset);
    }
    double seconds = 0;
    qint64 offset = 0;
    ASSERT_TRUE(parse("05-Mar-2010 14:07:09 +0100", seconds, offset));
    // A literal number, so this check does not depend on Qt's calendar as the table does.
    EXPECT_EQ(seconds, 1267794429);
}

TEST(ZIMAPDateTime, RefusesTextsWithoutAllParts)
{
    // "anF" is there because it occurs in "JanFeb": a plain search in the joined month names would
    // accept it.
    const QByteArray texts[] = {
        "05-Xyz-2010 14:07:09 +0100", "05-Ma-2010 14:07:09 +0100", "05-Mar-2010 14:07 +0100",
        "05-Mar-2010 14:07:09",       "Mar-05-2010 14:07:09 +0100", "",
        "05 Mar 2010 14:07:09 +0100", "05-anF-2010 14:07:09 +0100",
        "01-March-2000 00:00:00 +0000",
    };
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.toStdString());
        double seconds = 7;
        qint64 offset = 7;
        EXPECT_FALSE(parse(text, seconds, offset));
        EXPECT_EQ(seconds, 7);
        EXPECT_EQ(offset, 7);
    }
    EXPECT_FALSE(ZIMAPParseDateTime(nullptr, 5, nullptr, nullptr));
    // The text ends at a NUL byte.
    EXPECT_FALSE(ZIMAPParseDateTime("05-Mar-2010\0 14:07:09 +0100", 26, nullptr, nullptr));
}

TEST(ZIMAPDateTime, SurvivesHugeNumbers)
{
    double seconds = 0;
    qint64 offset = 0;
    EXPECT_TRUE(parse("99999999999999999999999-Jan-2000 00:00:00 +0000", seconds, offset));
    EXPECT_TRUE(std::isfinite(seconds));
    EXPECT_TRUE(parse("-99999999999999999999-Jan--999 -9:-9:-9 CEST", seconds, offset));
}

TEST(ZIMAPDateTime, WritesDateTimesAndDates)
{
    const ZDate date = ZDate::withTimeIntervalSince1970(1267794429);
    EXPECT_EQ(zimap::IMAPDateTimeDescriptionWithTimeZone(date, QTimeZone(3600)), "05-Mar-2010 14:07:09 +0100");
    EXPECT_EQ(zimap::IMAPDateTimeDescriptionWithTimeZone(date, QTimeZone(-12600)),
              "05-Mar-2010 09:37:09 -0330");
    EXPECT_EQ(zimap::IMAPDateDescriptionWithTimeZone(date, QTimeZone(3600)), "5-Mar-2010");
    // The fraction is cut off, not rounded: 0.9 still prints as second 00.
    EXPECT_EQ(zimap::IMAPDateTimeDescriptionWithTimeZone(ZDate::withTimeIntervalSince1970(0.9),
                                                         QTimeZone::utc()),
              "01-Jan-1970 00:00:00 +0000");

    // What is written reads back to the same moment.
    QTimeZone zone;
    const QByteArray text = zimap::IMAPDateTimeDescriptionWithTimeZone(date, QTimeZone(-18000)).toLatin1();
    const auto back = zimap::dateWithIMAPDateTime(text.constData(), quint64(text.size()), &zone);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, date);
    EXPECT_EQ(zone.offsetFromUtc(QDateTime::currentDateTimeUtc()), -18000);
    // The zone was valid after the read above, so a failed read has to reset it.
    EXPECT_FALSE(zimap::dateWithIMAPDateTime("junk", 4, &zone));
    EXPECT_FALSE(zone.isValid());
}
