/*
 * Tests how ZTCPSocket turns a host name into a connection: lookup, address cache, order of
 * addresses, time-outs and aborts. The connects go to loopback servers, while names are answered
 * by the fixture's test resolver, which counts queries and can hold them at a gate. Cache age
 * follows the fixture's fake clock, so it changes only through advanceClock; connect time-outs and
 * the short waits run in real time. Blocking connects that a test must abort or overlap run on
 * threads of their own and hand back a ZOutcome.
 */
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZNet/ZNetExceptions.h"
#include "ZNet/ZTCPSocket.h"
#include "ZNetTestFixture.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <thread>

namespace {

using ZInetSocketLookup = ZNetTest;
using ZInetSocketConnect = ZNetTest;

// Connects on the calling thread and turns a ZException into a ZOutcome, so a test can look at
// name and reason after the call. Exceptions of other types pass through.
ZOutcome connectOutcome(const std::shared_ptr<ZTCPSocket> &socket, const QString &host,
                        quint16 port)
{
    ZOutcome outcome;
    try {
        socket->connectToHostName(host, port);
    } catch (const ZException &e) {
        outcome.raised = true;
        outcome.exception = e;
    }
    return outcome;
}

// Uses a new socket for each call, so whatever two calls share comes from the lookup cache and not
// from the socket.
void expectConnects(const QString &host, quint16 port)
{
    auto socket = ZTCPSocket::socket();
    const ZOutcome o = connectOutcome(socket, host, port);
    EXPECT_FALSE(o.raised) << o.exception.name().toStdString() << ": "
                           << o.exception.reason().toStdString();
    EXPECT_TRUE(socket->isConnected());
}

// Copies just the family field, which Linux keeps at the start of both IPv4 and IPv6 addresses, so
// the buffer needs no alignment and may be of either size. It must hold at least
// sizeof(sa_family_t) bytes.
int family(const QByteArray &address)
{
    sockaddr sa{};
    std::memcpy(&sa, address.constData(), sizeof(sa_family_t));
    return sa.sa_family;
}

} // namespace

// The fake clock stands at 1000.0 for the first connect, 1000.9 for the second and 1001.0 for the
// third. The second reuses the result, and the third is the first to look up again.
TEST_F(ZInetSocketLookup, ResultsAreSharedForOneSecond)
{
    ZLoopbackServer server(nullptr);
    m_resolver->addIPv4("mail.test", {server.address()});

    expectConnects(QStringLiteral("mail.test"), server.port());
    advanceClock(0.9);
    expectConnects(QStringLiteral("mail.test"), server.port());
    EXPECT_EQ(m_resolver->lookups("mail.test", AF_INET), 1);

    advanceClock(0.1); // one second after the lookup ended
    expectConnects(QStringLiteral("mail.test"), server.port());
    EXPECT_EQ(m_resolver->lookups("mail.test", AF_INET), 2);
    // The host has no IPv6 address, yet that family was asked just as often as IPv4: the empty
    // answer is remembered along with the other one.
    EXPECT_EQ(m_resolver->lookups("mail.test", AF_INET6), 2);
}

TEST_F(ZInetSocketLookup, ConcurrentConnectsShareOneLookup)
{
    ZLoopbackServer server(nullptr);
    m_resolver->addIPv4("mail.test", {server.address()});
    // With the gate closed the first query stays inside the resolver, which keeps the lookup
    // unfinished while the other connects arrive.
    m_resolver->closeGate();
    std::vector<std::future<ZOutcome>> connects;
    std::vector<std::shared_ptr<ZTCPSocket>> sockets;
    for (int i = 0; i < 4; ++i) {
        auto socket = ZTCPSocket::socket();
        sockets.push_back(socket);
        connects.push_back(zRunAsync([socket, port = server.port()] {
            socket->connectToHostName(QStringLiteral("mail.test"), port);
        }));
    }
    ASSERT_TRUE(zWaitUntil([&] { return m_resolver->waiting() == 1; }));
    // Gives the remaining threads time to reach the lookup; a query of their own would show up in
    // the counts at the end.
    zSpinFor(50);
    m_resolver->openGate();
    for (auto &c : connects)
        EXPECT_FALSE(zOutcomeOf(c).raised);
    EXPECT_EQ(m_resolver->lookups("mail.test", AF_INET6), 1);
    EXPECT_EQ(m_resolver->lookups("mail.test", AF_INET), 1);
}

TEST_F(ZInetSocketLookup, UnknownHostsNameTheHostAsGiven)
{
    struct Case {
        const char *name;
        QString host;
        bool disableV6;
        bool disableV4;
    };
    ZLoopbackServer server(nullptr);
    // The host has an address in both families, so the row that disables both can fail only
    // because of the defaults.
    m_resolver->add("mail.test", {zTestAddress("::1")}, {server.address()});
    const Case cases[] = {
        {"both families disabled", QStringLiteral("mail.test"), true, true},
        {"no such host", QStringLiteral("nowhere.test"), false, false},
        {"international name", QStringLiteral("b\u00fccher.test"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setBool(c.disableV6, QStringLiteral("ZSocketDisableIPv6"));
        defaults().setBool(c.disableV4, QStringLiteral("ZSocketDisableIPv4"));
        // The clock stands still between rows, so remembered results would not expire by
        // themselves after the defaults change.
        ZHostLookup::clearCache();
        const ZOutcome o = connectOutcome(ZTCPSocket::socket(), c.host, server.port());
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.exception.name(), ZUnknownHostException);
        EXPECT_EQ(o.exception.reason(),
                  QStringLiteral("Cannot find IP address for host ") + c.host);
        // An unknown host is outside the socket exception family; a caller that handles just that
        // family does not catch it.
        EXPECT_FALSE(znet::isSocketException(o.exception));
    }
    // With both families disabled the connect fails without asking the resolver at all.
    EXPECT_EQ(m_resolver->lookups("mail.test", AF_INET), 0);
    EXPECT_EQ(m_resolver->lookups("mail.test", AF_INET6), 0);
}

TEST_F(ZInetSocketLookup, InternationalNamesAreLookedUpInASCII)
{
    ZLoopbackServer server(nullptr);
    m_resolver->addIPv4("xn--bcher-kva.test", {server.address()});
    // The resolver knows just the ASCII form, so this connect works only if the name is converted
    // before the query.
    expectConnects(QStringLiteral("b\u00fccher.test"), server.port());
    EXPECT_EQ(m_resolver->lookups("xn--bcher-kva.test", AF_INET), 1);
    // A name that is ASCII already comes back unchanged, upper case included.
    EXPECT_EQ(ZHostLookup::asciiHostName(QStringLiteral("Mail.Example")),
              QByteArray("Mail.Example"));
}

TEST_F(ZInetSocketLookup, IPv4OnlyDomainsFollowTheDotRule)
{
    struct Case {
        const char *name;
        QStringList domains;
        QString host;
        bool ipv4Only;
    };
    const Case cases[] = {
        {"the domain itself", {QStringLiteral("example.com")}, QStringLiteral("example.com"), true},
        {"a host under it",
         {QStringLiteral("example.com")},
         QStringLiteral("mail.example.com"),
         true},
        {"case is ignored",
         {QStringLiteral("Example.COM")},
         QStringLiteral("MAIL.example.com"),
         true},
        {"same letters only",
         {QStringLiteral("example.com")},
         QStringLiteral("badexample.com"),
         false},
        {"leading dot, host under it",
         {QStringLiteral(".example.com")},
         QStringLiteral("mail.example.com"),
         true},
        {"leading dot, the domain itself",
         {QStringLiteral(".example.com")},
         QStringLiteral("example.com"),
         false},
        {"second entry matches",
         {QStringLiteral("other.org"), QStringLiteral("com")},
         QStringLiteral("example.com"),
         true},
        {"entry longer than host",
         {QStringLiteral("mail.example.com")},
         QStringLiteral("example.com"),
         false},
        {"empty entry", {QString()}, QStringLiteral("example.com"), false},
        {"no entries", {}, QStringLiteral("example.com"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZHostLookup::isIPv4OnlyHost(c.host, c.domains), c.ipv4Only);
    }

    // End to end: a listed host is not asked for IPv6 addresses.
    ZLoopbackServer server(nullptr);
    // The host does have an IPv6 address, so a count of zero below shows that the family was
    // skipped and not merely empty.
    m_resolver->add("mail.example.com", {zTestAddress("::1")}, {server.address()});
    defaults().setObject(QStringList{QStringLiteral("example.com")},
                         QStringLiteral("ZSocketIPv4OnlyDomains"));
    expectConnects(QStringLiteral("mail.example.com"), server.port());
    EXPECT_EQ(m_resolver->lookups("mail.example.com", AF_INET6), 0);
    EXPECT_EQ(m_resolver->lookups("mail.example.com", AF_INET), 1);
}

TEST_F(ZInetSocketLookup, AbortEndsALookupWaitAndTheLookupStillFillsTheCache)
{
    ZLoopbackServer server(nullptr);
    m_resolver->addIPv4("slow.test", {server.address()});
    m_resolver->closeGate();
    auto socket = ZTCPSocket::socket();
    auto other = ZTCPSocket::socket();
    auto waiting = zRunAsync([socket, port = server.port()] {
        socket->connectToHostName(QStringLiteral("slow.test"), port);
    });
    auto sharing = zRunAsync([other, port = server.port()] {
        other->connectToHostName(QStringLiteral("slow.test"), port);
    });
    // One query serves both sockets, whichever thread started it.
    ASSERT_TRUE(zWaitUntil([&] { return m_resolver->waiting() == 1; }));
    socket->abort();
    const ZOutcome o = zOutcomeOf(waiting);
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.exception.name(), ZUserAbortException);
    EXPECT_EQ(o.exception.reason(), QStringLiteral("Looking up host aborted"));
    // The abort ends the wait of its own socket; the query is still held at the gate and belongs
    // to the other caller too.
    EXPECT_EQ(m_resolver->waiting(), 1) << "the lookup itself goes on";
    EXPECT_EQ(sharing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "another caller of the same lookup keeps waiting";

    m_resolver->openGate();
    EXPECT_FALSE(zOutcomeOf(sharing).raised);
    // The clock has not moved since the lookup ended, so this third connect is served from the
    // cache and the count stays at 1.
    expectConnects(QStringLiteral("slow.test"), server.port());
    EXPECT_EQ(m_resolver->lookups("slow.test", AF_INET), 1);
}

TEST_F(ZInetSocketConnect, IPv6AddressesComeFirst)
{
    ZLoopbackServer v4(nullptr);
    ZLoopbackServer::Options options;
    options.family = ZLoopbackServer::Family::IPv6;
    // Both servers listen on the same port, so a connect to it could reach either one and the
    // order of the addresses alone decides.
    options.port = v4.port();
    ZLoopbackServer v6(nullptr, options);
    if (v6.port() == 0) GTEST_SKIP() << "no IPv6 loopback";
    m_resolver->add("dual.test", {v6.address()}, {v4.address()});
    auto socket = ZTCPSocket::socket();
    socket->connectToHostName(QStringLiteral("dual.test"), v4.port());
    EXPECT_EQ(family(socket->remoteAddress()), AF_INET6);
    EXPECT_EQ(socket->domain(), AF_INET6);
    // The server accepts on its own thread and may count the connection a little after the
    // client's connect has returned.
    ASSERT_TRUE(zWaitUntil([&] { return v6.acceptedCount() == 1; }));
    EXPECT_EQ(v4.acceptedCount(), 0);

    defaults().setBool(true, QStringLiteral("ZSocketDisableIPv6"));
    // Five seconds is past the one second a result is shared, so the next connect looks up again
    // under the changed default.
    advanceClock(5);
    auto second = ZTCPSocket::socket();
    second->connectToHostName(QStringLiteral("dual.test"), v4.port());
    EXPECT_EQ(family(second->remoteAddress()), AF_INET);
    // The address buffer has the exact size of its family's structure, not that of a larger
    // general one.
    EXPECT_EQ(second->remoteAddress().size(), qsizetype(sizeof(sockaddr_in)));
}

TEST_F(ZInetSocketConnect, EachAddressIsTriedAndTheFirstFailureIsRaised)
{
    ZLoopbackServer server(nullptr);
    ZBlackHoleListener hole;
    // Keeps each connect to the black hole down to 0.3 s; those connects end by this time-out and
    // not by a refusal.
    defaults().setDouble(0.3, QStringLiteral("ZProtocolTimeout"));
    const quint16 port = server.port();
    // 127.0.0.2 has no listener on the server's port: refused.
    m_resolver->addIPv4("second.test", {zTestAddress("127.0.0.2"), server.address()});
    expectConnects(QStringLiteral("second.test"), port);

    m_resolver->addIPv4("none.test", {zTestAddress("127.0.0.2"), zTestAddress("127.0.0.3")});
    ZOutcome o = connectOutcome(ZTCPSocket::socket(), QStringLiteral("none.test"), port);
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.exception.name(), ZSocketConnectTempFailedException);
    EXPECT_EQ(o.exception.reason(),
              QStringLiteral(
                  "Cannot connect to host none.test using port %1 temporarily (Connection refused)")
                  .arg(port));

    // A refused first address and a timed-out second: the first is reported.
    m_resolver->addIPv4("mixed.test", {zTestAddress("127.0.0.2"), zTestAddress("127.0.0.1")});
    o = connectOutcome(ZTCPSocket::socket(), QStringLiteral("mixed.test"), hole.port());
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(
        o.exception.reason(),
        QStringLiteral(
            "Cannot connect to host mixed.test using port %1 temporarily (Connection refused)")
            .arg(hole.port()));

    // The connect itself is bounded.
    auto socket = ZTCPSocket::socket();
    m_resolver->addIPv4("hole.test", {zTestAddress("127.0.0.1")});
    o = connectOutcome(socket, QStringLiteral("hole.test"), hole.port());
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(
        o.exception.reason(),
        QStringLiteral(
            "Cannot connect to host hole.test using port %1 temporarily (Connection timed out)")
            .arg(hole.port()));
    // A failed connect leaves no descriptor behind in the socket.
    EXPECT_EQ(socket->fileDescriptor(), ZSocketInvalidDescriptor);
}

TEST_F(ZInetSocketConnect, AbortEndsABlockedConnectAtOnce)
{
    ZBlackHoleListener hole;
    auto socket = ZTCPSocket::socket();
    auto connecting = zRunAsync(
        [socket, &hole] { socket->connectToHostAddress(zTestAddress("127.0.0.1"), hole.port()); });
    // Nothing signals that the connect has blocked, so the test gives it 100 ms to get there
    // before the abort.
    zSpinFor(100);
    socket->abort();
    const ZOutcome o = zOutcomeOf(connecting);
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.exception.name(), ZUserAbortException);
    // Connecting to an address involves no lookup, so the abort is reported for the connect phase,
    // with another text than in the lookup test.
    EXPECT_EQ(o.exception.reason(), QStringLiteral("Connecting to host aborted"));
    EXPECT_TRUE(socket->isAborted());
    EXPECT_EQ(socket->fileDescriptor(), ZSocketInvalidDescriptor);

    // Once aborted, the socket stays aborted.
    ZLoopbackServer server(nullptr);
    EXPECT_THROW(socket->connectToHostAddress(server.address(), server.port()), ZException);
}

TEST_F(ZInetSocketConnect, MalformedAddressBuffersAreRefused)
{
    // The sizes are 0, 3 and 200 bytes: no family at all, a family without an address behind it,
    // and a buffer larger than Linux's 128-byte sockaddr_storage whose family reads as 0.
    for (const QByteArray &address : {QByteArray(), QByteArray(3, 'x'), QByteArray(200, '\0')}) {
        SCOPED_TRACE(address.size());
        auto socket = ZTCPSocket::socket();
        try {
            socket->connectToHostAddress(address, 25);
            ADD_FAILURE() << "connected";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZSocketConnectTempFailedException);
            EXPECT_TRUE(e.reason().endsWith(
                QStringLiteral("using port 25 (Address family not supported by protocol)")))
                << e.reason().toStdString();
        }
    }
}

TEST(ZSystemHostResolver, AnswersPerFamilyAndRefusesCutShortNames)
{
    ZSystemHostResolver resolver;
    const std::optional<QList<QByteArray>> v4 = resolver.addressesForHost("localhost", AF_INET);
    ASSERT_TRUE(v4.has_value());
    EXPECT_TRUE(v4->contains(zTestAddress("127.0.0.1")));
    for (const QByteArray &a : *v4)
        EXPECT_EQ(family(a), AF_INET);
    // The explicit length 20 (9 + 1 + 10) keeps the NUL and the text after it in the array. Read
    // as a C string the name would end at localhost and resolve, so it must be refused.
    EXPECT_FALSE(
        resolver.addressesForHost(QByteArray("localhost\0.evil.test", 20), AF_INET).has_value());
    EXPECT_FALSE(resolver.addressesForHost(QByteArray(), AF_INET).has_value());
}
