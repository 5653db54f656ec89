// Message rows: cached values, the fifteen sort keys with their tie-break,
// status and priority images, flags through the row, and rows over bad or
// removed messages.
#include "Ostrel/mainwindow/rows/ZMessageRowOrder.h"
#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"
#include "Ostrel/core/ZFlagsExtensions.h"
#include "Ostrel/core/ZLabelsProperty.h"
#include "TestSupport/ZLogCapture.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessageRowsTestSupport.h"
#include "ZSettingsTestSupport.h"

#include <QStringList>
#include <algorithm>
#include <random>

namespace {

using Row = ZMessageTreeNode::Ptr;

// By default a row has number 1 and is read, so tests of other keys need not think about status.
// Rows that share a number can only be told apart by the key under test.
Row rowOf(const QByteArray &headers, qint64 number = 1, quint32 systemFlags = ZFlags::Seen,
          const QStringList &userFlags = {})
{
    return ZMessageTreeNode::treeNodeWithMessage(
        zRowMessage(headers, number, systemFlags, userFlags));
}

// The message numbers of the rows after sorting a root's children.
QList<qint64> sortedNumbers(const QList<Row> &rows, qint64 tag, bool ascending, bool latest = false)
{
    // A root without a message, new for each call, so no order from an earlier sort is carried
    // over and the result depends only on the list passed in.
    auto root = std::make_shared<ZMessageTreeNode>();
    for (const Row &row : rows)
        root->addChild(row);
    // The direction is part of the comparator, not a reversal afterwards, so it also turns the
    // tie-break by message number.
    root->sortChildrenUsingFunction(ZMessageTreeNode::comparatorWithTag(tag, ascending, latest));
    QList<qint64> numbers;
    // children() is optional, and a root given no rows may have none. The cast holds because only
    // message rows were added above.
    for (const auto &child : root->children().value_or(QList<ZTreeNode::Ptr>()))
        numbers << std::static_pointer_cast<ZMessageTreeNode>(child)->messageNumber();
    return numbers;
}

class ZMessageTreeNodeTest : public ZSettingsTest {
protected:
    // Done once, before the first test of the suite, since the tests build and read rows with user
    // flags.
    static void SetUpTestSuite() { ostrel::initializeCorrectedUserFlags(); }
};

TEST_F(ZMessageTreeNodeTest, RowsCacheTheValuesTheListShows)
{
    const Row row = rowOf("Subject: [list] Re: Budget\r\n"
                          "From: Ann Lee <ann@example.org>\r\n"
                          "To: bob@example.org, \"\" <>, Carla <carla@example.org>\r\n"
                          "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\n"
                          "X-Priority: 2 (High)\r\n"
                          "Content-Type: multipart/mixed; boundary=b",
                          7, ZFlags::Seen, {QStringLiteral("Label3")});
    EXPECT_EQ(row->subject(), QStringLiteral("[list] Re: Budget"));
    // The reply prefix stands behind the tag. shortSubject drops only a prefix at the very start,
    // so nothing changes here, while shortShortSubject first drops "[list] " and then "Re: ",
    // leaving "Budget".
    EXPECT_EQ(row->shortSubject(), QStringLiteral("[list] Re: Budget"));
    EXPECT_EQ(row->shortShortSubject(), QStringLiteral("Budget"));
    EXPECT_EQ(row->fromAddresses(), QStringLiteral("Ann Lee"));
    // The middle entry has neither a name nor an address and leaves no empty place between the
    // commas. Bob has no display name, so his address is shown.
    EXPECT_EQ(row->toAddresses(), QStringLiteral("bob@example.org, Carla"));
    // Seconds since 1970: 1704067200 for the start of 2024 in UTC, plus 86400 for one day, plus
    // 36000 for ten hours.
    EXPECT_EQ(row->sentTimeInterval(), 1704189600.0);
    // Only the leading number of "2 (High)" counts.
    EXPECT_EQ(row->xPriority(), 2);
    EXPECT_EQ(row->labelNumber(), 3);
    // The row holds the number 3 taken from the flag "Label3"; the name belongs to the shared
    // property and is found through that number.
    ZLabelsProperty::sharedProperty()->setName(QStringLiteral("Work"), 3);
    EXPECT_EQ(row->labelName(), QStringLiteral("Work"));
    EXPECT_EQ(row->objectValueWithTag(ZMessageTreeNode::Label).toString(), QStringLiteral("Work"));
    EXPECT_EQ(row->priorityImage(), ZImageHighPriority);
    EXPECT_EQ(row->objectValueWithTag(ZMessageTreeNode::MessageNumber).toLongLong(), 7);
    EXPECT_EQ(
        row->objectValueWithTag(ZMessageTreeNode::Date).value<ZDate>().timeIntervalSince1970(),
        1704189600.0);
    EXPECT_TRUE(zObject<ZContentType>(row->objectValueWithTag(ZMessageTreeNode::Type))
                    ->isMediaType(QStringLiteral("multipart")));
    // A read message without any other status has no status image, and the list gets an invalid
    // value instead of an empty name.
    EXPECT_FALSE(row->objectValueWithTag(ZMessageTreeNode::Status).isValid());

    // Cached until clearCache: a changed subject shows only afterwards.
    row->message()->setSubject(QStringLiteral("Re: Other"));
    EXPECT_EQ(row->subject(), QStringLiteral("[list] Re: Budget"));
    // Drops the derived values together with the subject: shortSubject is worked out anew, and
    // this time the prefix is at the start and goes.
    row->clearCache();
    EXPECT_EQ(row->subject(), QStringLiteral("Re: Other"));
    EXPECT_EQ(row->shortSubject(), QStringLiteral("Other"));
}

TEST_F(ZMessageTreeNodeTest, AddressStringJoinsDisplayNamesElseAddrSpecs)
{
    // Takes the address first and the display name second, so mailbox("a@x", "Ann") shows as "Ann"
    // and mailbox("a@x", null) as "a@x".
    const auto mailbox = &ZInetAddress::initMailboxWithAddrSpec;
    // The cases cover an empty list, a null pointer, an entry with neither name nor address, and a
    // group. The group stands for its members: "Team" appears and "c@x" does not.
    const struct {
        const char *name;
        ZInetAddressList addresses;
        QString expected;
    } cases[] = {
        {"none", {}, QString(QLatin1String(""))},
        {"null entry skipped",
         {nullptr, mailbox(QStringLiteral("a@x"), QString())},
         QStringLiteral("a@x")},
        {"name wins",
         {mailbox(QStringLiteral("a@x"), QStringLiteral("Ann"))},
         QStringLiteral("Ann")},
        {"neither skipped",
         {mailbox(QString(), QString()), mailbox(QStringLiteral("b@x"), QString())},
         QStringLiteral("b@x")},
        {"group by its name",
         {ZInetAddress::initGroupWithMailboxes({mailbox(QStringLiteral("c@x"), QString())},
                                               QStringLiteral("Team")),
          mailbox(QStringLiteral("d@x"), QStringLiteral("Dee"))},
         QStringLiteral("Team, Dee")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString joined = ZMessageTreeNodeAddressString(c.addresses);
        EXPECT_EQ(joined, c.expected);
        // Checked apart from the value, because Qt treats a null string and an empty one as equal.
        // Here even an empty list must give a string that is not null, whereas a removed row
        // answers null for addresses it never read.
        EXPECT_FALSE(joined.isNull());
    }
}

TEST_F(ZMessageTreeNodeTest, EqualKeysFallToMessageNumbersWhichDescendingReverses)
{
    QList<Row> rows;
    // Added out of order, so that neither the input order nor its reverse passes for the
    // tie-break.
    for (qint64 number : {4, 1, 3, 2})
        rows << rowOf("Subject: Same", number);
    // The highest number with the lowest subject: 9 can only come first ascending if the subject
    // is compared before the number.
    rows << rowOf("Subject: Another", 9);
    for (qint64 tag :
         {qint64(ZMessageTreeNode::Subject), qint64(ZMessageTreeNode::ShortShortSubject)}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(sortedNumbers(rows, tag, true), (QList<qint64>{9, 1, 2, 3, 4}));
        // The exact mirror of the ascending list. The equal subjects run 4, 3, 2, 1 and not 1, 2,
        // 3, 4.
        EXPECT_EQ(sortedNumbers(rows, tag, false), (QList<qint64>{4, 3, 2, 1, 9}));
    }
    // Number order alone, and tags without a key of their own.
    EXPECT_EQ(sortedNumbers(rows, ZMessageTreeNode::MessageNumber, false),
              (QList<qint64>{9, 4, 3, 2, 1}));
    // Tag 15 has no key, so every pair ties and the message numbers decide: 1, 2, 3, 4, 9.
    EXPECT_EQ(sortedNumbers(rows, 15, true), (QList<qint64>{1, 2, 3, 4, 9}));
}

TEST_F(ZMessageTreeNodeTest, StatusOrdersReadUnreadDeletedAndReservations)
{
    const QString reception = ZUserFlagReceptionReservation;
    const QString deletion = ZUserFlagDeletionReservation;
    // Each row sorts after the ones above it, whatever their numbers.
    const QList<Row> ordered = {
        rowOf("Subject: a", 6, ZFlags::Seen),
        rowOf("Subject: a", 5, 0),
        rowOf("Subject: a", 4, ZFlags::Seen | ZFlags::Deleted),
        rowOf("Subject: a", 3, ZFlags::Seen | ZFlags::Deleted, {reception}),
        rowOf("Subject: a", 2, ZFlags::Seen | ZFlags::Deleted, {deletion}),
        rowOf("Subject: a", 1, ZFlags::Seen | ZFlags::Deleted, {deletion, reception}),
    };
    // Each pair is compared both ways, and a row with itself. The result must be exactly -1, 0 or
    // 1, not just of the right sign.
    for (qsizetype i = 0; i < ordered.size(); ++i)
        for (qsizetype j = 0; j < ordered.size(); ++j) {
            SCOPED_TRACE(QStringLiteral("%1 against %2").arg(i).arg(j).toStdString());
            EXPECT_EQ(ordered[i]->compare(*ordered[j], ZMessageTreeNode::Status, false),
                      i < j ? -1 : (i > j ? 1 : 0));
        }
    // The numbers fall from 6 to 1 down the list, so a status key that tied anywhere would let the
    // tie-break swap two rows and show up here.
    EXPECT_EQ(sortedNumbers(ordered, ZMessageTreeNode::Status, true),
              (QList<qint64>{6, 5, 4, 3, 2, 1}));

    // Reservations without Deleted: neither, one, both.
    const Row none = rowOf("", 3, ZFlags::Seen);
    const Row one = rowOf("", 2, ZFlags::Seen, {deletion});
    const Row both = rowOf("", 1, ZFlags::Seen, {reception, deletion});
    EXPECT_EQ(sortedNumbers({both, one, none}, ZMessageTreeNode::Status, true),
              (QList<qint64>{3, 2, 1}));
    // Equal flags leave the order to the numbers.
    EXPECT_EQ(rowOf("", 1, ZFlags::Flagged)
                  ->compare(*rowOf("", 2, ZFlags::Flagged), ZMessageTreeNode::Status, false),
              -1);
}

// Checks the order of values for the keys, with row numbers that do not rise along any expected
// list. A key that was ignored would fall back to the numbers and fail.
TEST_F(ZMessageTreeNodeTest, KeysOrderTheirValues)
{
    // For types, text comes first whatever its case, then multipart, message, application and
    // image. The two unknown types share one rank: "x-unknown" precedes "x-other", against the
    // alphabet, because its number 4 is below 6. For priority, a row without the header lies
    // between 1 and 5, as the default is 3.
    const struct {
        const char *name;
        qint64 tag;
        // For senders, "Ann <zed@x>" sorts by the name it shows, before "bob@x", while the bare
        // "<zed@x>" sorts by its address and comes last. For dates, the missing and the unreadable
        // one tie and fall to their numbers, 4 before 9. Midnight at -0100 is 01:00 UTC, so it
        // follows midnight at +0000: instants are compared, not the written times.
        QList<Row> rows; // in the expected ascending order
    } cases[] = {
        {"type",
         ZMessageTreeNode::Type,
         {rowOf("Content-Type: TEXT/html", 3), rowOf("Content-Type: text/plain", 8),
          rowOf("Content-Type: multipart/mixed; boundary=x", 1),
          rowOf("Content-Type: message/rfc822", 7), rowOf("Content-Type: application/pdf", 2),
          rowOf("Content-Type: image/png", 5), rowOf("Content-Type: x-unknown/thing", 4),
          rowOf("Content-Type: x-other/thing", 6)}},
        {"subject without a leading tag puts the tagged reply beside the word",
         ZMessageTreeNode::ShortShortSubject,
         {rowOf("Subject: Apple", 3), rowOf("Subject: [list] Re: Banana", 2),
          rowOf("Subject: Banana", 4), rowOf("Subject: Cherry", 1)}},
        {"absent subjects first",
         ZMessageTreeNode::Subject,
         {rowOf("", 5), rowOf("Subject: b", 1)}},
        {"priority",
         ZMessageTreeNode::Priority,
         {rowOf("X-Priority: 1", 3), rowOf("", 1), rowOf("X-Priority: 5", 2)}},
        {"flagged", ZMessageTreeNode::Flagged, {rowOf("", 2), rowOf("", 1, ZFlags::Flagged)}},
        {"label",
         ZMessageTreeNode::Label,
         {rowOf("", 3), rowOf("", 2, ZFlags::Seen, {QStringLiteral("Label1")}),
          rowOf("", 1, ZFlags::Seen, {QStringLiteral("Label7")})}},
        {"from",
         ZMessageTreeNode::Addresses,
         {rowOf("", 4), rowOf("From: Ann <zed@x>", 3), rowOf("From: bob@x", 2),
          rowOf("From: <zed@x>", 1)}},
        {"date",
         ZMessageTreeNode::Date,
         {rowOf("", 4), rowOf("Date: not a date", 9),
          rowOf("Date: Mon, 01 Jan 2024 00:00:00 +0000", 3),
          rowOf("Date: Mon, 01 Jan 2024 00:00:00 -0100", 1)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<qint64> expected;
        // The rows are listed in their expected order, so the list itself yields the expected
        // numbers.
        for (const Row &row : c.rows)
            expected << row->messageNumber();
        QList<Row> shuffled = c.rows;
        // Reversed before sorting, so a comparator that finds everything alike cannot pass by
        // leaving the rows where they were.
        std::reverse(shuffled.begin(), shuffled.end());
        EXPECT_EQ(sortedNumbers(shuffled, c.tag, true), expected);
    }
}

// Every key must be a strict weak order, or std::stable_sort may misplace
// rows: irreflexive, antisymmetric, and transitive in both "before" and
// "alike". Checked over every triple of a mixed set of rows, ugly ones
// included, for every tag and both settings of latest.
TEST_F(ZMessageTreeNodeTest, EveryKeyIsAStrictWeakOrder)
{
    // Chosen for near ties: two rows share the number 5, some subjects differ only in case or
    // prefix, and the date at the epoch gives the interval 0, the same value an unreadable date
    // gives. Number 0, an odd priority of 9 and a type without a subtype are in the set as well.
    QList<Row> rows = {
        rowOf("", 1, 0),
        rowOf("Subject: Re: x\r\nDate: garbage\r\nContent-Type: text", 2, ZFlags::Deleted),
        rowOf("Subject: x\r\nDate: Thu, 01 Jan 1970 00:00:00 +0000\r\nX-Priority: 9", 3,
              ZFlags::Seen, {ZUserFlagJunk}),
        rowOf("Subject: [a] x\r\nDate: Mon, 01 Jan 2024 00:00:00 +0000\r\nContent-Type: image/gif",
              4, ZFlags::Seen | ZFlags::Answered, {ZUserFlagForwarded, QStringLiteral("Label2")}),
        rowOf("Subject: X\r\nFrom: a@x\r\nContent-Type: x-foo/bar", 5, ZFlags::Draft,
              {ZUserFlagReceptionReservation}),
        rowOf("Subject: x\r\nFrom: A <a@x>\r\nContent-Type: x-baz/bar", 5, ZFlags::Seen,
              {ZUserFlagDeletionReservation, ZUserFlagTemplate}),
        rowOf("To: b@x\r\nDate: Mon, 01 Jan 2024 00:00:00 +0000\r\nContent-Type: multipart/mixed",
              0, ZFlags::Seen | ZFlags::Flagged, {ZUserFlagReceived}),
    };
    // A thread, so that the latest values differ from the rows' own.
    rows[1]->addChild(rows[3]);
    // The parents have an unreadable date and none at all, while both children are dated 2024.
    // Comparing by the latest value of a thread therefore ranks these parents differently from
    // comparing by their own.
    rows[4]->addChild(rows[6]);
    rows << rows[0]; // the same row twice
    // Goes past both ends of the keys 0 to 14, because tags without a key must give a sound order
    // too. The eight entries make 512 triples, checked for 18 tags and two settings of latest,
    // 18432 in all.
    for (qint64 tag = -1; tag <= 16; ++tag)
        for (bool latest : {false, true}) {
            SCOPED_TRACE(QStringLiteral("tag %1 latest %2").arg(tag).arg(latest).toStdString());
            const auto cmp = [&](const Row &a, const Row &b) {
                return a->compare(*b, tag, latest);
            };
            for (const Row &a : rows) {
                EXPECT_EQ(cmp(a, a), 0);
                for (const Row &b : rows) {
                    // Needs the exact opposite, so a pair that is alike one way must be alike the
                    // other way as well.
                    EXPECT_EQ(cmp(a, b), -cmp(b, a));
                    for (const Row &c : rows) {
                        // If a is before b and b before c, then a must be before c.
                        if (cmp(a, b) < 0 && cmp(b, c) < 0) {
                            EXPECT_LT(cmp(a, c), 0);
                        }
                        // Being alike must carry over too. It would break if, say, undated rows
                        // counted as alike to any dated row: two different dates would both match
                        // the undated one and still differ from each other.
                        if (cmp(a, b) == 0 && cmp(b, c) == 0) {
                            EXPECT_EQ(cmp(a, c), 0);
                        }
                    }
                }
            }
        }
    // A missing row is an error and has no place in the order; the call throws instead of ranking
    // it.
    EXPECT_THROW(ZMessageTreeNodeCompareWithTag(rows[0].get(), nullptr, 5, false), ZException);
}

TEST_F(ZMessageTreeNodeTest, BadHeadersGiveARowAndUndatedRowsSortFirst)
{
    // 65540 bytes with the brackets and "@x", to show that a very long identifier is kept whole
    // and not cut.
    const QByteArray hugeID = "<" + QByteArray(64 * 1024, 'i') + "@x>";
    const QList<Row> rows = {
        rowOf("Date: Mon, 01 Jan 2024 00:00:00 +0000\r\nMessage-ID: " + hugeID, 1),
        rowOf("Date: Mon, 01 Jan 2024 00:00:00 +0000\r\nReferences: <a@x> <b@x", 2),
        rowOf("Date: the day after tomorrow\r\nSubject: =?x-unknown?B?////?=", 3),
    };
    EXPECT_EQ(rows[0]->messageID(), hugeID);
    // The second reference lacks its closing bracket and is dropped; the complete one before it is
    // kept.
    EXPECT_EQ(rows[1]->references(), (QList<QByteArray>{"<a@x>"}));
    // An unreadable date has three faces: the interval is 0, which is what sorting uses, the date
    // itself is absent, and the value for the list is invalid, so no 1970 date is shown.
    EXPECT_EQ(rows[2]->sentTimeInterval(), 0.0);
    EXPECT_FALSE(rows[2]->sentDate());
    EXPECT_FALSE(rows[2]->objectValueWithTag(ZMessageTreeNode::Date).isValid());
    {
        // Opened before subject() is called, because decoding the header in that call is what
        // writes the log line.
        ZLogCapture log;
        EXPECT_FALSE(rows[2]->subject().isEmpty()); // the bytes as they are
        EXPECT_TRUE(log.contains(QStringLiteral("'x-unknown' charset not supported")));
    }
    // Row 3 has the interval 0 and comes first. Rows 1 and 2 have the same date and fall to their
    // numbers.
    EXPECT_EQ(sortedNumbers(rows, ZMessageTreeNode::Date, true), (QList<qint64>{3, 1, 2}));
    EXPECT_EQ(sortedNumbers(rows, ZMessageTreeNode::Date, false), (QList<qint64>{2, 1, 3}));
}

TEST_F(ZMessageTreeNodeTest, RemovedMessageKeepsItsLastValuesAndShowsDelete)
{
    // Unread, with a priority of 1 and a Message-ID. What is read before the removal and what is
    // not decides the answers below.
    const auto message = zRowMessage("Subject: Kept\r\nX-Priority: 1\r\nMessage-ID: <k@x>", 2, 0);
    const Row removed = ZMessageTreeNode::treeNodeWithMessage(message);
    const Row read = rowOf("Subject: Kept", 1, ZFlags::Seen);
    // This read and the next are needed: they put the subject and the flags into the row, which is
    // all it can still answer from after the removal.
    EXPECT_EQ(removed->subject(), QStringLiteral("Kept"));
    EXPECT_EQ(removed->statusImage(), ZImageUnread); // flags read and kept: unread
    // From here on the message counts as gone, and the row must cope without it.
    message->removed = true;

    EXPECT_EQ(removed->subject(), QStringLiteral("Kept"));
    // Never read before the removal, so there is nothing to keep and the answer is null.
    EXPECT_TRUE(removed->fromAddresses().isNull());
    EXPECT_EQ(removed->size(), ZMessageTreeNode::unknownSize);
    // The header says 1, but it was not read in time, so the row gives the default 3, which has no
    // image.
    EXPECT_EQ(removed->xPriority(), 3);
    EXPECT_TRUE(removed->priorityImage().isNull());
    EXPECT_TRUE(removed->identifier().isNull());
    // The removal overrides the kept flags: the same row showed the unread image a moment ago.
    EXPECT_EQ(removed->statusImage(), ZImageDelete);
    EXPECT_EQ(removed->selectedStatusImage(), ZImageDelete);
    EXPECT_TRUE(removed->contentTypeImage().isNull());
    removed->setSeen(true); // ignored
    // Sorts with the last flags it had: unread after read.
    EXPECT_FALSE(removed->isSeen());
    EXPECT_EQ(sortedNumbers({removed, read}, ZMessageTreeNode::Status, true),
              (QList<qint64>{1, 2}));
    // Every key is tried with latest set, including those whose values were never read, since a
    // sort may meet a removed row at any time.
    for (qint64 tag = 0; tag <= 14; ++tag)
        EXPECT_NO_THROW(removed->compare(*read, tag, true)) << tag;
}

TEST_F(ZMessageTreeNodeTest, StatusImages)
{
    const QString none;
    // The local cases set the flags of two neighbouring ranks at once to show which wins: deleted,
    // junk, template, draft, unread, replied, forwarded, redirected. The remote cases follow rules
    // of their own. There an unread message has no image, reservations come before received,
    // received before junk, and a forwarded mark shows nothing.
    const struct {
        const char *name;
        quint32 system;
        QStringList user;
        bool remote;
        QString image;
        QString selected;
    } cases[] = {
        {"read", ZFlags::Seen, {}, false, none, none},
        {"unread", 0, {}, false, ZImageUnread, ZImageUnread},
        {"deleted first", ZFlags::Deleted, {ZUserFlagJunk}, false, ZImageDelete, ZImageDelete},
        {"junk before template",
         ZFlags::Seen,
         {ZUserFlagTemplate, ZUserFlagJunk},
         false,
         ZImageJunkSmall,
         ZImageJunkSmall},
        {"template before draft",
         ZFlags::Draft,
         {ZUserFlagTemplate},
         false,
         ZImageTemplate,
         ZImageTemplate},
        {"draft before unread", ZFlags::Draft, {}, false, ZImageDraft, ZImageDraft},
        {"unread before replied", ZFlags::Answered, {}, false, ZImageUnread, ZImageUnread},
        {"replied",
         ZFlags::Seen | ZFlags::Answered,
         {ZUserFlagForwarded},
         false,
         ZImageReplied,
         ZImageRepliedSelected},
        {"forwarded",
         ZFlags::Seen,
         {ZUserFlagForwarded, ZUserFlagRedirected},
         false,
         ZImageForwarded,
         ZImageForwardedSelected},
        {"redirected",
         ZFlags::Seen,
         {ZUserFlagRedirected},
         false,
         ZImageRedirected,
         ZImageRedirectedSelected},
        {"remote without user flags", 0, {}, true, none, none},
        {"remote both reservations",
         0,
         {ZUserFlagDeletionReservation, ZUserFlagReceptionReservation},
         true,
         ZImageReceptionAndDeletionReservation,
         ZImageReceptionAndDeletionReservation},
        {"remote reception",
         0,
         {ZUserFlagReceptionReservation, ZUserFlagReceived},
         true,
         ZImageReceptionReservation,
         ZImageReceptionReservation},
        {"remote deletion", 0, {ZUserFlagDeletionReservation}, true, ZImageDelete, ZImageDelete},
        {"remote received",
         0,
         {ZUserFlagReceived, ZUserFlagJunk},
         true,
         ZImageReceived,
         ZImageReceivedSelected},
        {"remote junk", 0, {ZUserFlagJunk}, true, ZImageJunkSmall, ZImageJunkSmall},
        {"remote other flag", 0, {ZUserFlagForwarded}, true, none, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto flags = ZFlags::flagsWithSystemFlags(c.system, c.user);
        EXPECT_EQ(ZMessageRowImages::statusImageForFlags(flags.get(), false, c.remote, false),
                  c.image);
        // Only replied, forwarded, redirected and received have an image of their own for a
        // selected row; the others use the same one in both states.
        EXPECT_EQ(ZMessageRowImages::statusImageForFlags(flags.get(), false, c.remote, true),
                  c.selected);
    }
    // Without flags there is no image, unless the second argument is true: then it is the delete
    // image, even for a remote row.
    EXPECT_TRUE(ZMessageRowImages::statusImageForFlags(nullptr, false, false, false).isNull());
    EXPECT_EQ(ZMessageRowImages::statusImageForFlags(nullptr, true, true, false), ZImageDelete);

    // Indexed by the priority itself. 3 is the normal one and has no image, and neither have 0 and
    // 6, just outside the range 1 to 5.
    const QString priorities[] = {none, ZImageHighestPriority, ZImageHighPriority,
                                  none, ZImageLowPriority,     ZImageLowestPriority,
                                  none};
    for (qint64 priority = 0; priority <= 6; ++priority)
        EXPECT_EQ(ZMessageRowImages::priorityImageForPriority(priority), priorities[priority])
            << priority;
    // Every name is an image of the program.
    for (const QString &name : {ZImageFlagged, ZImageDelete, ZImageReceivedSelected, ZImageUnread,
                                ZImageRedirectedSelected, ZImageLowestPriority})
        EXPECT_FALSE(ostrel::listImage(name).isNull()) << name.toStdString();
}

TEST_F(ZMessageTreeNodeTest, FlagAccessorsReadAndChangeTheirOwnFlag)
{
    using Getter = bool (ZMessageTreeNode::*)() const;
    using Setter = void (ZMessageTreeNode::*)(bool);
    // Each case names either a system flag or a user flag and leaves the other empty, so one loop
    // can check both kinds of accessor.
    const struct {
        const char *name;
        Getter get;
        Setter set;
        quint32 system;
        QString user;
    } cases[] = {
        {"answered",
         &ZMessageTreeNode::isAnswered,
         &ZMessageTreeNode::setAnswered,
         ZFlags::Answered,
         {}},
        {"deleted",
         &ZMessageTreeNode::isDeleted,
         &ZMessageTreeNode::setDeleted,
         ZFlags::Deleted,
         {}},
        {"draft", &ZMessageTreeNode::isDraft, &ZMessageTreeNode::setDraft, ZFlags::Draft, {}},
        {"flagged",
         &ZMessageTreeNode::isFlagged,
         &ZMessageTreeNode::setFlagged,
         ZFlags::Flagged,
         {}},
        {"recent", &ZMessageTreeNode::isRecent, &ZMessageTreeNode::setRecent, ZFlags::Recent, {}},
        {"seen", &ZMessageTreeNode::isSeen, &ZMessageTreeNode::setSeen, ZFlags::Seen, {}},
        {"forwarded", &ZMessageTreeNode::isForwarded, &ZMessageTreeNode::setForwarded, 0,
         ZUserFlagForwarded},
        {"redirected", &ZMessageTreeNode::isRedirected, &ZMessageTreeNode::setRedirected, 0,
         ZUserFlagRedirected},
        {"template", &ZMessageTreeNode::isTemplate, &ZMessageTreeNode::setTemplate, 0,
         ZUserFlagTemplate},
        {"reception", &ZMessageTreeNode::isReceptionReservation,
         &ZMessageTreeNode::setReceptionReservation, 0, ZUserFlagReceptionReservation},
        {"deletion", &ZMessageTreeNode::isDeletionReservation,
         &ZMessageTreeNode::setDeletionReservation, 0, ZUserFlagDeletionReservation},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts without any flag, so a setter that touched a second flag, or a getter that read
        // the wrong one, would be noticed.
        const Row row = rowOf("", 1, 0);
        EXPECT_FALSE((row.get()->*c.get)());
        (row.get()->*c.set)(true);
        EXPECT_TRUE((row.get()->*c.get)());
        // Asked from the message and not from the row: the setter must have changed the message
        // itself.
        const auto flags = row->message()->flags();
        EXPECT_EQ(flags->systemFlags(), c.system);
        // A null user name marks a system flag case, where no user flag may have appeared.
        EXPECT_EQ(flags->userFlags(), c.user.isNull() ? QStringList() : QStringList{c.user});
        (row.get()->*c.set)(false);
        // Switching the flag off must leave nothing behind, neither the flag nor a leftover user
        // name.
        EXPECT_TRUE(row->message()->flags()->isEmpty());
    }
    EXPECT_TRUE(rowOf("", 1, 0, {ZUserFlagReceived})->isReceived());
    // The lower case spelling "junk" must be recognised as the junk flag too.
    EXPECT_TRUE(rowOf("", 1, 0, {QStringLiteral("junk")})->isJunk());
    EXPECT_EQ(rowOf("", 1, ZFlags::Flagged)->flaggedImage(), ZImageFlagged);
}

TEST_F(ZMessageTreeNodeTest, RowsOverEqualMessagesAreEqual)
{
    const auto message = zRowMessage("Subject: x");
    const Row a = ZMessageTreeNode::treeNodeWithMessage(message);
    const Row b = ZMessageTreeNode::treeNodeWithMessage(message);
    // Two separate rows, equal because they stand for the same message.
    EXPECT_TRUE(a->isEqual(*b));
    const auto root = std::make_shared<ZMessageTreeNode>();
    // Rows without a message are not equal to each other, nor to a row that has one, so roots are
    // never taken for the same entry.
    EXPECT_FALSE(root->isEqual(*std::make_shared<ZMessageTreeNode>()));
    EXPECT_FALSE(root->isEqual(*a));
    // Same subject and same number: the tie-break has nothing left to decide, and the result is 0.
    EXPECT_EQ(a->compare(*b, ZMessageTreeNode::Subject, false), 0);
}

} // namespace
