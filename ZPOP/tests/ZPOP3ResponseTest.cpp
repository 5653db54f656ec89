/*
 * Feeds single POP3 lines to the response parser and checks how they are classified and what its
 * cursor reads next. A line goes through one of two paths: as a status line, where the leading
 * word decides, or as a line of a multi-line body, where a lone dot with CR LF decides. The reads
 * move a shared cursor, so a message number has to be read before the UID that follows it. Further
 * tables cover the timestamp of a greeting, its syntax check and the small info records built from
 * parsed values.
 */
#include "TestSupport/ZLogCapture.h"
#include "ZPOP/protocol/ZPOP3Infos.h"
#include "ZPOP/protocol/ZPOP3Response.h"

#include <gtest/gtest.h>

namespace {
// Parses a line the way the first line of a reply is parsed, so a leading status word sets the
// flags and is consumed.
std::shared_ptr<ZPOP3Response> statusLine(const QByteArray &line)
{
    auto r = std::make_shared<ZPOP3Response>();
    r->initWithBuffer(line);
    return r;
}

// Parses a line as part of a multi-line body, where a status word has no meaning and one leading
// dot is dropped.
std::shared_ptr<ZPOP3Response> bodyLine(const QByteArray &line)
{
    auto r = std::make_shared<ZPOP3Response>();
    r->initMultilineWithBuffer(line);
    return r;
}
} // namespace

TEST(ZPOP3Response, StatusWordsInAnyCaseEndTheReply)
{
    // None stands for a line without a status word: neither flag is set, the reply is not finished
    // and the cursor stays at the first byte.
    enum Status { OK, Error, None };
    struct Case {
        const char *line;
        Status status;
        const char *rest; // what the cursor reads after parsing
    } cases[] = {
        {"+OK 2 320\r\n", OK, " 2 320"},
        {"+ok\r\n", OK, ""},
        {"+Ok hello there\n", OK, " hello there"},
        {"-ERR no such message\r\n", Error, " no such message"},
        {"-err\r", Error, ""},
        {"+OKAY fine\r\n", None, "+OKAY fine"},
        {"* junk from a confused server\r\n", None, "* junk from a confused server"},
        {" +OK leading space\r\n", None, " +OK leading space"},
        {"\r\n", None, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = statusLine(c.line);
        EXPECT_EQ(r->isOK(), c.status == OK);
        EXPECT_EQ(r->isError(), c.status == Error);
        EXPECT_EQ(r->isLast(), c.status != None);
        // The space after the status word is left for the reader: "+OK 2 320" leaves " 2 320", not
        // "2 320". Trimming has to cope with CR LF, a bare LF and a bare CR.
        EXPECT_EQ(r->remainingStringByTrimmingNewline(true), QString::fromLatin1(c.rest));
    }
}

TEST(ZPOP3Response, BodyLinesLoseOneStuffedDotAndEndOnlyAtDotCRLF)
{
    struct Case {
        const char *line;
        bool terminator;
        QByteArray data; // the bytes from the cursor, line end included
    } cases[] = {
        {".\r\n", true, {}},
        // RFC 1939 ends the body with "." CR LF only: after another dot line
        // the server is still sending the message.
        {".\n", false, "\n"},
        {".\r", false, "\r"},
        {".", false, ""},
        {"..\r\n", false, ".\r\n"},
        {"...\r\n", false, "..\r\n"},
        {".abc\r\n", false, "abc\r\n"},
        {". \r\n", false, " \r\n"},
        {"\r\n", false, "\r\n"},
        {"\n", false, "\n"},
        {"a.b\r\n", false, "a.b\r\n"},
        {"+OK not a status here\r\n", false, "+OK not a status here\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = bodyLine(c.line);
        EXPECT_EQ(r->isLast(), c.terminator);
        EXPECT_FALSE(r->isOK());
        EXPECT_FALSE(r->isError());
        // For the terminator the remaining bytes are left open, so its data entry is not compared.
        if (!c.terminator) {
            EXPECT_EQ(r->remainingDataByTrimmingNewline(false), c.data);
        }
    }
}

// The closing bracket is searched for after the first opening one. In "a>b then <c" the early
// bracket does not count and nothing closes the span, so there is no stamp.
TEST(ZPOP3Response, GreetingTimestampIsTheFirstBracketedSpan)
{
    struct Case {
        const char *greeting;
        const char *stamp; // null: none
    } cases[] = {
        {"+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n",
         "<1896.697170952@dbc.mtview.ca.us>"},
        {"+OK ready <anything at all, even spaces>\r\n", "<anything at all, even spaces>"},
        {"+OK <a@b> and <c@d>\r\n", "<a@b>"},
        {"+OK no stamp here\r\n", nullptr},
        {"+OK a>b then <c\r\n", nullptr},
        {"+OK <unclosed\r\n", nullptr},
        {"+OK <>\r\n", "<>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.greeting);
        const auto r = statusLine(c.greeting);
        ASSERT_TRUE(r->isOK());
        const QString stamp = r->readTimestampString();
        // A missing stamp is a null string, while "<>" is a stamp of two characters. Callers can
        // tell the two apart by isNull.
        EXPECT_EQ(stamp.isNull(), c.stamp == nullptr);
        if (c.stamp) {
            EXPECT_EQ(stamp, QString::fromLatin1(c.stamp));
        }
    }
}

// Extraction accepts whatever stands between the brackets; this stricter check wants one @ outside
// quotes, no empty part between dots and no control or 8-bit characters. Quoted local parts and
// bracketed domain literals are allowed.
TEST(ZPOP3Response, OnlyMsgIDsAreWellFormedTimestamps)
{
    struct Case {
        QByteArray stamp;
        bool wellFormed;
    } cases[] = {
        {"<1896.697170952@dbc.mtview.ca.us>", true},
        {"<24b3.1.6b224332.rmrO3UHJxKhlkBnETUWbZA==@vm>", true}, // Dovecot
        {"<a@[127.0.0.1]>", true},
        {"<\"quoted.part\"@example.org>", true},
        {"<\"a\\\"b\"@example.org>", true},
        {"<!#$%&'*+-/=?^_`{|}~@x>", true},
        {"<>", false},
        {"<no-at-sign>", false},
        {"<a@b@c>", false},
        {"<a b@c>", false},
        {"<a..b@c>", false},
        {"<.a@c>", false},
        {"<a.@c>", false},
        {"<a@c.>", false},
        {"<@c>", false},
        {"<a@>", false},
        {"<a@c\x80\x81>", false},
        {"<a@c\x01>", false},
        {"<a@[1.2\\3]>", false},
        {"<\"unclosed@c>", false},
        {"<a@c> ", false},
        {"a@c", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stamp.toStdString());
        EXPECT_EQ(ZPOP3Response::isWellFormedTimestamp(c.stamp), c.wellFormed);
    }
}

// A UID ends at the first byte that is not visible ASCII. For "x uid" no digits are found, so the
// number is -1 and the cursor stays on "x"; for twenty nines the number overflows to -1 but the
// digits are consumed, so the UID is "big". The literal of case 4 is split because "\xA9cd" would
// be read as one long hex escape.
TEST(ZPOP3Response, UIDLLineOdditiesKeepTheNumberAndTheVisibleUID)
{
    struct Case {
        const char *line;
        qint64 number;
        QString uid;
        bool logged; // "UID for message number %ld is not assigned"
    } cases[] = {
        {"1 000000010000001a\r\n", 1, "000000010000001a", false},
        {"2 abc\tand more\r\n", 2, "abc", false},
        {"3   spaced   \r\n", 3, "spaced", false},
        {"4 ab\xC3\xA9" "cd\r\n", 4, "ab", false},
        {"5\r\n", 5, "", true},
        {"6 \r\n", 6, "", true},
        {"x uid\r\n", -1, "x", false},
        {"99999999999999999999 big\r\n", -1, "big", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Starts capturing before the record is built, so a message logged during construction is
        // seen.
        ZLogCapture log;
        const auto r = bodyLine(c.line);
        const qint64 number = r->readIntegerNumber();
        const ZPOP3UIDInfo info(number, r->readUIDString());
        EXPECT_EQ(info.messageNumber(), c.number);
        EXPECT_EQ(info.UID(), c.uid);
        // A message whose line lacks a UID gets an empty string, not a null one. Null is what a
        // default-made record has.
        EXPECT_FALSE(info.UID().isNull());
        EXPECT_EQ(log.contains(QStringLiteral("UID for message number %1 is not assigned").arg(c.number)),
                  c.logged);
    }
}

TEST(ZPOP3Infos, RecordsDescribeThemselvesAndUIDsAreFoundExactly)
{
    EXPECT_EQ(ZPOP3MailboxInfo().description(), QStringLiteral("-1 -1"));
    EXPECT_EQ(ZPOP3MailboxInfo(2, 320).description(), QStringLiteral("2 320"));
    EXPECT_EQ(ZPOP3ListInfo(1, 120).description(), QStringLiteral("1 120"));
    EXPECT_EQ(ZPOP3UIDInfo(7, QStringLiteral("u7")).description(), QStringLiteral("7 u7"));
    EXPECT_TRUE(ZPOP3UIDInfo().UID().isNull()) << "no message, no UID to invent";

    const ZPOP3UIDInfoList infos{std::make_shared<ZPOP3UIDInfo>(1, QStringLiteral("a")),
                                 std::make_shared<ZPOP3UIDInfo>(2, QStringLiteral("B")),
                                 std::make_shared<ZPOP3UIDInfo>(3, QStringLiteral("B"))};
    // Shared pointers compare by identity, so this also shows that the first of the two entries
    // with UID "B" is returned.
    EXPECT_EQ(ZPOP3UIDInfo::UIDInfoForUID(QStringLiteral("B"), infos), infos[1]);
    EXPECT_EQ(ZPOP3UIDInfo::UIDInfoForUID(QStringLiteral("b"), infos), nullptr);
    // A null UID is no search key and finds nothing.
    EXPECT_EQ(ZPOP3UIDInfo::UIDInfoForUID(QString(), infos), nullptr);
}
