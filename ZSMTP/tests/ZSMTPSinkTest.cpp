// End to end against a real SMTP server (aiosmtpd on loopback).
#include "ZSMTPTestSupport.h"

#include "TestSupport/ZLogCapture.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZTransportNames.h"
#include "ZSMTP/protocol/ZSMTPProtocol.h"
#include "ZSMTP/transport/ZSMTPRawMessage.h"
#include "ZSMTP/transport/ZSMTPTransport.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {
// A new sink is started for each test, so message numbers and failure counts begin afresh. m_tls
// is declared before m_sink and so outlives it, which keeps the leaf and the trust settings in
// place while the sink runs.
class ZSMTPSinkTest : public ZSMTPTest {
protected:
    void SetUp() override
    {
        // The base goes first, so that the protocol time-out is in force before anything connects.
        ZSMTPTest::SetUp();
        m_tls.install();
        m_sink = std::make_unique<ZSMTPSink>(m_tls.leaf());
        // A fatal failure here makes GoogleTest skip the test body, so no test talks to a sink
        // that did not start.
        ASSERT_TRUE(m_sink->isRunning()) << m_sink->output().toStdString();
    }
    void TearDown() override
    {
        m_sink.reset();
        ZSMTPTest::TearDown();
    }

    // A transport for the sink: STARTTLS on its submission port, or TLS
    // from the first byte on the other.
    std::shared_ptr<ZSMTPTransport> transport(bool implicitTLS,
                                              const QString &password = QStringLiteral("secret1"))
    {
        // The URL names the user but holds no password; that is set apart so that a test can pass
        // a wrong one.
        const QString url =
            implicitTLS ? QStringLiteral("smtps://alice@127.0.0.1:%1").arg(m_sink->tlsPort())
                        : QStringLiteral("smtp://alice@127.0.0.1:%1").arg(m_sink->startTLSPort());
        auto t = ZSMTPTransport::transportWithSession(m_session, ZURL::fromString(url));
        t->setPassword(password);
        // The smtp scheme starts in the clear, so STARTTLS has to be asked for; smtps needs no
        // such setting.
        if (!implicitTLS) t->setSSLType(2);
        return t;
    }

    static ZSMTPEnvelope envelopeTo(const QStringList &addrSpecs)
    {
        ZInetAddressList to;
        for (const QString &spec : addrSpecs)
            to << ZInetAddress::initMailboxWithAddrSpec(spec, QString());
        ZSMTPEnvelope envelope;
        envelope.setSender({ZInetAddress::initMailboxWithAddrSpec(
            QStringLiteral("alice@example.org"), QString())});
        envelope.setAddresses(to);
        return envelope;
    }

    ZSMTPTestTLS m_tls;
    std::unique_ptr<ZSMTPSink> m_sink;
    std::shared_ptr<ZSMTPTestSession> m_session = std::make_shared<ZSMTPTestSession>();
};

// A value that is not an array gives an empty list, so a missing key shows up as a failed
// comparison and not as a crash.
QStringList strings(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out << v.toString();
    return out;
}

// Lines that begin with dots, a lone dot, a dot at the very end, 8-bit
// text, and a last line without its line end (which gets one).
const QByteArray dottedMessage = "From: Alice <alice@example.org>\r\n"
                                 "To: bob@example.org, carol@example.org\r\n"
                                 "Subject: dots\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n"
                                 "Content-Transfer-Encoding: 8bit\r\n"
                                 "\r\n"
                                 ".leading dot\r\n"
                                 "..two dots\r\n"
                                 ".\r\n"
                                 "middle . dot\r\n"
                                 "gr\xC3\xBC\xC3\x9F"
                                 "e\r\n"
                                 "\r\n"
                                 "last line.";
} // namespace

TEST_F(ZSMTPSinkTest, DeliversToTwoRecipientsByteForByteAfterPLAINOverSTARTTLS)
{
    auto t = transport(false);
    t->setAuthType(ZSMTPAuthPlain);
    // Installed before connect(), since the AUTH exchange to be looked at takes place there.
    ZLogCapture log;
    t->setTrace(true);
    t->connect();
    EXPECT_TRUE(t->smtpProtocol()->isSecure());
    ZTransportRecorder recorder(t.get());
    t->sendEnvelope(envelopeTo({"bob@example.org", "carol@example.org"}),
                    ZSMTPRawMessage(dottedMessage));
    t->close();
    EXPECT_EQ(recorder.names, QStringList{ZTransportDidDeliverMessageNotification});

    QJsonObject envelope;
    QByteArray data;
    // Messages are counted from 1. The check is fatal because the lines below read what it fills
    // in.
    ASSERT_TRUE(m_sink->message(1, &envelope, &data)) << m_sink->output().toStdString();
    EXPECT_EQ(envelope.value(QStringLiteral("mail_from")).toString(),
              QStringLiteral("alice@example.org"));
    EXPECT_EQ(strings(envelope.value(QStringLiteral("rcpt_tos"))),
              (QStringList{"bob@example.org", "carol@example.org"}));
    EXPECT_EQ(envelope.value(QStringLiteral("auth")).toString(), QStringLiteral("alice"));
    EXPECT_TRUE(envelope.value(QStringLiteral("tls")).toBool());
    // The sender doubles a dot at the start of a line and the server takes it off again, so "..two
    // dots" travels as "...two dots" and nothing of that may show here. The one change is the CRLF
    // after "last line.", needed so that the final dot stands on a line of its own.
    EXPECT_EQ(data, dottedMessage + "\r\n");
    // The trace shows the dialogue, never the credentials.
    EXPECT_TRUE(log.contains(QStringLiteral("AUTH PLAIN")));
    EXPECT_TRUE(log.contains(QStringLiteral("[credentials hidden]")));
    EXPECT_FALSE(
        log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("AGFsaWNlAHNlY3JldDE=")));
}

TEST_F(ZSMTPSinkTest, WrongPasswordIsRefusedWithTheServersText)
{
    for (quint64 type : {ZSMTPAuthPlain, ZSMTPAuthLogin, ZSMTPAuthAutomatic}) {
        SCOPED_TRACE(type);
        auto t = transport(false, QStringLiteral("wrong"));
        t->setAuthType(type);
        // One sink serves the three rounds and its counter keeps growing, so the difference is
        // what tells about this round.
        const int failedBefore = m_sink->failedAuthentications();
        ZLogCapture log;
        try {
            t->connect();
            ADD_FAILURE() << "connected";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZAuthenticateFailedException);
            EXPECT_EQ(
                e.reason(),
                QStringLiteral("Failed in authentication for user \"alice\" on \"127.0.0.1\": "
                               "535 5.7.8 Authentication credentials invalid"));
            // The login failure wraps the server's reply. The optional must hold a value before
            // the next line takes it apart.
            ASSERT_TRUE(zb::previousException(e).has_value());
            EXPECT_EQ(zm::protocolResponseCode(*zb::previousException(e)), 535);
        }
        EXPECT_FALSE(t->isConnected());
        // Automatic offers PLAIN and LOGIN: refused credentials end it after
        // the first, so the server counts one failure, not two.
        EXPECT_EQ(m_sink->failedAuthentications() - failedBefore, 1) << m_sink->output().toStdString();
        // Tracing is off in this test, so a refused login must leave the log empty.
        EXPECT_EQ(log.count(), 0);
    }
}

TEST_F(ZSMTPSinkTest, LOGINOverImplicitTLSSendsSeveralMessagesOnOneConnection)
{
    auto t = transport(true);
    t->setAuthType(ZSMTPAuthLogin);
    t->connect();
    EXPECT_TRUE(t->smtpProtocol()->supportsExtension(QStringLiteral("AUTH")));
    const QByteArray first = "Subject: one\r\n\r\nfirst\r\n";
    // A header line past 998 octets is folded, never cut.
    QByteArray longTo = "To: ";
    // The addresses add up to a To line of 3030 octets (4 for "To: ", then 10 x 24, 90 x 25, 20 x
    // 26 and 16 for the last one), so it needs at least four lines.
    for (int i = 0; i < 120; ++i)
        longTo += "recipient" + QByteArray::number(i) + "@example.org, ";
    longTo += "last@example.org";
    const QByteArray second = longTo + "\r\nSubject: two\r\n\r\nsecond\r\n";
    t->sendEnvelope(envelopeTo({"bob@example.org"}), ZSMTPRawMessage(first));
    t->sendEnvelope(envelopeTo({"carol@example.org"}), ZSMTPRawMessage(second));
    t->close();

    QJsonObject envelope;
    QByteArray data;
    ASSERT_TRUE(m_sink->message(1, &envelope, &data)) << m_sink->output().toStdString();
    EXPECT_EQ(data, first);
    ASSERT_TRUE(m_sink->message(2, &envelope, &data)) << m_sink->output().toStdString();
    EXPECT_EQ(strings(envelope.value(QStringLiteral("rcpt_tos"))),
              QStringList{"carol@example.org"});
    // Splitting at the line feed leaves the carriage return on: 998 octets and one CR make 999.
    for (const QByteArray &line : data.split('\n'))
        EXPECT_LE(line.size(), 999);
    // A fold puts CRLF in front of a space that was already there, so taking the CRLF out again
    // gives the header back. "\r\nSubject" has no space after the line end and stays.
    EXPECT_EQ(QByteArray(data).replace("\r\n ", " "), second);
}

TEST_F(ZSMTPSinkTest, AutomaticAuthenticationPicksAnOfferedMechanism)
{
    auto t = transport(false);
    // No mechanism is named, which leaves the choice to the transport.
    t->setUsesAuth(true);
    t->connect();
    // The sink offers AUTH only after STARTTLS, and only LOGIN and PLAIN.
    EXPECT_FALSE(t->smtpProtocol()->supportsAuth(ZSMTPAuthCramMD5));
    EXPECT_TRUE(t->smtpProtocol()->supportsAuth(ZSMTPAuthPlain));
    t->sendEnvelope(envelopeTo({"bob@example.org"}), ZSMTPRawMessage("Subject: auto\r\n\r\nx\r\n"));
    t->close();
    QJsonObject envelope;
    QByteArray data;
    ASSERT_TRUE(m_sink->message(1, &envelope, &data)) << m_sink->output().toStdString();
    // The name shows that a login took place; it does not tell whether PLAIN or LOGIN was used.
    EXPECT_EQ(envelope.value(QStringLiteral("auth")).toString(), QStringLiteral("alice"));
}
