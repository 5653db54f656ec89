/*
 * Hands single server lines to the parsers for mailbox data, without a connection: LIST and LSUB
 * entries, the replies to SELECT, STATUS, and the COPYUID and APPENDUID codes. Small helpers turn
 * bytes into response objects and back into text, so a test can state its input and the responses
 * left over as plain lines. Input that does not parse gives a null object or is handed on to the
 * caller, while a number the server did not report reads as -1 in most fields, which keeps it
 * apart from a reported 0.
 */
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/mailbox/ZIMAPListInfo.h"
#include "ZIMAP/mailbox/ZIMAPMailboxInfo.h"
#include "ZIMAP/mailbox/ZIMAPStatus.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZIMAPResponse.h"

#include <gtest/gtest.h>

namespace {

// Callers often pass get() of the returned pointer. That temporary lasts only to the end of the
// full expression, so the checks that follow read the parsed object alone.
std::shared_ptr<ZIMAPResponse> parsed(const QByteArray &line)
{
    return ZIMAPResponse::responseWithData(line);
}

QList<std::shared_ptr<ZResponse>> responses(const QList<QByteArray> &lines)
{
    QList<std::shared_ptr<ZResponse>> list;
    for (const QByteArray &line : lines)
        list << parsed(line);
    return list;
}

// Gives back whole lines, with "*" and any code, so leftovers can be compared with the input.
QStringList linesOf(const QList<std::shared_ptr<ZResponse>> &list)
{
    QStringList lines;
    for (const auto &r : list)
        lines << r->responseString();
    return lines;
}

} // namespace

TEST(ZIMAPMailboxResponses, ReadsListLines)
{
    struct Case {
        QByteArray line;
        // A bit mask. Attribute names match in any case and unknown ones add no bit: the second
        // line has five attributes, but \Other leaves only four bits, 0x01 + 0x04 + 0x08 + 0x10 =
        // 0x1d.
        qint64 attributes;
        // 0 stands for no delimiter, whether the server sent NIL in either case or an empty
        // string.
        char delimiter;
        // Null when the line ends before a name. Names arrive as atoms, quoted strings or
        // literals, and modified UTF-7 is decoded: "&APw-" becomes "ü".
        QString name;
    } cases[] = {
        {"* LIST (\\HasNoChildren \\Noselect) \"/\" INBOX", 0x22, '/', "INBOX"},
        {"* LIST (\\noinferiors \\MARKED \\Unmarked \\HasChildren \\Other) \".\" Work", 0x1d, '.', "Work"},
        {"* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Messages\"", 0x60, '/', "Sent Messages"},
        {"* LIST (\\drafts \\Junk) \".\" Entwurf", 0x80, '.', "Entwurf"},
        {"* LSUB () NIL Archive", 0, 0, "Archive"},
        {"* LIST () nil Archive", 0, 0, "Archive"},
        {"* LIST () \"\" Archive", 0, 0, "Archive"},
        {"* LIST () \"\\\\\" \"a b\"", 0, '\\', "a b"},
        {"* LIST () \"/\" \"Entw&APw-rfe\"", 0, '/', "Entw\u00fcrfe"},
        {"* LIST () \"/\" {5}\r\nSent!", 0, '/', "Sent!"},
        {"* LIST () \"/\"", 0, '/', QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto info = ZIMAPListInfo::initWithResponse(parsed(c.line).get());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->nameAttributes(), c.attributes);
        EXPECT_EQ(info->delimiter(), c.delimiter);
        EXPECT_EQ(info->delimiterString().isNull(), c.delimiter == 0);
        EXPECT_EQ(info->name(), c.name);
        // QString compares null and empty as equal, so the check above could not tell a missing
        // name from an empty one.
        EXPECT_EQ(info->name().isNull(), c.name.isNull());
    }
    // Starts after the loop, so it holds just the lines of the two failures below.
    ZLogCapture log;
    EXPECT_FALSE(ZIMAPListInfo::initWithResponse(parsed("* LIST () SLASH INBOX").get()));
    EXPECT_FALSE(ZIMAPListInfo::initWithResponse(nullptr));
    EXPECT_EQ(log.lines(), (QStringList{"*** LIST parse error: expected NIL, got SLASH",
                                        "*** LIST parse error: response not found"}));
}

TEST(ZIMAPMailboxResponses, TakesWhatSelectReported)
{
    // This table applies to the whole process: "$Label1" on the server is "Important" to the
    // client.
    zimap::IMAP_setUserFlags({{"$Label1", "Important"}});
    const auto all = responses({
        "* FLAGS (\\Answered \\Seen $Label1)",
        "* 172 EXISTS",
        "* 1 recent",
        "* OK [UNSEEN 12] Message 12 is first unseen",
        "* OK [UIDVALIDITY 3857529045] UIDs valid",
        "* OK [UIDNEXT 4392] Predicted next UID",
        "* OK [PERMANENTFLAGS (\\Deleted \\Seen $Label1 \\*)] Limited",
        "* OK [MYRIGHTS \"lrswi\"] rights",
        "* OK [HIGHESTMODSEQ 18446744073709551615] modseq",
        "* OK [UIDNOTSTICKY] no sticky",
        "* OK [ALERT] disk nearly full",
        "* OK no code",
        "* 3 EXPUNGE",
        "A0001 OK [READ-ONLY] EXAMINE completed",
    });
    QList<std::shared_ptr<ZResponse>> remaining;
    const auto info = ZIMAPMailboxInfo::initWithResponses(all, &remaining);
    // Reset before the first ASSERT, which would leave the test on failure and let the table leak
    // into later tests.
    zimap::IMAP_setUserFlags({});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->FLAGS()->systemFlags(), ZFlags::Answered | ZFlags::Seen);
    EXPECT_EQ(info->FLAGS()->userFlags(), QStringList{"$Label1"}); // as the server names it
    EXPECT_EQ(info->EXISTS(), 172);
    EXPECT_EQ(info->RECENT(), 1);
    EXPECT_EQ(info->UNSEEN(), 12);
    // Above 2147483647, so a signed 32-bit value could not hold it.
    EXPECT_EQ(info->UIDVALIDITY(), 3857529045);
    EXPECT_EQ(info->UIDNEXT(), 4392);
    // \* is no keyword of its own: it says that new keywords may be created, and becomes a flag
    // bit.
    EXPECT_EQ(info->PERMANENTFLAGS()->systemFlags(), ZFlags::Deleted | ZFlags::Seen | ZFlags::AnyKeyword);
    EXPECT_EQ(info->PERMANENTFLAGS()->userFlags(), QStringList{"Important"}); // translated
    EXPECT_EQ(info->MYRIGHTS()->rightsData(), "lrswi");
    // The largest unsigned 64-bit number, which a signed type would lose.
    EXPECT_EQ(info->HIGHESTMODSEQ(), 18446744073709551615ull);
    EXPECT_TRUE(info->UIDNOTSTICKY());
    EXPECT_FALSE(info->NOMODSEQ());
    // Read from the tagged completion line, which is used up as well and does not appear in
    // remaining.
    EXPECT_TRUE(info->READ_ONLY());
    // Responses that say nothing about the mailbox's state are handed on in their order, so the
    // caller can still act on them.
    EXPECT_EQ(linesOf(remaining), (QStringList{"* OK [ALERT] disk nearly full", "* OK no code", "* 3 EXPUNGE"}));
    // What is handed on reads from its start again.
    QString code;
    EXPECT_TRUE(remaining[0]->getResponseCode(&code, nullptr));
    EXPECT_EQ(code, "ALERT");
}

TEST(ZIMAPMailboxResponses, FillsWhatSelectLeftOut)
{
    // Starts with an entry to show that the list is replaced and not appended to.
    QList<std::shared_ptr<ZResponse>> remaining{parsed("x")};
    const auto bare = ZIMAPMailboxInfo::initWithResponses(responses({"A1 OK [READ-WRITE] done"}), &remaining);
    EXPECT_TRUE(remaining.isEmpty());
    EXPECT_FALSE(bare->FLAGS());
    EXPECT_EQ(bare->EXISTS(), -1);
    EXPECT_EQ(bare->UNSEEN(), -1);
    EXPECT_EQ(bare->UIDNEXT(), -1);
    // Without a PERMANENTFLAGS code, IMAP has the client assume that all flags can be changed
    // permanently, so a default set takes its place.
    EXPECT_EQ(bare->PERMANENTFLAGS()->systemFlags(), 0x8000002fu);
    EXPECT_FALSE(bare->MYRIGHTS());
    EXPECT_FALSE(bare->READ_ONLY());
    EXPECT_EQ(bare->HIGHESTMODSEQ(), 0u);

    // An empty list is an answer, unlike a missing one: no flag can be kept, and the default must
    // not step in. Passing nullptr declines the leftovers.
    const auto empty = ZIMAPMailboxInfo::initWithResponses(responses({"* OK [PERMANENTFLAGS ()] none"}), nullptr);
    EXPECT_TRUE(empty->PERMANENTFLAGS()->isEmpty());

    ZLogCapture log;
    const auto broken = ZIMAPMailboxInfo::initWithResponses(
        responses({"* FLAGS (\\Seen", "* OK [PERMANENTFLAGS \\Seen] x", "* OK [MYRIGHTS ] x",
                   "* OK [HIGHESTMODSEQ x] y", "* OK [NOMODSEQ] z"}),
        &remaining);
    // The three lines whose lists or rights cannot be read are handed on. The unreadable
    // HIGHESTMODSEQ is used up all the same and leaves 0.
    EXPECT_EQ(linesOf(remaining), (QStringList{"* FLAGS (\\Seen", "* OK [PERMANENTFLAGS \\Seen] x",
                                               "* OK [MYRIGHTS ] x"}));
    EXPECT_EQ(broken->HIGHESTMODSEQ(), 0u);
    EXPECT_TRUE(broken->NOMODSEQ());
}

TEST(ZIMAPMailboxResponses, ReadsAndMergesStatus)
{
    // The unknown item X-GUID is skipped together with its value.
    const auto first = ZIMAPStatus::initWithResponse(parsed("* STATUS blurdybloop (MESSAGES 5 X-GUID abc)").get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mailbox(), "blurdybloop");
    EXPECT_EQ(first->MESSAGES(), 5);
    EXPECT_EQ(first->UNSEEN(), -1);
    // The earlier status fills in what the new line lacks: MESSAGES stays 5, while UNSEEN goes
    // from -1 to 2.
    const auto merged =
        ZIMAPStatus::initWithResponse(parsed("* STATUS \"\" (unseen 2 UIDNEXT 44 RECENT 0)").get(), first.get());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->mailbox(), "blurdybloop");
    EXPECT_EQ(merged->MESSAGES(), 5);
    EXPECT_EQ(merged->UNSEEN(), 2);
    EXPECT_EQ(merged->UIDNEXT(), 44);
    EXPECT_EQ(merged->RECENT(), 0);
    EXPECT_EQ(merged->UIDVALIDITY(), -1);
    // The order matters, as the STATUS commands in the folder tests spell out the items in this
    // sequence.
    EXPECT_EQ(ZIMAPStatus::defaultItems(), (QStringList{"MESSAGES", "RECENT", "UIDNEXT", "UIDVALIDITY", "UNSEEN"}));

    // An unknown item may have a list as its value, and that must not fail the parse.
    const auto unknownList = ZIMAPStatus::initWithResponse(parsed("* STATUS a (X (1 2) UNSEEN 3)").get());
    ASSERT_TRUE(unknownList);
    ZLogCapture log;
    EXPECT_FALSE(ZIMAPStatus::initWithResponse(parsed("* STATUS a MESSAGES 1").get()));
    EXPECT_EQ(log.lines(), QStringList{"*** STATUS parse error: missing '('"});
}

TEST(ZIMAPMailboxResponses, PairsCopiedUIDs)
{
    // The last argument is the number of messages copied; 4:6 and 10:12 hold three each and pair
    // by position.
    const auto copy = ZIMAPCopyUID::copyUIDWithResponse(*parsed("A3 OK [COPYUID 38505 4:6 10:12] done"), 3);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->UIDValidity(), 38505);
    const QMap<quint64, quint64> expected{{4, 10}, {5, 11}, {6, 12}};
    EXPECT_EQ(copy->dictionaryRepresentation(), expected);
    EXPECT_EQ(copy->description(), "[COPYUID 38505 4:6 10:12]");

    // Sets keep the order the server wrote: 3,1 against 7:8 gives 3 to 7 and 1 to 8. Sorting the
    // set first would swap the two.
    const auto reversed = ZIMAPCopyUID::copyUIDWithResponse(*parsed("A3 OK [copyuid 1 3,1 7:8]"), 2);
    ASSERT_TRUE(reversed);
    EXPECT_EQ(reversed->dictionaryRepresentation(), (QMap<quint64, quint64>{{3, 7}, {1, 8}}));

    const auto append = ZIMAPAppendUID::appendUIDWithResponse(*parsed("A4 OK [APPENDUID 38505 3955:3956] ok"), 2);
    ASSERT_TRUE(append);
    EXPECT_EQ(append->UIDSet()->description(), "3955:3956");
    EXPECT_EQ(append->description(), "[APPENDUID 38505 3955:3956]");

    const ZSequenceSet one(QStringLiteral("1"));
    const ZSequenceSet two(QStringLiteral("1:2"));
    // Built directly, the object takes sets of different sizes, here one number and two. The
    // mismatch shows only when the pairs are made.
    EXPECT_THROW(ZIMAPCopyUID(1, &one, &two).dictionaryRepresentation(), ZException);
}

TEST(ZIMAPMailboxResponses, IgnoresUIDCodesThatDoNotFit)
{
    // A server's sets may not make the client walk more numbers than it
    // copied or appended, nor pair numbers that do not pair.
    struct Case {
        QByteArray completion;
        // How many messages the client copied. 1:4 has one number too many for 3, 1:3 against
        // 10:11 leaves one without a partner, and the last line would span 4294967295 numbers
        // where 1000 were copied.
        quint64 count;
    } copies[] = {
        {"A3 OK [COPYUID 1 1:* 1:*] done", 3},
        {"A3 OK [COPYUID 1 1:4 10:13] done", 3},
        {"A3 OK [COPYUID 1 1:3 10:11] done", 3},
        {"A3 OK [COPYUID 1 1:3] done", 3},
        {"A3 OK [COPYUID x 1:3 1:3] done", 3},
        {"A3 OK [APPENDUID 1 1] done", 3},
        {"A3 OK done", 3},
        {"A3 OK [COPYUID 1 4294967295:1 1:4294967295] done", 1000},
    };
    for (const Case &c : copies) {
        SCOPED_TRACE(c.completion.toStdString());
        EXPECT_FALSE(ZIMAPCopyUID::copyUIDWithResponse(*parsed(c.completion), c.count));
    }
    // 5:9 names five UIDs for two appended messages.
    EXPECT_FALSE(ZIMAPAppendUID::appendUIDWithResponse(*parsed("A4 OK [APPENDUID 1 5:9] ok"), 2));
    EXPECT_FALSE(ZIMAPAppendUID::appendUIDWithResponse(*parsed("A4 OK [APPENDUID 1 ] ok"), 2));
    // One UID for two messages is accepted, so for APPENDUID the count is an upper limit and not
    // an exact match.
    EXPECT_TRUE(ZIMAPAppendUID::appendUIDWithResponse(*parsed("A4 OK [APPENDUID 1 9] ok"), 2));
}
