/*
 * Tests TLS connections of ZSecureTCPSocket from the handshake to the close: trust verdicts, user
 * decisions, upgrades of plain sockets, aborts, deadlines and descriptor use. The fixture installs
 * a shared ZCertificateTrust that counts its evaluations, backed by a store in a temporary folder,
 * an anchor file with the test root and a scripted prompt. A connect on a socket that already has
 * a ZSSL does the TCP connect and then the handshake, which may evaluate the chain and ask the
 * prompt. Handshakes run one at a time across sockets, so several tests hold one open and watch
 * the others.
 */
#include "ZNet/ZSecureTCPSocket.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZOpenSSLServer.h"
#include "TestSupport/ZTCPRelay.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestCertificates.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZNet/ZCertificateTrust.h"
#include "ZNet/ZNetExceptions.h"
#include "ZNet/ZSSL.h"
#include "ZNet/ZSSLContext.h"
#include "ZNet/ZX509.h"
#include "ZNetTestFixture.h"

#include <QFile>
#include <QFileInfo>
#include <openssl/ssl.h>
#include <sys/stat.h>

namespace {

// Answers the trust question as the test says and records what it was asked.
class ScriptedPrompt : public ZCertificateTrustPrompt {
public:
    // Records the question under the mutex but lets go of it before calling hold, so a test can
    // read the recorded fields while the question is open. The answer is read after hold returns,
    // so a test may still choose it while the prompt is blocked.
    Answer askTrust(const QString &serverName, const ZTrustEvaluation &evaluation) override
    {
        ++asked;
        {
            std::lock_guard guard(mutex);
            lastServer = serverName;
            lastResult = evaluation.result;
            lastReason = evaluation.failureReason;
        }
        if (hold) hold();
        return answer;
    }
    std::atomic<int> asked{0};
    std::atomic<Answer> answer{Answer::Cancel};
    // Called while the question is open, and blocks the handshake for as long as it runs; empty
    // means an immediate answer. It is read without a lock, so set it before the connect starts.
    std::function<void()> hold;
    // Guards the three recorded fields below; asked and answer are atomics and need no lock.
    std::mutex mutex;
    QString lastServer;
    int lastResult = -1;
    QString lastReason;
};

// Passes each evaluation on to the real one and keeps a count and the latest result. The base
// class runs outside the lock, which covers only the copy into last; readers of last must take the
// mutex.
class CountingTrust : public ZCertificateTrust {
public:
    using ZCertificateTrust::ZCertificateTrust;
    ZTrustEvaluation evaluate(const QList<QByteArray> &chain, const QString &host,
                              const QString &server) override
    {
        ++evaluations;
        ZTrustEvaluation ev = ZCertificateTrust::evaluate(chain, host, server);
        std::lock_guard guard(mutex);
        last = ev;
        return ev;
    }
    std::atomic<int> evaluations{0};
    std::mutex mutex;
    ZTrustEvaluation last;
};

// The leaves differ in what is wrong with them: valid and chained lead to the root, directly or
// through the intermediate; wrongHost and expired are signed by the root but fail by name or by
// date; selfSigned has no issuer among the anchors.
struct Identities {
    ZTestIdentity ca, valid, selfSigned, wrongHost, expired, intermediate, chained;
};

// Makes the identities once, on first use, and shares them between the tests. The references stay
// good until the process ends, so case tables may hold them.
const Identities &identities()
{
    static const Identities ids = [] {
        Identities i;
        ZTestCertificateSpec caSpec;
        caSpec.commonName = QStringLiteral("Ostrel Test Root");
        caSpec.isCA = true;
        i.ca = ZTestIdentity::make(caSpec);
        ZTestCertificateSpec mail;
        mail.commonName = QStringLiteral("mail.test");
        mail.dnsNames = {QStringLiteral("mail.test")};
        i.valid = ZTestIdentity::make(mail, &i.ca);
        i.selfSigned = ZTestIdentity::make(mail);
        ZTestCertificateSpec other = mail;
        other.commonName = QStringLiteral("other.test");
        other.dnsNames = {QStringLiteral("other.test")};
        i.wrongHost = ZTestIdentity::make(other, &i.ca);
        // Copies the good specification and moves only the validity period: it began 30 days ago
        // and ended yesterday.
        ZTestCertificateSpec old = mail;
        old.notBeforeDays = -30;
        old.notAfterDays = -1;
        i.expired = ZTestIdentity::make(old, &i.ca);
        ZTestCertificateSpec mid;
        mid.commonName = QStringLiteral("Ostrel Test Intermediate");
        mid.isCA = true;
        i.intermediate = ZTestIdentity::make(mid, &i.ca);
        i.chained = ZTestIdentity::make(mail, &i.intermediate);
        return i;
    }();
    return ids;
}

// A TLS server presenting an identity; echoes lines with "echo " until the
// client closes, recording the server name the client sent.
class TLSServer {
public:
    // The handler stores the server name before it counts the handshake, so a test that has seen
    // the count can rely on the name. Each line is echoed until a read comes back without a final
    // newline.
    explicit TLSServer(const ZTestIdentity &identity)
        : m_ctx(identity.newServerContext()),
          m_server(
              [this](ZTestConnection &c) {
                  {
                      std::lock_guard guard(m_mutex);
                      m_serverName = c.serverName();
                  }
                  ++m_handshakes;
                  for (QByteArray line = c.readLine(10000); line.endsWith('\n');
                       line = c.readLine(10000))
                      c.write("echo " + line);
              },
              options(m_ctx))
    {
    }
    // The server stops first because its connections use the context, which this object owns and
    // frees.
    ~TLSServer()
    {
        m_server.stop();
        SSL_CTX_free(m_ctx);
    }
    // Static because it runs in the initialiser list, before the object is complete.
    static ZLoopbackServer::Options options(SSL_CTX *ctx)
    {
        ZLoopbackServer::Options o;
        o.tls = ctx;
        return o;
    }
    ZLoopbackServer &server() { return m_server; }
    int handshakes() const { return m_handshakes; }
    QString serverName()
    {
        std::lock_guard guard(m_mutex);
        return m_serverName;
    }

private:
    SSL_CTX *m_ctx;
    std::atomic<int> m_handshakes{0};
    std::mutex m_mutex;
    QString m_serverName;
    // Must stay the last member: its handler uses the counter, the mutex and the name, and its
    // options use the context, so these have to exist before the server starts.
    ZLoopbackServer m_server;
};

class ZSecureTCPSocketTest : public ZNetTest {
protected:
    // The base class goes first, as it puts the fresh defaults and the fake clock in place. If
    // writing the anchors fails, GoogleTest skips the test body, so no test meets a null m_trust.
    void SetUp() override
    {
        ZNetTest::SetUp();
        const QString anchors = m_dir.filePath(QStringLiteral("anchors.pem"));
        ASSERT_TRUE(identities().ca.writeCertificatePEM(anchors));
        // The Ostrel folder is not created here; the store has to make it on its first write, and
        // a test below checks the mode it gets.
        m_store = std::make_shared<ZCertificateTrustStore>(
            m_dir.filePath(QStringLiteral("Ostrel/CertificateTrust.json")));
        m_trust = std::make_shared<CountingTrust>(m_store, anchors);
        m_trust->setPrompt(m_prompt);
        ZCertificateTrust::setShared(m_trust);
    }
    void TearDown() override
    {
        ZCertificateTrust::setShared(nullptr);
        ZNetTest::TearDown();
    }

    // A session as the protocol engine makes it.
    static std::shared_ptr<ZSecureTCPSocket>
    tlsSocket(bool verify, bool hostCheck, const QString &host = QStringLiteral("mail.test"))
    {
        // Without verify the hostCheck and host arguments have no effect. Verification without
        // hostCheck leaves the host name unset, so the chain is judged but the name is not; tests
        // that connect under a name the certificate lacks depend on this. Setting the ZSSL before
        // the connect makes the handshake part of the connect.
        auto socket = ZSecureTCPSocket::socket();
        std::shared_ptr<ZSSL> ssl = ZSSLContext::defaultContextWithMethodType(5)->createSSL();
        if (verify) {
            ssl->setVerifyMode(SSL_VERIFY_PEER);
            if (hostCheck) ssl->setHostName(host);
        }
        socket->setSSL(ssl);
        return socket;
    }

    // Points host at the server and connects on the calling thread. A host looked up less than a
    // second ago on the fake clock still has its remembered address, so giving a name to another
    // server within a test needs advanceClock first.
    ZOutcome connect(const std::shared_ptr<ZSecureTCPSocket> &socket, TLSServer &server,
                     const QString &host = QStringLiteral("mail.test"))
    {
        m_resolver->addIPv4(host.toLatin1(), {server.server().address()});
        ZOutcome outcome;
        try {
            socket->connectToHostName(host, server.server().port());
        } catch (const ZException &e) {
            outcome.raised = true;
            outcome.exception = e;
        }
        return outcome;
    }

    // Sends one line and reads until a newline, since a reply may arrive in pieces. An orderly
    // close gives 0 and ends the loop, and the part received so far is returned; exceptions go to
    // the test.
    static QByteArray exchange(ZSecureTCPSocket &socket, const QByteArray &line)
    {
        socket.writeBytes(line.constData(), line.size());
        QByteArray got;
        char buffer[256];
        while (!got.endsWith('\n')) {
            const qint64 n = socket.readBytes(buffer, sizeof buffer);
            if (n == 0) break;
            got.append(buffer, int(n));
        }
        return got;
    }

    ZTempDir m_dir;
    ZLogCapture m_log;
    std::shared_ptr<ZCertificateTrustStore> m_store;
    std::shared_ptr<ScriptedPrompt> m_prompt = std::make_shared<ScriptedPrompt>();
    std::shared_ptr<CountingTrust> m_trust;
};

} // namespace

TEST_F(ZSecureTCPSocketTest, VerificationOffAcceptsAnyCertificateWithoutAsking)
{
    TLSServer server(identities().selfSigned);
    auto socket = tlsSocket(false, false);
    const ZOutcome o = connect(socket, server);
    ASSERT_FALSE(o.raised) << o.exception.reason().toStdString();
    EXPECT_EQ(exchange(*socket, "hello\n"), QByteArray("echo hello\n"));
    EXPECT_EQ(m_prompt->asked, 0);
    // With verification off the chain is not even evaluated, so there is no verdict that could
    // lead to a question.
    EXPECT_EQ(m_trust->evaluations, 0);
    EXPECT_EQ(server.serverName(), QStringLiteral("mail.test")) << "the server name is always sent";
    EXPECT_FALSE(socket->SSL()->cipherName().isEmpty());
    EXPECT_GT(socket->SSL()->cipherBits(), 0);
}

TEST_F(ZSecureTCPSocketTest, TrustedChainsAreAcceptedAfterOneEvaluation)
{
    struct Case {
        const char *name;
        const ZTestIdentity &identity;
        int chainLength;
    };
    const Case cases[] = {
        {"issued by the root", identities().valid, 2},
        {"three certificates", identities().chained, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows share the fixture's trust object, so the count has to start again for each.
        m_trust->evaluations = 0;
        TLSServer server(c.identity);
        auto socket = tlsSocket(true, true);
        const ZOutcome o = connect(socket, server);
        ASSERT_FALSE(o.raised) << o.exception.reason().toStdString();
        EXPECT_EQ(exchange(*socket, "hi\n"), QByteArray("echo hi\n"));
        EXPECT_EQ(m_trust->evaluations, 1);
        EXPECT_EQ(m_prompt->asked, 0);
        std::lock_guard guard(m_trust->mutex);
        EXPECT_EQ(m_trust->last.result, ZTrustResultUnspecified);
        ASSERT_EQ(m_trust->last.chain.size(), c.chainLength);
        // The comparison is exact: the leaf came from the server and is nothing else, while the
        // last certificate is anchor and root but not part of the input, as the server did not
        // send it. The lengths follow: leaf and root make 2, with the intermediate 3.
        EXPECT_EQ(m_trust->last.statuses.first().statusBits, quint32(ZTrustStatusInInput));
        EXPECT_EQ(m_trust->last.statuses.last().statusBits,
                  quint32(ZTrustStatusIsAnchor | ZTrustStatusIsRoot));
    }
}

// Each row sets the certificate, the host check and the user's reaction. OK without a stored
// decision refuses just like Cancel, and without a prompt a doubtful certificate is refused
// unasked. The certificate for another host passes without a question once the host check is left
// out, since its chain is good.
TEST_F(ZSecureTCPSocketTest, DoubtfulCertificatesAskAndRefuseUnlessTrusted)
{
    using Answer = ZCertificateTrustPrompt::Answer;
    struct Case {
        const char *name;
        const ZTestIdentity &identity;
        bool hostCheck;
        bool withPrompt;
        Answer answer;
        bool connects;
        int asked;
        QString reason; // the verifier's text the question carried
    };
    const QString selfSigned = QStringLiteral("self-signed certificate");
    const Case cases[] = {
        {"self-signed, cancel", identities().selfSigned, true, true, Answer::Cancel, false, 1,
         selfSigned},
        {"self-signed, OK without a change", identities().selfSigned, true, true, Answer::OK, false,
         1, selfSigned},
        {"self-signed, no prompt", identities().selfSigned, true, false, Answer::OK, false, 0,
         QString()},
        {"expired, cancel", identities().expired, true, true, Answer::Cancel, false, 1,
         QStringLiteral("certificate has expired")},
        {"other host, checked", identities().wrongHost, true, true, Answer::Cancel, false, 1,
         QStringLiteral("hostname mismatch")},
        {"other host, not checked", identities().wrongHost, false, true, Answer::Cancel, true, 0,
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_prompt->asked = 0;
        m_prompt->answer = c.answer;
        // A null prompt takes the question away; the row that uses it expects a refusal and a
        // count of 0.
        m_trust->setPrompt(c.withPrompt ? m_prompt : nullptr);
        m_log.clear();
        TLSServer server(c.identity);
        auto socket = tlsSocket(true, c.hostCheck);
        const ZOutcome o = connect(socket, server);
        EXPECT_EQ(m_prompt->asked, c.asked);
        if (c.asked) {
            std::lock_guard guard(m_prompt->mutex);
            EXPECT_EQ(m_prompt->lastServer, QStringLiteral("mail.test"));
            EXPECT_EQ(m_prompt->lastResult, ZTrustResultRecoverableTrustFailure);
            EXPECT_EQ(m_prompt->lastReason, c.reason);
        }
        if (c.connects) {
            EXPECT_FALSE(o.raised) << o.exception.reason().toStdString();
            EXPECT_EQ(exchange(*socket, "x\n"), QByteArray("echo x\n"));
            continue;
        }
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.exception.name(), ZSocketConnectFailedException);
        EXPECT_EQ(o.exception.reason(),
                  QStringLiteral("Cannot open SSL connection (certificate verify failed)"));
        EXPECT_EQ(o.exception.userInfo().value(ZSSLErrorCodeKey).toInt(), SSL_ERROR_SSL);
        EXPECT_EQ(socket->fileDescriptor(), ZSocketInvalidDescriptor);
        EXPECT_FALSE(socket->isConnected());
        // The chain report is logged for every refusal in this table, also where there was no
        // prompt to ask.
        EXPECT_TRUE(m_log.contains(
            QStringLiteral("  Evaluation Result: 5\n  Certificate 0:\n    Subject:\n")))
            << m_log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ZSecureTCPSocketTest, UserDecisionsHoldForTheServerAndTheCertificate)
{
    using Answer = ZCertificateTrustPrompt::Answer;
    TLSServer server(identities().selfSigned);

    m_prompt->answer = Answer::AlwaysTrust;
    auto first = tlsSocket(true, true);
    ASSERT_FALSE(connect(first, server).raised);
    EXPECT_EQ(m_prompt->asked, 1);
    EXPECT_EQ(exchange(*first, "a\n"), QByteArray("echo a\n"));

    // The prompt would now refuse, so if the second connect succeeds it is through the stored
    // decision.
    m_prompt->answer = Answer::Cancel;
    advanceClock(5);
    auto second = tlsSocket(true, true);
    ASSERT_FALSE(connect(second, server).raised);
    EXPECT_EQ(m_prompt->asked, 1) << "the next connection does not ask";

    const QFileInfo file(m_store->path());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file.filePath()).constData(), &st), 0);
    // The decisions are for the user's eyes alone: 0600 on the file and 0700 on its folder give
    // group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(file.absolutePath()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const QByteArray fingerprint =
        ZCertificateTrust::sha256(identities().selfSigned.certificateDER());
    // A new store on the same path has to read the file, which shows that the decision was
    // written; the upper-case name shows that case does not matter.
    EXPECT_EQ(
        ZCertificateTrustStore(m_store->path()).decision(QStringLiteral("MAIL.test"), fingerprint),
        ZCertificateTrustStore::Decision::Trust);

    // The decision belongs to the server name it was made for.
    auto alias = tlsSocket(true, false);
    // Same certificate, other server name: the Trust decision does not apply, the question comes
    // up again and is answered with Cancel. The host check is off because the certificate does not
    // name alias.test.
    EXPECT_TRUE(connect(alias, server, QStringLiteral("alias.test")).raised);
    EXPECT_EQ(m_prompt->asked, 2);

    // Never: refused without a question and without a chain report.
    m_prompt->answer = Answer::NeverTrust;
    auto never = tlsSocket(true, false);
    EXPECT_TRUE(connect(never, server, QStringLiteral("alias.test")).raised);
    // This question, the third, is answered with NeverTrust; the answer is stored and decides the
    // next connect.
    EXPECT_EQ(m_prompt->asked, 3);
    // Removes the reports of the earlier refusals, so the last check sees just what the next
    // connect logs.
    m_log.clear();
    advanceClock(5);
    auto again = tlsSocket(true, false);
    const ZOutcome o = connect(again, server, QStringLiteral("alias.test"));
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.exception.name(), ZSocketConnectFailedException);
    EXPECT_EQ(m_prompt->asked, 3);
    EXPECT_FALSE(m_log.contains(QStringLiteral("Evaluation Result")));
}

TEST_F(ZSecureTCPSocketTest, UnreadableTrustFilesAreSetAside)
{
    const QString path = m_dir.filePath(QStringLiteral("trust.json"));
    QFile garbage(path);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("{\"Decisions\": [ not json");
    // Closing flushes the text to disk before the store reads the path.
    garbage.close();
    ZCertificateTrustStore store(path);
    const QByteArray hash(32, '\x01');
    // Unreadable content counts as no decision, neither trust nor denial.
    EXPECT_EQ(store.decision(QStringLiteral("mail.test"), hash),
              ZCertificateTrustStore::Decision::None);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Ignoring unreadable certificate trust file")));
    // The write goes through although the old file could not be read: that file is kept under the
    // name with .unreadable added, and a new one takes its place.
    EXPECT_TRUE(store.setDecision(QStringLiteral("mail.test"), hash,
                                  ZCertificateTrustStore::Decision::Deny));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".unreadable")));
    EXPECT_EQ(ZCertificateTrustStore(path).decision(QStringLiteral("mail.test"), hash),
              ZCertificateTrustStore::Decision::Deny);
}

// The client starts in plain text, agrees on STARTTLS, then gives the connected socket a ZSSL and
// does the handshake by a call of its own.
TEST_F(ZSecureTCPSocketTest, UpgradesAConnectedPlainSocket)
{
    SSL_CTX *ctx = identities().valid.newServerContext();
    ZLoopbackServer server([ctx](ZTestConnection &c) {
        const QString played =
            zPlayScript(c, {QStringLiteral("S: * OK ready"), QStringLiteral("C: a STARTTLS"),
                            QStringLiteral("S: a OK begin")});
        // An empty result from zPlayScript means the script was played through; otherwise the
        // handler ends before TLS starts.
        if (!played.isEmpty() || !c.startTLS(ctx)) return;
        zPlayScript(c, {QStringLiteral("C: b NOOP"), QStringLiteral("S: b OK secure")});
    });
    m_resolver->addIPv4("mail.test", {server.address()});
    auto socket = ZSecureTCPSocket::socket();
    socket->connectToHostName(QStringLiteral("mail.test"), server.port());
    char buffer[64];
    QByteArray greeting;
    while (!greeting.endsWith('\n'))
        greeting.append(buffer, int(socket->readBytes(buffer, sizeof buffer)));
    EXPECT_EQ(greeting, QByteArray("* OK ready\r\n"));
    // The plain reply must be read to its end before the handshake, because the next bytes from
    // the server belong to TLS.
    EXPECT_EQ(exchange(*socket, "a STARTTLS\r\n"), QByteArray("a OK begin\r\n"));

    auto ssl = ZSSLContext::defaultContextWithMethodType(5)->createSSL();
    ssl->setVerifyMode(SSL_VERIFY_PEER);
    ssl->setHostName(QStringLiteral("mail.test"));
    socket->setSSL(ssl);
    // The socket was connected before it had a ZSSL, so no connect will do the handshake; this
    // call does.
    socket->SSLConnect();
    EXPECT_EQ(exchange(*socket, "b NOOP\r\n"), QByteArray("b OK secure\r\n"));
    EXPECT_EQ(m_trust->evaluations, 1);
    socket->close();
    // The server stops before its context is freed, as the handler uses that context, and before
    // its failures are read.
    server.stop();
    SSL_CTX_free(ctx);
    EXPECT_TRUE(server.failures().isEmpty());
}

TEST_F(ZSecureTCPSocketTest, ReadsMapTLSEndingsToSocketResults)
{
    struct Case {
        const char *name;
        std::function<void(ZTestConnection &)> serverEnd;
        double receiveTimeout;
        QString exception; // empty: the read returns 0
        QString reason;
    };
    const Case cases[] = {
        {"TLS close", [](ZTestConnection &c) { c.close(); }, 0, QString(), QString()},
        {"dropped without TLS close", [](ZTestConnection &c) { c.drop(); }, 0,
         ZSocketReadFailedException, QStringLiteral("Cannot read data from socket (Illegal EOF)")},
        {"silent", [](ZTestConnection &c) { c.waitForPeerClose(10000); }, 0.5,
         ZSocketWouldBlockException,
         QStringLiteral("Cannot read data from socket (Resource temporarily unavailable)")},
    };
    SSL_CTX *ctx = identities().valid.newServerContext();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLoopbackServer::Options options;
        options.tls = ctx;
        ZLoopbackServer server(
            [&c](ZTestConnection &conn) {
                // Waiting for the client's line puts the ending after the handshake, so it meets
                // the client in readBytes and not in the connect.
                conn.readLine();
                c.serverEnd(conn);
            },
            options);
        auto socket = tlsSocket(false, false);
        socket->connectToHostAddress(server.address(), server.port());
        socket->writeBytes("go\n", 3);
        // Set after the handshake and the write, so the limit applies to the read alone.
        if (c.receiveTimeout > 0) socket->setReceiveTimeout(c.receiveTimeout);
        char buffer[16];
        try {
            // Only an orderly TLS close gives 0. In the other rows a return instead of an
            // exception fails at the next check, since they name an exception.
            EXPECT_EQ(socket->readBytes(buffer, sizeof buffer), 0);
            EXPECT_TRUE(c.exception.isEmpty());
            EXPECT_FALSE(socket->isConnected());
            // What follows a TLS close is a closed connection, in the socket family.
            for (auto &call : std::initializer_list<std::function<void()>>{
                     [&] { socket->readBytes(buffer, sizeof buffer); },
                     [&] { socket->writeBytes("x", 1); }}) {
                try {
                    call();
                    ADD_FAILURE() << "no exception after the close";
                } catch (const ZException &after) {
                    EXPECT_TRUE(znet::isSocketException(after)) << after.name().toStdString();
                }
            }
        } catch (const ZException &e) {
            // Also catches a wrong raise in the TLS close row, whose expected name is empty and so
            // matches no real exception.
            EXPECT_EQ(e.name(), c.exception);
            EXPECT_EQ(e.reason(), c.reason);
            // The socket exception carries the TLS layer's own exception as its previous one, so
            // the cause is not lost in the mapping.
            const std::optional<ZException> previous = zb::previousException(e);
            ASSERT_TRUE(previous.has_value());
            EXPECT_EQ(previous->name(), ZSSLReadFailedException);
        }
    }
    SSL_CTX_free(ctx);
}

// The first connect sits in its trust question and so holds the handshake back for two others. One
// of these is aborted while it waits, the other must go through once the question is answered.
TEST_F(ZSecureTCPSocketTest, HandshakesRunOneAtATimeAndWaitersCanBeAborted)
{
    TLSServer doubtful(identities().selfSigned);
    TLSServer valid(identities().valid);
    std::promise<void> promptOpen;
    std::promise<void> answer;
    // The lambda goes into a std::function, which needs a copyable target; a shared_future can be
    // copied, a plain future cannot.
    std::shared_future<void> answered = answer.get_future().share();
    // set_value may be called once on a promise, so this hook allows one question in the test; the
    // valid server's chain raises none.
    m_prompt->hold = [&promptOpen, answered] {
        promptOpen.set_value();
        answered.wait();
    };
    m_resolver->addIPv4("mail.test", {doubtful.server().address()});
    m_resolver->addIPv4("valid.test", {valid.server().address()});

    auto first = tlsSocket(true, true);
    auto firstConnect = zRunAsync([first, port = doubtful.server().port()] {
        first->connectToHostName(QStringLiteral("mail.test"), port);
    });
    promptOpen.get_future().wait();

    auto waiting = tlsSocket(true, false);
    auto waitingConnect = zRunAsync([waiting, port = valid.server().port()] {
        waiting->connectToHostName(QStringLiteral("valid.test"), port);
    });
    auto aborted = tlsSocket(true, false);
    auto abortedConnect = zRunAsync([aborted, port = valid.server().port()] {
        aborted->connectToHostName(QStringLiteral("valid.test"), port);
    });
    // Both TCP connections are up, so what keeps the two clients back from here on is the
    // handshake and not the connect.
    ASSERT_TRUE(zWaitUntil([&] { return valid.server().acceptedCount() == 2; }));
    zSpinFor(200);
    EXPECT_EQ(valid.handshakes(), 0) << "no handshake while the question is open";

    aborted->abort();
    const ZOutcome abortOutcome = zOutcomeOf(abortedConnect);
    ASSERT_TRUE(abortOutcome.raised);
    EXPECT_EQ(abortOutcome.exception.name(), ZUserAbortException);
    EXPECT_EQ(abortOutcome.exception.reason(), QStringLiteral("Connecting to host aborted"));
    EXPECT_EQ(valid.handshakes(), 0);

    // The answer must be set before the hook is released, because the prompt reads it as soon as
    // the hook returns.
    m_prompt->answer = ZCertificateTrustPrompt::Answer::Cancel;
    answer.set_value();
    EXPECT_TRUE(zOutcomeOf(firstConnect).raised);
    EXPECT_FALSE(zOutcomeOf(waitingConnect).raised);
    // Exactly one handshake: the refused first connect let the waiting one through, and the
    // aborted one did not start later.
    EXPECT_TRUE(zWaitUntil([&] { return valid.handshakes() == 1; }));
}

TEST_F(ZSecureTCPSocketTest, SilentServersEndTheHandshakeByAbortOrTimeOut)
{
    // Accepts the connection but sends nothing, so the client's handshake waits for a reply that
    // does not come.
    ZLoopbackServer silent([](ZTestConnection &c) { c.waitForPeerClose(10000); });
    m_resolver->addIPv4("mail.test", {silent.address()});

    auto socket = tlsSocket(true, true);
    auto connecting = zRunAsync([socket, port = silent.port()] {
        socket->connectToHostName(QStringLiteral("mail.test"), port);
    });
    // Once the server has accepted, the TCP connect is through and the abort meets the handshake.
    ASSERT_TRUE(zWaitUntil([&] { return silent.acceptedCount() == 1; }));
    socket->abort();
    ZOutcome o = zOutcomeOf(connecting);
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.exception.name(), ZUserAbortException);
    EXPECT_EQ(o.exception.reason(), QStringLiteral("Connecting to host aborted"));

    // Shortened only now, so that the first part could not end by this time-out instead of by the
    // abort.
    defaults().setDouble(0.3, QStringLiteral("ZProtocolTimeout"));
    auto bounded = tlsSocket(true, true);
    try {
        bounded->connectToHostName(QStringLiteral("mail.test"), silent.port());
        ADD_FAILURE() << "connected";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZSocketConnectFailedException);
        EXPECT_TRUE(e.reason().startsWith(QStringLiteral("Cannot open SSL connection (")))
            << e.reason().toStdString();
    }
    EXPECT_EQ(bounded->fileDescriptor(), ZSocketInvalidDescriptor);
}

TEST_F(ZSecureTCPSocketTest, TrickledHandshakeEndsByItsDeadlineAndFreesTheNextOne)
{
    // Two real servers: one reached through a relay that hands its bytes to
    // the client one every 0.4 s, one reached at full speed.
    ZOpenSSLServer trickled(identities().valid);
    ZOpenSSLServer healthy(identities().valid);
    ASSERT_TRUE(trickled.isRunning()) << trickled.output().toStdString();
    ASSERT_TRUE(healthy.isRunning()) << healthy.output().toStdString();
    ZTCPRelay::Options slow;
    // One byte every 0.4 s keeps each single read well below the 1.0 s limit, so only a deadline
    // over the whole handshake can end it.
    slow.trickleMs = 400;
    ZTCPRelay slowPath(trickled.port(), slow);
    ZTCPRelay fastPath(healthy.port(), {});
    m_resolver->addIPv4("slow.test", {slowPath.address()});
    m_resolver->addIPv4("mail.test", {fastPath.address()});
    // The protocol time-out; with a time-out per read the trickle never hit it.
    defaults().setDouble(1.0, QStringLiteral("ZProtocolTimeout"));

    // Verification is off here, so the one evaluation counted at the end belongs to the second
    // socket.
    auto first = tlsSocket(false, false);
    auto firstConnect = zRunAsync([first, port = slowPath.port()] {
        first->connectToHostName(QStringLiteral("slow.test"), port);
    });
    // Its hello went out: it holds the handshake lock from here on.
    ASSERT_TRUE(zWaitUntil([&] { return slowPath.bytesFromClients() > 0; }));
    auto second = tlsSocket(true, true);
    auto secondConnect = zRunAsync([second, port = fastPath.port()] {
        second->connectToHostName(QStringLiteral("mail.test"), port);
    });

    // Unbounded, the trickled handshake would run for minutes; a stuck one is
    // aborted so the test ends either way.
    if (firstConnect.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the trickled handshake did not end by its deadline";
        first->abort();
    }
    const ZOutcome firstOutcome = firstConnect.get();
    ASSERT_TRUE(firstOutcome.raised);
    EXPECT_EQ(firstOutcome.exception.name(), ZSocketConnectFailedException);
    EXPECT_EQ(firstOutcome.exception.reason(),
              QStringLiteral("Cannot open SSL connection (%1)")
                  .arg(QString::fromLocal8Bit(strerror(ETIMEDOUT))));
    EXPECT_EQ(first->fileDescriptor(), ZSocketInvalidDescriptor);
    // At one byte per 0.4 s, 100 bytes would take 40 s; a handshake ended by its 1.0 s deadline
    // has seen just a few.
    EXPECT_LT(slowPath.bytesToClients(), 100) << "it ended long before the server's flight arrived";

    // The second socket waited behind the trickled handshake and must still succeed, which shows
    // that the failed one gave up the lock.
    const ZOutcome secondOutcome = zOutcomeOf(secondConnect);
    ASSERT_FALSE(secondOutcome.raised) << secondOutcome.exception.reason().toStdString();
    EXPECT_EQ(exchange(*second, "olleh\n"), QByteArray("hello\n")) << "the server answers reversed";
    EXPECT_EQ(m_trust->evaluations, 1);
    second->close();
}

TEST_F(ZSecureTCPSocketTest, TrustQuestionsDoNotCountAgainstTheHandshakeDeadline)
{
    // TLS 1.2, so the client still waits for the server's Finished after
    // the question: that wait must not count the user's time.
    SSL_CTX *ctx = identities().selfSigned.newServerContext();
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    ZLoopbackServer::Options options;
    options.tls = ctx;
    ZLoopbackServer server([](ZTestConnection &c) { c.write("hello\n"); }, options);
    SSL_CTX_free(ctx);
    m_resolver->addIPv4("mail.test", {server.address()});
    defaults().setDouble(0.3, QStringLiteral("ZProtocolTimeout"));
    m_prompt->answer = ZCertificateTrustPrompt::Answer::AlwaysTrust;
    // The question takes 0.8 s against a limit of 0.3 s, so the connect can succeed only if the
    // time spent in the prompt is left out.
    m_prompt->hold = [] { std::this_thread::sleep_for(std::chrono::milliseconds(800)); };
    auto socket = tlsSocket(true, true);
    socket->connectToHostName(QStringLiteral("mail.test"), server.port());
    EXPECT_EQ(m_prompt->asked, 1);
    char buffer[16];
    // The server's "hello\n" is 6 bytes long.
    EXPECT_EQ(socket->readBytes(buffer, sizeof buffer), 6);
}

TEST_F(ZSecureTCPSocketTest, NoDescriptorLeaksAcrossHandshakes)
{
    TLSServer good(identities().valid);
    TLSServer doubtful(identities().selfSigned);
    m_resolver->addIPv4("mail.test", {good.server().address()});
    m_resolver->addIPv4("doubtful.test", {doubtful.server().address()});
    // Counted after both servers are up, so their listening sockets are part of the baseline.
    const int before = zOpenDescriptorCount();
    for (int i = 0; i < 60; ++i) {
        auto socket = tlsSocket(true, false);
        // The 60 rounds cover three ways out: 30 odd ones are refused by the prompt's default
        // answer Cancel, and of the 30 even ones 15 end by abort (2, 6, 10 and so on) and 15 by
        // close (0, 4, 8 and so on).
        if (i % 2) {
            EXPECT_TRUE(connect(socket, doubtful, QStringLiteral("doubtful.test")).raised);
        } else {
            ASSERT_FALSE(connect(socket, good).raised);
            exchange(*socket, "x\n");
            if (i % 4)
                socket->abort();
            else
                socket->close();
        }
    }
    // The servers run in this process, so their ends of the connections count as well and are
    // closed on their own threads; hence the wait of up to 10 s.
    EXPECT_TRUE(zWaitUntil([&] { return zOpenDescriptorCount() <= before; }, 10000))
        << zOpenDescriptorCount() << " descriptors open, " << before << " before";
}

TEST(ZSSLContext, MethodTypesGiveSharedContexts)
{
    for (unsigned type = 0; type <= 5; ++type) {
        SCOPED_TRACE(type);
        auto context = ZSSLContext::defaultContextWithMethodType(type);
        ASSERT_TRUE(context);
        // Asking for the same type again gives the same context object, not an equal one.
        EXPECT_EQ(context, ZSSLContext::defaultContextWithMethodType(type));
        // Both sessions live until the comparison is done, so different pointers do mean two
        // sessions.
        EXPECT_NE(context->createSSL(), context->createSSL());
    }
    ZLogCapture log;
    try {
        // Type 6 is the first past the accepted range of 0 to 5: it must raise with a reason in
        // userInfo and leave a log line, not fall back to another type.
        ZSSLContext::defaultContextWithMethodType(6);
        ADD_FAILURE() << "made a context of type 6";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZSSL_CTXCreateFailedException);
        EXPECT_TRUE(e.userInfo().contains(ZSSLReasonKey));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Unknown SSL method type 6")));
}
