/*
 * Runs ZIMAPStore against scripted servers and checks login, namespaces, notifications and the
 * connection check. Each script lists the exact lines in both directions, with client tags
 * counting up from A0000, so an additional or missing command shifts the tags and breaks the
 * match. The usual course is to create a server, point a store at its port, connect, use and drop
 * the store, and then ask the server whether the script was followed. A test session stands in for
 * the user who is asked for passwords, and a recorder collects the notifications a store posts.
 */
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZURL.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/support/ZPasswordInfo.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZSession.h"

#include <gtest/gtest.h>

namespace {
// The name under which a refused login attempt is expected in the log; the authentication test
// searches the captured lines for it.
const QString authMethod = QStringLiteral("-[ZIMAPStore(Protected) protocolAuthenticate]");
// %1 is the place of the tag number, filled in by logoutAt(). The untagged BYE has none.
const QStringList logout = {"C: A%1 LOGOUT", "S: * BYE bye", "S: A%1 OK done"};

// The LOGOUT lines with the tag number.
QStringList logoutAt(int tag)
{
    // The tag equals the number of commands sent before, because counting starts at zero: after
    // three login attempts, A0000 to A0002, logoutAt(3) gives A0003.
    QStringList lines;
    // The line without %1 is passed through unchanged, as QString::arg() warns when it finds no
    // place to fill. The number is padded to four digits, so 1 becomes 0001.
    for (const QString &line : logout)
        lines << (line.contains(QLatin1String("%1")) ? line.arg(tag, 4, 10, QLatin1Char('0')) : line);
    return lines;
}

// Answers prompts with a fixed password and keeps what it is handed back.
class ZIMAPTestSession : public ZObject, public ZSession {
    Z_OBJECT(ZIMAPTestSession)
public:
    QStringList prompts;
    QList<std::shared_ptr<ZPasswordInfo>> handedBack;
    // Returning null says that no password is known, which leaves the store to ask through
    // requestPasswordInfoForURL().
    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &) override { return nullptr; }
    std::shared_ptr<ZPasswordInfo> requestPasswordInfoForURL(const ZURL &, const QString &message,
                                                             bool savesPassword) override
    {
        prompts << message;
        return std::make_shared<ZPasswordInfo>(QStringLiteral("alice"), QStringLiteral("secret"), savesPassword);
    }
    // Called by the store to give back credentials; keeping them lets a test see whether that
    // happened after a refused login.
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &info, const ZURL &) override { handedBack << info; }
};

// Records the store and connection notifications of one object.
class ZRecorder {
public:
    // Only notifications posted by the given object are recorded, so another store would go
    // unnoticed. An event is the notification name, a space and the message; without a message the
    // space still ends the string.
    explicit ZRecorder(const ZObject *object)
    {
        for (const QString &name : {ZStoreAlertNotification, ZStoreNoticeNotification,
                                    ZServiceConnectionDidCloseNotification})
            ZNotificationCenter::defaultCenter().addObserver(this, name, object, [this](const ZNotification &n) {
                events << n.name() + QLatin1Char(' ') + n.userInfo().value(ZStoreMessageKey).toString();
            });
    }
    // The observers capture this, so they have to be removed before the recorder goes away, or a
    // later notification would call into a destroyed object.
    ~ZRecorder() { ZNotificationCenter::defaultCenter().removeObserver(this); }
    QStringList events;
};

std::shared_ptr<ZIMAPStore> storeFor(const ZScriptedServer &server, const std::shared_ptr<ZSession> &session = nullptr,
                                     const QString &password = QStringLiteral("secret"))
{
    const QString userInfo = password.isEmpty() ? QStringLiteral("alice") : QStringLiteral("alice:") + password;
    auto store = ZIMAPStore::storeWithSession(
        session, ZURL::fromString(QStringLiteral("imap://%1@127.0.0.1:%2").arg(userInfo).arg(server.port())));
    // These scripts use no TLS, so PLAIN and LOGIN would be withheld without this permission. A
    // test can still change it before connecting.
    store->setAllowsClearTextLogin(true);
    return store;
}
} // namespace

Z_DEFINE_CLASS(ZIMAPTestSession, ZObject, 0) {}

TEST(ZIMAPStoreTest, AuthenticationTriesTheNextMechanismOnlyWhenTheServerRefusedTheMechanism)
{
    // These answers belong to user alice with password secret. The CRAM-MD5 answer is also
    // computed from the challenge, so changing the user, the password or the challenge means
    // computing it again.
    const QString plainOK = QStringLiteral("C: YWxpY2UAYWxpY2UAc2VjcmV0");
    const QString challenge = QStringLiteral("PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+");
    const QString cramAnswer = QStringLiteral("C: YWxpY2UgNzMzYmE4N2U2NGVkN2U0NDFmMDYyYzRhYzZkYjAxMDM=");
    // Attempts go from CRAM-MD5 to PLAIN to the LOGIN command, as far as the server offers them. A
    // plain NO, NO [CANNOT] or BAD moves on to the next, while AUTHENTICATIONFAILED, UNAVAILABLE
    // or a BYE ends the login at once.
    struct Case {
        const char *name;
        QStringList script;
        bool allowsClearText;
        // A final NO to the login gives ZAuthenticateFailedException. Nothing but BAD answers, or
        // no usable mechanism at all, gives ZAuthNotSupportedException. An unavailable server or a
        // BYE gives ZMessagingException. Null means that the login succeeds.
        QString raised;
        QString reason;
        // True where an earlier attempt was refused and the login failed in the end. If a later
        // mechanism succeeds, or the first refusal is itself the one raised, nothing is logged
        // under the method's name.
        bool logsRefusal;
    } cases[] = {
        {"CAPABILITY only without a list in the greeting; CRAM-MD5 refused, PLAIN taken",
         {"S: * OK ready", "C: A0000 CAPABILITY", "S: * CAPABILITY IMAP4rev1 AUTH=CRAM-MD5 AUTH=PLAIN",
          "S: A0000 OK done", "C: A0001 AUTHENTICATE CRAM-MD5", "S: A0001 NO not this one",
          "C: A0002 AUTHENTICATE PLAIN", "S: +", plainOK, "S: A0002 OK in"},
         true, QString(), QString(), false},
        {"CRAM-MD5 refused as a mechanism after the exchange, PLAIN taken",
         {"S: * OK [CAPABILITY IMAP4rev1 AUTH=CRAM-MD5 AUTH=PLAIN] ready", "C: A0000 AUTHENTICATE CRAM-MD5",
          "S: + " + challenge, cramAnswer, "S: A0000 NO [CANNOT] no secret to check it with",
          "C: A0001 AUTHENTICATE PLAIN", "S: +", plainOK, "S: A0001 OK in"},
         true, QString(), QString(), false},
        // Each further mechanism would count one more failure on the server.
        {"credentials refused: nothing else tried",
         QStringList{"S: * OK [CAPABILITY IMAP4rev1 AUTH=CRAM-MD5 AUTH=PLAIN AUTH=LOGIN] ready",
                     "C: A0000 AUTHENTICATE CRAM-MD5", "S: + " + challenge, cramAnswer,
                     "S: A0000 NO [AUTHENTICATIONFAILED] Authentication failed."} +
             logoutAt(1),
         true, ZAuthenticateFailedException,
         "Failed in authentication for user \"alice\" on \"127.0.0.1\": Authentication failed.", false},
        {"credentials refused after a refused mechanism",
         QStringList{"S: * OK [CAPABILITY IMAP4rev1 AUTH=CRAM-MD5 AUTH=PLAIN] ready",
                     "C: A0000 AUTHENTICATE CRAM-MD5", "S: A0000 NO [CANNOT] not here", "C: A0001 AUTHENTICATE PLAIN",
                     "S: +", plainOK, "S: A0001 NO [AUTHENTICATIONFAILED] wrong"} +
             logoutAt(2),
         true, ZAuthenticateFailedException,
         "Failed in authentication for user \"alice\" on \"127.0.0.1\": wrong", true},
        {"the server down for logins: no other mechanism, no password question",
         QStringList{"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready", "C: A0000 AUTHENTICATE PLAIN", "S: +",
                     plainOK, "S: A0000 NO [UNAVAILABLE] try later"} +
             logoutAt(1),
         true, ZMessagingException, "", false},
        {"every attempt refused",
         QStringList{"S: * OK [CAPABILITY IMAP4rev1 AUTH=CRAM-MD5 AUTH=PLAIN] ready",
                     "C: A0000 AUTHENTICATE CRAM-MD5", "S: A0000 NO first", "C: A0001 AUTHENTICATE PLAIN", "S: +",
                     plainOK, "S: A0001 NO second", "C: A0002 LOGIN alice secret", "S: A0002 NO last words"} +
             logoutAt(3),
         true, ZAuthenticateFailedException,
         "Failed in authentication for user \"alice\" on \"127.0.0.1\": last words", true},
        {"LOGINDISABLED and no mechanism",
         QStringList{"S: * OK [CAPABILITY IMAP4rev1 LOGINDISABLED] ready"} + logoutAt(0), true,
         ZAuthNotSupportedException, "No authentication mechanisms are supported by the server \"127.0.0.1\".",
         false},
        {"only BAD answers",
         QStringList{"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready", "C: A0000 AUTHENTICATE PLAIN",
                     "S: A0000 BAD what", "C: A0001 LOGIN alice secret", "S: A0001 BAD what"} +
             logoutAt(2),
         true, ZAuthNotSupportedException,
         "No authentication mechanisms are supported by the server \"127.0.0.1\".", true},
        {"clear text withheld without TLS",
         QStringList{"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready"} + logoutAt(0), false,
         ZAuthNotSupportedException,
         "The server \"127.0.0.1\" offers no way to log in without sending the password in the clear, and this "
         "account does not allow a clear-text login.",
         false},
        {"BYE during the exchange",
         {"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready", "C: A0000 AUTHENTICATE PLAIN", "S: * BYE going down"},
         true, ZMessagingException, "Communication Error: going down", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(c.script);
        // Capturing has to start before connect(), since refusals are logged during the login.
        ZLogCapture log;
        auto store = storeFor(server);
        // Replaces the permission storeFor() has just given; it must be set before connect()
        // because the login depends on it.
        store->setAllowsClearTextLogin(c.allowsClearText);
        QString reason;
        EXPECT_EQ(zRaisedName([&] { store->connect(); }, &reason), c.raised);
        // For ZMessagingException the name alone is compared; the wording is checked for the two
        // authentication exceptions.
        if (!c.raised.isNull() && c.raised != ZMessagingException) {
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_EQ(log.contains(authMethod), c.logsRefusal);
        // The qualified call skips the store's own isConnected(), which may send a NOOP that these
        // scripts do not contain.
        EXPECT_EQ(store->ZService::isConnected(), c.raised.isNull());
        // The successful scripts end with the login, as the store is dropped without close(). The
        // failing ones that stay connected expect a LOGOUT although the test never asks for it.
        store.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZIMAPStoreTest, AnEmptyPasswordIsAskedForOnceAndHandedBackOnlyAfterALogin)
{
    // The greeting lists no AUTH= mechanism, so both runs go straight to LOGIN, and only the
    // server's answer differs.
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "login" : "refusal");
        QStringList script{"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0000 LOGIN alice secret",
                           succeeds ? "S: A0000 OK in" : "S: A0000 NO [AUTHENTICATIONFAILED] no"};
        // LOGIN used A0000, so LOGOUT is A0001 either way: after a success it comes from close()
        // below, after a refusal without any call from the test.
        script += succeeds ? logoutAt(1) : logoutAt(1);
        ZScriptedServer server(script);
        auto session = std::make_shared<ZIMAPTestSession>();
        auto store = storeFor(server, session, QString());
        EXPECT_EQ(zRaisedName([&] { store->connect(); }), succeeds ? QString() : ZAuthenticateFailedException);
        // A single prompt is expected in both runs; a refused password does not lead to a second
        // question.
        EXPECT_EQ(session->prompts, QStringList{"Please enter the password for user \"alice\" on \"127.0.0.1\"."});
        // The credentials go back to the session only once the server has accepted them, so a
        // wrong password is not handed over for keeping. The store's own password follows the same
        // rule and stays empty after a refusal.
        EXPECT_EQ(session->handedBack.size(), succeeds ? 1 : 0);
        EXPECT_EQ(store->password(), succeeds ? QStringLiteral("secret") : QString());
        if (succeeds)
            store->close();
        store.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZIMAPStoreTest, APreauthGreetingNeedsNoPassword)
{
    // PREAUTH means the connection is already authenticated, so the first command is LOGOUT with
    // A0000. The store has no password, which would cause a prompt if a login were attempted.
    ZScriptedServer server(QStringList{"S: * PREAUTH [CAPABILITY IMAP4rev1] hello"} + logoutAt(0));
    auto session = std::make_shared<ZIMAPTestSession>();
    auto store = storeFor(server, session, QString());
    store->connect();
    EXPECT_TRUE(session->prompts.isEmpty());
    store->close();
    store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZIMAPStoreTest, NamespacesAreAskedWhileTheyAnswerAndMadeIntoFolders)
{
    // Starting authenticated keeps login commands out of the scripts, so NAMESPACE is the first
    // command and gets A0000.
    const QString preauth = QStringLiteral("S: * PREAUTH [CAPABILITY IMAP4rev1] hello");
    {
        SCOPED_TRACE("refused by a server without the capability: never asked again");
        // The capability list does not name NAMESPACE, yet the store tries it once. After the BAD
        // the next tag belongs to LOGOUT, so the later calls must not send the command again.
        ZScriptedServer server(QStringList{preauth, "C: A0000 NAMESPACE", "S: A0000 BAD unknown"} + logoutAt(1));
        auto store = storeFor(server);
        // Before connect() there is no connection to ask, and the call raises instead of returning
        // null.
        EXPECT_EQ(zRaisedName([&] { store->namespaces(); }), NSInternalInconsistencyException);
        store->connect();
        EXPECT_FALSE(store->namespaces());
        // With no namespaces known, the default folder serves as the only personal one.
        const auto folders = store->personalNamespaceFolders();
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(folders[0], store->defaultFolder());
        store->close();
        store.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
    {
        SCOPED_TRACE("refused by a server that lists it: raised, asked again");
        // The server lists the capability, so its NO is raised as an error and not remembered; the
        // next request goes out as A0001. LOGOUT then has A0002, so one successful answer must
        // serve the personal, user and shared calls alike.
        ZScriptedServer server(QStringList{"S: * PREAUTH [CAPABILITY IMAP4rev1 NAMESPACE] hello", "C: A0000 NAMESPACE",
                                           "S: A0000 NO not now", "C: A0001 NAMESPACE",
                                           "S: * NAMESPACE ((\"INBOX.\" \".\")) ((\"#user/\" \"/\")) ((\"\" \"/\"))",
                                           "S: A0001 OK done"} +
                               logoutAt(2));
        auto store = storeFor(server);
        store->connect();
        EXPECT_EQ(zRaisedName([&] { store->namespaces(); }), ZProtocolCommandFailedException);
        // The prefix INBOX. loses its trailing delimiter and becomes the folder INBOX.
        const auto personal = store->personalNamespaceFolders();
        ASSERT_EQ(personal.size(), 1);
        EXPECT_EQ(personal[0]->fullName(), QStringLiteral("INBOX"));
        EXPECT_TRUE(personal[0]->isEqual(*store->folderForName(QStringLiteral("INBOX"))));
        // The user name is appended to the prefix: #user/ and fred give #user/fred.
        const auto users = store->userNamespaceFolders(QStringLiteral("fred"));
        ASSERT_EQ(users.size(), 1);
        EXPECT_EQ(users[0]->fullName(), QStringLiteral("#user/fred"));
        const auto shared = store->sharedNamespaceFolders();
        ASSERT_EQ(shared.size(), 1);
        // An empty prefix has no folder name of its own and leads to the default folder object.
        EXPECT_EQ(shared[0], store->defaultFolder());
        store->close();
        store.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
    {
        SCOPED_TRACE("switched off by the user");
        ZScriptedServer server(QStringList{"S: * PREAUTH [CAPABILITY IMAP4rev1 NAMESPACE] hello"} + logoutAt(0));
        auto store = storeFor(server);
        // Set before connect(), and matched without regard to case: namespace switches off the
        // listed NAMESPACE. The script goes from the greeting to LOGOUT, so no NAMESPACE command
        // may be sent.
        store->setDisabledCapabilities({"namespace"});
        store->connect();
        EXPECT_FALSE(store->imapProtocol()->supportsNamespace());
        // Personal folders still hold one entry, so callers need not handle an empty list when the
        // extension is off.
        EXPECT_EQ(store->personalNamespaceFolders().size(), 1);
        store->close();
        store.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZIMAPStoreTest, AlertsAndNoticesBecomeNotifications)
{
    // An ALERT is announced whether the line is tagged or not. Another response code makes a
    // notice only on an untagged line, as with PARSE here. Without a code, or without text after
    // it, nothing is posted.
    struct Case {
        const char *name;
        QByteArray line;
        QStringList events;
    } cases[] = {
        {"alert", "* OK [ALERT] disk full", {ZStoreAlertNotification + " disk full"}},
        {"tagged alert", "A0001 NO [ALERT] over quota", {ZStoreAlertNotification + " over quota"}},
        {"untagged notice", "* NO [PARSE] bad header", {ZStoreNoticeNotification + " bad header"}},
        {"tagged code", "A0001 OK [READ-WRITE] done", {}},
        {"code without text", "* OK [ALERT]", {}},
        {"no code", "* OK hello", {}},
    };
    // The store is never connected; responses are handed to it directly, as its protocol would do,
    // so no server is needed.
    auto store = ZIMAPStore::storeWithSession(nullptr, ZURL::fromString(QStringLiteral("imap://alice@127.0.0.1")));
    ZIMAPProtocol protocol;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case starts with an empty list, and the previous one has removed
        // its observers by then.
        ZRecorder recorder(store.get());
        store->protocolHandleResponse(protocol, ZIMAPResponse::responseWithData(c.line));
        EXPECT_EQ(recorder.events, c.events);
    }
}

TEST(ZIMAPStoreTest, IsConnectedSendsNOOPAfterIdlenessAndNoticesBYE)
{
    // Two NOOPs are scripted for three isConnected() calls, because the first is answered without
    // asking the server. The second NOOP gets a BYE in place of its tagged reply.
    ZScriptedServer server({"S: * PREAUTH [CAPABILITY IMAP4rev1] hello", "C: A0000 NOOP", "S: * OK [ALERT] disk full",
                            "S: A0000 OK done", "C: A0001 NOOP", "S: * BYE going away"});
    auto store = storeFor(server);
    store->connect();
    // Created after connect(), so the events hold only what happens during the checks below.
    ZRecorder recorder(store.get());
    store->setKeepAliveTimeout(3600);
    EXPECT_TRUE(store->isConnected()) << "not idle long enough: nothing sent";
    // A timeout of zero makes the store count as idle at once, so the next two calls each send a
    // NOOP.
    store->setKeepAliveTimeout(0);
    EXPECT_TRUE(store->isConnected());
    // The alert came in as an untagged line ahead of the NOOP's OK and still reaches the
    // observers.
    EXPECT_EQ(recorder.events, QStringList{ZStoreAlertNotification + " disk full"});
    EXPECT_FALSE(store->isConnected());
    // The close notification carries no message, hence the name followed by a bare space.
    EXPECT_EQ(recorder.events.last(), ZServiceConnectionDidCloseNotification + " ");
    // After the BYE the store has let go of its protocol, so callers must not keep using
    // imapProtocol() without a check. Asking for a folder raises the same exception as using the
    // store before connecting.
    EXPECT_FALSE(store->imapProtocol());
    EXPECT_EQ(zRaisedName([&] { store->defaultFolder(); }), NSInternalInconsistencyException);
    store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}
