/*
 * Checks when a plaintext connection may be turned into a TLS one by STARTTLS. The client talks to
 * a relay whose prelude plays the plaintext script, and the relay then passes the connection on to
 * a real TLS server. Each case ends in one of three ways: the upgrade works, the server refuses
 * and the plain connection lives on, or extra plaintext after the acceptance ends the connection.
 * The relay's byte count shows whether a handshake was begun.
 */
#include "ZProtocolTestSupport.h"

#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZOpenSSLServer.h"
#include "TestSupport/ZTCPRelay.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestCertificates.h"
#include "ZBasic/streams/ZBufferedInputStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZResponseInputStream.h"
#include "ZNet/ZCertificateTrust.h"
#include "ZNet/ZSSL.h"
#include "ZNet/ZSecureTCPSocket.h"

#include <gtest/gtest.h>

namespace {

// A real TLS server behind a fake that speaks the plaintext start of the
// dialogue and then hands the connection over. Its certificate is issued
// for 127.0.0.1 by a root that only these tests trust.
class ZProtocolStartTLS : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZTestCertificateSpec rootSpec;
        rootSpec.commonName = QStringLiteral("Ostrel Test Root");
        rootSpec.isCA = true;
        m_root = ZTestIdentity::make(rootSpec);
        ZTestCertificateSpec leafSpec;
        leafSpec.commonName = QStringLiteral("127.0.0.1");
        leafSpec.ipAddresses = {QStringLiteral("127.0.0.1")};
        m_leaf = ZTestIdentity::make(leafSpec, &m_root);
        const QString anchors = m_dir.filePath(QStringLiteral("anchors.pem"));
        ASSERT_TRUE(m_root.writeCertificatePEM(anchors));
        // The shared trust is global state, so TearDown() has to put it back, or later tests would
        // go on trusting this root. The file must be written first, since the trust is built from
        // its path.
        ZCertificateTrust::setShared(std::make_shared<ZCertificateTrust>(nullptr, anchors));
        m_server = std::make_unique<ZOpenSSLServer>(m_leaf);
        ASSERT_TRUE(m_server->isRunning()) << m_server->output().toStdString();
    }
    void TearDown() override
    {
        m_server.reset();
        ZCertificateTrust::setShared(nullptr);
    }

    ZTCPRelay::Options fake(const QStringList &script)
    {
        ZTCPRelay::Options options;
        // The script is captured by value because the prelude runs after this function has
        // returned. zPlayScript() reports a failure as text, so an empty result means the dialogue
        // went as written.
        options.prelude = [script](ZTestConnection &c) { return zPlayScript(c, script).isEmpty(); };
        return options;
    }

    ZTempDir m_dir;
    ZTestIdentity m_root;
    ZTestIdentity m_leaf;
    std::unique_ptr<ZOpenSSLServer> m_server;
};

// Untagged lines that, with the tagged line after them, fill exactly one
// read of the engine's buffered input stream.
QString untaggedLinesFillingOneRead(const QString &taggedLine)
{
    // Whole lines of 127 bytes come first, then one line takes up the remainder. With 1000 bytes
    // of room that is 7 * 127 = 889 and a last line of 111, made of 107 letters and 4 fixed
    // characters. The remainder has to be at least 4, or the last line would not fit.
    const qsizetype room = qsizetype(ZBufferedInputStream::defaultBufferSize) - taggedLine.size();
    constexpr qsizetype lineBytes = 127;
    QString lines;
    for (qsizetype i = 0; i < room / lineBytes; ++i)
        lines += QStringLiteral("* ") + QString(lineBytes - 4, QLatin1Char('x')) +
                 QStringLiteral("\r\n");
    lines += QStringLiteral("* ") + QString(room % lineBytes - 4, QLatin1Char('y')) +
             QStringLiteral("\r\n");
    return lines;
}

} // namespace

TEST_F(ZProtocolStartTLS, UpgradesOnlyWhenNothingFollowedTheAcceptance)
{
    enum class Outcome { Upgraded, Refused, Injected };
    const QString accepted = QStringLiteral("A0000 OK begin TLS\r\n");
    const QString injected = QStringLiteral("* 1 EXISTS\r\n");
    struct Case {
        const char *name;
        QStringList reply;
        Outcome outcome;
    };
    const Case cases[] = {
        {"clean acceptance", {"S: A0000 OK begin TLS"}, Outcome::Upgraded},
        {"refusal keeps the plain connection",
         {"S: A0000 NO not now", "C: A0001 NOOP", "S: A0001 OK still plain"}, Outcome::Refused},
        {"plaintext after the acceptance, same packet", {"R: " + accepted + injected},
         Outcome::Injected},
        // The read buffer ends with the acceptance; the rest waits in the socket.
        {"plaintext after a full read buffer",
         {"R: " + untaggedLinesFillingOneRead(accepted) + accepted + injected}, Outcome::Injected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList script{QStringLiteral("S: * OK hello"), QStringLiteral("C: A0000 STARTTLS")};
        script << c.reply;
        // Every case gets its own relay and client, so command tags start again at A0000, as the
        // scripts expect.
        ZTCPRelay relay(m_server->port(), fake(script));
        auto p = std::make_shared<ZTestProtocol>();
        auto handler = std::make_shared<ZRecordingHandler>();
        p->addHandler(handler);
        p->connectToHostName(QStringLiteral("127.0.0.1"), relay.port(), 2, true, true, false);
        // Holding the old stream keeps its address from being reused, so that a different pointer
        // after the upgrade really means a new stream.
        const std::shared_ptr<ZResponseInputStream> plainInput = p->responseInputStream();
        try {
            const ZResponseList responses =
                p->startTLSWithCommand(QStringLiteral("STARTTLS"), true, QStringLiteral("127.0.0.1"));
            // Reaching this line means that startTLSWithCommand() did not throw, which is right
            // for the first case alone.
            EXPECT_EQ(c.outcome, Outcome::Upgraded) << "the upgrade went through";
            EXPECT_TRUE(responses.last()->isOK());
            auto secure = std::dynamic_pointer_cast<ZSecureTCPSocket>(p->socket());
            EXPECT_FALSE(secure->SSL()->cipherName().isEmpty());
            EXPECT_NE(p->responseInputStream(), plainInput) << "the input streams are new";
            // The server answers each line reversed: this one comes back as
            // "A0001 OK 1000A", over TLS.
            EXPECT_TRUE(p->sendCommand(QStringLiteral("KO 1000A")).last()->isOK());
            EXPECT_GT(relay.bytesFromClients(), 0);
        } catch (const ZException &e) {
            // A refusal is an ordinary command failure: the next command still works with tag
            // A0001, and the socket has no SSL object.
            if (c.outcome == Outcome::Refused) {
                EXPECT_EQ(e.name(), ZProtocolCommandFailedException);
                EXPECT_TRUE(p->sendCommand(QStringLiteral("NOOP")).last()->isOK());
                EXPECT_FALSE(std::dynamic_pointer_cast<ZSecureTCPSocket>(p->socket())->SSL());
            } else {
                // Also catches an upgrade that should have worked but threw, and prints its
                // reason.
                EXPECT_EQ(c.outcome, Outcome::Injected) << e.reason().toStdString();
                EXPECT_EQ(e.name(), ZProtocolConnectionException);
                EXPECT_TRUE(zm::isSyntheticResponse(e));
                EXPECT_EQ(e.reason(), QStringLiteral("Communication Error: The server sent data "
                                                     "after accepting STARTTLS and before the "
                                                     "TLS handshake"));
                // The plaintext is never read, not even by the next command.
                EXPECT_THROW(p->sendCommand(QStringLiteral("NOOP")), ZException);
                // The injected line must not reach the handlers either, whether it was already in
                // the read buffer or still waiting in the socket.
                EXPECT_FALSE(handler->seen.contains(QStringLiteral("* 1 EXISTS")));
            }
            // The count leaves out what the prelude consumed: STARTTLS itself was sent in both
            // cases, and after the refusal a NOOP as well, yet it stays 0. Anything above 0 would
            // be client data passed on to the TLS server.
            EXPECT_EQ(relay.bytesFromClients(), 0) << "no handshake was started";
        }
        p.reset();
        relay.stop();
        EXPECT_TRUE(relay.failures().isEmpty()) << relay.failures().join(QLatin1Char('\n')).toStdString();
    }
}
