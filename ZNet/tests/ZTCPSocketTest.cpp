/*
 * Drives a blocking TCP socket class against live peers on the loopback interface. In the
 * connected tests, a lambda given to the server plays the remote side, the client reads, writes or
 * waits, and the checks cover return values, exception names and reasons, and whether the
 * descriptor is still held. Calls that must be interrupted run on a second thread, which shares
 * ownership of the socket, while the test thread aborts it and then collects the outcome. The
 * closing tests cover the stream layer over a socket and the sorting of exception names into
 * families.
 */
#include "ZNet/ZTCPSocket.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZNet/ZNetExceptions.h"
#include "ZNet/ZSocketStream.h"
#include "ZNetTestFixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>

namespace {

using ZTCPSocketIO = ZNetTest;

std::shared_ptr<ZTCPSocket> connectedTo(const ZLoopbackServer &server)
{
    auto socket = ZTCPSocket::socket();
    socket->connectToHostAddress(server.address(), server.port());
    return socket;
}

// Drops the bytes and the count so that it fits the void call slot of the case tables, where only
// the exception matters.
void readEightBytes(ZTCPSocket &socket)
{
    char buffer[8];
    socket.readBytes(buffer, sizeof buffer);
}

// Makes a single read and returns whatever arrived, up to 256 bytes, so a caller that needs a
// whole message has to loop. At the end of the stream the count is 0 and the result is empty.
QByteArray readSome(ZTCPSocket &socket)
{
    char buffer[256];
    const qint64 n = socket.readBytes(buffer, sizeof buffer);
    return QByteArray(buffer, int(n));
}

// Builds the expected wording from strerror at run time, so the checks follow the platform's own
// messages.
QString errorText(int err)
{
    return QString::fromLocal8Bit(strerror(err));
}

} // namespace

TEST_F(ZTCPSocketIO, EchoesAndSeesThePeerClose)
{
    ZLoopbackServer server([](ZTestConnection &c) {
        const QByteArray line = c.readLine();
        c.write("echo " + line);
        c.close();
    });
    auto socket = connectedTo(server);
    socket->writeBytes("hello\n", 6);
    // TCP keeps no message boundaries, so the reply may come in pieces. If the peer closed too
    // early, one read would give 0 and the next would raise, so the loop cannot spin for ever.
    QByteArray got;
    while (!got.endsWith('\n'))
        got += readSome(*socket);
    EXPECT_EQ(got, QByteArray("echo hello\n"));

    // The end of the stream shows up as a count of 0, not as an exception, and that same read
    // makes the socket give up its descriptor.
    char byte;
    EXPECT_EQ(socket->readBytes(&byte, 1), 0);
    EXPECT_FALSE(socket->isConnected());
    EXPECT_EQ(socket->fileDescriptor(), ZSocketInvalidDescriptor);
}

TEST_F(ZTCPSocketIO, ClosedConnectionsRaiseSocketExceptions)
{
    // Callers sort broken connections by the socket family; a closed one
    // must not look like a program error.
    struct Case {
        const char *name;
        std::function<void(ZTCPSocket &)> call;
        QString exception;
        QString reason;
    };
    // Reading and writing on a closed socket report ENOTCONN, while waiting reports EBADF and
    // shares the exception name of a failed read.
    const Case cases[] = {
        {"read", readEightBytes, ZSocketReadFailedException,
         QStringLiteral("Cannot read data from socket (%1)").arg(errorText(ENOTCONN))},
        {"write", [](ZTCPSocket &s) { s.writeBytes("x", 1); }, ZSocketWriteFailedException,
         QStringLiteral("Cannot write data to socket (%1)").arg(errorText(ENOTCONN))},
        {"wait for input", [](ZTCPSocket &s) { s.waitForInput(); }, ZSocketReadFailedException,
         QStringLiteral("Cannot wait for input from socket (%1)").arg(errorText(EBADF))},
    };
    ZLoopbackServer server([](ZTestConnection &c) { c.close(); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of losing the connection must lead to the same exception. Three calls times
        // two endings make six connections to the one server.
        for (const bool endedByPeer : {true, false}) {
            auto socket = connectedTo(server);
            if (endedByPeer) {
                // This read is what makes the socket notice the peer's close. Without it, the
                // "read" case would itself get the 0 and raise nothing.
                char byte;
                EXPECT_EQ(socket->readBytes(&byte, 1), 0);
            } else {
                socket->close();
            }
            try {
                c.call(*socket);
                ADD_FAILURE() << "no exception";
            } catch (const ZException &e) {
                EXPECT_EQ(e.name(), c.exception);
                EXPECT_EQ(e.reason(), c.reason);
                EXPECT_TRUE(znet::isSocketException(e));
            }
        }
    }
    EXPECT_THROW(ZTCPSocket::socket()->writeBytes("x", 1), ZException) << "never connected";
}

TEST_F(ZTCPSocketIO, ReceiveTimeOutRaisesWouldBlock)
{
    // The peer stays connected and sends nothing, so only the time-out can end the read.
    ZLoopbackServer server([](ZTestConnection &c) { c.waitForPeerClose(10000); });
    auto socket = connectedTo(server);
    socket->setReceiveTimeout(0.5);
    char buffer[16];
    try {
        socket->readBytes(buffer, sizeof buffer);
        ADD_FAILURE() << "read returned";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZSocketWouldBlockException);
        EXPECT_EQ(e.reason(),
                  QStringLiteral("Cannot read data from socket (%1)").arg(errorText(EAGAIN)));
        EXPECT_TRUE(znet::isSocketException(e));
    }
    // Unlike the end of the stream, which closes the socket, a time-out must not give up the
    // descriptor.
    EXPECT_TRUE(socket->isConnected()) << "a time-out leaves the connection usable";
}

TEST_F(ZTCPSocketIO, AbortFromAnotherThreadEndsBlockedCalls)
{
    ZLoopbackServer server([](ZTestConnection &c) { c.waitForPeerClose(10000); });
    struct Case {
        const char *name;
        std::function<void(ZTCPSocket &)> call;
        QString reason;
    };
    const Case cases[] = {
        {"read", readEightBytes, QStringLiteral("Reading data aborted")},
        {"wait for input", [](ZTCPSocket &s) { s.waitForInput(); },
         QStringLiteral("Waiting for input aborted")},
        {"write",
         [](ZTCPSocket &s) {
             // One write could fit into the system's buffers and return before the abort comes.
             // Writing 1 MiB blocks without end means that only an exception can leave this call.
             const QByteArray big(1 << 20, 'x');
             for (;;)
                 s.writeBytes(big.constData(), big.size());
         },
         QStringLiteral("Writing data aborted")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto socket = connectedTo(server);
        // The lambda holds its own shared pointer and its own copy of the call, so neither depends
        // on the loop's variables while the thread runs.
        auto call = zRunAsync([socket, f = c.call] { f(*socket); });
        // Gives the other thread time to enter the call, so that the abort meets a blocked call
        // and not one that has yet to start.
        zSpinFor(100);
        socket->abort();
        const ZOutcome o = zOutcomeOf(call);
        // Stops the test here if nothing was raised, since the exception fields below would then
        // mean nothing.
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.exception.name(), ZUserAbortException);
        EXPECT_EQ(o.exception.reason(), c.reason);
        EXPECT_EQ(socket->fileDescriptor(), ZSocketInvalidDescriptor);
        // The same call is repeated on the test thread. In the write case it would loop for ever
        // if an aborted socket still took data.
        EXPECT_THROW(c.call(*socket), ZException) << "an aborted socket stays aborted";
    }
}

// On POSIX systems, writing to a connection the peer has reset sends SIGPIPE, which by default
// ends the process. The failure has to arrive as an exception instead.
TEST_F(ZTCPSocketIO, WritingToAClosedPeerRaisesInsteadOfEndingTheProcess)
{
    ZLoopbackServer server([](ZTestConnection &c) { c.drop(); });
    auto socket = connectedTo(server);
    const QByteArray chunk(64 * 1024, 'x');
    try {
        // Early writes may succeed because the system buffers them before it learns that the peer
        // is gone. The loop offers up to 1000 times 64 KiB, or 62.5 MiB, to get past that.
        for (int i = 0; i < 1000; ++i)
            socket->writeBytes(chunk.constData(), chunk.size());
        ADD_FAILURE() << "every write succeeded";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZSocketWriteFailedException);
        // Only the start of the reason is fixed, because the system may report either a broken
        // pipe or a reset connection.
        EXPECT_TRUE(e.reason().startsWith(QStringLiteral("Cannot write data to socket (")))
            << e.reason().toStdString();
    }
}

TEST_F(ZTCPSocketIO, TimeOutsAreStoredAsTheSocketAllows)
{
    ZLoopbackServer server(nullptr);
    auto socket = connectedTo(server);
    struct Case {
        double set;
        double read;
    };
    // No limit is stored as the largest whole-second value. The system keeps
    // time-outs in clock ticks, so fractions read back rounded up to a tick.
    const Case cases[] = {{1.5, 1.5},          {0.25, 0.25},       {30, 30},
                          {0, 2147483647.0},   {-3, 2147483647.0}, {2147483647.0, 2147483647.0},
                          {1e12, 2147483647.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        socket->setReceiveTimeout(c.set);
        socket->setSendTimeout(c.set);
        // At 100 ticks a second one tick is 0.01 s, so a margin of 0.011 admits one tick of
        // rounding and no more.
        EXPECT_NEAR(socket->receiveTimeout(), c.read, 0.011);
        EXPECT_NEAR(socket->sendTimeout(), c.read, 0.011);
    }
    socket->setKeepAlive(true);
    EXPECT_TRUE(socket->keepAlive());

    // A new socket has no descriptor yet, so the option call fails with EBADF. Time-outs therefore
    // have to be set after connecting.
    auto fresh = ZTCPSocket::socket();
    try {
        fresh->setReceiveTimeout(1);
        ADD_FAILURE() << "set without a descriptor";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZSocketOptionSetFailedException);
        EXPECT_EQ(e.reason(), QStringLiteral("Cannot set socket option %1 (%2)")
                                  .arg(SO_RCVTIMEO)
                                  .arg(errorText(EBADF)));
    }
}

TEST_F(ZTCPSocketIO, ListensAcceptsAndReportsAddresses)
{
    auto listener = ZTCPSocket::socket();
    // Port 0 lets the system pick a free port, which is then read back from the local address.
    listener->startListeningOnLocalPort(0);
    EXPECT_TRUE(listener->isListening());
    const QByteArray local = listener->localAddress();
    ASSERT_EQ(local.size(), qsizetype(sizeof(sockaddr_in)));
    sockaddr_in sa;
    // The address comes back as raw bytes, and copying them into a real structure avoids alignment
    // trouble.
    std::memcpy(&sa, local.constData(), sizeof sa);
    EXPECT_EQ(sa.sin_family, AF_INET);
    const quint16 port = ntohs(sa.sin_port);

    auto client = ZTCPSocket::socket();
    // The system completes the handshake for a listening socket before anyone accepts, so one
    // thread can connect first and accept afterwards.
    client->connectToHostAddress(zTestAddress("127.0.0.1"), port);
    // Accepting explicitly yields a separate socket and leaves the listener listening, in contrast
    // to reading from the listener further down.
    auto accepted = listener->socketForAcceptedConnection();
    EXPECT_TRUE(listener->isListening());
    EXPECT_TRUE(accepted->isConnected());
    client->writeBytes("ping", 4);
    EXPECT_TRUE(accepted->waitForInputWithTimeout(5));
    EXPECT_EQ(readSome(*accepted), QByteArray("ping"));
    // The four bytes have been consumed, so the wait runs out and answers false. Running out of
    // time is not an exception here.
    EXPECT_FALSE(accepted->waitForInputWithTimeout(0.05));
    EXPECT_TRUE(accepted->isWritable());
    EXPECT_FALSE(accepted->isReadable());

    // A listening socket that reads accepts first and becomes the connection.
    auto second = ZTCPSocket::socket();
    second->connectToHostAddress(zTestAddress("127.0.0.1"), port);
    second->writeBytes("pong", 4);
    EXPECT_EQ(readSome(*listener), QByteArray("pong"));
    EXPECT_FALSE(listener->isListening());
    EXPECT_TRUE(listener->isConnected());
}

TEST_F(ZTCPSocketIO, NoDescriptorLeaksAfterManyConnectsClosesAndAborts)
{
    ZLoopbackServer server([](ZTestConnection &c) {
        c.write("+OK\r\n");
        c.waitForPeerClose(10000);
    });
    ZBlackHoleListener hole;
    m_resolver->addIPv4("mail.test", {server.address()});
    // Counted after both listeners are open, so their own descriptors belong to the baseline.
    const int before = zOpenDescriptorCount();
    for (int i = 0; i < 1000; ++i) {
        auto socket = ZTCPSocket::socket();
        // Ten of the 1000 rounds (99, 199, up to 999) abort while connecting. The other 990
        // connect by name and rotate through aborting around a read, aborting when idle, and
        // closing.
        if (i % 100 == 99) {
            auto connecting = zRunAsync([socket, &hole] {
                socket->connectToHostAddress(zTestAddress("127.0.0.1"), hole.port());
            });
            zSpinFor(5);
            socket->abort();
            EXPECT_TRUE(zOutcomeOf(connecting).raised);
            continue;
        }
        socket->connectToHostName(QStringLiteral("mail.test"), server.port());
        EXPECT_EQ(readSome(*socket), QByteArray("+OK\r\n"));
        if (i % 3 == 0) {
            // The greeting has already been read and the server sends nothing more, so this read
            // can end only through the abort, whichever of the two comes first.
            auto reading = zRunAsync([socket] { readSome(*socket); });
            socket->abort();
            EXPECT_TRUE(zOutcomeOf(reading).raised);
        } else if (i % 3 == 1) {
            socket->abort();
        } else {
            socket->close();
        }
        advanceClock(0.3);
    }
    // The server side closes its ends in its own time, so the count is polled until it falls back
    // to the baseline.
    EXPECT_TRUE(zWaitUntil([&] { return zOpenDescriptorCount() <= before; }, 10000))
        << zOpenDescriptorCount() << " descriptors open, " << before << " before";
}

TEST_F(ZTCPSocketIO, StreamsReadAndWriteThroughTheSocket)
{
    ZLoopbackServer server([](ZTestConnection &c) {
        const QByteArray line = c.readLine();
        c.write(line + QByteArray(100000, 'z'));
        c.close();
    });
    auto socket = connectedTo(server);
    auto stream = ZSocketStream::streamWithSocket(socket);
    stream->writeData("first line\n");
    // Exactly the 11 bytes of the echoed line are taken. Anything that arrived with them must stay
    // available for the loop below.
    EXPECT_EQ(stream->readDataOfLength(11), QByteArray("first line\n"));
    QByteArray rest;
    // The end reads as null, never as empty data.
    for (QByteArray part = stream->availableData(); !part.isNull();
         part = stream->availableData()) {
        EXPECT_FALSE(part.isEmpty());
        // With at most 40960 bytes a part, the 100000 bytes need at least three rounds.
        EXPECT_LE(part.size(), 40960);
        rest += part;
    }
    EXPECT_EQ(rest, QByteArray(100000, 'z'));
    EXPECT_FALSE(socket->isConnected()) << "the end of the stream closed the socket";

    auto open = connectedTo(server);
    ZSocketStream(open).close();
    EXPECT_TRUE(open->isConnected()) << "closing the stream leaves the socket to its owner";

    // A stream without a socket reads as already ended, but writing to it raises, so lost output
    // is not silent.
    ZSocketStream none;
    EXPECT_TRUE(none.availableData().isNull());
    EXPECT_THROW(none.writeData("x"), ZException);
}

// Neither family is a plain prefix match: "ZSocketExceptionX" and "ZSSLOtherException" are both
// turned down. An unknown host and a user abort belong to neither family, so callers have to
// handle those names separately.
TEST(ZSocketExceptions, FamiliesAreRecognisedByName)
{
    struct Case {
        QString name;
        bool socket;
        bool ssl;
    };
    const Case cases[] = {
        {ZSocketReadFailedException, true, false},
        {ZSocketWouldBlockException, true, false},
        {ZSocketConnectTempFailedException, true, false},
        {QStringLiteral("ZSocketException"), true, false},
        {ZUnknownHostException, false, false},
        {QStringLiteral("ZSocketExceptionX"), false, false},
        {ZSSLReadFailedException, false, true},
        {ZSSL_CTXCreateFailedException, false, true},
        {QStringLiteral("ZSSLOtherException"), false, false},
        {ZUserAbortException, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const ZException e(c.name, QStringLiteral("reason"));
        EXPECT_EQ(znet::isSocketException(e), c.socket);
        EXPECT_EQ(znet::isSSLException(e), c.ssl);
    }
}
