/*
 * Drives ZSMTPTransport against a scripted server on loopback and checks the exact dialogue. A
 * script lists in order the lines awaited from the client ("C: "), the replies sent ("S: "), a
 * switch to TLS ("T") or the loss of the connection ("X"). A test usually builds a script from a
 * greeting, ehlo() and quit, connects, sends, closes and then calls finish(), which tells whether
 * the client kept to the script. Errors are caught with zRaisedException() and compared by name
 * and reason. The last tests check settings, header hiding and group emptying, partly without a
 * server.
 */
#include "ZSMTPTestSupport.h"

#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZPasswordInfo.h"
#include "ZMessage/addresses/ZAddressQuoting.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZTransportNames.h"
#include "ZSMTP/protocol/ZSMTPProtocol.h"
#include "ZSMTP/transport/ZSMTPRawMessage.h"
#include "ZSMTP/transport/ZSMTPTransport.h"

#include <functional>
#include <gtest/gtest.h>

namespace {
// The URL carries user and password, so tests log in without a prompt unless they clear the
// password. The session is shared by the transports of one test, which lets a test look afterwards
// at what was asked and kept.
class ZSMTPTransportTest : public ZSMTPTest {
protected:
    std::shared_ptr<ZSMTPTransport> transport(quint16 port,
                                              const QString &host = QStringLiteral("127.0.0.1"))
    {
        // An IPv6 address has colons of its own and needs brackets in a URL, or its end could not
        // be told from the port: ::1 becomes [::1]:port.
        const QString url = host.contains(QLatin1Char(':'))
                                ? QStringLiteral("smtp://alice:secret1@[%1]:%2")
                                : QStringLiteral("smtp://alice:secret1@%1:%2");
        return ZSMTPTransport::transportWithSession(m_session,
                                                    ZURL::fromString(url.arg(host).arg(port)));
    }

    std::shared_ptr<ZSMTPTestSession> m_session = std::make_shared<ZSMTPTestSession>();
};

// Closes a script in which the client takes its leave. Scripts where the server ends the
// connection, after 421 or "X", go without it.
const QStringList quit = {"C: QUIT", "S: 221 bye"};
const QString literal = QStringLiteral("[127.0.0.1]");

// Two plain recipients, given as text.
ZSMTPEnvelope twoRecipients()
{
    ZSMTPEnvelope envelope;
    envelope.message = QStringLiteral("the message");
    envelope.messageSender = "from@example.org";
    // The two lists run in parallel: the first holds the values that notifications and exceptions
    // report, the second the addresses written into RCPT.
    envelope.setAddresses(
        QVariantList{QStringLiteral("a@example.org"), QStringLiteral("b@example.org")},
        {{"a@example.org"}, {"b@example.org"}});
    return envelope;
}

// Bcc and Content-Length are there to be left out on the way, as smallData shows. Message-ID goes
// through because the test switches its removal off.
const QByteArray smallMessage = "Subject: s\r\nBcc: secret@example.org\r\nContent-Length: 3\r\n"
                                "Message-ID: <1@example.org>\r\n\r\nhi\r\n";
// What the client must send for smallMessage, line by line; the empty "C: " is the blank line
// between header and body, and "C: ." ends the data. The server's final answer is left to the
// test.
const QStringList smallData = {
    "C: DATA", "S: 354 go", "C: Subject: s", "C: Message-ID: <1@example.org>",
    "C: ",     "C: hi",     "C: ."};

// Lists the EHLO exchange, with "-" after the code on lines that have a successor and a space on
// the last. ehlo({"DSN"}) gives "S: 250-mail.example" and "S: 250 DSN"; an empty list gives "S:
// 250 mail.example" alone.
QStringList ehlo(const QStringList &extensions)
{
    QStringList lines{"C: EHLO " + literal};
    QStringList replies = QStringList{"mail.example"} + extensions;
    for (qsizetype i = 0; i < replies.size(); ++i)
        lines << QStringLiteral("S: 250%1%2").arg(i + 1 < replies.size() ? "-" : " ", replies[i]);
    return lines;
}
} // namespace

TEST_F(ZSMTPTransportTest, ChoosesBetweenEHLOAndHELO)
{
    // Each row runs from the greeting to the end of connect(). EHLO is chosen when the greeting
    // says ESMTP or when a setting needs an extension, such as authentication or delivery-status
    // options; otherwise HELO is sent.
    struct Case {
        const char *name;
        QString greeting;
        std::function<void(ZSMTPTransport &)> configure;
        QStringList dialogue;
        QString exception; // empty: connected
        QString reason;
    } cases[] = {
        {"no ESMTP, nothing asked: HELO localhost",
         "220 mail.example",
         nullptr,
         {"C: HELO localhost", "S: 250 ok"},
         "",
         ""},
        {"a domain name set",
         "220 mail.example",
         [](ZSMTPTransport &t) { t.setDomainName("client.example"); },
         {"C: HELO client.example", "S: 250 ok"},
         "",
         ""},
        {"ESMTP announced: EHLO with the address literal", "220 mail.example ESMTP", nullptr,
         ehlo({"8BITMIME"}), "", ""},
        {"the local domain default",
         "220 mail.example ESMTP",
         [](ZSMTPTransport &) {
             // Goes into the defaults shared by the rows and is removed at the end of the loop, or
             // later rows would say default.example too.
             ZUserDefaults::standardUserDefaults().setObject(QStringLiteral("default.example"),
                                                             ZSMTPTransportLocalDomain);
         },
         {"C: EHLO default.example", "S: 250 mail.example"},
         "",
         ""},
        {"delivery-status options ask for EHLO", "220 mail.example",
         [](ZSMTPTransport &t) { t.setReturnOption(ZSMTPReturnHeaders); }, ehlo({"DSN"}), "", ""},
        {"EHLO refused: HELO with localhost, never the literal",
         "220 mail.example ESMTP",
         nullptr,
         {"C: EHLO " + literal, "S: 502 5.5.1 no", "C: HELO localhost", "S: 250 ok"},
         "",
         ""},
        {"EHLO refused while authentication is on",
         "220 mail.example ESMTP",
         [](ZSMTPTransport &t) { t.setUsesAuth(true); },
         {"C: EHLO " + literal, "S: 500 what"},
         ZAuthNotSupportedException,
         "No authentication mechanisms are supported by the server \"127.0.0.1\"."},
        {"authentication on, no AUTH listed", "220 mail.example",
         [](ZSMTPTransport &t) { t.setUsesAuth(true); }, ehlo({"SIZE 100"}),
         ZAuthNotSupportedException,
         "No authentication mechanisms are supported by the server \"127.0.0.1\"."},
        {"credentials refused", "220 mail.example",
         [](ZSMTPTransport &t) { t.setAuthType(ZSMTPAuthCramMD5); },
         ehlo({"AUTH CRAM-MD5"}) +
             QStringList{"C: AUTH CRAM-MD5", "S: 334 PDE+",
                         "C: YWxpY2UgZTNiZjI4YzEwNDNlN2NjMzM3YWIyMWM1YmIyZmFhNzI=",
                         "S: 535 5.7.8 bad %s %@ 100%"},
         ZAuthenticateFailedException,
         "Failed in authentication for user \"alice\" on \"127.0.0.1\": 535 5.7.8 bad %s %@ 100%"},
        {"a temporary failure is no question of the password", "220 mail.example",
         [](ZSMTPTransport &t) { t.setAuthType(ZSMTPAuthCramMD5); },
         ehlo({"AUTH CRAM-MD5"}) +
             QStringList{"C: AUTH CRAM-MD5", "S: 454 4.7.0 Temporary authentication failure"},
         ZMessagingException, "SMTP Protocol Error: 454 4.7.0 Temporary authentication failure"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(QStringList{"S: " + c.greeting} + c.dialogue + quit);
        auto t = transport(server.port());
        if (c.configure) c.configure(*t);
        // When nothing is raised the result has an empty name and reason, which lets rows that
        // connect and rows that fail share the checks.
        const ZException e = zRaisedException([&] { t->connect(); });
        EXPECT_EQ(e.name(), c.exception.isEmpty() ? QString() : c.exception);
        // Server text is compared as sent: "%s %@ 100%" must come through and not be read as a
        // format.
        EXPECT_EQ(e.reason(), c.exception.isEmpty() ? QString() : c.reason);
        // Also reached after a failed connect(), so close() must accept a transport without a
        // connection. It comes before finish() because the script still awaits QUIT on the rows
        // that connect.
        t->close();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
        ZUserDefaults::standardUserDefaults().removeObjectForKey(ZSMTPTransportLocalDomain);
    }
}

TEST_F(ZSMTPTransportTest, EHLOOverIPv6NamesTheAddressLiteral)
{
    ZLoopbackServer::Options v6;
    v6.family = ZLoopbackServer::Family::IPv6;
    // The greeting with ESMTP brings on EHLO, and an IPv6 literal has the tag "IPv6:" in front of
    // the address.
    ZScriptedServer server(
        QStringList{"S: 220 ESMTP", "C: EHLO [IPv6:::1]", "S: 250 mail.example"} + quit, v6);
    auto t = transport(server.port(), QStringLiteral("::1"));
    t->connect();
    EXPECT_EQ(t->addressLiteral(), QStringLiteral("[IPv6:::1]"));
    t->close();
    // The literal belongs to the open connection and is gone once that is closed.
    EXPECT_TRUE(t->addressLiteral().isNull());
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZSMTPTransportTest, STARTTLSThenOnlyTheNewEHLOCounts)
{
    ZSMTPTestTLS tls;
    tls.install();
    // The clear-text half, the same for both rows: DSN and AUTH PLAIN are offered here so that the
    // test can see whether they are still remembered after the upgrade.
    const QStringList offered = QStringList{"S: 220 mail.example ESMTP"} +
                                ehlo({"STARTTLS", "DSN", "AUTH PLAIN"}) +
                                QStringList{"C: STARTTLS", "S: 220 2.0.0 go ahead"};
    struct Case {
        const char *name;
        bool auth;
        QStringList afterTLS;
    } cases[] = {
        // The EHLO before the upgrade no longer counts: with nothing that
        // needs EHLO the client says HELO, and DSN is not assumed.
        {"nothing asked: HELO over TLS", false,
         QStringList{"C: HELO localhost", "S: 250 ok"} + quit},
        // Over TLS, PLAIN needs no clear-text consent.
        {"authentication: EHLO anew, then PLAIN", true,
         ehlo({"AUTH PLAIN"}) +
             QStringList{"C: AUTH PLAIN", "S: 334 ", "C: AGFsaWNlAHNlY3JldDE=", "S: 235 2.7.0 ok"} +
             quit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(offered + QStringList{"T"} + c.afterTLS, {}, tls.serverContext());
        auto t = transport(server.port());
        // Type 2 asks for STARTTLS and insists on it, as the refusals below show.
        t->setSSLType(2);
        t->setUsesAuth(c.auth);
        t->connect();
        EXPECT_TRUE(t->smtpProtocol()->isSecure());
        EXPECT_FALSE(t->smtpProtocol()->supportsExtension(QStringLiteral("DSN")));
        t->close();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
    // STARTTLS missing from the list and EHLO refused altogether end alike: no HELO is tried and
    // nothing goes on in the clear, since the script has QUIT next.
    for (const QStringList &refusal :
         {ehlo({"DSN"}), QStringList{"C: EHLO " + literal, "S: 502 no"}}) {
        ZScriptedServer server(QStringList{"S: 220 mail.example ESMTP"} + refusal + quit);
        auto t = transport(server.port());
        t->setSSLType(2);
        const ZException e = zRaisedException([&] { t->connect(); });
        EXPECT_EQ(e.name(), ZTLSNotSupportedException);
        EXPECT_EQ(e.reason(),
                  QStringLiteral("STARTTLS is not supported by the server \"127.0.0.1\"."));
        // close() was not called, so the QUIT in the script must come from the failed connect()
        // itself.
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST_F(ZSMTPTransportTest, AsksTheSessionForAMissingPasswordAndKeepsIt)
{
    ZScriptedServer server(
        QStringList{"S: 220 mail.example"} + ehlo({"AUTH PLAIN"}) +
        QStringList{"C: AUTH PLAIN", "S: 334 ", "C: AGFsaWNlAHNlY3JldDE=", "S: 235 ok"} + quit);
    auto t = transport(server.port());
    // Takes away the password that came with the URL. The session has none stored, so connect()
    // has to prompt.
    t->setPassword(QString());
    t->setAuthType(ZSMTPAuthPlain);
    // There is no TLS here, and PLAIN would be refused without this consent.
    t->setAllowsClearTextLogin(true);
    t->connect();
    EXPECT_EQ(m_session->prompts,
              QStringList{QStringLiteral(
                  "Please enter the password for user \"alice\" on \"127.0.0.1\".")});
    ASSERT_TRUE(m_session->kept);
    EXPECT_EQ(m_session->kept->password(), QStringLiteral("secret1"));
    EXPECT_EQ(t->password(), QStringLiteral("secret1"));
    t->close();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZSMTPTransportTest, RefusesClearTextLoginWithoutConsent)
{
    // The server offers PLAIN and LOGIN, yet the script goes from EHLO straight to QUIT: the
    // client must give up before it sends an AUTH command.
    ZScriptedServer server(QStringList{"S: 220 mail.example"} + ehlo({"AUTH PLAIN LOGIN"}) + quit);
    auto t = transport(server.port());
    t->setUsesAuth(true);
    const ZException e = zRaisedException([&] { t->connect(); });
    EXPECT_EQ(e.name(), ZAuthNotSupportedException);
    EXPECT_EQ(e.reason(),
              QStringLiteral("The server \"127.0.0.1\" offers no way to log in without sending "
                             "the password in the clear, and this account does not allow a "
                             "clear-text login."));
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZSMTPTransportTest, SortsRecipientsByTheServersAnswers)
{
    const QString mailFrom = QStringLiteral("C: MAIL FROM:<from@example.org>");
    const QVariantList a{QStringLiteral("a@example.org")};
    const QVariantList b{QStringLiteral("b@example.org")};
    // The recipients fall into three groups. A 550 makes an address invalid, a 452 leaves it valid
    // but unsent, and a 250 makes it valid. One refusal is enough to hold back the message: with a
    // refused and b accepted the client sends QUIT in place of DATA, and b is reported as unsent.
    struct Case {
        const char *name;
        QStringList dialogue; // after EHLO
        QString exception;    // empty: delivered
        QString reason;
        QString notification; // empty: none
        // An invalid QVariant, written {}, is what a map returns for a missing key, so an empty
        // group has to be absent and not an empty list.
        QVariant sent, unsent, invalid;
        QList<qint64> failureCodes;
    } cases[] = {
        {"both accepted",
         QStringList{mailFrom, "S: 250 ok", "C: RCPT TO:<a@example.org>", "S: 250 ok",
                     "C: RCPT TO:<b@example.org>", "S: 250 ok"} +
             smallData + QStringList{"S: 250 queued"} + quit,
         "",
         "",
         ZTransportDidDeliverMessageNotification,
         a + b,
         {},
         {},
         {}},
        {"one refused for good, one accepted",
         {mailFrom, "S: 250 ok", "C: RCPT TO:<a@example.org>", "S: 550 5.1.1 unknown user",
          "C: RCPT TO:<b@example.org>", "S: 250 ok", "C: QUIT", "S: 221 bye"},
         ZSendFailedException,
         "SMTP Protocol Error: 550 5.1.1 unknown user",
         ZTransportDidNotDeliverMessageNotification,
         {},
         b,
         a,
         {550}},
        {"one put off: valid, unsent",
         {mailFrom, "S: 250 ok", "C: RCPT TO:<a@example.org>", "S: 452 4.5.3 too many",
          "C: RCPT TO:<b@example.org>", "S: 250 ok", "C: QUIT", "S: 221 bye"},
         ZSendFailedException,
         "SMTP Protocol Error: 452 4.5.3 too many",
         ZTransportDidNotDeliverMessageNotification,
         {},
         a + b,
         {},
         {452}},
        {"an unexpected refusal stops at once",
         {mailFrom, "S: 250 ok", "C: RCPT TO:<a@example.org>", "S: 554 5.7.1 relay denied",
          "C: QUIT", "S: 221 bye"},
         ZSendFailedException,
         "SMTP Protocol Error: 554 5.7.1 relay denied",
         "",
         {},
         {},
         {},
         {}},
        {"server closing during RCPT",
         {mailFrom, "S: 250 ok", "C: RCPT TO:<a@example.org>", "S: 421 closing"},
         ZMessagingException,
         "SMTP Protocol Error: 421 closing",
         "",
         {},
         {},
         {},
         {}},
        {"sender refused, text with %",
         {mailFrom, "S: 550 sender 100% %@ %s rejected", "C: QUIT", "S: 221 bye"},
         ZMessagingException,
         "SMTP Protocol Error: 550 sender 100% %@ %s rejected",
         "",
         {},
         {},
         {},
         {}},
        {"data refused",
         QStringList{mailFrom, "S: 250 ok", "C: RCPT TO:<a@example.org>", "S: 250 ok",
                     "C: RCPT TO:<b@example.org>", "S: 250 ok"} +
             smallData + QStringList{"S: 554 5.6.0 spam"} + quit,
         ZMessagingException,
         "SMTP Protocol Error: 554 5.6.0 spam",
         "",
         {},
         {},
         {},
         {}},
        {"connection lost after the data",
         QStringList{mailFrom, "S: 250 ok", "C: RCPT TO:<a@example.org>", "S: 250 ok",
                     "C: RCPT TO:<b@example.org>", "S: 250 ok"} +
             smallData + QStringList{"X"},
         ZMessagingException,
         "Communication Error: The server closed the connection",
         "",
         {},
         {},
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(QStringList{"S: 220 mail.example ESMTP"} + ehlo({"8BITMIME"}) +
                               c.dialogue);
        auto t = transport(server.port());
        // smallData expects the Message-ID line, so its removal is switched off.
        t->setSendsWithoutMessageID(false);
        t->connect();
        ZTransportRecorder recorder(t.get());
        const ZException e = zRaisedException(
            [&] { t->sendEnvelope(twoRecipients(), ZSMTPRawMessage(smallMessage)); });
        EXPECT_EQ(e.name(), c.exception.isEmpty() ? QString() : c.exception);
        EXPECT_EQ(e.reason(), c.exception.isEmpty() ? QString() : c.reason);
        // Failures that stop the exchange at once, such as a refused sender, a 554 at RCPT or
        // refused data, post no notification.
        if (c.notification.isEmpty()) {
            EXPECT_TRUE(recorder.names.isEmpty());
        } else {
            ASSERT_EQ(recorder.names, QStringList{c.notification});
            const QVariantMap &info = recorder.userInfos.first();
            EXPECT_EQ(info.value(ZTransportMessageKey), QVariant(QStringLiteral("the message")));
            EXPECT_EQ(info.value(ZTransportValidSentAddressesKey), c.sent);
            EXPECT_EQ(info.value(ZTransportValidUnsentAddressesKey), c.unsent);
            EXPECT_EQ(info.value(ZTransportInvalidAddressesKey), c.invalid);
        }
        // A refusal of recipients lists an exception per refused address, with its reply code,
        // beside the groups. The 554 row also raises ZSendFailedException but gave up before the
        // sorting was done, so it carries the earlier exception and nothing else.
        if (e.name() == ZSendFailedException && !c.failureCodes.isEmpty()) {
            EXPECT_EQ(e.userInfo().value(ZTransportValidUnsentAddressesKey), c.unsent);
            EXPECT_EQ(e.userInfo().value(ZTransportInvalidAddressesKey), c.invalid);
            EXPECT_FALSE(e.userInfo().contains(ZTransportValidSentAddressesKey));
            QList<qint64> codes;
            for (const QVariant &f : e.userInfo().value(ZTransportExceptionsKey).toList())
                codes << zm::protocolResponseCode(f.value<ZException>());
            EXPECT_EQ(codes, c.failureCodes);
        } else if (e.name() == ZSendFailedException) {
            EXPECT_EQ(e.userInfo().keys(), QStringList{ZPreviousExceptionKey});
        }
        if (e.name() == ZMessagingException) {
            EXPECT_TRUE(zb::previousException(e).has_value());
        }
        // A failed send drops the connection, while a delivered message leaves it open for the
        // next one. On the failed rows with QUIT in the script, that command has therefore gone
        // out before the close() below.
        EXPECT_EQ(t->isConnected(), c.exception.isEmpty());
        t->close();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST_F(ZSMTPTransportTest, EnvelopeFollowsTheMessageAndTheDeliveryOptions)
{
    const auto mailbox = [](const char *spec) {
        return ZInetAddress::initMailboxWithAddrSpec(QString::fromUtf8(spec), QString());
    };
    struct Case {
        const char *name;
        QStringList extensions;
        bool isMDN;
        QString envelopeSender;
        ZInetAddressList from;
        ZInetAddressList to;
        QStringList dialogue; // MAIL and RCPT lines
    } cases[] = {
        {"DSN listed: RET and NOTIFY",
         {"DSN"},
         false,
         "",
         {mailbox("s@example.org")},
         {mailbox("a@example.org")},
         {"C: MAIL FROM:<s@example.org> RET=HDRS",
          "C: RCPT TO:<a@example.org> NOTIFY=SUCCESS,FAILURE"}},
        {"no DSN listed: no parameters",
         {},
         false,
         "",
         {mailbox("s@example.org")},
         {mailbox("a@example.org")},
         {"C: MAIL FROM:<s@example.org>", "C: RCPT TO:<a@example.org>"}},
        {"a return receipt goes out with the null path and no DSN",
         {"DSN"},
         true,
         "",
         {mailbox("s@example.org")},
         {mailbox("a@example.org")},
         {"C: MAIL FROM:<>", "C: RCPT TO:<a@example.org>"}},
        {"the envelope sender wins, even for a receipt",
         {"DSN"},
         true,
         "env@example.org",
         {mailbox("s@example.org")},
         {mailbox("a@example.org")},
         {"C: MAIL FROM:<env@example.org>", "C: RCPT TO:<a@example.org>"}},
        {"a From without address: the null path",
         {},
         false,
         "",
         {},
         {mailbox("a@example.org")},
         {"C: MAIL FROM:<>", "C: RCPT TO:<a@example.org>"}},
        {"an international domain in ASCII",
         {},
         false,
         "",
         {mailbox("s@b\xC3\xBC"
                  "cher.example")},
         {mailbox("a@b\xC3\xBC"
                  "cher.example")},
         {"C: MAIL FROM:<s@xn--bcher-kva.example>", "C: RCPT TO:<a@xn--bcher-kva.example>"}},
        {"a group, one of its members and a repeated address: each once",
         {},
         false,
         "",
         {mailbox("s@example.org")},
         {ZInetAddress::initGroupWithMailboxes({mailbox("a@example.org"), mailbox("b@example.org")},
                                               QStringLiteral("Friends")),
          mailbox("A@example.org"), mailbox("c@example.org"), mailbox("C@EXAMPLE.ORG")},
         {"C: MAIL FROM:<s@example.org>", "C: RCPT TO:<a@example.org>",
          "C: RCPT TO:<b@example.org>", "C: RCPT TO:<c@example.org>"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList dialogue;
        // Puts a 250 after each command, so the rows list the client's lines alone.
        for (const QString &line : c.dialogue)
            dialogue << line << "S: 250 ok";
        ZScriptedServer server(
            QStringList{"S: 220 mail.example ESMTP"} + ehlo(c.extensions) + dialogue +
            QStringList{"C: DATA", "S: 354 go", "C: Subject: s", "C: ", "C: .", "S: 250 queued"} +
            quit);
        auto t = transport(server.port());
        // The options are the same for each row, so a missing RET or NOTIFY comes from the row
        // itself: no DSN in the server's list, or a return receipt.
        t->setNotifyOptions(ZSMTPNotifySuccess | ZSMTPNotifyFailure);
        t->setReturnOption(ZSMTPReturnHeaders);
        // An empty address leaves the sender to the envelope; a set one wins over From and over
        // the null path of a receipt.
        t->setAddrSpec(c.envelopeSender);
        t->connect();
        ZSMTPEnvelope envelope;
        envelope.isMDN = c.isMDN;
        envelope.setSender(c.from);
        // On the way to RCPT groups are opened up and repeats dropped without regard to case: from
        // Friends (a, b), A, c and C three commands remain, for a, b and c.
        envelope.setAddresses(c.to);
        ZTransportRecorder recorder(t.get());
        t->sendEnvelope(envelope, ZSMTPRawMessage("Subject: s\r\n\r\n"));
        ASSERT_EQ(recorder.names, QStringList{ZTransportDidDeliverMessageNotification});
        EXPECT_EQ(recorder.userInfos.first().value(ZTransportValidSentAddressesKey).toList().size(),
                  envelope.addresses.size());
        t->close();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST_F(ZSMTPTransportTest, AddressesNoCommandCanCarryAreRefusedBeforeMAIL)
{
    // After EHLO the script awaits QUIT and no MAIL: addresses are checked before the transaction
    // begins, and the failed send itself ends the session.
    ZScriptedServer server(QStringList{"S: 220 mail.example ESMTP"} + ehlo({}) + quit);
    auto t = transport(server.port());
    t->connect();
    ZSMTPEnvelope envelope;
    // Here the local part is not ASCII. A domain can be turned into an xn-- form, a local part
    // cannot, so no plain command can carry it.
    const auto local8Bit = ZInetAddress::initMailboxWithAddrSpec(
        QString::fromUtf8("j\xC3\xBCrg@example.org"), QString());
    const auto fine =
        ZInetAddress::initMailboxWithAddrSpec(QStringLiteral("a@example.org"), QString());
    envelope.setAddresses(ZInetAddressList{local8Bit, fine});
    ZTransportRecorder recorder(t.get());
    const ZException e =
        zRaisedException([&] { t->sendEnvelope(envelope, ZSMTPRawMessage("Subject: s\r\n\r\n")); });
    EXPECT_EQ(e.name(), ZSendFailedException);
    EXPECT_TRUE(e.reason().contains(QString::fromUtf8("j\xC3\xBCrg@example.org")))
        << e.reason().toStdString();
    EXPECT_EQ(e.userInfo().value(ZTransportInvalidAddressesKey),
              QVariant(QVariantList{zVariant(local8Bit)}));
    // The good address is not sent to either; it is reported as valid and unsent, just as after a
    // 550 from a server.
    EXPECT_EQ(e.userInfo().value(ZTransportValidUnsentAddressesKey),
              QVariant(QVariantList{zVariant(fine)}));
    EXPECT_EQ(recorder.names, QStringList{ZTransportDidNotDeliverMessageNotification});
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    // As a setting, the same address is turned down at once, before a connection is needed.
    EXPECT_EQ(zRaisedException([&] {
                  t->setAddrSpec(QString::fromUtf8("j\xC3\xBCrg@example.org"));
              }).name(),
              ZInvalidAddressException);
}

TEST_F(ZSMTPTransportTest, SettingsGiveTheDeliveryStatusValuesAndHiddenHeaders)
{
    // No session and no server: these calls read back what the settings produce.
    ZSMTPTransport t;
    // Options are bits that can be combined, and the names come out in a fixed order. 7 gives the
    // three events together; 8 gives no value.
    struct Notify {
        qint64 options;
        QString value;
    } notifies[] = {{0, QString()},
                    {ZSMTPNotifyNever, "NEVER"},
                    {ZSMTPNotifySuccess, "SUCCESS"},
                    {ZSMTPNotifyFailure | ZSMTPNotifyDelay, "FAILURE,DELAY"},
                    {7, "SUCCESS,FAILURE,DELAY"},
                    {8, QString()}};
    for (const Notify &n : notifies) {
        t.setNotifyOptions(n.options);
        EXPECT_EQ(t.DSNNotify(), n.value) << n.options;
    }
    // Indexed by the option: 1 gives FULL, 2 gives HDRS, 0 and 3 give none.
    const QString rets[] = {QString(), QStringLiteral("FULL"), QStringLiteral("HDRS"), QString()};
    for (qint64 option = 0; option < 4; ++option) {
        t.setReturnOption(option);
        EXPECT_EQ(t.DSNRet(), rets[option]) << option;
    }
    // setUsesAuth(true) comes second and replaces LOGIN with the automatic choice, so the order of
    // the two calls matters.
    t.setAuthType(ZSMTPAuthLogin);
    t.setUsesAuth(true);
    EXPECT_EQ(t.authType(), ZSMTPAuthAutomatic);
    // The argument tells a resend from a first sending: a resend hides Resent-Bcc in place of Bcc,
    // and Message-ID joins the list once its sending is switched off.
    EXPECT_EQ(t.ignoringHeaders(false), (QStringList{"Bcc", "Content-Length"}));
    t.setSendsWithoutMessageID(true);
    EXPECT_EQ(t.ignoringHeaders(true), (QStringList{"Resent-Bcc", "Content-Length", "Message-ID"}));
    // A bracket is added just on the side where it is missing, so a path is not wrapped twice; no
    // address gives the null path.
    EXPECT_EQ(zsmtp::path(QString()), QStringLiteral("<>"));
    EXPECT_EQ(zsmtp::path(QStringLiteral("a@b")), QStringLiteral("<a@b>"));
    EXPECT_EQ(zsmtp::path(QStringLiteral("<a@b")), QStringLiteral("<a@b>"));
    EXPECT_EQ(zsmtp::path(QStringLiteral("a@b>")), QStringLiteral("<a@b>"));
    EXPECT_EQ(zsmtp::path(QStringLiteral("<a@b>")), QStringLiteral("<a@b>"));
}

namespace {
// Has one group, one plain recipient and one hidden one, so that the RCPT list and the visible
// header can differ.
const QByteArray groupMessage = "From: Sender <from@example.org>\r\n"
                                "To: Team: a@example.org, b@example.org;, c@example.org\r\n"
                                "Bcc: hidden@example.org\r\nContent-Length: 2\r\n"
                                "Subject: plans\r\n\r\nhi\r\n";
} // namespace

TEST_F(ZSMTPTransportTest, SendsAMessageWithGroupMembersHidden)
{
    const auto message = std::make_shared<ZMessage>(nullptr, groupMessage);
    // RCPT names four addresses, with the members of Team and the Bcc one among them, but the
    // header sent shows Team emptied and placed after the plain address. Bcc and Content-Length do
    // not appear.
    ZScriptedServer server(QStringList{"S: 220 mail.example ESMTP",
                                       "C: EHLO " + literal,
                                       "S: 250 mail.example",
                                       "C: MAIL FROM:<from@example.org>",
                                       "S: 250 ok",
                                       "C: RCPT TO:<a@example.org>",
                                       "S: 250 ok",
                                       "C: RCPT TO:<b@example.org>",
                                       "S: 250 ok",
                                       "C: RCPT TO:<c@example.org>",
                                       "S: 250 ok",
                                       "C: RCPT TO:<hidden@example.org>",
                                       "S: 250 ok",
                                       "C: DATA",
                                       "S: 354 go",
                                       "C: From: Sender <from@example.org>",
                                       "C: To: c@example.org, Team:;",
                                       "C: Subject: plans",
                                       "C: ",
                                       "C: hi",
                                       "C: .",
                                       "S: 250 queued",
                                       "C: QUIT",
                                       "S: 221 bye"});
    auto t = transport(server.port());
    t->connect();
    t->sendMessage(message); // To and Bcc: all recipients
    t->close();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    // The caller's message keeps its members.
    EXPECT_TRUE(message->headerForName(ZStrTo).contains("a@example.org"));
}

TEST(ZSMTPTransport, SendingCopyOnlyWhenGroupsAreNamed)
{
    // Sending works on a copy when a group has members to hide, so the caller's object is not the
    // one returned. Cc becomes "G:;" while To stays.
    const auto plain =
        std::make_shared<ZMessage>(nullptr, "To: a@x.org\r\nCc: G: b@x.org;\r\n\r\n");
    const auto copy = ZSMTPTransport::sendingMessage(plain);
    ASSERT_NE(copy, plain);
    EXPECT_EQ(copy->headerForName(ZStrCc), QByteArray("G:;"));
    EXPECT_EQ(copy->headerForName(ZStrTo), QByteArray("a@x.org"));

    // Nothing to empty, so the same object comes back and no copy is made.
    const auto noGroups = std::make_shared<ZMessage>(nullptr, "To: a@x.org\r\n\r\n");
    EXPECT_EQ(ZSMTPTransport::sendingMessage(noGroups), noGroups);
    // A resend empties the groups of the Resent- headers only.
    const auto resent = std::make_shared<ZMessage>(
        nullptr, "Resent-From: r@x.org\r\nResent-To: R: c@x.org;\r\nTo: T: d@x.org;\r\n\r\n");
    const auto resentCopy = ZSMTPTransport::sendingMessage(resent);
    EXPECT_EQ(resentCopy->headerForName(ZStrResentTo), QByteArray("R:;"));
    EXPECT_EQ(resentCopy->headerForName(ZStrTo), QByteArray("T: d@x.org;"));
}
