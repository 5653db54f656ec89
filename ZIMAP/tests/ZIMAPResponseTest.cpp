/*
 * Parses single response lines without any connection. The first tests check what is known right
 * after parsing: the kind of line, tag, status, key and number. Later ones call the read methods,
 * which work from a cursor: a successful read moves it on, so the order of calls within a test
 * matters. FETCH items are decoded into a list of their own. The last tests cover the helpers that
 * decode mailbox names and quote values.
 */
#include "ZIMAP/wire/ZIMAPResponse.h"

#include "TestSupport/ZLogCapture.h"
#include "ZIMAP/fetch/ZIMAPBodyStructure.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/wire/ZIMAPText.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<ZIMAPResponse> parsedInIMAPResponse(const QByteArray &line)
{
    return ZIMAPResponse::responseWithData(line);
}

} // namespace

// Pins down the odd lines as well: an empty or unreadable line counts as tagged with an empty tag,
// and a status word is recognised in any case.
TEST(ZIMAPResponse, ClassifiesLines)
{
    enum Kind { Continuation, Tagged, Untagged };
    struct Case {
        QByteArray line;
        Kind kind;
        qint64 status;
        QString tag, key;
        // 0 when the line has no number, -1 when the number is negative or above 4294967295, the
        // largest 32-bit value.
        qint64 number;
    } cases[] = {
        {"* 12 FETCH (UID 7 FLAGS (\\Seen))\r\n", Untagged, 0, {}, "FETCH", 12},
        {"* 4294967296 EXISTS\r\n", Untagged, 0, {}, "EXISTS", -1},
        {"* 4294967295 EXISTS\r\n", Untagged, 0, {}, "EXISTS", 4294967295},
        {"* -3 EXISTS", Untagged, 0, {}, "EXISTS", -1},
        {"* 99999999999999999999999 RECENT", Untagged, 0, {}, "RECENT", -1},
        {"* 23 EXISTS", Untagged, 0, {}, "EXISTS", 23},
        {"* CAPABILITY IMAP4rev1 LITERAL+", Untagged, 0, {}, "CAPABILITY", 0},
        {"* PREAUTH ready", Untagged, 0, {}, "PREAUTH", 0},
        {"* ok [ALERT] disk full", Untagged, ZResponse::StatusOK, {}, {}, 0},
        {"* BYE going away", Untagged, ZResponse::StatusBye, {}, {}, 0},
        {"A0001 NO [TRYCREATE] no such mailbox", Tagged, ZResponse::StatusError, "A0001", {}, 0},
        {"A0002 bad syntax", Tagged, ZResponse::StatusBad, "A0002", {}, 0},
        {"A0003 WHAT now", Tagged, 0, "A0003", {}, 0},
        {"+ go ahead", Continuation, 0, {}, {}, 0},
        {"+", Continuation, 0, {}, {}, 0},
        {"* (odd)", Untagged, 0, {}, {}, 0},
        {"", Tagged, 0, {}, {}, 0},
        {"\x01\x02", Tagged, 0, {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto r = parsedInIMAPResponse(c.line);
        EXPECT_EQ(r->isContinuation(), c.kind == Continuation);
        EXPECT_EQ(r->isTagged(), c.kind == Tagged);
        EXPECT_EQ(r->isUntagged(), c.kind == Untagged);
        // The type holds more than the status, so the mask is needed before comparing.
        EXPECT_EQ(r->type() & ZResponse::StatusMask, c.status);
        EXPECT_EQ(r->tag(), c.tag);
        EXPECT_EQ(r->key(), c.key);
        EXPECT_EQ(r->number(), c.number);
    }
    // A tagged response without status reads on from its word.
    EXPECT_EQ(parsedInIMAPResponse("A0003 WHAT now")->readAtom(), "WHAT");
}

// The call fails when there is no status line, when nothing follows the status word, or when the
// bracket is not closed.
TEST(ZIMAPResponse, SplitsResponseCodeAndText)
{
    struct Case {
        QByteArray line;
        bool ok;
        // Null and empty differ here. A code without text after it gives a null message, while "A1
        // OK   " has no code and gives an empty one.
        QString code, message;
    } cases[] = {
        {"A0001 NO [TRYCREATE] no such mailbox\r\n", true, "TRYCREATE", "no such mailbox"},
        {"* OK [UIDVALIDITY 3857529045] UIDs valid", true, "UIDVALIDITY 3857529045", "UIDs valid"},
        {"* OK [READ-WRITE]", true, "READ-WRITE", QString()},
        {"* OK [ALERT]   ", true, "ALERT", QString()},
        {"A1 OK done", true, QString(), "done"},
        {"A1 OK   ", true, QString(), ""},
        {"* PREAUTH [CAPABILITY IMAP4rev1] hi", true, "CAPABILITY IMAP4rev1", "hi"},
        {"A0001 NO [TRYCREATE no such mailbox", false, {}, {}},
        {"A1 OK", false, {}, {}},
        {"* 3 EXISTS", false, {}, {}},
        {"+ [x] y", false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Starting from a visible value shows that a successful call sets both strings, even to
        // null.
        QString code = "unset", message = "unset";
        EXPECT_EQ(parsedInIMAPResponse(c.line)->getResponseCode(&code, &message), c.ok);
        if (c.ok) {
            EXPECT_EQ(code, c.code);
            // QString treats null and empty as equal, so nullness needs a comparison of its own.
            EXPECT_EQ(code.isNull(), c.code.isNull());
            EXPECT_EQ(message, c.message);
            EXPECT_EQ(message.isNull(), c.message.isNull());
        }
    }
}

TEST(ZIMAPResponse, DecodesFetchItemsInOrder)
{
    const auto r = parsedInIMAPResponse("* 12 FETCH (UID 7 FLAGS (\\Seen))\r\n");
    const auto &items = r->fetchDataItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2);
    // The cast checks the class at this position, and thereby that the items keep the order of the
    // line.
    const auto uid = std::dynamic_pointer_cast<ZIMAPUID>(items->at(0));
    ASSERT_TRUE(uid);
    EXPECT_EQ(uid->UID(), 7);
    const auto flags = std::dynamic_pointer_cast<ZFlags>(items->at(1));
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->systemFlags(), ZFlags::Seen);
    EXPECT_EQ(r->fetchDataItem<ZIMAPUID>(), uid);
    EXPECT_EQ(r->fetchDataItemOfClass(ZFlags::staticClass()), flags);
    EXPECT_FALSE(r->fetchDataItem<ZIMAPBody>());
    // Comparing addresses shows that the second call returns the same list and does not build
    // another.
    EXPECT_EQ(&r->fetchDataItems(), &items); // decoded once
}

// An unknown name is skipped together with its value, and reading goes on at the next item. An
// unknown value in parentheses ends the list at its ")", which is why the UID 9 after it is not
// found.
TEST(ZIMAPResponse, PassesOverItemsItDoesNotKnow)
{
    struct Case {
        const char *name;
        QByteArray line;
        QStringList items;
    } cases[] = {
        {"unknown item before UID", "* 1 FETCH (X-GM-MSGID 1278455344230334865 UID 7)", {"UID 7"}},
        {"unknown item with a number", "* 1 FETCH (MODSEQ 624140003 UID 8 RFC822.SIZE 44)",
         {"UID 8", "RFC822.SIZE 44"}},
        {"a ) inside an unknown value ends the list", "* 1 FETCH (X-LABELS (a) UID 9)", {}},
        {"lower-case names", "* 1 FETCH (uid 3 rfc822.size 10)", {"UID 3", "RFC822.SIZE 10"}},
        {"no list", "* 1 FETCH UID 7", {}},
        {"name at the very end", "* 1 FETCH (UID", {}},
        {"BODY with a bracket", "* 1 FETCH (BODY[] NIL)", {"BODY[] NIL"}},
        {"BODY with a list", "* 1 FETCH (BODY (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 3 1))",
         {"(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 3 1 NIL NIL NIL)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        const auto r = parsedInIMAPResponse(c.line);
        QStringList described;
        // Rows without a list and rows with an empty one both leave the strings empty here, so the
        // checks after the loop look at the missing list directly.
        if (const auto &items = r->fetchDataItems())
            for (const auto &item : *items)
                described << item->description();
        EXPECT_EQ(described, c.items);
    }
    EXPECT_FALSE(parsedInIMAPResponse("* 1 FETCH UID 7")->fetchDataItems());
    EXPECT_FALSE(parsedInIMAPResponse("* 1 EXISTS")->fetchDataItems());
}

TEST(ZIMAPResponse, ReadsListsAndStrings)
{
    auto r = parsedInIMAPResponse("* LIST (\\HasNoChildren \\Noselect) \"/\" INBOX");
    EXPECT_EQ(r->readSimpleList(), (QStringList{"\\HasNoChildren", "\\Noselect"}));
    // The cursor now stands before the quoted "/", which is no list, so a second read gives
    // nothing.
    EXPECT_FALSE(r->readSimpleList());

    // The list mixes a quoted string, a literal of two bytes and NIL, which is left out of the
    // result.
    r = parsedInIMAPResponse("* X (\"en\" {2}\r\nde NIL \"fr\")");
    EXPECT_EQ(r->readStringList(), (QStringList{"en", "de", "fr"}));
    EXPECT_FALSE(parsedInIMAPResponse("* X \"en\"")->readStringList());
    EXPECT_EQ(parsedInIMAPResponse("* X (\"a\\\"b\")")->readDataList(), (QList<QByteArray>{"a\"b"}));
    EXPECT_EQ(parsedInIMAPResponse("* X (\"open")->readStringList(), QStringList{"open"});

    r = parsedInIMAPResponse("* X BODYSTRUCTURE (");
    EXPECT_FALSE(r->readString("BODY")); // no spaces skipped
    r->skipSpaces();
    // A failed match leaves the cursor in place, so the same word can be tried again below, this
    // time ignoring case as the default does.
    EXPECT_FALSE(r->readString("body", Qt::CaseSensitive));
    EXPECT_TRUE(r->readString("body"));
    EXPECT_FALSE(r->readString("STRUCTURE ("));  // nothing follows: no match
    EXPECT_TRUE(r->readString("STRUCTURE"));
    // An empty word matches nothing, even though text is left.
    EXPECT_FALSE(r->readString(""));

    r = parsedInIMAPResponse("* FLAGS (\\Seen $Junk) rest");
    const auto flags = r->readFlags(ZIMAPKeywords::AsSent);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->userFlags(), QStringList{"$Junk"});
    // Reading the flags also passes the closing parenthesis, so the next word is within reach.
    EXPECT_EQ(r->readAtom(), "rest");
    ZLogCapture log;
    // Unlike readStringList(), which accepts a list that breaks off, flags need both parentheses.
    EXPECT_FALSE(parsedInIMAPResponse("* FLAGS (\\Seen")->readFlags(ZIMAPKeywords::AsSent));
    EXPECT_FALSE(parsedInIMAPResponse("* FLAGS \\Seen")->readFlags(ZIMAPKeywords::AsSent));
}

TEST(ZIMAPResponse, FindsNamedResponseCodes)
{
    auto r = parsedInIMAPResponse("A3 OK [COPYUID 38505 304,319:320 3956:3958] Done");
    EXPECT_FALSE(r->readResponseCodeNamed("APPENDUID"));
    // A code with another name must not use up input. The cursor still stands right after the
    // status word, where a second name can be tried.
    EXPECT_EQ(r->index(), parsedInIMAPResponse("A3 OK")->index());
    EXPECT_TRUE(r->readResponseCodeNamed("copyuid"));
    // After a match the cursor is past the name, and the first value of the code comes next.
    EXPECT_EQ(r->readLongLongNumber(), 38505);
    EXPECT_FALSE(parsedInIMAPResponse("A3 OK done")->readResponseCodeNamed("COPYUID"));
}

// The same name arrives in several encodings and must decode to one text. The byte FC alone is not
// valid UTF-8 and is then read as Latin 1.
TEST(ZIMAPResponse, DecodesMailboxNames)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"ASCII", "INBOX", "INBOX"},
        {"modified UTF-7", "Entw&APw-rfe", "Entw\u00fcrfe"},
        {"UTF-8", "Entw\xc3\xbcrfe", "Entw\u00fcrfe"},
        {"ISO Latin 1", "Entw\xfcrfe", "Entw\u00fcrfe"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZIMAPGetMailboxString(c.bytes), c.text);
    }
    // No bytes do not count as ASCII, and a null pointer gives false whatever length is passed.
    EXPECT_FALSE(ZIMAPIsASCIIBytes("", 0));
    EXPECT_FALSE(ZIMAPIsASCIIBytes(nullptr, 3));
    EXPECT_TRUE(ZIMAPIsASCIIBytes("abc", 3));
}

// A null value becomes an empty string in the plain quoting helper and NIL in the other two. An
// empty string is still a value and gets quotes.
TEST(ZIMAPResponse, QuotesValuesForDescriptions)
{
    EXPECT_EQ(ZIMAPGetQuotedString(QVariant()), QString());
    EXPECT_EQ(ZIMAPGetQuotedString(QString("")), "\"\"");
    EXPECT_EQ(ZIMAPGetQuotedString(QByteArray("a\"b\\c")), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(ZIMAPGetNString(QVariant()), "NIL");
    EXPECT_EQ(ZIMAPGetAString(QVariant()), "NIL");
    // Sent bare because it is a valid atom. A space, a wildcard or an empty string forces quotes.
    EXPECT_EQ(ZIMAPGetAString(QString("INBOX")), "INBOX");
    EXPECT_EQ(ZIMAPGetAString(QString("two words")), "\"two words\"");
    EXPECT_EQ(ZIMAPGetAString(QString("")), "\"\"");
    EXPECT_EQ(ZIMAPGetAString(QString("a*")), "\"a*\"");
}
