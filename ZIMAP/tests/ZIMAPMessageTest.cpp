/*
 * Checks how a ZIMAPMessage answers questions from its cache, from FETCH and STORE commands, or by
 * raising. Where a server is needed, a script lists the expected client commands ("C:") and the
 * replies to them ("S:" or "R:"), so a script shows exactly which questions cost a round trip. The
 * message reaches the connection through a test folder, which also holds the store's choice
 * between header fields and the server's ENVELOPE or BODYSTRUCTURE. Such tests connect through
 * Fixture, ask their questions in script order and end with finish; the last two tests run without
 * a connection.
 */
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZIMAP/message/ZFetchProfileCondition.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/message/ZIMAPMessageFolder.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/store/ZFolderNames.h"
#include "Platform/core/ZException.h"

#include <functional>
#include <gtest/gtest.h>

namespace {
// The folder side a message asks: one engine, the store's two choices.
class ZTestMessageFolder : public ZIMAPMessageFolder {
public:
    // Null until a test connects, and null again after finish. A test without a server thus also
    // shows that its questions are answered or refused without a connection.
    std::shared_ptr<ZIMAPProtocol> engine;
    bool useEnvelope = false;
    bool useBodyStructure = false;
    int UIDQuestions = 0;
    std::shared_ptr<ZIMAPProtocol> checkedProtocol() override { return engine; }
    bool shouldUseEnvelope() override { return useEnvelope; }
    bool shouldUseBodyStructure() override { return useBodyStructure; }
    QString flagListWithFlags(const std::shared_ptr<ZFlags> &flags) override { return zimap::IMAP_flagList(*flags); }
    // Counts the question and answers -1, which stands for no UID. The comma operator throws the
    // count away as a result, so the counter is the way to see whether a message asked its folder.
    qint64 UIDForMessage(const std::shared_ptr<ZIMAPMessage> &) override { return ++UIDQuestions, -1; }
};

// The capabilities come with the greeting, so the first command in each script is already the
// FETCH or STORE under test, with tag A0000.
const QString rev1Greeting = QStringLiteral("S: * OK [CAPABILITY IMAP4rev1] ready");
// Without IMAP4rev1 there is no BODY.PEEK, and message text has to be read with RFC822.TEXT.
const QString oldGreeting = QStringLiteral("S: * OK [CAPABILITY IMAP2bis] ready");
const QString envelopeFetch = QStringLiteral(
    "BODY.PEEK[HEADER.FIELDS (Date Subject From Sender Reply-To To Cc Bcc In-Reply-To Message-ID)]");

// A FETCH response whose item carries the data as a literal.
QString literalReply(const QString &head, const QByteArray &data)
{
    // The length is taken from the data, so "Hi there\r\n" is announced as {10}. The closing
    // parenthesis of the FETCH list is added here, which means head must leave that list open. As
    // the arg calls are chained, head must not contain a place marker such as %2 either.
    return QStringLiteral("R: %1 {%2}\r\n").arg(head).arg(data.size()) + QString::fromLatin1(data) + ")\r\n";
}

struct Fixture {
    std::shared_ptr<ZTestMessageFolder> folder = std::make_shared<ZTestMessageFolder>();
    std::shared_ptr<ZIMAPMessage> message;
    // Position and sequence number are set alike, as in a mailbox without expunges. Tests make
    // further messages on the same folder, and these share the one connection and its running
    // tags.
    Fixture(const ZScriptedServer &server, qint64 sequenceNumber = 3)
    {
        folder->engine = std::make_shared<ZIMAPProtocol>();
        folder->engine->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, false);
        message = std::make_shared<ZIMAPMessage>(nullptr, folder, sequenceNumber, sequenceNumber);
    }
    // Call this last. Dropping the engine releases the folder's hold on the connection before the
    // server is asked whether the script was met, and afterwards the folder has no protocol left
    // for a message to use.
    void finish(ZScriptedServer &server)
    {
        folder->engine.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
};
} // namespace

TEST(ZIMAPMessageTest, HeaderQuestionsFetchTheFieldGroupOnceThenTheEnvelope)
{
    const QByteArray fields = "Subject: Hello\r\nFrom: Ann <ann@example.org>\r\nTo: bob@example.org\r\n\r\n";
    // The reply for message 4 comes in the middle of the answer for message 3 and must not disturb
    // it. The X-Spam request gets an OK without data, which still settles the field as absent.
    ZScriptedServer server({rev1Greeting, "C: A0000 FETCH 3 " + envelopeFetch,
                            literalReply("* 3 FETCH (BODY[HEADER.FIELDS (DATE SUBJECT)]", fields),
                            "S: * 4 FETCH (FLAGS (\\Seen))", "S: A0000 OK done",
                            "C: A0001 FETCH 3 BODY.PEEK[HEADER.FIELDS (X-Spam)]", "S: A0001 OK done",
                            "C: A0002 FETCH 3 ENVELOPE",
                            "S: * 3 FETCH (ENVELOPE (\"Tue, 1 Dec 2026 10:00:00 +0100\" \"=?utf-8?q?Gr=C3=BC=C3=9Fe?=\" "
                            "NIL ((\"Cy\" NIL \"cy\" \"example.org\")) NIL NIL NIL NIL NIL \"<1@x>\"))",
                            "S: A0002 OK done"});
    Fixture f(server);
    // One FETCH for all ten envelope fields; the other questions cost nothing.
    EXPECT_EQ(f.message->subject(), "Hello");
    ASSERT_EQ(f.message->fromAddresses().size(), 1);
    EXPECT_EQ(f.message->fromAddresses().first()->addrSpec(), "ann@example.org");
    EXPECT_EQ(f.message->recipientsForType(ZMessage::To).size(), 1);
    // The reply has no Cc, Message-ID or Date. As these were requested with the group, their
    // absence is an answer and causes no further FETCH.
    EXPECT_TRUE(f.message->recipientsForType(ZMessage::Cc).isEmpty());
    EXPECT_TRUE(f.message->messageID().isNull());
    EXPECT_FALSE(f.message->getSentTimeIntervalSince1970(nullptr, nullptr));
    // An absent field is asked once only.
    EXPECT_TRUE(f.message->headerForName("X-Spam").isNull());
    EXPECT_TRUE(f.message->headersForName("X-Spam").isEmpty());
    // With the store's choice of the envelope: one FETCH ENVELOPE answers all.
    f.folder->useEnvelope = true;
    // The envelope now wins over the header fields already cached, which said "Hello". The encoded
    // word is decoded as well: the bytes C3 BC and C3 9F are ü and ß in UTF-8.
    EXPECT_EQ(f.message->subject(), QString::fromUtf8("Grüße"));
    ASSERT_EQ(f.message->fromAddresses().size(), 1);
    // The From place of this envelope is NIL and Cy stands in the Sender place, so the sender
    // serves as the from address. Reply-To is NIL too, yet one address is answered, and Cy's is
    // the only one in the envelope.
    EXPECT_EQ(f.message->fromAddresses().first()->addrSpec(), "cy@example.org");
    EXPECT_EQ(f.message->replyToAddresses().size(), 1);
    EXPECT_TRUE(f.message->recipientsForType(ZMessage::To).isEmpty());
    EXPECT_EQ(f.message->messageID(), "<1@x>");
    double seconds = 0;
    qint64 offset = 0;
    EXPECT_TRUE(f.message->getSentTimeIntervalSince1970(&seconds, &offset));
    // The offset is in seconds: +0100 gives 3600.
    EXPECT_EQ(offset, 3600);
    f.finish(server);
}

TEST(ZIMAPMessageTest, FastItemsAskAgainWhileTheServerGaveNone)
{
    // The first question for one fast item requests all three together. The reply brings just two
    // of them for message 3, so the second command names only the size that is still missing.
    ZScriptedServer server({rev1Greeting, "C: A0000 FETCH 3 (FLAGS INTERNALDATE RFC822.SIZE)",
                            "S: * 3 FETCH (FLAGS (\\Seen) INTERNALDATE \"01-Dec-2026 10:00:00 +0000\")",
                            "S: * 5 FETCH (RFC822.SIZE 99)", "S: A0000 OK done",
                            "C: A0001 FETCH 3 RFC822.SIZE", "S: * 3 FETCH (RFC822.SIZE 1234)", "S: A0001 OK done"});
    Fixture f(server);
    // The reply for another message is not this one's size.
    EXPECT_EQ(f.message->size(), 0);
    // Flags and date arrived with the failed size question and are answered from the cache.
    EXPECT_TRUE(f.message->flags()->containsSystemFlags(ZFlags::Seen));
    double seconds = 0;
    EXPECT_TRUE(f.message->getReceivedTimeIntervalSince1970(&seconds, nullptr));
    EXPECT_EQ(seconds, 1796119200.0);
    // An answer of 0 was not kept as the size: this call asks again and gets 1234, and the call
    // after it uses the cached value.
    EXPECT_EQ(f.message->size(), 1234);
    EXPECT_EQ(f.message->size(), 1234);
    f.finish(server);
}

TEST(ZIMAPMessageTest, FlagChangesStoreThenUpdateTheCache)
{
    // The .SILENT forms ask the server not to send the new flags back, so the message has to work
    // out its cached flags itself after the OK.
    ZScriptedServer server({rev1Greeting, "C: A0000 STORE 3 -FLAGS.SILENT (\\Seen)", "S: A0000 OK done",
                            "C: A0001 STORE 3 +FLAGS.SILENT (\\Flagged)", "S: A0001 OK done",
                            "C: A0002 STORE 3 FLAGS.SILENT (\\Answered)", "S: A0002 OK done",
                            "C: A0003 STORE 3 +FLAGS.SILENT (\\Seen)", "S: A0003 NO read-only"});
    Fixture f(server);
    // Flags known beforehand keep the script free of a FETCH FLAGS.
    f.message->setCachedFlags(ZFlags::flagsWithSystemFlags(ZFlags::Draft));
    const auto cached = f.message->cachedFlags();
    // Removing a flag the cache lacks still goes to the server; the cache stays.
    f.message->removeFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen));
    // This compares pointers: the very same flags object is still cached, not merely an equal one.
    EXPECT_EQ(f.message->cachedFlags(), cached);
    f.message->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged));
    // Adding joins the cached flags, Draft with Flagged, while setFlags below replaces them all,
    // leaving Answered alone.
    EXPECT_EQ(f.message->flags()->systemFlags(), ZFlags::Draft | ZFlags::Flagged);
    f.message->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Answered));
    EXPECT_EQ(f.message->flags()->systemFlags(), ZFlags::Answered);
    // A refused STORE leaves the cache as it was.
    EXPECT_FALSE(zRaisedName([&] { f.message->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen)); }).isEmpty());
    EXPECT_EQ(f.message->flags()->systemFlags(), ZFlags::Answered);
    f.finish(server);
}

TEST(ZIMAPMessageTest, ContentOnAnOlderServerPutsSeenBack)
{
    const QByteArray body = "Hi there\r\n";
    // Whether it was seen comes with the other fast items.
    ZScriptedServer server({oldGreeting, "C: A0000 FETCH 3 (FLAGS INTERNALDATE RFC822.SIZE)",
                            "S: * 3 FETCH (FLAGS ())", "S: A0000 OK done",
                            "C: A0001 FETCH 3 RFC822.TEXT",
                            literalReply("* 3 FETCH (FLAGS (\\Seen) RFC822.TEXT", body), "S: A0001 OK done",
                            "C: A0002 STORE 3 -FLAGS.SILENT (\\Seen)", "S: A0002 OK done",
                            "C: A0003 FETCH 4 RFC822.TEXT", literalReply("* 4 FETCH (RFC822.TEXT", body),
                            "S: A0003 OK done"});
    Fixture f(server);
    EXPECT_EQ(f.message->content(), body);
    // The second question is answered from the cached text; the script has no further command for
    // message 3.
    EXPECT_EQ(f.message->content(), body);
    auto seen = std::make_shared<ZIMAPMessage>(nullptr, f.folder, 4, 4);
    // With \Seen already cached there is nothing to look up before the fetch and nothing to put
    // back after it, so message 4 costs one command.
    seen->setCachedFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen));
    EXPECT_EQ(seen->content(), body);
    // Content loading off: nothing fetched, the base writes what it has.
    auto quiet = std::make_shared<ZIMAPMessage>(nullptr, f.folder, 5, 5);
    quiet->setAllowsContentLoading(false);
    EXPECT_TRUE(quiet->content().isEmpty());
    const auto stream = ZDataOutputStream::streamWithCapacity(16);
    quiet->writeToStream(stream);
    // At most two bytes leave room for a line end but for no header or text.
    EXPECT_TRUE(stream->mutableData()->size() <= 2);
    f.finish(server);
}

TEST(ZIMAPMessageTest, WholeMessageInOneFetchAndStructureAnswers)
{
    const QByteArray whole = "Subject: S\r\nContent-Type: text/plain\r\n\r\nBody\r\n";
    ZScriptedServer server({rev1Greeting, "C: A0000 FETCH 3 BODY.PEEK[]", literalReply("* 3 FETCH (BODY[]", whole),
                            "S: A0000 OK done", "C: A0001 FETCH 3 BODYSTRUCTURE",
                            "S: * 3 FETCH (BODYSTRUCTURE (\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL "
                            "\"7bit\" 10 1))",
                            "S: A0001 OK done"});
    Fixture f(server);
    const auto stream = ZDataOutputStream::streamWithCapacity(64);
    // Nothing is cached yet, so one BODY.PEEK[] brings header and body together, and the stream
    // gets the server's bytes unchanged.
    f.message->writeToStream(stream);
    EXPECT_EQ(*stream->mutableData(), whole);
    // The header from that fetch now answers field questions, and the name is matched whatever its
    // case.
    EXPECT_EQ(f.message->headerForName("subject"), "S");
    // The two lines take 12 and 26 bytes with their line ends, 38 in all; the blank line after
    // them is not counted.
    EXPECT_EQ(f.message->headerSize(), 38);
    EXPECT_EQ(f.message->contentType()->subType(), "plain");
    // The header says text/plain and the structure says text/html, so the subtype shows which
    // source answered. After the flush and the switch it is the structure, which costs the second
    // FETCH.
    f.message->flushHeadersCache();
    f.folder->useBodyStructure = true;
    const auto type = f.message->contentType();
    ASSERT_TRUE(type);
    EXPECT_EQ(type->subType(), "html");
    EXPECT_EQ(type->parameterForName("charset"), "utf-8");
    f.finish(server);
}

// Every content question of one message costs one FETCH at most: the seven
// content fields as a group, or the BODYSTRUCTURE when the store says so.
TEST(ZIMAPMessageTest, ContentQuestionsFromTheFieldGroupOrTheStructure)
{
    const QString contentFetch = QStringLiteral(
        "BODY.PEEK[HEADER.FIELDS (Content-Type Content-Disposition Content-Transfer-Encoding "
        "Content-Description Content-ID Content-MD5 Content-Language)]");
    const QByteArray fullFields = "Content-Type: application/pdf; name=\"type.pdf\"\r\n"
                                  "Content-Disposition: attachment; filename=\"disp.pdf\"\r\n"
                                  "Content-Transfer-Encoding: base64\r\n"
                                  "Content-Description: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n"
                                  "Content-ID: <c1@x>\r\nContent-MD5: Q2hlY2s=\r\nContent-Language: en, de\r\n\r\n";
    const QByteArray sparseFields = "Content-Type: application/pdf; name=\"type.pdf\"\r\n\r\n";
    // Messages 3 and 4 are answered from fields, 5 and 6 from the structure, the full variant
    // first in both pairs. The order has to match the loops at the end of the test, since the
    // commands are scripted in that order.
    ZScriptedServer server(
        {rev1Greeting, "C: A0000 FETCH 3 " + contentFetch, literalReply("* 3 FETCH (BODY[HEADER.FIELDS (X)]", fullFields),
         "S: A0000 OK done", "C: A0001 FETCH 4 " + contentFetch,
         literalReply("* 4 FETCH (BODY[HEADER.FIELDS (X)]", sparseFields), "S: A0001 OK done",
         "C: A0002 FETCH 5 BODYSTRUCTURE",
         "S: * 5 FETCH (BODYSTRUCTURE (\"application\" \"pdf\" (\"name\" \"type.pdf\") \"<c1@x>\" "
         "\"=?utf-8?q?Gr=C3=BC=C3=9Fe?=\" \"base64\" 100 \"Q2hlY2s=\" (\"attachment\" (\"filename\" \"disp.pdf\")) "
         "(\"en\" \"de\") NIL))",
         "S: A0002 OK done", "C: A0003 FETCH 6 BODYSTRUCTURE",
         "S: * 6 FETCH (BODYSTRUCTURE (\"application\" \"pdf\" (\"name\" \"type.pdf\") NIL NIL \"7bit\" 100 NIL "
         "NIL NIL NIL))",
         "S: A0003 OK done"});
    Fixture f(server);
    // A null QString compares equal to an empty one, so null is turned into a visible word;
    // otherwise an absent value and an empty one could not be told apart.
    const auto shown = [](const QString &text) { return text.isNull() ? QStringLiteral("<null>") : text; };
    struct Case {
        const char *question;
        std::function<QString(ZPart &)> ask; // asked as any part is
        QString full;   // every content field present
        QString sparse; // a type with a name only
    };
    // Disposition first: without a structure it reaches the fields through
    // the base's content disposition, still one group.
    const Case cases[] = {
        {"disposition", [&](ZPart &m) { return shown(m.disposition()); }, "attachment", "<null>"},
        {"contentType", [](ZPart &m) { return m.contentType()->string(); },
         "application/pdf; name=type.pdf", "application/pdf; name=type.pdf"},
        {"fileName", [](ZPart &m) { return m.fileName(); }, "disp.pdf", "type.pdf"},
        {"encoding", [&](ZPart &m) { return shown(m.encoding()); }, "base64", "7bit"},
        {"description", [&](ZPart &m) { return shown(m.contentDescription()); },
         QString::fromUtf8("Grüße"), "<null>"},
        {"contentDisposition",
         [](ZPart &m) {
             // An absent disposition is a null pointer, not an empty object, and has to be tested
             // before use. The same goes for the language list below.
             const auto d = m.contentDisposition();
             return d ? d->disposition() + "/" + d->parameterForName("filename") : QStringLiteral("<null>");
         },
         "attachment/disp.pdf", "<null>"},
        {"contentID", [&](ZPart &m) { return shown(m.contentID()); }, "<c1@x>", "<null>"},
        {"contentMD5", [&](ZPart &m) { return shown(m.contentMD5()); }, "Q2hlY2s=", "<null>"},
        {"contentLanguage",
         [](ZPart &m) {
             const auto tags = m.contentLanguage();
             return tags ? tags->join(',') : QStringLiteral("<null>");
         },
         "en,de", "<null>"},
    };
    for (const bool structure : {false, true})
        for (const bool full : {true, false}) {
            f.folder->useBodyStructure = structure;
            // Gives 3, 4, 5, 6 in the order of the loops; sparse with structure, for example, is 3
            // + 2 + 1 = 6.
            const qint64 number = 3 + (structure ? 2 : 0) + (full ? 0 : 1);
            // A new message for each round starts with an empty cache. All nine questions then go
            // to this one object, and the script allows a single FETCH for them.
            const auto message = std::make_shared<ZIMAPMessage>(nullptr, f.folder, number, number);
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.question) + (structure ? " structure" : " fields") +
                             (full ? " full" : " sparse"));
                // Without a transfer encoding the field answers none; the
                // structure always names one.
                const QString expected = !full && !structure && QLatin1String(c.question) == "encoding"
                                             ? QStringLiteral("<null>")
                                             : full ? c.full : c.sparse;
                EXPECT_EQ(c.ask(*message), expected);
            }
        }
    f.finish(server);
}

TEST(ZIMAPMessageTest, ExpungedDetachedAndReadOnlyMessagesRefuse)
{
    // The folder has no engine, so the refusals below cannot come from a server.
    auto folder = std::make_shared<ZTestMessageFolder>();
    auto message = std::make_shared<ZIMAPMessage>(nullptr, folder, 2, 2);
    struct Case {
        const char *name;
        std::function<void()> call;
        QString raised;
    } readOnly[] = {
        {"setHeader", [&] { message->setHeader("x", "X-A"); }, NSInternalInconsistencyException},
        {"addHeader", [&] { message->addHeader("x", "X-A"); }, NSInternalInconsistencyException},
        {"removeHeaderForName", [&] { message->removeHeaderForName("X-A"); }, NSInternalInconsistencyException},
        {"addHeaderLine", [&] { message->addHeaderLine("X-A: x"); }, NSInternalInconsistencyException},
    };
    for (const Case &c : readOnly) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zRaisedName(c.call), c.raised);
    }
    // The UID is cached before the expunge. It stays readable afterwards without asking the
    // folder, while subject, flags and size raise.
    message->setCachedUID(42);
    message->markExpunged(true);
    EXPECT_EQ(message->sequenceNumber(), -1);
    EXPECT_EQ(message->UID(), 42);
    EXPECT_EQ(zRaisedName([&] { message->subject(); }), ZMessageRemovedException);
    EXPECT_EQ(zRaisedName([&] { message->flags(); }), ZMessageRemovedException);
    EXPECT_EQ(zRaisedName([&] { message->size(); }), ZMessageRemovedException);
    EXPECT_EQ(folder->UIDQuestions, 0);

    auto other = std::make_shared<ZIMAPMessage>(nullptr, folder, 1, 1);
    // Without a cached UID the folder is asked, and its -1 is passed on as the answer.
    EXPECT_EQ(other->UID(), -1);
    EXPECT_EQ(folder->UIDQuestions, 1);
    other->detach();
    // Detaching raises a different exception from an expunge, so callers can tell a closed folder
    // from a removed message.
    EXPECT_EQ(zRaisedName([&] { other->size(); }), ZFolderClosedException);
}

TEST(ZIMAPMessageTest, MatchesConditionWhenSomethingAskedIsMissing)
{
    auto folder = std::make_shared<ZTestMessageFolder>();
    auto message = std::make_shared<ZIMAPMessage>(nullptr, folder, 1, 1);
    ZFetchProfileCondition flags;
    flags.needsFlags = true;
    ZFetchProfileCondition fields;
    fields.headerNames = {"From", "Subject"};
    ZFetchProfileCondition uid;
    uid.needsUID = true;
    // True means that something asked for is still missing and a fetch is due. A condition that
    // asks for nothing is therefore false, even for an empty message.
    EXPECT_TRUE(message->matchesCondition(flags));
    EXPECT_TRUE(message->matchesCondition(fields));
    EXPECT_FALSE(message->matchesCondition(ZFetchProfileCondition()));
    // An empty flag set satisfies the flags condition; what counts is that the flags are known.
    message->setCachedFlags(ZFlags::flags());
    message->setHeaderLoaded("from");
    EXPECT_FALSE(message->matchesCondition(flags));
    // Subject is still missing, and one missing name is enough. Names marked loaded as "from" and
    // "SUBJECT" satisfy "From" and "Subject", so case does not matter.
    EXPECT_TRUE(message->matchesCondition(fields));
    message->setHeaderLoaded("SUBJECT");
    EXPECT_FALSE(message->matchesCondition(fields));
    EXPECT_TRUE(message->matchesCondition(uid));
    message->setCachedUID(7);
    EXPECT_FALSE(message->matchesCondition(uid));
    // The flush also forgets which names were loaded, so both fields are due again.
    message->flushHeadersCache();
    EXPECT_TRUE(message->matchesCondition(fields));
    // A whole header answers for any field name, including those never marked one by one.
    message->setWholeHeaderLoaded();
    EXPECT_FALSE(message->matchesCondition(fields));
}
