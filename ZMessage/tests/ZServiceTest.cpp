#include "ZProtocolTestSupport.h"

#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZScriptedServer.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZPasswordInfo.h"
#include "ZMessage/service/ZArgument.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/service/ZSession.h"
#include "ZNet/ZNetExceptions.h"

#include <gtest/gtest.h>

namespace {
// A session that answers prompts from a script of its own.
class ZTestSession : public ZObject, public ZSession {
    Z_OBJECT(ZTestSession)
public:
    bool cancels = false;
    bool answers = true; // false: the prompt gives nothing back, without raising
    QString promptedPassword = QStringLiteral("secret");
    int prompts = 0;
    std::shared_ptr<ZPasswordInfo> kept;

    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &) override { return nullptr; }
    std::shared_ptr<ZPasswordInfo> requestPasswordInfoForURL(const ZURL &, const QString &,
                                                             bool saves) override
    {
        ++prompts;
        if (cancels)
            throw ZException(ZUserAbortException, QStringLiteral("Cancel"));
        if (!answers)
            return nullptr;
        return std::make_shared<ZPasswordInfo>(QStringLiteral("alice"), promptedPassword, saves);
    }
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &info, const ZURL &) override
    {
        kept = info;
    }
};

// A service speaking the test protocol: LOGIN user password, LOGOUT.
class ZTestService : public ZService {
    Z_OBJECT(ZTestService)
public:
    ZTestService() = default;
    explicit ZTestService(const QString &scheme) : tlsScheme(scheme) {}
    QString tlsScheme = QStringLiteral("imaps");
    QString classDefaultScheme() const override { return QStringLiteral("imap"); }
    QString classDefaultSSLScheme() const override { return tlsScheme; }
    quint16 classDefaultPort() const override { return 143; }
    quint16 classDefaultSSLPort() const override { return 993; }
    using ZService::setURL;
    using ZService::UnansweredLogin;
    UnansweredLogin unanswered = UnansweredLogin::ClearsUser;

protected:
    void protocolConnect() override
    {
        auto p = std::make_shared<ZTestProtocol>();
        setProtocol(p);
        p->connectToHostName(hostName(), port(), SSLType(), verifiesCertificate(), checksHostName(),
                             trace());
    }
    void protocolAuthenticate() override
    {
        loginWithPassword(
            [this](const QString &user, const QString &pass) {
                auto arg = ZArgument::argument();
                arg->addAString(user);
                arg->addString(pass);
                try {
                    protocol()->sendCommand(QStringLiteral("LOGIN"), arg, ZCommandTrace::Hidden);
                } catch (const ZException &e) {
                    if (e.name() != ZProtocolCommandFailedException)
                        throw;
                    zb::raise(ZAuthenticateFailedException, &e, "%@", e.reason());
                }
            },
            unanswered);
    }
    void protocolClose() override
    {
        std::shared_ptr<ZProtocol> p = protocol();
        setProtocol(nullptr);
        if (p)
            p->sendCommand(QStringLiteral("LOGOUT"));
    }
};

class ZConnectionWatcher : public ZObject {
    Z_OBJECT(ZConnectionWatcher)
public:
    QStringList events;
    void opened(const ZNotification &) { events << QStringLiteral("open"); }
    void closed(const ZNotification &) { events << QStringLiteral("close"); }
};

std::shared_ptr<ZTestService> service(const std::shared_ptr<ZSession> &session, quint16 port,
                                      const QString &password = QStringLiteral("pw"))
{
    auto s = std::make_shared<ZTestService>();
    s->setSession(session);
    s->setHostName(QStringLiteral("127.0.0.1"));
    s->setPort(port);
    s->setUserName(QStringLiteral("alice"));
    s->setPassword(password);
    return s;
}
} // namespace

Z_DEFINE_CLASS(ZTestSession, ZObject, 0) {}
Z_DEFINE_CLASS(ZTestService, ZService, 0) {}
Z_DEFINE_CLASS(ZConnectionWatcher, ZObject, 0)
{
    cls.addMethod("serviceConnectionDidOpen:", &ZConnectionWatcher::opened);
    cls.addMethod("serviceConnectionDidClose:", &ZConnectionWatcher::closed);
}

TEST(ZService, ANewServiceChecksCertificatesAndKeepsPasswordsOffPlainConnections)
{
    auto s = ZService::serviceWithSession<ZTestService>(nullptr, ZURL::fromString(QStringLiteral("imap://u:p@h")));
    EXPECT_TRUE(s->verifiesCertificate());
    EXPECT_TRUE(s->checksHostName());
    EXPECT_FALSE(s->allowsClearTextLogin());
}

TEST(ZService, URLsFromSettingsAndSettingsFromURLs)
{
    auto s = std::make_shared<ZTestService>();
    EXPECT_EQ(s->URL().string(), QStringLiteral("imap://"));
    s->setHostName(QStringLiteral("::1"));
    s->setUserName(QStringLiteral("a@b.example"));
    s->setPassword(QStringLiteral("never shown"));
    EXPECT_EQ(s->URL().string(), QStringLiteral("imap://a%40b.example@[::1]:143"));
    s->setHostName(QString::fromUtf8("b\xC3\xBC" "cher.example"));
    s->setSSLType(1);
    EXPECT_EQ(s->URL().string(), QStringLiteral("imaps://a%40b.example@xn--bcher-kva.example:993"));
    EXPECT_FALSE(s->URL().string().contains(QStringLiteral("never")));

    struct Case {
        const char *name;
        QString url;
        QString tlsScheme;
        qint64 sslType;
        quint16 port;
    } cases[] = {
        {"tls scheme", "IMAPS://u:p%25w@mail.example", "imaps", 1, 993},
        {"plain scheme", "imap://u@mail.example:1143", "imaps", 0, 1143},
        {"no tls scheme", "imaps://u@mail.example", "", 0, 143},
        {"tls scheme equals plain", "imap://u@mail.example", "imap", 0, 143},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto t = std::make_shared<ZTestService>();
        t->tlsScheme = c.tlsScheme;
        t->setURL(ZURL::fromString(c.url));
        EXPECT_EQ(t->SSLType(), c.sslType);
        EXPECT_EQ(t->port(), c.port);
        EXPECT_EQ(t->userName(), QStringLiteral("u"));
        EXPECT_EQ(t->hostName(), QStringLiteral("mail.example"));
    }
    auto decoded = std::make_shared<ZTestService>();
    decoded->setURL(ZURL::fromString(QStringLiteral("imap://u:p%25w@h")));
    EXPECT_EQ(decoded->password(), QStringLiteral("p%w"));
}

TEST(ZService, SubclassesAreMadeFromAURL)
{
    // The URL is read once the subclass is complete: its schemes decide the
    // TLS type, and a base constructor reached only the abstract hooks.
    auto session = std::make_shared<ZTestSession>();
    struct Case {
        const char *name;
        std::shared_ptr<ZTestService> service;
        qint64 sslType;
        quint16 port;
    };
    const ZURL secure = ZURL::fromString(QStringLiteral("IMAPS://a%40b:p%25w@mail.example"));
    const Case cases[] = {
        {"TLS scheme", ZService::serviceWithSession<ZTestService>(session, secure), 1, 993},
        {"class without a TLS scheme",
         ZService::serviceWithSession<ZTestService>(session, secure, QString()), 0, 143},
        {"plain scheme with a port",
         ZService::serviceWithSession<ZTestService>(
             session, ZURL::fromString(QStringLiteral("imap://a%40b:p%25w@mail.example:1143"))),
         0, 1143},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.service->SSLType(), c.sslType);
        EXPECT_EQ(c.service->port(), c.port);
        EXPECT_EQ(c.service->userName(), QStringLiteral("a@b"));
        EXPECT_EQ(c.service->password(), QStringLiteral("p%w"));
        EXPECT_EQ(c.service->hostName(), QStringLiteral("mail.example"));
        EXPECT_EQ(c.service->session(), session);
    }
    EXPECT_EQ(cases[0].service->URL().string(), QStringLiteral("imaps://a%40b@mail.example:993"));
}

TEST(ZService, ConnectAndCloseWithNotifications)
{
    auto session = std::make_shared<ZTestSession>();
    ZScriptedServer server({"S: * OK ready", "C: A0000 LOGIN alice \"pw\"", "S: A0000 OK in",
                            "C: A0001 LOGOUT", "S: A0001 OK out"});
    auto s = service(session, server.port());
    auto watcher = std::make_shared<ZConnectionWatcher>();
    s->addConnectionObserver(watcher);
    s->connect();
    EXPECT_TRUE(s->isConnected());
    s->close();
    EXPECT_FALSE(s->isConnected());
    s->close(); // closed already: nothing more
    EXPECT_EQ(watcher->events, (QStringList{QStringLiteral("open"), QStringLiteral("close")}));
    s->removeConnectionObserver(watcher.get());
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    EXPECT_EQ(session->prompts, 0);
}

TEST(ZService, ConnectFailuresTakeTheirShape)
{
    auto session = std::make_shared<ZTestSession>();
    {
        // A server NO names the protocol and keeps the server's text literally.
        ZScriptedServer server({"S: * NO [UNAVAILABLE] try %@ later %s"});
        auto s = service(session, server.port());
        try {
            s->connect();
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZMessagingException);
            EXPECT_EQ(e.reason(), QStringLiteral("IMAP Protocol Error: [UNAVAILABLE] try %@ later %s"));
            ASSERT_TRUE(zb::previousException(e).has_value());
            EXPECT_EQ(zb::previousException(e)->name(), ZProtocolCommandFailedException);
            EXPECT_EQ(e.userInfo().keys(), QStringList{QStringLiteral("PreviousException")});
        }
        EXPECT_FALSE(s->isConnected());
        EXPECT_EQ(s->protocol(), nullptr);
    }
    {
        // A refused login is closed and passes unchanged.
        ZScriptedServer server({"S: * OK ready", "C: A0000 LOGIN alice \"pw\"", "S: A0000 NO bad password",
                                "C: A0001 LOGOUT", "S: A0001 OK out"});
        auto s = service(session, server.port());
        try {
            s->connect();
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZAuthenticateFailedException);
        }
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
    {
        // A connection dropped after the greeting is a communication error.
        ZScriptedServer server({"S: * OK ready", "C: A0000 LOGIN alice \"pw\"", "X"});
        auto s = service(session, server.port());
        try {
            s->connect();
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZMessagingException);
            EXPECT_EQ(e.reason(), QStringLiteral("Communication Error: The server closed the connection"));
        }
        EXPECT_EQ(s->protocol(), nullptr);
    }
    {
        // Nothing listens: a socket failure.
        ZScriptedServer server({});
        auto s = service(session, zRefusingLoopbackPort());
        try {
            s->connect();
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZMessagingException);
            EXPECT_TRUE(e.reason().startsWith(QStringLiteral("Communication Error: Cannot connect to host")))
                << e.reason().toStdString();
            EXPECT_TRUE(znet::isSocketException(*zb::previousException(e)));
        }
    }
}

TEST(ZService, PasswordRoad)
{
    {
        // A cancelled prompt passes unchanged, drops the engine and posts nothing.
        auto session = std::make_shared<ZTestSession>();
        session->cancels = true;
        ZScriptedServer server({"S: * OK ready"});
        auto s = service(session, server.port(), QString());
        auto watcher = std::make_shared<ZConnectionWatcher>();
        s->addConnectionObserver(watcher);
        try {
            s->connect();
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZUserAbortException);
        }
        EXPECT_EQ(s->protocol(), nullptr);
        EXPECT_FALSE(s->isAborted());
        EXPECT_TRUE(watcher->events.isEmpty());
    }
    {
        // A prompted password that logs in is kept by the session and the service.
        auto session = std::make_shared<ZTestSession>();
        ZScriptedServer server({"S: * OK ready", "C: A0000 LOGIN alice \"secret\"", "S: A0000 OK in"});
        auto s = service(session, server.port(), QString());
        s->connect();
        EXPECT_EQ(session->prompts, 1);
        ASSERT_TRUE(session->kept);
        EXPECT_EQ(session->kept->password(), QStringLiteral("secret"));
        EXPECT_EQ(s->password(), QStringLiteral("secret"));
    }
    {
        // A rejected prompted password is kept nowhere.
        auto session = std::make_shared<ZTestSession>();
        ZScriptedServer server({"S: * OK ready", "C: A0000 LOGIN alice \"secret\"", "S: A0000 NO bad",
                                "C: A0001 LOGOUT", "S: A0001 OK out"});
        auto s = service(session, server.port(), QString());
        EXPECT_THROW(s->connect(), ZException);
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
        EXPECT_FALSE(session->kept);
        EXPECT_TRUE(s->password().isEmpty());
    }
    // A prompt that answers nothing logs in with the service's own user, or with none.
    const struct {
        ZTestService::UnansweredLogin unanswered;
        const char *login;
    } unansweredCases[] = {
        {ZTestService::UnansweredLogin::KeepsUser, "C: A0000 LOGIN alice \"\""},
        {ZTestService::UnansweredLogin::ClearsUser, "C: A0000 LOGIN \"\" \"\""},
    };
    for (const auto &c : unansweredCases) {
        SCOPED_TRACE(c.login);
        auto session = std::make_shared<ZTestSession>();
        session->answers = false;
        ZScriptedServer server({"S: * OK ready", c.login, "S: A0000 OK in", "C: A0001 LOGOUT",
                                "S: A0001 OK out"});
        auto s = service(session, server.port(), QString());
        s->unanswered = c.unanswered;
        s->connect();
        s->close();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
        EXPECT_EQ(session->prompts, 1);
        EXPECT_FALSE(session->kept);
        EXPECT_TRUE(s->password().isEmpty());
    }
}

TEST(ZService, CloseFailureStillPostsTheCloseNotification)
{
    auto session = std::make_shared<ZTestSession>();
    ZScriptedServer server({"S: * OK ready", "C: A0000 LOGIN alice \"pw\"", "S: A0000 OK in",
                            "C: A0001 LOGOUT", "S: A0001 BAD no"});
    auto s = service(session, server.port());
    auto watcher = std::make_shared<ZConnectionWatcher>();
    s->addConnectionObserver(watcher);
    s->connect();
    try {
        s->close();
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZMessagingException);
        EXPECT_EQ(e.reason(), QStringLiteral("IMAP Protocol Error: no"));
    }
    EXPECT_EQ(watcher->events, (QStringList{QStringLiteral("open"), QStringLiteral("close")}));
    auto idle = std::make_shared<ZTestService>();
    idle->abort();
    EXPECT_FALSE(idle->isAborted());
}
