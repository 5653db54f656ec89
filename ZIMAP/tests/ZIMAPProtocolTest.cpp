/*
 * Runs the IMAP engine over a loopback connection against a scripted server and checks both sides
 * of the talk. A script lists what the server sends (S:), the lines it expects from the client
 * (C:) and the size of a literal (L:), while X closes the connection. A test connects, issues
 * commands, compares results, state and the responses passed to handlers, then drops the engine
 * and asks the server whether the script was played out. Because tags count up from A0000, the
 * calls in a test must follow the order of its script.
 */
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/mailbox/ZIMAPListInfo.h"
#include "ZIMAP/mailbox/ZIMAPMailboxInfo.h"
#include "ZIMAP/mailbox/ZIMAPNamespaces.h"
#include "ZIMAP/mailbox/ZIMAPStatus.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/wire/ZIMAPDateTime.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZService.h"
#include "Platform/runtime/ZClass.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
// Connecting reads the greeting too, so capabilities and state can be checked as soon as this
// returns. The last argument switches on the protocol trace, which the credentials test reads back
// from the log.
std::shared_ptr<ZIMAPProtocol> connected(const ZScriptedServer &server, bool trace = false)
{
    auto p = std::make_shared<ZIMAPProtocol>();
    p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, trace);
    return p;
}

// Collects every response handed to the handlers.
class ZRecordingHandler : public ZObject, public ZProtocolResponseHandler {
    Z_OBJECT(ZRecordingHandler)
public:
    QStringList lines;
    // Shared pointers keep the responses alive after the command that read them has returned, so a
    // test can still inspect their items and cursor.
    QList<std::shared_ptr<ZResponse>> responses;
    void protocolHandleResponse(ZProtocol &, const std::shared_ptr<ZResponse> &response) override
    {
        lines << response->responseString();
        responses << response;
    }
};

// The engine with its tag counter set from outside.
class ZTagProtocol : public ZIMAPProtocol {
public:
    // Lets a test reach the wrap of the tag counter without first sending thousands of commands.
    void startTagsAt(qint64 counter) { setTagCounter(counter); }
};

// LITERAL+ matters here: with it the engine announces literals as {1+} and sends the bytes at
// once, without waiting for a continuation. The APPEND scripts rely on that.
const QString greeting = QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN] ready");
} // namespace

Z_DEFINE_CLASS(ZRecordingHandler, ZObject, 0) {}

// A CAPABILITY code is taken out of the greeting text and fills the capability list, while other
// codes such as ALERT stay in the text. A greeting that is neither OK nor PREAUTH makes connecting
// raise.
TEST(ZIMAPProtocolTest, GreetingSetsStateCapabilitiesAndText)
{
    struct Case {
        const char *name;
        QString line;
        // Compared as a raw number: 1 after an OK greeting, 2 after PREAUTH, 4 when connecting
        // failed.
        qint64 state;
        QStringList capabilities;
        // Leading spaces are trimmed, so "* OK  IMAP server ready" gives "IMAP server ready". The
        // value is not compared in rows that raise.
        QString text;
        bool raises;
    } cases[] = {
        {"capability code", "* OK [CAPABILITY IMAP4rev1 LITERAL+] ready", 1, {"IMAP4rev1", "LITERAL+"}, "ready", false},
        {"alert code", "* OK [ALERT] ready", 1, {}, "[ALERT] ready", false},
        {"plain text", "* OK  IMAP server ready", 1, {}, "IMAP server ready", false},
        {"preauth", "* PREAUTH [CAPABILITY IMAP4rev1] logged in as you", 2, {"IMAP4rev1"}, "logged in as you", false},
        {"code without room for text", "* OK [CAPABILITY IMAP4rev1]", 1, {"IMAP4rev1"}, "", false},
        {"bye", "* BYE too busy", 4, {}, QString(), true},
        {"no greeting but POP3", "+OK POP3 ready", 4, {}, QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server({"S: " + c.line});
        auto p = std::make_shared<ZIMAPProtocol>();
        // The exception is caught and turned into its name, which is a null string when nothing
        // was raised. One comparison then covers good and bad greetings alike.
        const QString raised = zRaisedName([&] {
            p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, false);
        });
        EXPECT_EQ(raised, c.raises ? ZProtocolConnectionException : QString());
        EXPECT_EQ(p->state(), c.state);
        // Both lists are sorted first, so the order in which the engine keeps capabilities does
        // not matter to this test.
        QStringList caps = p->capabilities();
        caps.sort();
        QStringList expected = c.capabilities;
        expected.sort();
        EXPECT_EQ(caps, expected);
        if (!c.raises) {
            EXPECT_EQ(p->greetingMessage(), c.text);
        }
        // The engine has to go before finish() is called: this releases the test's reference, so
        // that the client side is done when the server is asked how the script went.
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

// The list is replaced when a CAPABILITY command succeeds and kept when it is refused. The
// disabled list is applied when a capability is queried, so it can be changed without asking the
// server again.
TEST(ZIMAPProtocolTest, CapabilitiesHonourTheDisabledListButNotForMechanisms)
{
    // The first command gets two answers, one of them in lower case. NAMESPACE comes from the
    // first and UIDPLUS from the second, so both must be merged into one list.
    ZScriptedServer server({greeting, "C: A0000 CAPABILITY",
                            "S: * CAPABILITY IMAP4rev1 NAMESPACE", "S: * capability UIDPLUS AUTH=CRAM-MD5 AUTH=Plain",
                            "S: A0000 OK done", "C: A0001 CAPABILITY", "S: A0001 NO not now",
                            "C: A0002 CAPABILITY", "S: A0002 OK nothing"});
    auto p = connected(server);
    EXPECT_TRUE(p->supportsNonSyncLiterals());
    EXPECT_TRUE(p->supportsAuthType(QStringLiteral("plain")));
    p->capability();
    EXPECT_FALSE(p->supportsNonSyncLiterals()) << "CAPABILITY replaces the greeting's list";
    EXPECT_TRUE(p->supportsNamespace());
    EXPECT_TRUE(p->supportsUIDPLUS());
    // Mechanisms keep the spelling and order of the server. The PLAIN of the greeting is gone, and
    // what is listed comes from the new answers.
    EXPECT_EQ(p->authTypes(), (QStringList{"CRAM-MD5", "Plain"}));

    // Matching ignores case, so "namespace" hides NAMESPACE, but "UIDPLU" is merely the start of a
    // name and hides nothing.
    p->setDisabledCapabilities({"namespace", "UIDPLU"});
    EXPECT_FALSE(p->supportsNamespace());
    EXPECT_TRUE(p->supportsUIDPLUS()) << "whole names only";
    p->setDisabledCapabilities({"AUTH=PLAIN"});
    EXPECT_TRUE(p->supportsAuthType(QStringLiteral("PLAIN"))) << "mechanisms ignore the disabled list";

    EXPECT_EQ(zRaisedName([&] { p->capability(); }), ZProtocolCommandFailedException);
    EXPECT_TRUE(p->isRev1()) << "a refused CAPABILITY keeps the old list";
    // An OK without any CAPABILITY answer counts as an empty list, unlike the NO before it, which
    // left the old list in place.
    p->capability();
    EXPECT_TRUE(p->capabilities().isEmpty());
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

// One session runs through the commands in script order, checking the exact text sent and how the
// untagged answers are gathered into a result.
TEST(ZIMAPProtocolTest, CommandsGoOutAsTheServerExpectsThem)
{
    const ZDate date = ZDate::withTimeIntervalSinceReferenceDate(-140506535.0);
    // The expected text is built in the system's time zone, as the engine writes the date that
    // way. A fixed string would match in some zones and fail in others.
    const QString appendDate = zimap::IMAPDateTimeDescriptionWithTimeZone(date, QTimeZone::systemTimeZone());
    ZScriptedServer server({
        "S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready",
        "C: A0000 FETCH 1:3 UID",
        "S: * 1 FETCH (UID 10)", "S: * 2 FETCH (UID 11)", "S: * 5 EXPUNGE", "S: A0000 OK done",
        "C: A0001 UID FETCH 7 (FLAGS UID)", "S: * 3 FETCH (FLAGS (\\Seen) UID 7)", "S: A0001 OK done",
        "C: A0002 STATUS \"Sent Items\" (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)",
        "S: * STATUS \"Sent Items\" (MESSAGES 4)", "S: * STATUS \"Sent Items\" (UNSEEN 2)", "S: A0002 OK done",
        "C: A0003 LIST \"\" \"%\"", "S: * LIST (\\HasNoChildren) \"/\" INBOX",
        "S: * LIST (\\Noselect) \"/\" Entw&APw-rfe", "S: A0003 OK done",
        "C: A0004 UID SEARCH CHARSET UTF-8 SUBJECT xy", "S: * SEARCH 2 7", "S: * SEARCH 9",
        "S: A0004 OK done",
        "C: A0005 UID STORE 2:4 +FLAGS.SILENT (\\Seen)", "S: A0005 OK done",
        "C: A0006 UID COPY 2:4 Entw&APw-rfe", "S: A0006 OK [COPYUID 9 2:4 10:12] done",
        "C: A0007 NAMESPACE", "S: * NAMESPACE ((\"\" \"/\")) NIL NIL", "S: * NAMESPACE NIL NIL NIL",
        "S: A0007 OK done",
        "C: A0008 APPEND Drafts (\\Draft) \"" + appendDate + "\" {3+}", "L: 3", "C: ",
        "S: A0008 OK [APPENDUID 9 20] done",
    });
    auto p = connected(server);
    auto handler = std::make_shared<ZRecordingHandler>();
    p->addHandler(handler);

    // Three messages are asked for but two answer, and the result holds just those two. The
    // EXPUNGE in between is no FETCH answer and must not end up in the list.
    const auto uids = p->fetch(QStringLiteral("1:3"), QStringList{"UID"}, ZIMAPNumbering::Sequence);
    ASSERT_EQ(uids.size(), 2);
    EXPECT_EQ(uids[1]->messageNumber(), 2);
    EXPECT_EQ(handler->lines, (QStringList{"* 5 EXPUNGE", "A0000 OK done"})) << "the rest reaches the handlers";
    // UID numbering puts "UID " in front of the command and changes the meaning of the set: 7 is a
    // UID here, answered by message number 3.
    EXPECT_EQ(p->fetch(QStringLiteral("7"), QStringList{"FLAGS", "UID"}, ZIMAPNumbering::UID).size(), 1);

    // The space in the name forces quotes. The server spreads its answer over two lines, MESSAGES
    // 4 and UNSEEN 2, and one status object must give both.
    const auto status = p->status(QStringLiteral("Sent Items"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->MESSAGES(), 4) << "STATUS answers chain";
    EXPECT_EQ(status->UNSEEN(), 2);

    // The null reference name still has to go out as an empty quoted string, since LIST takes two
    // arguments.
    const auto list = p->list(QString(), QStringLiteral("%"));
    ASSERT_EQ(list.size(), 2);

    // Numbers from several SEARCH lines are joined in the order they arrive: 2 and 7 from the
    // first, 9 from the second.
    EXPECT_EQ(p->search(QStringLiteral("UTF-8"), QStringLiteral("SUBJECT xy"), ZIMAPNumbering::UID),
              (QList<qint64>{2, 7, 9}));
    p->store(QStringLiteral("2:4"), QStringLiteral("+FLAGS.SILENT"), QStringLiteral("(\\Seen)"), ZIMAPNumbering::UID);

    std::shared_ptr<ZIMAPCopyUID> copied;
    // The mailbox name is encoded in modified UTF-7 on its way out, so the u with umlaut becomes
    // &APw-.
    p->copy(QStringLiteral("2:4"), QString::fromUtf8("Entw\xC3\xBCrfe"), ZIMAPNumbering::UID, &copied);
    ASSERT_TRUE(copied);
    // COPYUID pairs the two sets by position: 2:4 with 10:12 gives 2 to 10, 3 to 11 and 4 to 12.
    EXPECT_EQ(copied->dictionaryRepresentation().value(3), 11u);

    const auto namespaces = p->namespaces();
    ASSERT_TRUE(namespaces);
    // The second answer is NIL throughout, so if it replaced the first there would be no personal
    // namespaces.
    EXPECT_TRUE(namespaces->personalNamespaces().has_value()) << "the first NAMESPACE answer counts";

    std::shared_ptr<ZIMAPAppendUID> appended;
    // The data is three bytes long, hence the announcement {3+} and the L: 3 in the script.
    ZIMAPAppendMessage message{QStringLiteral("(\\Draft)"), date, QByteArray("abc")};
    p->append(QStringLiteral("Drafts"), message, &appended);
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->UIDSet()->description(), QStringLiteral("20"));
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

// Follows the selected mailbox through success, failure and closing. It also covers the extra
// NOOP: after an APPEND to the selected mailbox that brought no EXISTS, the engine asks for the
// new count itself.
TEST(ZIMAPProtocolTest, SelectionFollowsTheCompletionsAndAppendToItAsksForTheCount)
{
    ZScriptedServer server({
        greeting,
        "C: A0000 SELECT INBOX", "S: * 3 EXISTS", "S: * OK [ALERT] mind the quota",
        "S: * OK [UIDVALIDITY 7] ok", "S: A0000 OK [READ-WRITE] done",
        "C: A0001 APPEND INBOX {1+}", "L: 1", "C: ", "S: A0001 OK done", "C: A0002 NOOP",
        "S: * 4 EXISTS", "S: A0002 OK done",
        "C: A0003 APPEND INBOX {1+}", "L: 1", "C: ", "S: * 5 EXISTS", "S: A0003 OK done",
        "C: A0004 APPEND Other {1+}", "L: 1", "C: ", "S: A0004 OK done",
        "C: A0005 SELECT Missing", "S: * OK [CLOSED] previous mailbox closed", "S: A0005 NO no such mailbox",
        "C: A0006 SELECT Missing", "S: A0006 NO no such mailbox",
        "C: A0007 EXAMINE INBOX", "S: A0007 OK [READ-ONLY] done", "C: A0008 CLOSE", "S: A0008 OK done",
    });
    auto p = connected(server);
    auto handler = std::make_shared<ZRecordingHandler>();
    p->addHandler(handler);

    const auto info = p->select(QStringLiteral("INBOX"));
    EXPECT_EQ(info->EXISTS(), 3);
    EXPECT_EQ(info->UIDVALIDITY(), 7);
    EXPECT_EQ(p->state(), ZIMAPProtocol::SelectedState);
    EXPECT_EQ(p->selectedMailbox(), QStringLiteral("INBOX"));
    // EXISTS, the UIDVALIDITY code and the tagged completion are absorbed into the mailbox info,
    // leaving the alert for the handlers.
    EXPECT_EQ(handler->lines, QStringList{"* OK [ALERT] mind the quota"});

    // Without flags and date the command holds just the mailbox and the literal.
    const ZIMAPAppendMessage one{QString(), std::nullopt, QByteArray("x")};
    // Three cases in a row. The first APPEND gets no EXISTS, so a NOOP follows as A0002. The
    // second already brings "* 5 EXISTS" and needs none. The third goes to a mailbox that is not
    // selected, so its count is of no interest.
    p->append(QStringLiteral("INBOX"), one);
    p->append(QStringLiteral("INBOX"), one);
    p->append(QStringLiteral("Other"), one);

    // Clearing here makes the first recorded line belong to the failing SELECT and not to the
    // earlier commands.
    handler->lines.clear();
    EXPECT_EQ(zRaisedName([&] { p->select(QStringLiteral("Missing")); }), ZProtocolCommandFailedException);
    EXPECT_EQ(handler->lines.first(), QStringLiteral("* OK [CLOSED] previous mailbox closed"));
    // A refused SELECT also gives up the mailbox selected before, so INBOX is no longer current
    // and the state falls back to authenticated.
    EXPECT_EQ(p->state(), ZIMAPProtocol::AuthenticatedState);
    EXPECT_TRUE(p->selectedMailbox().isNull());
    // The same refusal with nothing selected and no CLOSED line must leave the state as it is.
    EXPECT_EQ(zRaisedName([&] { p->select(QStringLiteral("Missing")); }), ZProtocolCommandFailedException);
    EXPECT_EQ(p->state(), ZIMAPProtocol::AuthenticatedState);

    EXPECT_TRUE(p->examine(QStringLiteral("INBOX"))->READ_ONLY());
    p->close();
    EXPECT_EQ(p->state(), ZIMAPProtocol::AuthenticatedState);
    EXPECT_TRUE(p->selectedMailbox().isNull());
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

// FETCH data is decoded as each response is read; whoever takes the
// response, the command or a handler, finds the items and the cursor where
// parsing left it.
TEST(ZIMAPProtocolTest, FetchResponsesArriveDecodedWithTheCursorKept)
{
    // Sent during a NOOP, which did not ask for it, so the response goes to the handlers instead
    // of into a result.
    const QString unsolicited = QStringLiteral("* 2 FETCH (FLAGS (\\Seen) UID 9)");
    ZScriptedServer server({greeting, "C: A0000 NOOP", "S: " + unsolicited, "S: A0000 OK done",
                            "C: A0001 FETCH 1 (UID RFC822.SIZE)", "S: * 1 FETCH (UID 5 RFC822.SIZE 77)",
                            "S: A0001 OK done"});
    auto p = connected(server);
    auto handler = std::make_shared<ZRecordingHandler>();
    p->addHandler(handler);
    p->noop();
    ASSERT_FALSE(handler->responses.isEmpty());
    EXPECT_EQ(handler->lines.first(), unsolicited);
    // The handler interface passes the base type. The cast relies on this engine reading its
    // responses as ZIMAPResponse.
    auto &handed = static_cast<ZIMAPResponse &>(*handler->responses.first());
    // A response parsed afresh, whose items were not asked for, shows where the cursor belongs. An
    // equal index means that decoding the items did not leave it moved.
    EXPECT_EQ(handed.index(), ZIMAPResponse::responseWithData(unsolicited.toLatin1())->index());
    ASSERT_TRUE(handed.fetchDataItems());
    EXPECT_EQ(handed.fetchDataItems()->size(), 2);
    EXPECT_EQ(handed.fetchDataItem<ZIMAPUID>()->UID(), 9);

    // A plain string is sent as written, parentheses included, whereas the list form used in the
    // other tests lets the engine add them when there are several names.
    const auto replies = p->fetch(QStringLiteral("1"), QStringLiteral("(UID RFC822.SIZE)"), ZIMAPNumbering::Sequence);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies.first()->messageNumber(), 1);
    EXPECT_EQ(replies.first()->dataItems().size(), 2);
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

// Each row plays one login. Besides the exact lines, it checks that the engine ends up
// authenticated, takes the capabilities from the tagged OK and keeps the secrets out of its trace.
TEST(ZIMAPProtocolTest, MechanismsSendOneLineBase64HiddenFromTheTrace)
{
    enum Mechanism { Plain, Login, Cram, External, LoginCommand };
    struct Case {
        const char *name;
        Mechanism mechanism;
        QString user;
        QString password;
        QStringList exchange;
        // Text that must not turn up in the log, in the form it has on the wire: base64 for the
        // mechanisms, the escaped password for the LOGIN command. EXTERNAL sends no password and
        // lists none.
        QStringList secrets;
    } cases[] = {
        {"CRAM-MD5 of RFC 2195", Cram, "tim", "tanstaaftanstaaf",
         {"C: A0000 AUTHENTICATE CRAM-MD5", "S: + PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
          "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "S: A0000 OK [CAPABILITY IMAP4rev1 UIDPLUS] in"},
         {"dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw"}},
        {"PLAIN", Plain, "user", "pass",
         {"C: A0000 AUTHENTICATE PLAIN", "S: +", "C: dXNlcgB1c2VyAHBhc3M=", "S: * OK [ALERT] hi",
          "S: A0000 OK [CAPABILITY IMAP4rev1 UIDPLUS] in"},
         {"dXNlcgB1c2VyAHBhc3M="}},
        {"LOGIN", Login, "user", "pass",
         {"C: A0000 AUTHENTICATE LOGIN", "S: + VXNlcm5hbWU6", "C: dXNlcg==", "S: + UGFzc3dvcmQ6", "C: cGFzcw==",
          "S: A0000 OK [CAPABILITY IMAP4rev1 UIDPLUS] in"},
         {"cGFzcw=="}},
        {"EXTERNAL", External, "user", QString(),
         {"C: A0000 AUTHENTICATE EXTERNAL", "S: + ", "C: dXNlcg==", "S: A0000 OK [CAPABILITY IMAP4rev1 UIDPLUS] in"},
         {}},
        {"LOGIN command", LoginCommand, "user", "p\"ss",
         {"C: A0000 LOGIN user \"p\\\"ss\"", "S: A0000 OK [CAPABILITY IMAP4rev1 UIDPLUS] in"},
         {"p\\\"ss"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This greeting names no capabilities, so UIDPLUS can come from nowhere but the
        // completion.
        ZScriptedServer server(QStringList{"S: * OK ready"} + c.exchange);
        // Has to exist before connecting, so that the whole trace of the session is captured.
        ZLogCapture log;
        auto p = connected(server, true);
        p->setAllowsClearTextLogin(true);
        switch (c.mechanism) {
        case Plain:
            p->authPlain(c.user, c.user, c.password);
            break;
        case Login:
            p->authLogin(c.user, c.password);
            break;
        case Cram:
            p->authCRAM_MD5(c.user, c.password);
            break;
        case External:
            p->authExternal(c.user);
            break;
        case LoginCommand:
            p->login(c.user, c.password);
            break;
        }
        EXPECT_EQ(p->state(), ZIMAPProtocol::AuthenticatedState);
        EXPECT_TRUE(p->supportsUIDPLUS()) << "the completion's capabilities are taken";
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
        // Shows that the trace was really written. Without this check an empty log would pass the
        // search for secrets below.
        EXPECT_TRUE(log.contains(QStringLiteral("[credentials hidden]")));
        for (const QString &secret : c.secrets)
            EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(secret)) << secret.toStdString();
    }
}

// The way an exchange fails decides the exception: NO gives a failed command, BAD a bad command,
// and BYE or a closed connection a connection error. The state stays at not authenticated in all
// of them.
TEST(ZIMAPProtocolTest, ExchangesThatFailSayHow)
{
    struct Case {
        const char *name;
        QStringList exchange;
        QString raised;
        bool clearTextAllowed;
    } cases[] = {
        {"refused", {"C: A0000 AUTHENTICATE PLAIN", "S: +", "C: dXNlcgB1c2VyAHBhc3M=", "S: A0000 NO [AUTHENTICATIONFAILED] bad"},
         ZProtocolCommandFailedException, true},
        {"unknown mechanism", {"C: A0000 AUTHENTICATE PLAIN", "S: A0000 BAD no such thing"},
         ZProtocolBadCommandException, true},
        {"bye mid-exchange", {"C: A0000 AUTHENTICATE PLAIN", "S: * BYE going down"}, ZProtocolConnectionException, true},
        {"closed mid-exchange", {"C: A0000 AUTHENTICATE PLAIN", "X"}, ZProtocolConnectionException, true},
        {"clear text not allowed", {}, ZAuthNotSupportedException, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(QStringList{"S: * OK ready"} + c.exchange);
        auto p = connected(server);
        p->setAllowsClearTextLogin(c.clearTextAllowed);
        EXPECT_EQ(zRaisedName([&] { p->authPlain(QStringLiteral("user"), QStringLiteral("user"), QStringLiteral("pass")); }),
                  c.raised);
        EXPECT_EQ(p->state(), ZIMAPProtocol::NotAuthenticatedState);
        // This row's script expects no command at all, so all three clear-text logins must be
        // refused before a line is sent.
        if (!c.clearTextAllowed) {
            EXPECT_EQ(zRaisedName([&] { p->login(QStringLiteral("user"), QStringLiteral("pass")); }), c.raised);
            EXPECT_EQ(zRaisedName([&] { p->authLogin(QStringLiteral("user"), QStringLiteral("pass")); }), c.raised);
        }
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZIMAPProtocolTest, LogoutEndsTheSessionEvenWhenTheServerIsGone)
{
    // The first script ends with a proper goodbye. In the second the server closes after the
    // greeting, and logout() must still return without raising and reach the same state.
    for (const QStringList &script : {QStringList{"S: * OK ready", "C: A0000 LOGOUT", "S: * BYE bye", "S: A0000 OK done"},
                                      QStringList{"S: * OK ready", "X"}}) {
        SCOPED_TRACE(script.last().toStdString());
        ZScriptedServer server(script);
        auto p = connected(server);
        p->logout();
        EXPECT_EQ(p->state(), ZIMAPProtocol::LoggedOutState);
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZIMAPProtocolTest, TagsWrapAfterTenThousandCommands)
{
    ZScriptedServer server({"S: * OK ready", "C: A9999 NOOP", "S: A9999 OK done", "C: A0000 NOOP", "S: A0000 OK done"});
    auto p = std::make_shared<ZTagProtocol>();
    p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, false);
    // Tags have four digits, so A9999 is followed by A0000.
    p->startTagsAt(9999);
    p->noop();
    p->noop();
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}
