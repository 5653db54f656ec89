/*
 * Feeds message counts, expunge notices and parsed FETCH replies to a ZIMAPMessageTable and checks
 * the messages, numbers and sequence sets that come back. A message carries two numbers: its
 * position in the table, which holds until compact, and its sequence number, which drops as soon
 * as a message before it is expunged. An expunge therefore marks first, and compact later takes
 * the marked messages out and hands them back. The tables are built without a folder, and the
 * replies are made from text, so no server takes part.
 */
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/folder/ZIMAPMessageTable.h"
#include "ZIMAP/message/ZFetchProfileCondition.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolderNames.h"
#include "Platform/core/ZException.h"

#include <gtest/gtest.h>

namespace {
// Wraps the items in a complete untagged FETCH line and parses it, so the table gets data built by
// the same response parser and not by hand.
std::shared_ptr<ZIMAPFetchData> fetched(qint64 number, const QByteArray &items)
{
    auto response = ZIMAPResponse::responseWithData("* " + QByteArray::number(number) + " FETCH (" + items + ")\r\n");
    return ZIMAPFetchData::fetchDataWithResponse(*response);
}

// An expunged message answers -1, so one comparison of this list checks both the marks and the
// renumbering.
QList<qint64> sequenceNumbers(ZIMAPMessageTable &table)
{
    QList<qint64> numbers;
    for (const auto &message : table.messages())
        numbers << message->sequenceNumber();
    return numbers;
}
} // namespace

TEST(ZIMAPMessageTableTest, ExistsAppendsAndExpungeMarksAndRenumbers)
{
    ZIMAPMessageTable table({}, {});
    // The answer is the number of messages added, not the total: 5 into an empty table, 0 for the
    // lower count 4, which does not shrink it, then 7 - 5 = 2.
    EXPECT_EQ(table.existsResponse(5), 5);
    EXPECT_EQ(table.existsResponse(4), 0);
    EXPECT_EQ(table.existsResponse(7), 2);
    const auto added = table.lastMessages(2);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0]->messageNumber(), 6);
    EXPECT_EQ(added[1]->sequenceNumber(), 7);

    // The expunged message stays at its position with sequence number -1, and those behind it move
    // down by one. So realTotal is 7 - 1 = 6 while count is still 7, and sequence number 3 now
    // means index 3, the fourth position.
    const auto third = table.expungeResponse(3, false);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->isExpunged());
    EXPECT_EQ(sequenceNumbers(table), (QList<qint64>{1, 2, -1, 3, 4, 5, 6}));
    EXPECT_EQ(table.realTotal(), 6);
    EXPECT_EQ(table.count(), 7);
    EXPECT_EQ(table.messageWithSequenceNumber(3), table.messages()[3]);
    {
        ZLogCapture log;
        EXPECT_FALSE(table.expungeResponse(9, false));
        EXPECT_TRUE(log.contains("Message for message number 9 not found"));
    }
    // Outside an expunge a number below 1 is ignored; inside, it makes the
    // rest of the answer untrusted.
    EXPECT_FALSE(table.expungeResponse(0, false));
    EXPECT_FALSE(table.isExpungeResponseInvalid());
    // The expunged message gets a UID so that compact can be seen to drop it from the UID index as
    // well as from the list.
    table.takeUID(table.messages()[2], 30);
    const auto removed = table.compact();
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0], third);
    EXPECT_FALSE(table.messageWithUID(30));
    EXPECT_EQ(table.count(), 6);
    EXPECT_EQ(table.messages()[2]->messageNumber(), 3);

    // With true as the second argument, a bad number spoils what follows: even 2, which is in
    // range, is then refused.
    EXPECT_FALSE(table.expungeResponse(0, true));
    EXPECT_TRUE(table.isExpungeResponseInvalid());
    EXPECT_FALSE(table.expungeResponse(2, true));
    // Marked on the message itself, without the table being told; compact still finds it, removes
    // it and renumbers the remaining five.
    table.messages()[0]->markExpunged(true);
    EXPECT_EQ(table.compact().size(), 1);
    EXPECT_EQ(sequenceNumbers(table), (QList<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(table.realTotal(), 5);
}

TEST(ZIMAPMessageTableTest, UIDIndexAndSequenceSets)
{
    ZIMAPMessageTable table({}, {});
    table.existsResponse(6);
    const ZIMAPMessageList m = table.messages();
    table.takeUID(m[0], 10);
    table.takeUID(m[1], 11);
    EXPECT_EQ(table.messageWithUID(11), m[1]);
    // A message that has a UID cannot be given a different one; the call raises instead of
    // replacing 11 by 12.
    EXPECT_EQ(zRaisedName([&] { table.takeUID(m[1], 12); }), NSInternalInconsistencyException);
    {
        ZLogCapture log;
        // The same UID on a second message is logged but accepted, and the index then leads to the
        // later message.
        table.takeUID(m[2], 11);
        EXPECT_TRUE(log.contains("Message 2 and 3 have same UID 11"));
        EXPECT_EQ(table.messageWithUID(11), m[2]);
    }
    // This mark is set directly and not through expungeResponse. The set leaves m[3] out and still
    // names the next two as 5 and 6, which splits the range at 4.
    m[3]->markExpunged(true);
    EXPECT_EQ(table.sequenceSetForMessages(m, nullptr, false)->description(), "1:3,5:6");
    // With true the set is made of UIDs, in the order of the list passed: 11, then 10. An IMAP
    // range means the same in either direction, so 11:10 covers just those two.
    EXPECT_EQ(table.sequenceSetForMessages({m[2], m[0]}, nullptr, true)->description(), "11:10");
    ZFetchProfileCondition flags;
    flags.needsFlags = true;
    // Even an empty set of flags counts as known. Message 5 no longer lacks what the condition
    // asks, so it falls out of the set of messages still to be fetched.
    m[4]->setCachedFlags(ZFlags::flags());
    EXPECT_EQ(table.sequenceSetForMessages(m, &flags, false)->description(), "1:3,6");
    table.clear();
    EXPECT_EQ(table.count(), 0);
    // The list m keeps the messages alive after clear, but they are cut off from the folder, so a
    // question for an uncached value raises.
    EXPECT_EQ(zRaisedName([&] { m[0]->size(); }), ZFolderClosedException);
}

TEST(ZIMAPMessageTableTest, FetchRepliesFillTheMessages)
{
    ZIMAPMessageTable table({}, {});
    table.existsResponse(3);
    const auto m = table.messages();
    // The last two arguments tell whether the reply holds the whole header and which field names
    // were asked for. The names have to come from the caller, since the reply cannot show that a
    // requested field is absent.
    table.takeFetchData(*fetched(1, "FLAGS (\\Seen) UID 40 RFC822.SIZE 120 INTERNALDATE \"01-Dec-2026 10:00:00 +0000\" "
                                    "BODY[HEADER.FIELDS (FROM SUBJECT)] {17}\r\nSubject: Hi\r\n\r\n"),
                        false, {"From", "Subject"});
    EXPECT_TRUE(m[0]->cachedFlags()->containsSystemFlags(ZFlags::Seen));
    EXPECT_EQ(table.messageWithUID(40), m[0]);
    EXPECT_EQ(m[0]->cachedSize(), 120);
    EXPECT_TRUE(m[0]->cachedInternalDate());
    // Both names count as loaded though the server returned only one.
    ZFetchProfileCondition fields;
    fields.headerNames = {"From", "Subject"};
    EXPECT_FALSE(m[0]->matchesCondition(fields));
    EXPECT_EQ(m[0]->headerForName("Subject"), "Hi");

    table.takeFetchData(*fetched(2, "BODY[HEADER] {24}\r\nSubject: A\r\nTo: b@c\r\n\r\n"), true, {});
    EXPECT_TRUE(m[1]->isWholeHeaderLoaded());
    EXPECT_EQ(m[1]->headerForName("To"), "b@c");
    // Message 1 already has UID 40, so a reply that claims 41 raises, as takeUID does.
    EXPECT_EQ(zRaisedName([&] { table.takeFetchData(*fetched(1, "UID 41"), false, {}); }),
              NSInternalInconsistencyException);
    // The table holds three messages. A reply for number 7 yields nothing, and its UID must not
    // reach the index.
    EXPECT_FALSE(table.takeFetchData(*fetched(7, "UID 50"), false, {}));
    EXPECT_FALSE(table.messageWithUID(50));

    ZFetchProfile profile;
    profile.setItems({ZFetchProfileItemFlags, ZFetchProfileItemUID, ZFetchProfileItemSize});
    profile.setHeaderNames({"Subject"});
    // A single named field goes into headerNames and does not set needsHeaders.
    const ZFetchProfileCondition condition = zFetchProfileCondition(profile);
    EXPECT_TRUE(condition.needsFlags && condition.needsUID && condition.needsSize);
    EXPECT_FALSE(condition.needsEnvelope || condition.needsHeaders || condition.needsBodyStructure);
    EXPECT_EQ(condition.headerNames, QStringList{"Subject"});
}

TEST(ZIMAPMessageTableTest, AClaimedCountMakesNoMessageUntilOneIsAsked)
{
    ZIMAPMessageTable table({}, {});
    EXPECT_EQ(table.existsResponse(4294967295), ZIMAPMaxMessageCount) << "a count past the bound is the bound";
    EXPECT_EQ(table.count(), ZIMAPMaxMessageCount);
    EXPECT_EQ(table.madeCount(), 0);

    // Expunges far apart: positions not made yet still know their numbers.
    const qint64 last = ZIMAPMaxMessageCount;
    // Sequence numbers 1000 and 5 are also positions here, because the later position is expunged
    // first. Sequence number 5 then means position 6, and 1000 means 1002, as 1002 - 2 = 1000.
    ASSERT_TRUE(table.expungeResponse(1000, false));
    ASSERT_TRUE(table.expungeResponse(5, false));
    EXPECT_EQ(table.realTotal(), last - 2);
    const auto fifth = table.messageWithSequenceNumber(5);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->messageNumber(), 6);
    const auto later = table.messageWithSequenceNumber(1000);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->messageNumber(), 1002) << "both expunged positions lie before it";
    EXPECT_EQ(table.messageAtPosition(last)->sequenceNumber(), last - 2);
    EXPECT_FALSE(table.messageWithSequenceNumber(last - 1));
    EXPECT_EQ(table.messageWithSequenceNumber(1000), later) << "made once, then kept";
    // The five are the two expunged messages and those at positions 6, 1002 and last. The failed
    // lookup and the repeated one made none.
    EXPECT_EQ(table.madeCount(), 5);

    const ZIMAPMessageList removed = table.compact();
    EXPECT_EQ(removed.size(), 2);
    EXPECT_EQ(table.count(), last - 2);
    EXPECT_EQ(fifth->messageNumber(), 5);
    EXPECT_EQ(table.messageAtPosition(1000), later);
    // This is the message that stood at position last before compact, so asking for it makes
    // nothing new, and 5 - 2 = 3 remain.
    EXPECT_EQ(table.messageAtPosition(last - 2)->sequenceNumber(), last - 2);
    EXPECT_EQ(table.madeCount(), 3);
}

TEST(ZIMAPMessageTableTest, KeywordsPastTheFolderBoundAreLeftOutWithOneLine)
{
    ZIMAPMessageTable table({}, {});
    QStringList many;
    for (qsizetype i = 0; i < ZIMAPMaxKeywordsPerFolder - 1; ++i)
        many << QStringLiteral("k%1").arg(i);
    // One keyword below the bound, which leaves a single free place for the next call.
    const auto first = ZFlags::flagsWithSystemFlags(ZFlags::Seen, many);
    EXPECT_EQ(table.flagsWithinKeywordBound(first), first) << "all fit: the same flags";

    ZLogCapture log;
    // K0 matches the known k0 whatever its case and keeps its own spelling. new1 takes the last
    // place, new2 and new3 are dropped, and k5, although listed after them, stays because it is
    // known.
    const auto kept = table.flagsWithinKeywordBound(
        ZFlags::flagsWithSystemFlags(ZFlags::Flagged, {"K0", "new1", "new2", "new3", "k5"}));
    EXPECT_EQ(kept->userFlags(), (QStringList{"K0", "new1", "k5"})) << "known ones stay, one new one fits";
    EXPECT_TRUE(kept->containsSystemFlags(ZFlags::Flagged));
    EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains("*** FLAGS: 2 keywords past the folder's 4096 left out"));
    table.clear();
    EXPECT_EQ(table.flagsWithinKeywordBound(kept), kept) << "a new selection starts afresh";
}
