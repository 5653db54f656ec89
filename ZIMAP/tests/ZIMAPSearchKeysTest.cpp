/*
 * Turns search terms into the keys of an IMAP SEARCH command and checks both the text sent and the
 * terms that are refused. Table entries run through searchKeyArgumentUsingEncoding and a
 * ZIMAPProtocol connected to a scripted server, so a key is compared as it appears on the wire. A
 * refused term raises ZSearchException before any SEARCH goes out. The second test needs no
 * server: it asks whether the texts inside a term can be written in a given encoding.
 */
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZIMAP/folder/ZIMAPSearchKeys.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAddressTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZDateTerm.h"
#include "ZMessage/search/ZFlagsTerm.h"
#include "ZMessage/search/ZHeaderTerm.h"
#include "ZMessage/search/ZHeadersTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"

#include <gtest/gtest.h>

namespace {
using Term = std::shared_ptr<ZSearchTerm>;

// Contains is the default because SEARCH matches substrings; the table shows the BeginsWith and
// RegularExpression styles being refused.
Term subject(const QString &pattern, qint64 style = ZStringTerm::Contains)
{
    return ZSubjectTerm::termWithPattern(pattern, style);
}

// The set argument chooses between keys such as SEEN and UNSEEN, or KEYWORD and UNKEYWORD. Passing
// 0 for system leaves only the user keywords.
Term flags(quint32 system, bool set, const QStringList &user = {})
{
    return ZFlagsTerm::termWithFlags(ZFlags::flagsWithSystemFlags(system, user), set);
}

// 2010-03-05 12:00 UTC: the same day in every zone from -11 to +11 hours.
const ZDate noon = ZDate::withTimeIntervalSinceReferenceDate(289483200.0);
} // namespace

TEST(ZIMAPSearchKeysTest, TermsBecomeKeysOrStayLocal)
{
    // An entry has either a key or an exception name. A null key both shortens the server script
    // and makes the expected result empty, so a new refused entry must leave key null, not merely
    // empty.
    struct Case {
        const char *name;
        Term term;
        // OR is a prefix operator taking exactly two keys, so three subjects a, b and c nest to
        // the left as OR OR a b c, and an or of a single term is just that term. Dates compare by
        // whole days: later than 5 March becomes SENTSINCE 6-Mar-2010, while on or before needs
        // BEFORE and ON joined by OR.
        QString key;    // the SEARCH line's keys; null when refused
        // One part without a key refuses the whole term, even a regular expression inside a not
        // inside an and. An or without terms is refused as well.
        QString raised; // the exception when refused
    } cases[] = {
        {"unset flags in order", flags(ZFlags::Seen | ZFlags::Flagged, false), "UNFLAGGED UNSEEN", {}},
        {"keywords", flags(ZFlags::Answered, true, {"$Work"}), "ANSWERED KEYWORD $Work", {}},
        {"on or before", ZReceivedDateTerm::termWithType(ZComparisonTerm::LessOrEqual, noon),
         "OR BEFORE 5-Mar-2010 ON 5-Mar-2010", {}},
        {"after", ZSentDateTerm::termWithType(ZComparisonTerm::Greater, noon), "SENTSINCE 6-Mar-2010", {}},
        {"at most", ZSizeTerm::termWithType(ZComparisonTerm::LessOrEqual, 500), "SMALLER 500", {}},
        {"at least", ZSizeTerm::termWithType(ZComparisonTerm::GreaterOrEqual, 500), "LARGER 500", {}},
        {"exactly a size", ZSizeTerm::termWithType(ZComparisonTerm::Equal, 500), {}, ZSearchException},
        {"or of flags and subject", ZOrTerm::termWithTerm(flags(ZFlags::Seen, true), subject("x")),
         "OR (SEEN) SUBJECT x", {}},
        {"three-way or folds left",
         ZOrTerm::termWithTerms(ZSearchTermList{subject("a"), subject("b"), subject("c")}),
         "OR OR SUBJECT a SUBJECT b SUBJECT c", {}},
        {"or of one", ZOrTerm::termWithTerms(ZSearchTermList{subject("a")}), "SUBJECT a", {}},
        {"or of none", ZOrTerm::termWithTerms(ZSearchTermList{}), {}, ZSearchException},
        {"not of and", ZNotTerm::termWithTerm(ZAndTerm::termWithTerm(subject("a"), flags(ZFlags::Draft, false))),
         "NOT (SUBJECT a UNDRAFT)", {}},
        {"headers", ZHeadersTerm::termWithHeaderName("X-Mailer"), "HEADER X-Mailer \"\"", {}},
        {"header with spaces", ZHeaderTerm::termWithPattern("a b", ZStringTerm::Contains, "X-Tag"),
         "HEADER X-Tag \"a b\"", {}},
        {"recipient", ZRecipientStringTerm::termWithPattern("bob", ZStringTerm::Contains, 1), "CC bob", {}},
        {"bad recipient type", ZRecipientStringTerm::termWithPattern("bob", ZStringTerm::Contains, 3), {},
         ZSearchException},
        {"from address", ZFromTerm::termWithAddress(ZInetAddress::initMailboxWithString("a@example.org")),
         "FROM a@example.org", {}},
        {"begins with", subject("x", ZStringTerm::BeginsWith), {}, ZSearchException},
        {"regular expression deep inside", ZAndTerm::termWithTerm(subject("a"), ZNotTerm::termWithTerm(subject("x", ZStringTerm::RegularExpression))),
         {}, ZSearchException},
        {"message id", ZMessageIDTerm::termWithPattern("<a@b>"), "HEADER Message-ID <a@b>", {}},
        {"attachment", std::make_shared<ZAttachmentTerm>(), {}, ZSearchException},
        {"all", ZAllTerm::term(), "ALL", {}},
        // A keyword goes out as an atom or the term is searched here: raw,
        // the first would announce a literal that swallows the next command,
        // the second would add a search key.
        {"keyword announcing a literal", flags(0, true, {"x {6+}"}), {}, ZSearchException},
        {"keyword with a space", flags(0, true, {"a b"}), {}, ZSearchException},
        {"keyword with a quote", flags(0, false, {"q\""}), {}, ZSearchException},
        {"keyword spelled as a system flag", flags(0, true, {"\\Seen"}), {}, ZSearchException},
        {"keyword that is an atom", flags(0, false, {"ok"}), "UNKEYWORD ok", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // For a refused term the script stops after the greeting, with no SEARCH line for the
        // client to match. The others expect the first tag, A0000, since the protocol is new for
        // each entry.
        QStringList script{"S: * OK ready"};
        if (!c.key.isNull())
            script << "C: A0000 SEARCH " + c.key << "S: * SEARCH 4"
                   << "S: A0000 OK done";
        ZScriptedServer server(script);
        auto p = std::make_shared<ZIMAPProtocol>();
        p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, false);
        QList<qint64> found;
        // The key is built inside the lambda, so an exception from the conversion is caught here
        // as well as one from the search.
        EXPECT_EQ(zRaisedName([&] {
                      found = p->searchWithArgument(zimap::searchKeyArgumentUsingEncoding(*c.term, NSUTF8StringEncoding),
                                                    ZIMAPNumbering::Sequence);
                  }),
                  c.raised);
        // When the call raises, the assignment to found never happens and the list stays empty;
        // otherwise it holds the 4 from the scripted reply.
        EXPECT_EQ(found, c.key.isNull() ? QList<qint64>{} : QList<qint64>{4});
        // Drops the client before the server is asked for its verdict. The script has no LOGOUT,
        // so the conversation ends with the tagged OK.
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZIMAPSearchKeysTest, ConvertibilityLooksAtEveryText)
{
    // The four bytes are UTF-8 for two Greek letters, which neither ASCII nor Latin-1 can
    // represent.
    const QString greek = QString::fromUtf8("\xce\xb1\xce\xb2");
    EXPECT_TRUE(zimap::canBeConvertedToEncoding(*subject("plain"), NSASCIIStringEncoding));
    EXPECT_FALSE(zimap::canBeConvertedToEncoding(*subject(greek), NSASCIIStringEncoding));
    EXPECT_TRUE(zimap::canBeConvertedToEncoding(*subject(greek), NSUTF8StringEncoding));
    EXPECT_FALSE(zimap::canBeConvertedToEncoding(
        *ZHeaderTerm::termWithPattern("fits", ZStringTerm::Contains, "X-" + greek), NSASCIIStringEncoding))
        << "the header name counts too";
    // The check walks the tree: the Greek text sits in a not inside an or, and the plain first
    // branch does not make up for it.
    EXPECT_FALSE(zimap::canBeConvertedToEncoding(
        *ZOrTerm::termWithTerm(subject("a"), ZNotTerm::termWithTerm(subject(greek))), NSISOLatin1StringEncoding));
    // A term with only system flags carries no user text, so even ASCII is enough.
    EXPECT_TRUE(zimap::canBeConvertedToEncoding(*flags(ZFlags::Seen, true), NSASCIIStringEncoding));
}
