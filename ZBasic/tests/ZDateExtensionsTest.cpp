/*
 * Checks the split of dates into parts, the conversion to and from struct tm, and the texts made
 * from dates. Expected texts are literal strings, so the tests fix what would otherwise vary: the
 * locale is passed in, the zone is given or local, and the relative day names run against a
 * replaceable clock. The last test first builds its expected texts on one thread and then has four
 * threads format the same combinations at once, which puts the kept formatters under load.
 */
#include "ZBasic/support/ZDateExtensions.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <thread>
#include <vector>

using namespace zb;

namespace {

const QTimeZone utc = QTimeZone::utc();
// A fixed locale keeps the expected texts independent of the settings of the machine running the
// tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);
// 2024-03-14 09:26:53.25 UTC
const ZDate pi =
    ZDate::fromDateTime(QDateTime(QDate(2024, 3, 14), QTime(9, 26, 53, 250), QTimeZone::utc()));

// Noon of 2024-03-14 in the local time zone.
ZDate localNoon()
{
    return ZDate::fromDateTime(QDateTime(QDate(2024, 3, 14), QTime(12, 0), Qt::LocalTime));
}

ZDate localDaysAfterNoon(int days, QTime time)
{
    return ZDate::fromDateTime(QDateTime(QDate(2024, 3, 14).addDays(days), time, Qt::LocalTime));
}

// SetUp makes "today" 2024-03-14 in whatever zone the machine uses. The clock is not tied to the
// fixture object, so TearDown has to take it out again or later tests would run with a fixed day.
class RelativeDays : public ::testing::Test {
protected:
    void SetUp() override { setRelativeDayClock(&localNoon); }
    void TearDown() override { setRelativeDayClock(nullptr); }
};

} // namespace

TEST(ZDateExtensions, PartsOfASecondAreFloored)
{
    struct Case {
        double seconds;
        qint64 milli;
        qint64 micro;
    };
    // The fraction is counted up from the next lower whole second: -0.25 lies 0.75 after -1, which
    // gives 750 milliseconds and not -250. For 3.0000015 the half microsecond is dropped.
    const Case cases[] = {
        {1.9999, 999, 999900}, {0.0, 0, 0},       {12.5, 500, 500000},
        {-0.25, 750, 750000},  {3.0000015, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        const ZDate d = ZDate::withTimeIntervalSinceReferenceDate(c.seconds);
        EXPECT_EQ(milliSecond(d), c.milli);
        EXPECT_EQ(microSecond(d), c.micro);
    }
    const ZDate a = ZDate::withTimeIntervalSinceReferenceDate(1);
    const ZDate b = ZDate::withTimeIntervalSinceReferenceDate(2);
    EXPECT_TRUE(isBeforeDate(a, b));
    EXPECT_FALSE(isAfterDate(a, b));
    EXPECT_FALSE(isBeforeDate(a, a));
    EXPECT_FALSE(isAfterDate(a, a));
}

TEST(ZDateExtensions, BrokenDownTimeBothWays)
{
    struct tm tm {};
    // Whole seconds since 1970, the fraction cut toward zero.
    ASSERT_TRUE(getGMTime(ZDate::withTimeIntervalSince1970(-0.9), &tm));
    // -0.9 is cut to 0, the first second of 1970. Rounding down would give second 59 of 1969.
    EXPECT_EQ(tm.tm_year, 70);
    EXPECT_EQ(tm.tm_sec, 0);
    ASSERT_TRUE(getGMTime(pi, &tm));
    EXPECT_EQ(tm.tm_year + 1900, 2024);
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 14);
    EXPECT_EQ(tm.tm_hour, 9);
    EXPECT_EQ(tm.tm_min, 26);
    EXPECT_EQ(tm.tm_sec, 53);

    ASSERT_TRUE(getLocalTime(pi, &tm));
    // A value of -1 leaves it to mktime to work out whether daylight saving time applies.
    tm.tm_isdst = -1;
    // struct tm holds no fraction, so the quarter second of pi is lost and the expected date is
    // cut likewise.
    EXPECT_EQ(zb::mktime(&tm),
              ZDate::withTimeIntervalSince1970(std::trunc(pi.timeIntervalSince1970())));
    // mktime normalises: month 12 of 2023 is January 2024.
    struct tm overflow {};
    // tm_year counts from 1900 and tm_mon from 0, so 123 and 12 mean the month after December
    // 2023. mktime writes the normalised 124 and 0 back into the struct.
    overflow.tm_year = 123;
    overflow.tm_mon = 12;
    overflow.tm_mday = 1;
    overflow.tm_hour = 12;
    overflow.tm_isdst = -1;
    const ZDate january = zb::mktime(&overflow);
    EXPECT_EQ(overflow.tm_year, 124);
    EXPECT_EQ(overflow.tm_mon, 0);
    EXPECT_EQ(january,
              ZDate::fromDateTime(QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::LocalTime)));

    // Neither a NaN nor a year far beyond the range of struct tm can be broken down, and the
    // result reports it.
    EXPECT_FALSE(getGMTime(ZDate::withTimeIntervalSince1970(std::nan("")), &tm));
    EXPECT_FALSE(getLocalTime(ZDate::withTimeIntervalSince1970(1e300), &tm));
}

TEST_F(RelativeDays, NearDaysGetTheirNames)
{
    struct Case {
        int days;
        QTime time;
        const char *expected;
    };
    // Calendar days count, not spans of 24 hours: midnight at the start of the 13th is about 36
    // hours before the clock's noon and is still "yesterday". Names reach two days ahead but only
    // one day back, so -2 is written out.
    const Case cases[] = {
        {-2, QTime(23, 59), "3/12/24"}, {-1, QTime(0, 0), "yesterday"},
        {0, QTime(0, 0), "today"},      {0, QTime(23, 59, 59), "today"},
        {1, QTime(6, 0), "tomorrow"},   {2, QTime(12, 0), "nextday"},
        {3, QTime(12, 0), "3/17/24"},   {400, QTime(12, 0), "4/18/25"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.days);
        const ZDate date = localDaysAfterNoon(c.days, c.time);
        // The dates are built in local time, so the default-constructed QTimeZone has to stand for
        // the local zone or the day names would shift.
        EXPECT_EQ(dateDescriptionWithDateForm(date, ZDateFormShort | ZDateFormRelative, QTimeZone(),
                                              english),
                  QString::fromLatin1(c.expected));
    }
    // Without the relative bit the date is always written out.
    EXPECT_EQ(dateDescriptionWithDateForm(localNoon(), ZDateFormShort, QTimeZone(), english),
              QStringLiteral("3/14/24"));
    // The relative bit means nothing to a time form.
    EXPECT_EQ(timeDescriptionWithTimeForm(localNoon(), ZDateFormShort | ZDateFormRelative,
                                          QTimeZone(), english),
              timeDescriptionWithTimeForm(localNoon(), ZDateFormShort, QTimeZone(), english));
}

TEST(ZDateExtensions, DateAndTimeTextsFollowFormsZoneAndLocale)
{
    // The English time text has U+202F, a narrow no-break space, before AM. It looks like a plain
    // space but would not compare equal to one.
    const QString narrowSpace = QString(QChar(0x202F));
    struct Case {
        const char *name;
        quint64 dateForm;
        quint64 timeForm;
        QString separator;
        QString expected;
    };
    // The separator appears only when both parts have text, and a null one means a single space. A
    // form that yields nothing, such as 0 or the time form 5, drops its part, so 3 with 5 leaves
    // the bare date.
    const Case cases[] = {
        {"short both, default separator", 1, 1, QString(),
         QStringLiteral("3/14/24 9:26") + narrowSpace + QStringLiteral("AM")},
        {"given separator", 2, 1, QStringLiteral(" at "),
         QStringLiteral("Mar 14, 2024 at 9:26") + narrowSpace + QStringLiteral("AM")},
        {"time only", 0, 1, QString(), QStringLiteral("9:26") + narrowSpace + QStringLiteral("AM")},
        {"date only", 4, 0, QString(), QStringLiteral("Thursday, March 14, 2024")},
        {"long date", 3, 5, QString(), QStringLiteral("March 14, 2024")},
        {"neither", 0, 0, QString(), QStringLiteral("")},
        {"unknown forms", 7, 16, QString(), QStringLiteral("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text =
            dateTimeDescriptionWithDateForm(pi, c.dateForm, c.timeForm, c.separator, utc, english);
        EXPECT_EQ(text, c.expected);
        // QString treats null and empty as equal, so the comparison above cannot tell them apart.
        EXPECT_FALSE(text.isNull());
    }
    // The zone and the locale are applied, and changing them back works.
    EXPECT_EQ(timeDescriptionWithTimeForm(pi, ZDateFormShort, QTimeZone("Asia/Tokyo"),
                                          QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("18:26"));
    // Fourteen hours ahead of UTC it is 23:26, still the 14th.
    EXPECT_EQ(dateDescriptionWithDateForm(pi, ZDateFormMedium, QTimeZone(3600 * 14),
                                          QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("14.03.2024"));
    EXPECT_EQ(dateDescriptionWithDateForm(pi, ZDateFormShort, utc, english),
              QStringLiteral("3/14/24"));
    // Dates no calendar can place give texts, not crashes.
    for (double odd : {std::nan(""), 1e300, -1e300}) {
        const ZDate date = ZDate::withTimeIntervalSinceReferenceDate(odd);
        EXPECT_FALSE(dateTimeDescriptionWithDateForm(date, ZDateFormShort | ZDateFormRelative,
                                                     ZDateFormShort, QString(), utc, english)
                         .isNull());
    }
}

TEST(ZDateExtensions, KeptFormattersGiveTheSameTextsOnManyThreadsAtOnce)
{
    // More combinations than formatters are kept, so some are dropped and
    // made again while other threads format.
    struct Combination {
        quint64 form;
        QTimeZone zone;
        QLocale locale;
    };
    std::vector<Combination> combinations;
    for (const quint64 form : {ZDateFormShort, ZDateFormMedium, ZDateFormLong})
        for (const QByteArray &zone : {QByteArray("UTC"), QByteArray("Asia/Tokyo"), QByteArray("America/Lima")})
            for (const QLocale &locale : {english, QLocale(QLocale::German, QLocale::Germany),
                                          QLocale(QLocale::Japanese, QLocale::Japan)})
                combinations.push_back({form, QTimeZone(zone), locale});
    const auto text = [&](const Combination &c) {
        return dateTimeDescriptionWithDateForm(pi, c.form, c.form, QString(), c.zone, c.locale);
    };
    // The expected texts are finished before the first thread starts and are only read afterwards,
    // so they need no lock.
    std::vector<QString> expected;
    for (const Combination &c : combinations)
        expected.push_back(text(c));
    EXPECT_EQ(expected.front(), QStringLiteral("3/14/24 9:26") + QChar(0x202F) + QStringLiteral("AM"));
    EXPECT_NE(expected.at(1), expected.front()) << "another zone";

    // Each thread counts in an element of its own, so plain integers are enough; the total is
    // checked after the joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < 3 * combinations.size(); ++i) {
                // There are 3 * 3 * 3 = 27 combinations. As 7 and 27 share no factor, a thread
                // meets all of them in 27 steps and does so three times. The offset starts the
                // threads at 0, 5, 10 and 15, so they work on different entries at the same
                // moment.
                const size_t which = (i * 7 + t * 5) % combinations.size();
                if (text(combinations[which]) != expected[which])
                    ++mismatches[t];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
