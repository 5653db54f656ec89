/*
 * Drives the SMTP client over a loopback connection against a server that follows a script. In a
 * script, "C:" lines are what the client must send, "S:" lines what the server answers, "X" closes
 * the connection and "W:" waits. A typical test connects, calls the client, lets it go, and then
 * asks finish() whether the script was followed, so a command that was left out or sent in excess
 * counts as a failure even where no return value shows it.
 */
#include "ZSMTPTestSupport.h"

#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/streams/ZMonitorStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZService.h"
#include "ZNet/ZTCPSocket.h"
#include "ZSMTP/protocol/ZSMTPProtocol.h"
#include "ZSMTP/transport/ZSMTPRawMessage.h"

#include <gtest/gtest.h>

namespace {
class ZSMTPProtocolTest : public ZSMTPTest {
protected:
    // The greeting is read within the connect, so a bad one raises here and no client is returned.
    // The last argument turns on the trace of the conversation, which the credentials test
    // searches.
    static std::shared_ptr<ZSMTPProtocol> connected(quint16 port, bool trace = false)
    {
        auto p = std::make_shared<ZSMTPProtocol>();
        p->connectToHostName(QStringLiteral("127.0.0.1"), port, 0, false, false, trace);
        return p;
    }
};

// Offers all three mechanisms the client knows, so one exchange serves each case of the
// credentials test. The "250-" lines continue the reply and "250 " ends it.
const QStringList ehloWithAuth = {"C: EHLO client.example", "S: 250-mail.example",
                                  "S: 250-AUTH PLAIN LOGIN CRAM-MD5", "S: 250 8BITMIME"};

// A message source that fails after writing part of the message.
class ZFailingSource : public ZSMTPMessageSource {
public:
    // Writes one complete header line before it throws, so the failure comes after the server has
    // agreed to take the data.
    void writeToStream(const std::shared_ptr<ZStream> &stream, const QStringList &) const override
    {
        stream->writeData("Subject: half\r\n");
        throw ZException(QStringLiteral("ZTestException"), QStringLiteral("the disk went away"));
    }
};

class ZProgress : public ZObject, public ZMonitorOutputStreamDelegate {
    Z_OBJECT(ZProgress)
public:
    QList<quint64> totals;
    // The length is a running total and not the size of one write, as the expected 16, 32, 48, 64
    // of the data test show.
    void streamDidWriteDataOfLength(ZStream *, quint64 length) override { totals << length; }
};
} // namespace

Z_DEFINE_CLASS(ZProgress, ZObject, 0) {}

TEST_F(ZSMTPProtocolTest, GreetingTellsWhetherTheServerSpeaksESMTP)
{
    // The word ESMTP counts in any case and on any line of the greeting, but only as a whole word:
    // "(esmtp);" matches and "ESMTPS" does not.
    struct Case {
        const char *name;
        QStringList greeting;
        bool esmtp;
    } cases[] = {
        {"one line", {"S: 220 mail.example ESMTP Postfix"}, true},
        {"any case, set off by punctuation", {"S: 220 mail.example (esmtp);"}, true},
        {"on a later line",
         {"S: 220-mail.example", "S: 220-greets you", "S: 220 ESMTP ready"},
         true},
        {"plain SMTP", {"S: 220 mail.example SMTP ready"}, false},
        {"part of a word", {"S: 220 mail.example ESMTPS ready"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(c.greeting);
        auto p = connected(server.port());
        EXPECT_EQ(p->supportsEHLO(), c.esmtp);
        // A greeting may announce ESMTP, but the extensions have no value until an EHLO has been
        // answered, and asking for one before then gives false.
        EXPECT_FALSE(p->extensions().has_value());
        EXPECT_FALSE(p->supportsExtension(QStringLiteral("AUTH")));
        // The test drops its pointer to the client before finish() judges the script. Other tests
        // keep this order too.
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST_F(ZSMTPProtocolTest, GreetingThatIsNotOKEndsTheConnect)
{
    // Each way of failing ends in the same connection exception, even a 554 that would be a failed
    // command later in the session. The reason is the text of the refusing line, so "220-hello"
    // does not appear, and the "100%" must come through unformatted.
    struct Case {
        const char *name;
        QStringList script;
        QString reason;
    } cases[] = {
        {"refused", {"S: 554 5.7.1 go away 100%"}, "554 5.7.1 go away 100%"},
        {"busy", {"S: 421 try later"}, "421 try later"},
        {"refused on a later line", {"S: 220-hello", "S: 554 no"}, "554 no"},
        {"closed", {"X"}, "Communication Error: The server closed the connection"},
        // A POP3 server would wait after its one line: the client must not.
        {"not an SMTP server",
         {"S: +OK POP3 ready", "W: 5000"},
         "The server did not greet as an SMTP server: +OK POP3 ready"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(c.script);
        const ZException e = zRaisedException([&] { connected(server.port()); });
        EXPECT_EQ(e.name(), ZProtocolConnectionException);
        EXPECT_EQ(e.reason(), c.reason);
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST_F(ZSMTPProtocolTest, EHLOBuildsTheExtensionsAndHELOSaysTheName)
{
    // AUTH is offered twice, once in the form with "=". Both lines feed one list in which a
    // repeated name counts once: LOGIN from the first, then PLAIN from the second.
    ZScriptedServer server({"S: 220 mail.example", "C: EHLO client.example",
                            "S: 250-mail.example hi", "S: 250-AUTH=LOGIN",
                            "S: 250-AUTH PLAIN LOGIN", "S: 250-DSN", "S: 250 SIZE 1000", "C: HELO ",
                            "S: 250 ok", "C: HELO client.example", "S: 250 ok"});
    auto p = connected(server.port());
    // This greeting does not name ESMTP, so the answer turns true only through the EHLO that the
    // server accepts.
    EXPECT_FALSE(p->supportsEHLO());
    p->ehlo(QStringLiteral("client.example"));
    EXPECT_TRUE(p->supportsEHLO());
    EXPECT_TRUE(p->supportsExtension(QStringLiteral("dsn")));
    EXPECT_FALSE(p->supportsExtension(QString()));
    EXPECT_EQ(p->extensions()->parameters(QStringLiteral("AUTH")),
              (QStringList{QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}));
    EXPECT_TRUE(p->supportsAuth(ZSMTPAuthPlain));
    EXPECT_TRUE(p->supportsAuth(ZSMTPAuthLogin));
    EXPECT_FALSE(p->supportsAuth(ZSMTPAuthCramMD5));
    // Automatic is a way to choose among the mechanisms and is not itself one that a server can
    // offer.
    EXPECT_FALSE(p->supportsAuth(ZSMTPAuthAutomatic));
    // A null name still sends the command, with nothing after the space, as the script's "C: HELO
    // " expects.
    p->helo(QString());
    p->helo(QStringLiteral("client.example"));
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZSMTPProtocolTest, RefusalsBecomeProtocolExceptionsWithTheServersText)
{
    // The code decides the exception: 550 and 452 are failed commands, 501 a bad command, 421 a
    // lost connection. The "%@ %s" in the first reply shows that the server's text is not treated
    // as a format.
    struct Case {
        const char *name;
        QString reply;
        QString exception;
        qint64 code;
        bool closes;
    } cases[] = {
        {"refused", "550 5.1.1 <x@example.org>: no such user, 100% sure %@ %s",
         ZProtocolCommandFailedException, 550, false},
        {"put off", "452 4.5.3 too many recipients", ZProtocolCommandFailedException, 452, false},
        {"bad argument", "501 5.1.3 bad address", ZProtocolBadCommandException, 501, false},
        {"closing", "421 4.3.2 shutting down", ZProtocolConnectionException, 421, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList script{"S: 220 ESMTP", "C: RCPT TO:<x@example.org>", "S: " + c.reply};
        // After an ordinary refusal the connection must stay usable, so the script goes on with a
        // NOOP. After 421 it ends, and the client has to refuse the next command by itself.
        if (!c.closes)
            script << "C: NOOP"
                   << "S: 250 ok";
        ZScriptedServer server(script);
        auto p = connected(server.port());
        const ZException e = zRaisedException([&] { p->rcpt(QStringLiteral("<x@example.org>")); });
        EXPECT_EQ(e.name(), c.exception);
        EXPECT_EQ(e.reason(), c.reply);
        EXPECT_EQ(zm::protocolResponseCode(e), c.code);
        if (c.closes)
            EXPECT_EQ(zRaisedException([&] { p->noop(); }).name(), ZProtocolConnectionException);
        else
            p->noop();
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST_F(ZSMTPProtocolTest, PathsAndValuesWithLineBreaksAreRefusedBeforeWriting)
{
    // The script allows nothing but the NOOP, so a single line sent by one of the refused calls
    // would make finish() fail.
    ZScriptedServer server({"S: 220 ESMTP", "C: NOOP", "S: 250 ok"});
    auto p = connected(server.port());
    // CRLF, a lone LF and a lone CR are each refused, in paths, in parameter values and in the
    // EHLO name. If one got through, the rest of the value would reach the server as a command of
    // its own.
    const std::function<void()> calls[] = {
        [&] { p->mail(QStringLiteral("<a@example.org>\r\nRCPT TO:<b@example.org>")); },
        [&] { p->mail(QStringLiteral("<a@example.org>"), QStringLiteral("FULL\nDATA")); },
        [&] {
            p->rcpt(QStringLiteral("<b@example.org>"), QString(), QStringLiteral("rfc822;b\r"));
        },
        [&] { p->rcpt(QStringLiteral("<b@example.org\n>")); },
        [&] { p->ehlo(QStringLiteral("client\r\nMAIL FROM:<>")); },
    };
    for (const auto &call : calls)
        EXPECT_EQ(zRaisedException(call).name(), QStringLiteral("NSInvalidArgumentException"));
    p->noop();
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZSMTPProtocolTest, MailAndRcptCarryTheDeliveryStatusParameters)
{
    // Parameters left out of a call are left out of the command: "<>" alone gives a bare MAIL
    // FROM, and a NOTIFY without an original recipient sends no ORCPT.
    ZScriptedServer server(
        {"S: 220 ESMTP", "C: MAIL FROM:<a@example.org> RET=HDRS ENVID=x1", "S: 250 ok",
         "C: MAIL FROM:<>", "S: 250 ok",
         "C: RCPT TO:<b@example.org> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;b@example.org",
         "S: 250 ok", "C: RCPT TO:<c@example.org> NOTIFY=NEVER", "S: 250 ok", "C: RSET",
         "S: 250 ok"});
    auto p = connected(server.port());
    p->mail(QStringLiteral("<a@example.org>"), QStringLiteral("HDRS"), QStringLiteral("x1"));
    p->mail(QStringLiteral("<>"));
    p->rcpt(QStringLiteral("<b@example.org>"), QStringLiteral("SUCCESS,FAILURE"),
            QStringLiteral("rfc822;b@example.org"));
    p->rcpt(QStringLiteral("<c@example.org>"), QStringLiteral("NEVER"));
    p->rset();
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZSMTPProtocolTest, MechanismsSendTheirExchangeHiddenFromTheTrace)
{
    // CRAM-MD5 is the example of RFC 2195; PLAIN and LOGIN carry "user" and "pass".
    struct Case {
        const char *name;
        quint64 type;
        QString user;
        QString password;
        QStringList exchange;
        QStringList secrets; // must never reach the trace
    } cases[] = {
        {"PLAIN",
         ZSMTPAuthPlain,
         "user",
         "pass",
         {"C: AUTH PLAIN", "S: 334 ", "C: AHVzZXIAcGFzcw==", "S: 235 2.7.0 ok"},
         {"AHVzZXIAcGFzcw=="}},
        {"LOGIN",
         ZSMTPAuthLogin,
         "user",
         "pass",
         {"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: dXNlcg==", "S: 334 UGFzc3dvcmQ6",
          "C: cGFzcw==", "S: 235 2.7.0 ok"},
         {"dXNlcg==", "cGFzcw=="}},
        {"CRAM-MD5",
         ZSMTPAuthCramMD5,
         "tim",
         "tanstaaftanstaaf",
         {"C: AUTH CRAM-MD5", "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
          "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "S: 235 2.7.0 ok"},
         {"dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw"}},
        {"no authorisation identity, UTF-8",
         ZSMTPAuthPlain,
         QString::fromUtf8("j\xC3\xBCrg"),
         QString(),
         {"C: AUTH PLAIN", "S: 334", "C: AGrDvHJnAA==", "S: 235 ok"},
         {"AGrDvHJnAA=="}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(QStringList{"S: 220 ESMTP"} + ehloWithAuth + c.exchange);
        ZLogCapture log;
        auto p = connected(server.port(), true);
        // The connection has no TLS, so PLAIN and LOGIN would be refused without this consent.
        p->setAllowsClearTextLogin(true);
        // EHLO has to come before the login, since its reply tells which mechanisms are offered.
        p->ehlo(QStringLiteral("client.example"));
        p->authWithAuthType(c.type, c.user, c.password);
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
        // The placeholder must be present; otherwise the check for secrets would also pass with a
        // trace that recorded nothing.
        EXPECT_TRUE(log.contains(QStringLiteral("[credentials hidden]")));
        for (const QString &secret : c.secrets)
            EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(secret))
                << secret.toStdString();
    }
}

TEST_F(ZSMTPProtocolTest, AutomaticAuthenticationTriesTheOfferedMechanismsInTurn)
{
    // Refused as mechanisms (RFC 4954: too weak, needs encryption), the
    // next one is tried; refused credentials (535) or a temporary failure
    // (454) end it: the same password would only fail again.
    const QString cramRefused = QStringLiteral("534 5.7.9 CRAM-MD5 too weak");
    const QString plainRefused = QStringLiteral("538 5.7.11 PLAIN needs encryption");
    const QStringList cram = {"C: AUTH CRAM-MD5",
                              "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
                              "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw"};
    const QStringList plain = {"C: AUTH PLAIN", "S: 334 ", "C: AHRpbQB0YW5zdGFhZnRhbnN0YWFm"};
    // The cases cover what is raised and what is only logged. When 534 and then 538 refuse both
    // mechanisms, the first is raised and the second logged. When 534 is followed by 535, the 535
    // is raised and one line is logged. When the connection is lost after a refusal, that refusal
    // is raised and nothing is logged.
    struct Case {
        const char *name;
        QString offered;
        QStringList exchange;
        QString exception; // empty: logged in
        QString reason;
        int logged;
    } cases[] = {
        {"CRAM-MD5 refused as a mechanism, PLAIN accepted", "CRAM-MD5 PLAIN",
         cram + QStringList{"S: " + cramRefused} + plain + QStringList{"S: 235 ok"}, "", "", 0},
        {"CRAM-MD5 unknown to the server, PLAIN accepted", "CRAM-MD5 PLAIN",
         QStringList{"C: AUTH CRAM-MD5", "S: 504 5.5.4 unrecognized"} + plain + QStringList{"S: 235 ok"}, "", "",
         0},
        {"both refused: the first refusal, the second logged", "PLAIN CRAM-MD5",
         cram + QStringList{"S: " + cramRefused} + plain + QStringList{"S: " + plainRefused},
         ZProtocolCommandFailedException, cramRefused, 1},
        {"credentials refused: nothing else tried", "CRAM-MD5 PLAIN LOGIN",
         cram + QStringList{"S: 535 5.7.8 Authentication credentials invalid"}, ZProtocolCommandFailedException,
         "535 5.7.8 Authentication credentials invalid", 0},
        {"credentials refused after a refused mechanism", "CRAM-MD5 PLAIN LOGIN",
         cram + QStringList{"S: " + cramRefused} + plain + QStringList{"S: 535 5.7.8 no"},
         ZProtocolCommandFailedException, "535 5.7.8 no", 1},
        {"a temporary failure ends it too", "CRAM-MD5 PLAIN",
         cram + QStringList{"S: 454 4.7.0 Temporary authentication failure"}, ZProtocolCommandFailedException,
         "454 4.7.0 Temporary authentication failure", 0},
        {"mechanism unknown to the server",
         "PLAIN",
         {"C: AUTH PLAIN", "S: 504 5.5.4 unrecognized"},
         ZProtocolBadCommandException,
         "504 5.5.4 unrecognized",
         0},
        {"connection lost after a refusal", "CRAM-MD5 PLAIN",
         cram + QStringList{"S: " + cramRefused, "C: AUTH PLAIN", "S: 421 bye"},
         ZProtocolCommandFailedException, cramRefused, 0},
        {"none of the three offered", "XOAUTH2 GSSAPI", {}, ZAuthNotSupportedException, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The offer is put into the EHLO reply as written. CRAM-MD5 is still tried first when the
        // server lists PLAIN before it, so the order of the offer does not decide.
        ZScriptedServer server(QStringList{"S: 220 ESMTP", "C: EHLO x", "S: 250-mail.example",
                                           "S: 250 AUTH " + c.offered} +
                               c.exchange);
        ZLogCapture log;
        auto p = connected(server.port());
        // Consent is given in advance, so that only the server's replies decide which mechanism is
        // tried next.
        p->setAllowsClearTextLogin(true);
        p->ehlo(QStringLiteral("x"));
        const ZException e = zRaisedException([&] {
            p->authWithAuthType(ZSMTPAuthAutomatic, QStringLiteral("tim"),
                                QStringLiteral("tanstaaftanstaaf"));
        });
        // An empty name means that nothing was raised and the login succeeded.
        EXPECT_EQ(e.name(), c.exception.isEmpty() ? QString() : c.exception);
        EXPECT_EQ(e.reason(), c.reason.isEmpty() && c.exception.isEmpty() ? QString() : c.reason);
        EXPECT_EQ(log.count(), c.logged);
        if (c.logged) {
            EXPECT_TRUE(log.contains(QStringLiteral("-[ZSMTPProtocol authWithAuthType:userName:password:]: ")));
        }
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST_F(ZSMTPProtocolTest, ClearTextMechanismsNeedTLSOrTheAccountsConsent)
{
    // Here the consent is not given. The refused cases have no exchange after EHLO, so the script
    // also proves that the client did not even begin an AUTH command.
    struct Case {
        const char *name;
        quint64 type;
        QString offered;
        QStringList exchange;
        bool refusedForClearText;
    } cases[] = {
        {"automatic, only PLAIN and LOGIN offered", ZSMTPAuthAutomatic, "PLAIN LOGIN", {}, true},
        {"PLAIN asked for", ZSMTPAuthPlain, "PLAIN", {}, true},
        {"LOGIN asked for", ZSMTPAuthLogin, "LOGIN", {}, true},
        {"automatic takes CRAM-MD5, which hides the password",
         ZSMTPAuthAutomatic,
         "PLAIN CRAM-MD5",
         {"C: AUTH CRAM-MD5", "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
          "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "S: 235 ok"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(QStringList{"S: 220 ESMTP", "C: EHLO x", "S: 250-mail.example",
                                           "S: 250 AUTH " + c.offered} +
                               c.exchange);
        auto p = connected(server.port());
        // Makes sure of the condition the test rests on: the connection is not encrypted.
        EXPECT_FALSE(p->isSecure());
        p->ehlo(QStringLiteral("x"));
        const ZException e = zRaisedException([&] {
            p->authWithAuthType(c.type, QStringLiteral("tim"), QStringLiteral("tanstaaftanstaaf"));
        });
        if (c.refusedForClearText) {
            EXPECT_EQ(e.name(), ZAuthNotSupportedException);
            // The exception name is the same as for a server that offers no known mechanism; this
            // key lets a caller tell that only the clear text rule stood in the way.
            EXPECT_TRUE(e.userInfo().value(ZSMTPClearTextLoginRefusedKey).toBool());
            EXPECT_TRUE(e.reason().contains(QStringLiteral("clear")));
        } else {
            EXPECT_TRUE(e.name().isNull()) << e.reason().toStdString();
        }
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
    ZScriptedServer server({"S: 220 ESMTP"});
    auto p = connected(server.port());
    // A type that is no known mechanism is refused, while ZSMTPAuthNone returns quietly. The
    // script holds only a greeting, so neither may send a command.
    EXPECT_EQ(zRaisedException([&] { p->authWithAuthType(3, QString(), QString()); }).name(),
              ZAuthNotSupportedException);
    p->authWithAuthType(ZSMTPAuthNone, QString(), QString());
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZSMTPProtocolTest, DataSendsTheMessageDotStuffedAndEnded)
{
    // The script shows the message as it travels: no Bcc line, one dot added to each line that
    // starts with one, and a line end supplied before the final dot because the text has none. The
    // second message already ends its last line and gets no extra one.
    ZScriptedServer server({"S: 220 ESMTP", "C: DATA", "S: 354 go ahead", "C: Subject: dots",
                            "C: To: a@example.org", "C: ", "C: ..leading dot", "C: ...",
                            "C: last line without end", "C: .", "S: 250 2.0.0 queued", "C: DATA",
                            "S: 354 go ahead", "C: Subject: empty", "C: ", "C: .", "S: 250 ok"});
    auto p = connected(server.port());
    auto progress = std::make_shared<ZProgress>();
    p->setMonitorDelegate(progress);
    // Asks for a report every 16 octets.
    p->setMonitorIncrements(16);
    ZSMTPRawMessage message("Subject: dots\nBcc: hidden@example.org\nTo: a@example.org\n\n"
                            ".leading dot\n..\nlast line without end");
    // The header to leave out is given as "bcc" and the message has "Bcc", so the match ignores
    // case.
    p->dataWithMessage(message, {QStringLiteral("bcc")});
    // Without Bcc the message takes 77 octets on the wire, added dots and CRs included, or 79 with
    // the line end supplied. Either way 64 is the last multiple of 16 reached. The final dot line
    // would bring it to 82 and a fifth report at 80, so it is not counted.
    EXPECT_EQ(progress->totals, (QList<quint64>{16, 32, 48, 64}));
    p->setMonitorDelegate(nullptr);
    p->dataWithMessage(ZSMTPRawMessage("Subject: empty\r\n\r\n"), {});
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZSMTPProtocolTest, DataThatCannotBeWrittenWholeIsNeverEnded)
{
    // Without the final dot the server drops the half message when the
    // connection ends; the client closes it at once.
    ZScriptedServer server({"S: 220 ESMTP", "C: DATA", "S: 354 go ahead"});
    auto p = connected(server.port());
    const ZException e = zRaisedException([&] { p->dataWithMessage(ZFailingSource(), {}); });
    // The exception of the source reaches the caller unchanged and is not turned into a protocol
    // exception.
    EXPECT_EQ(e.name(), QStringLiteral("ZTestException"));
    // The client still exists here, so the connection was closed by the failed call and not by the
    // client's destruction.
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    EXPECT_EQ(zRaisedException([&] { p->noop(); }).name(), ZProtocolConnectionException);
}

TEST_F(ZSMTPProtocolTest, QuitDoesNotReportAServerThatWentAway)
{
    // A proper goodbye, a closed connection and a 421 are all acceptable answers to QUIT. In each
    // case quit() must return without raising and leave the socket disconnected.
    for (const QStringList &end :
         {QStringList{"S: 221 bye"}, QStringList{"X"}, QStringList{"S: 421 closing"}}) {
        SCOPED_TRACE(end.first().toStdString());
        ZScriptedServer server(QStringList{"S: 220 ESMTP", "C: QUIT"} + end);
        auto p = connected(server.port());
        p->quit();
        EXPECT_FALSE(p->socket()->isConnected());
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
    ZScriptedServer closedFirst({"S: 220 ESMTP", "X"});
    auto p = connected(closedFirst.port());
    // Here finish() comes before quit(), so the server's script is over before the client tries to
    // send QUIT. An exception escaping from quit() would fail the test.
    EXPECT_TRUE(closedFirst.finish());
    p->quit();
}
