/*
 * Checks search terms that compare a number or a date taken from a message with a stored
 * reference: message size, attachment size, priority, sent date and received date. Helpers build
 * messages with a chosen Date header or arrival time, and the tests place values just below, at
 * and above the reference. Fixed dates are compared after cutting to a unit, while relative ones
 * are worked out from the current time when the term is evaluated. Values that cannot be read and
 * comparison types outside the range lead to no match, even where NotEqual might seem to hold.
 */
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZDateTerm.h"

#include "ZMessage/mime/ZAttachmentHandler.h"
#include "ZMessage/mime/ZMessage.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<ZMessage> messageWithBytesInSearchTermComparison(const QByteArray &bytes)
{
    return std::make_shared<ZMessage>(nullptr, bytes);
}

// The header format holds whole seconds only, so a time of 12:00:00.700 is sent as 12:00:00.
// Callers that need an exact instant should pass whole seconds or leave some slack.
std::shared_ptr<ZMessage> messageSentAt(const QDateTime &when)
{
    return messageWithBytesInSearchTermComparison("Date: " + when.toString(Qt::RFC2822Date).toLatin1()
                            + "\r\nSubject: x\r\n\r\nbody\r\n");
}

// A message a store received at a given moment.
class ZArrivedMessage : public ZMessage {
public:
    // The headers hold no Date, so a match on a date can come only from the arrival time.
    explicit ZArrivedMessage(const QDateTime &arrival)
        : ZMessage(nullptr, QByteArray("Subject: x\r\n\r\n")), arrival(arrival) {}
    // Either output may be null and is then skipped. Returning true says that an arrival date
    // exists; dividing by 1000.0 keeps the milliseconds as a fraction.
    bool getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset) override
    {
        if (seconds)
            *seconds = double(arrival.toMSecsSinceEpoch()) / 1000.0;
        if (offset)
            *offset = 0;
        return true;
    }
    QDateTime arrival;
};

// Builds times in the zone of the machine, because the date tables expect days, months and years
// to begin at local midnight. With fixed UTC times, 23:59 could fall on another local day and the
// results would depend on where the test runs.
QDateTime localTime(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

TEST(ZSearchTermComparisonTest, SizeTermsCompareAtTheBoundary)
{
    const auto message = messageWithBytesInSearchTermComparison("Subject: x\r\n\r\n" + QByteArray(3000, 'a'));
    // The reference comes from the message itself, so the boundary cases hold however the size is
    // counted.
    const quint64 size = quint64(message->size());
    // The table uses size - 1, which would wrap to a huge number if the unsigned size were 0.
    ASSERT_GT(size, 2u);
    struct Case {
        // Types 0, 7 and -1 lie outside the range and must match nothing. Their references are
        // chosen so that a fallback to Equal or GreaterOrEqual would show: the first two equal the
        // size, and for -1 the size is one larger.
        qint64 type;
        quint64 reference;
        bool matches;
    } cases[] = {
        {ZComparisonTerm::Greater, size - 1, true},    {ZComparisonTerm::Greater, size, false},
        {ZComparisonTerm::GreaterOrEqual, size, true}, {ZComparisonTerm::GreaterOrEqual, size + 1, false},
        {ZComparisonTerm::Less, size + 1, true},       {ZComparisonTerm::Less, size, false},
        {ZComparisonTerm::LessOrEqual, size, true},    {ZComparisonTerm::LessOrEqual, size - 1, false},
        {ZComparisonTerm::Equal, size, true},          {ZComparisonTerm::Equal, size + 1, false},
        {ZComparisonTerm::NotEqual, size + 1, true},   {ZComparisonTerm::NotEqual, size, false},
        {0, size, false},                              {7, size, false},
        {-1, size - 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " reference " << c.reference);
        EXPECT_EQ(ZSizeTerm::termWithType(c.type, c.reference)->matchesMessage(message), c.matches);
    }
    EXPECT_FALSE(ZSizeTerm::termWithType(ZComparisonTerm::Greater, 0)->matchesMessage(nullptr));
    EXPECT_EQ(ZSizeTerm::termWithType(ZComparisonTerm::Greater, 102400)->size(), 102400u);
}

TEST(ZSearchTermComparisonTest, NumbersCompareByValueAcrossKinds)
{
    // 2^63 does not fit a signed 64-bit number. Read as signed it would turn negative, and 2^62
    // would no longer be less than it.
    const ZNumberTerm unsignedBig(ZComparisonTerm::Less, QVariant::fromValue(quint64(1) << 63));
    // Converted to unsigned, -1 would become 2^64 - 1 and fail; compared by value it is less.
    EXPECT_TRUE(unsignedBig.matchesNumber(QVariant::fromValue(qint64(-1))));
    EXPECT_TRUE(unsignedBig.matchesNumber(QVariant::fromValue(qint64(1) << 62)));
    // The reverse trap: all bits set would be -1 if read as signed and would then wrongly pass.
    EXPECT_FALSE(unsignedBig.matchesNumber(QVariant::fromValue(~quint64(0))));
    const ZNumberTerm real(ZComparisonTerm::Greater, 2.5);
    EXPECT_TRUE(real.matchesNumber(3));
    EXPECT_FALSE(real.matchesNumber(2));
    EXPECT_FALSE(real.matchesNumber(QVariant()));
    // Text is refused even though it could be converted to the number 3.
    EXPECT_FALSE(real.matchesNumber(QStringLiteral("3")));
    // Without a reference there is nothing to compare with, so even NotEqual answers false.
    EXPECT_FALSE(ZNumberTerm(ZComparisonTerm::NotEqual, QVariant()).matchesNumber(1));
}

// One passing attachment is enough, and the others may fail. The message has three parts, but the
// plain text is not counted, which leaves two.
TEST(ZSearchTermComparisonTest, AttachmentSizeNeedsOneAttachmentThatPasses)
{
    const auto message = messageWithBytesInSearchTermComparison(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
        "--b\r\nContent-Type: application/octet-stream; name=small.bin\r\n\r\n"
        + QByteArray(10, 's') + "\r\n"
        "--b\r\nContent-Type: application/octet-stream; name=large.bin\r\n\r\n"
        + QByteArray(500, 'l') + "\r\n--b--\r\n");
    auto handler = ZAttachmentHandler::handlerWithPart(message);
    ASSERT_EQ(handler->numberOfParts(), 2);
    // Sizes are taken from the handler rather than assumed to be 10 and 500, so the limits below
    // sit exactly on them. The assertion on their order keeps the four cases meaningful.
    const quint64 small = quint64(handler->sizeAtIndex(0));
    const quint64 large = quint64(handler->sizeAtIndex(1));
    ASSERT_LT(small, large);

    // Only the large attachment passes here and only the small one in the next check, so neither
    // the first nor the last alone decides.
    EXPECT_TRUE(ZAttachmentSizeTerm::termWithType(ZComparisonTerm::Greater, small)->matchesMessage(message));
    EXPECT_TRUE(ZAttachmentSizeTerm::termWithType(ZComparisonTerm::LessOrEqual, small)->matchesMessage(message));
    EXPECT_FALSE(ZAttachmentSizeTerm::termWithType(ZComparisonTerm::Greater, large)->matchesMessage(message));
    EXPECT_FALSE(ZAttachmentSizeTerm::termWithType(ZComparisonTerm::Less, small)->matchesMessage(message));

    const auto plain = messageWithBytesInSearchTermComparison("Subject: x\r\n\r\nonly text\r\n");
    // Any size would satisfy "at least 0", so the false answer comes from having no attachment at
    // all.
    EXPECT_FALSE(ZAttachmentSizeTerm::termWithType(ZComparisonTerm::GreaterOrEqual, 0)->matchesMessage(plain));
}

TEST(ZSearchTermComparisonTest, XPriorityReportsNormalOutsideItsRangeButComparesTheStoredLevel)
{
    // The text after the digit is ignored, and a message without the header counts as 3.
    const auto urgent = messageWithBytesInSearchTermComparison("X-Priority: 1 (Highest)\r\n\r\n");
    const auto plain = messageWithBytesInSearchTermComparison("Subject: x\r\n\r\n");
    ASSERT_EQ(urgent->xPriority(), 1);
    ASSERT_EQ(plain->xPriority(), 3);
    struct Case {
        // Levels from 1 to 5 are the range: 1 and 5 are reported as they are, while 0, 9 and -2
        // are reported as 3.
        qint64 level;
        qint64 reported;
    } levels[] = {{0, 3}, {9, 3}, {1, 1}, {5, 5}, {-2, 3}};
    for (const auto &c : levels)
        EXPECT_EQ(ZXPriorityTerm::termWithType(ZComparisonTerm::Equal, c.level)->xPriority(), c.reported);

    // Uses the stored 0, since 3 > 0 holds while the reported level would give 3 > 3. In the same
    // way Equal with 9 fails below, although the level it reports, 3, equals the message's.
    EXPECT_TRUE(ZXPriorityTerm::termWithType(ZComparisonTerm::Greater, 0)->matchesMessage(plain));
    EXPECT_FALSE(ZXPriorityTerm::termWithType(ZComparisonTerm::Equal, 9)->matchesMessage(plain));
    EXPECT_TRUE(ZXPriorityTerm::termWithType(ZComparisonTerm::Less, 3)->matchesMessage(urgent));
    EXPECT_FALSE(ZXPriorityTerm::termWithType(ZComparisonTerm::Less, 3)->matchesMessage(plain));
    EXPECT_FALSE(ZXPriorityTerm::termWithType(ZComparisonTerm::Less, 3)->matchesMessage(nullptr));
}

// Reference and sent date are both reduced to the start of the unit before they are compared. For
// Day, noon and 23:59:59 on 14 March both become 00:00 that day and are equal; for Month, 31 March
// 23:00 becomes 1 March. This is also why 01:00 that day is not Less than noon.
TEST(ZSearchTermComparisonTest, FixedDatesAreCutToTheirUnit)
{
    const ZDate noon = ZDate::fromDateTime(localTime(2026, 3, 14, 12, 0));
    struct Case {
        const char *name;
        qint64 type;
        // NoUnit compares the instants themselves, so a single second of difference breaks
        // equality.
        qint64 unit;
        QDateTime sent;
        bool matches;
    } cases[] = {
        {"same day, early", ZComparisonTerm::Equal, ZDateTerm::Day, localTime(2026, 3, 14, 0, 0), true},
        {"same day, late", ZComparisonTerm::Equal, ZDateTerm::Day, localTime(2026, 3, 14, 23, 59, 59), true},
        {"next day", ZComparisonTerm::Equal, ZDateTerm::Day, localTime(2026, 3, 15, 0, 0), false},
        {"instant only without unit", ZComparisonTerm::Equal, ZDateTerm::NoUnit, localTime(2026, 3, 14, 12, 0, 1), false},
        {"same instant", ZComparisonTerm::Equal, ZDateTerm::NoUnit, localTime(2026, 3, 14, 12, 0), true},
        {"before the day", ZComparisonTerm::Less, ZDateTerm::Day, localTime(2026, 3, 13, 23, 59), true},
        {"earlier that day is not before it", ZComparisonTerm::Less, ZDateTerm::Day, localTime(2026, 3, 14, 1, 0), false},
        {"same month", ZComparisonTerm::Equal, ZDateTerm::Month, localTime(2026, 3, 31, 23, 0), true},
        {"same year", ZComparisonTerm::Equal, ZDateTerm::Year, localTime(2026, 1, 1, 0, 0), true},
        {"other year", ZComparisonTerm::Equal, ZDateTerm::Year, localTime(2025, 12, 31, 23, 59), false},
        {"same hour", ZComparisonTerm::Equal, ZDateTerm::Hour, localTime(2026, 3, 14, 12, 59), true},
        {"same minute", ZComparisonTerm::Equal, ZDateTerm::Minute, localTime(2026, 3, 14, 12, 0, 59), true},
        {"seconds are not cut", ZComparisonTerm::Equal, ZDateTerm::Second, localTime(2026, 3, 14, 12, 0, 1), false},
        {"type outside the range", 8, ZDateTerm::Day, localTime(2026, 3, 14, 12, 0), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZSentDateTerm::termWithType(c.type, noon, c.unit)->matchesMessage(messageSentAt(c.sent)),
                  c.matches);
    }
}

TEST(ZSearchTermComparisonTest, RelativeDatesCountFromTheMomentOfEvaluation)
{
    // Taken once for building the messages, while each term reads the clock again when it is
    // evaluated, slightly later.
    const QDateTime now = QDateTime::currentDateTime();
    // The count is signed and added to the current time, so -7 with Day means exactly seven days
    // ago.
    const auto lastWeek = ZSentDateTerm::termWithType(ZComparisonTerm::GreaterOrEqual, -7, ZDateTerm::Day);
    // A full minute of slack on each side keeps the test away from the
    // moment itself.
    EXPECT_TRUE(lastWeek->matchesMessage(messageSentAt(now.addDays(-7).addSecs(60))));
    // One minute too early fails although it usually falls on the same calendar day: a relative
    // term is not cut to its unit, unlike a fixed date.
    EXPECT_FALSE(lastWeek->matchesMessage(messageSentAt(now.addDays(-7).addSecs(-60))));
    EXPECT_TRUE(lastWeek->matchesMessage(messageSentAt(now.addDays(-7).addSecs(3600 * 12))));

    // Less means earlier, so this asks for mail older than two hours: three hours ago passes, one
    // hour ago does not.
    const auto hours = ZSentDateTerm::termWithType(ZComparisonTerm::Less, -2, ZDateTerm::Hour);
    EXPECT_TRUE(hours->matchesMessage(messageSentAt(now.addSecs(-3 * 3600))));
    EXPECT_FALSE(hours->matchesMessage(messageSentAt(now.addSecs(-3600))));

    // A count of 0 leaves the current time itself. Had it been cut to the start of the day, a
    // message from a minute ago would normally not be before it.
    const auto beforeNow = ZSentDateTerm::termWithType(ZComparisonTerm::Less, 0, ZDateTerm::Day);
    EXPECT_TRUE(beforeNow->matchesMessage(messageSentAt(now.addSecs(-60))));
    EXPECT_FALSE(beforeNow->matchesMessage(messageSentAt(now.addSecs(120))));

    // A unit that names no field leaves the moment itself.
    const auto noUnit = ZSentDateTerm::termWithType(ZComparisonTerm::Greater, -5, ZDateTerm::NoUnit);
    EXPECT_FALSE(noUnit->matchesMessage(messageSentAt(now.addSecs(-60))));
    EXPECT_TRUE(noUnit->matchesMessage(messageSentAt(now.addSecs(120))));

    // The two messages lie a month on either side of one year ago, far enough apart for months of
    // differing length.
    const auto year = ZSentDateTerm::termWithType(ZComparisonTerm::Less, -1, ZDateTerm::Year);
    EXPECT_TRUE(year->matchesMessage(messageSentAt(now.addMonths(-13))));
    EXPECT_FALSE(year->matchesMessage(messageSentAt(now.addMonths(-11))));
}

TEST(ZSearchTermComparisonTest, ReceivedDateTermsUseTheArrivalDate)
{
    const QDateTime now = QDateTime::currentDateTime();
    const auto lastWeek = ZReceivedDateTerm::termWithType(ZComparisonTerm::GreaterOrEqual, -7, ZDateTerm::Day);
    EXPECT_TRUE(lastWeek->matchesMessage(std::make_shared<ZArrivedMessage>(now.addDays(-7).addSecs(60))));
    EXPECT_FALSE(lastWeek->matchesMessage(std::make_shared<ZArrivedMessage>(now.addDays(-7).addSecs(-60))));
    const ZDate day = ZDate::fromDateTime(localTime(2026, 3, 14, 8, 0));
    // Cutting to the unit applies to arrival dates too: 08:00 and 22:00 on one day are equal.
    const auto onDay = ZReceivedDateTerm::termWithType(ZComparisonTerm::Equal, day, ZDateTerm::Day);
    EXPECT_TRUE(onDay->matchesMessage(std::make_shared<ZArrivedMessage>(localTime(2026, 3, 14, 22, 0))));
    // Outside a store a message has no arrival date, whatever its headers say.
    const auto loose = messageSentAt(localTime(2026, 3, 14, 9, 0));
    EXPECT_FALSE(onDay->matchesMessage(loose));
    // A missing date is not treated as a different date, so NotEqual fails as well.
    EXPECT_FALSE(ZReceivedDateTerm::termWithType(ZComparisonTerm::NotEqual, day, 0)->matchesMessage(loose));
}

TEST(ZSearchTermComparisonTest, UnreadableDatesMatchNothing)
{
    const auto message = messageWithBytesInSearchTermComparison("Date: sometime soon\r\nSubject: x\r\n\r\n");
    // Makes sure the header really was unreadable; otherwise the loop would compare a valid date
    // and prove nothing.
    ASSERT_FALSE(message->sentDate());
    // Goes through the whole range of comparison types, with a fixed and with a relative
    // reference, as any of them could let a missing date slip through.
    for (qint64 type = 1; type <= 6; ++type) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(ZSentDateTerm::termWithType(type, ZDate::now(), ZDateTerm::Day)->matchesMessage(message));
        EXPECT_FALSE(ZSentDateTerm::termWithType(type, -1, ZDateTerm::Day)->matchesMessage(message));
    }
    // 2^40 years from now is not a usable date. The term must then match nothing, instead of
    // finding each message different from it.
    const auto far = ZSentDateTerm::termWithType(ZComparisonTerm::NotEqual, qint64(1) << 40, ZDateTerm::Year);
    EXPECT_FALSE(far->matchesMessage(messageSentAt(QDateTime::currentDateTime())));
    // The smallest 64-bit number of hours overflows when turned into seconds (times 3600), and a
    // wrapped result could look like an ordinary date.
    const auto farSeconds = ZSentDateTerm::termWithType(ZComparisonTerm::NotEqual,
                                                        std::numeric_limits<qint64>::min(),
                                                        ZDateTerm::Hour);
    EXPECT_FALSE(farSeconds->matchesMessage(messageSentAt(QDateTime::currentDateTime())));
}

} // namespace
