/*
 * Checks that the protocol engine stops reading a reply that grows past a limit on responses or
 * bytes, and that it then ends the connection with a synthetic response. One test floods a client
 * that has the default limits and watches the heap, while the other sets small limits and plays
 * scripted exchanges on either side of them. Both send a command through a protocol subclass that
 * counts the responses it creates, and inspect the exception that comes out.
 */
#include "ZProtocolTestSupport.h"

#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestMemory.h"
#include "ZMessage/service/ZArgument.h"
#include "ZMessage/service/ZProtocolException.h"

#include <gtest/gtest.h>

namespace {

// Notes the heap's high-water mark while a reply is being read.
class ZMeasuringProtocol : public ZTestProtocol {
    Z_OBJECT(ZMeasuringProtocol)
public:
    quint64 peakBytes = 0;
    qint64 responsesMade = 0;
    using ZProtocol::setReplyLimits;

protected:
    // Samples the heap at every thousandth response, before that response is made. The peak is
    // therefore a sampled one, and it stays 0 in exchanges with fewer than 1000 responses.
    std::shared_ptr<ZResponse> createResponse() override
    {
        if (++responsesMade % 1000 == 0)
            peakBytes = std::max(peakBytes, zAllocatedBytes());
        return ZTestProtocol::createResponse();
    }
};

// A server that answers the first command with the given bytes, then its
// tagged OK, whether or not the client still listens.
class ZFloodingServer {
public:
    explicit ZFloodingServer(QByteArray flood)
        : m_server([flood = std::move(flood)](ZTestConnection &c) {
              c.write("* OK hello\r\n");
              c.readLine();
              c.write(flood + "A0000 OK done\r\n");
              // Holding the connection open leaves it to the client to end it, so the failure
              // comes from the limit and not from a server that hung up.
              c.waitForPeerClose(10000);
          })
    {
    }
    quint16 port() const { return m_server.port(); }

private:
    ZLoopbackServer m_server;
};

// Returns the exception f throws. If there is none, the test is marked as failed but goes on with
// an empty exception; exceptions of other types pass through.
ZException failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ZException &e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return ZException();
}

} // namespace

Z_DEFINE_CLASS(ZMeasuringProtocol, ZTestProtocol, 0) {}

TEST(ZProtocolReplyBounds, AFloodOfUntaggedLinesEndsTheConnectionWithinTheBound)
{
    // 200,000 untagged lines, 2.4 MB on the wire, before the tagged reply.
    const QByteArray line("* 1 EXISTS\r\n");
    ZFloodingServer server(line.repeated(200000));
    auto p = std::make_shared<ZMeasuringProtocol>();
    p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, false);
    auto handler = std::make_shared<ZRecordingHandler>();
    p->addHandler(handler);

    // Taken after connecting, so that the difference covers the command and not the setup.
    const quint64 before = zAllocatedBytes();
    const ZException e = failureOf([&] { p->sendCommand(QStringLiteral("NOOP")); });
    EXPECT_EQ(e.name(), ZProtocolConnectionException);
    EXPECT_TRUE(zm::isSyntheticResponse(e));
    EXPECT_EQ(e.reason(), QStringLiteral("Communication Error: The server sent more than 100000 "
                                         "responses in reply to one command"));
    EXPECT_EQ(handler->seen, QStringList{QString()}) << "only the synthetic BYE reaches handlers";
    EXPECT_LT(p->responsesMade, ZMaxResponsesPerReply + 10) << "reading stopped at the bound";
    // Held whole, this reply took 269 MB. Now the engine holds at most the
    // count bound's worth of responses, each short one in a few hundred bytes.
    constexpr quint64 bytesPerShortResponse = 512;
    // The values are unsigned, so a peak below the starting point would wrap to a huge number; it
    // counts as 0 instead. The limit then works out at 100000 * 512 bytes, about 51 MB.
    const quint64 held = p->peakBytes > before ? p->peakBytes - before : 0;
    EXPECT_LT(held, quint64(ZMaxResponsesPerReply) * bytesPerShortResponse) << held << " bytes held";
}

TEST(ZProtocolReplyBounds, EachBoundEndsTheReplyAndEngineMayMoveThem)
{
    const QString untagged = QStringLiteral("* 1 EXISTS\r\n");
    // 2 + 60 + 2 = 64 bytes. One such line fits into the 100 byte limit used below, two make 128
    // and exceed it, long before the count of 1000 matters.
    const QString wide = QStringLiteral("* ") + QString(60, QLatin1Char('x')) + QStringLiteral("\r\n");
    auto literal = ZArgument::argument();
    // Three bytes, hence the {3} in the script. The engine has to wait for "+ go" before sending
    // them, and the eleventh untagged line breaks the limit during that wait.
    literal->addLiteral(QByteArray("abc"));
    struct Case {
        const char *name;
        // The tagged line counts too: nine untagged lines and the OK make exactly 10 and pass, ten
        // and the OK make 11 and fail. For a command that succeeds this is also the expected size
        // of the returned list.
        qint64 maxResponses;
        qint64 maxBytes;
        std::shared_ptr<ZArgument> argument;
        QStringList exchange;
        QString reason; // empty: the command succeeds
    } cases[] = {
        {"at the count", 10, 1 << 20, nullptr,
         {"C: A0000 NOOP", "R: " + untagged.repeated(9) + "A0000 OK done\r\n"}, QString()},
        {"past the count", 10, 1 << 20, nullptr,
         {"C: A0000 NOOP", "R: " + untagged.repeated(10) + "A0000 OK done\r\n"},
         "Communication Error: The server sent more than 10 responses in reply to one command"},
        {"past the bytes", 1000, 100, nullptr,
         {"C: A0000 NOOP", "R: " + wide.repeated(2) + "A0000 OK done\r\n"},
         "Communication Error: The server sent more than 100 bytes in reply to one command"},
        {"waiting for a literal's continuation", 10, 1 << 20, literal,
         {"C: A0000 NOOP {3}", "R: " + untagged.repeated(11) + "+ go\r\n"},
         "Communication Error: The server sent more than 10 responses in reply to one command"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList script{QStringLiteral("S: * OK hello")};
        script << c.exchange;
        ZScriptedServer server(script);
        auto p = std::make_shared<ZMeasuringProtocol>();
        p->setReplyLimits(c.maxResponses, c.maxBytes);
        EXPECT_EQ(p->maxResponsesPerReply(), c.maxResponses);
        p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, false);
        if (c.reason.isEmpty()) {
            EXPECT_EQ(p->sendCommand(QStringLiteral("NOOP"), c.argument).size(), c.maxResponses);
        } else {
            const ZException e = failureOf([&] { p->sendCommand(QStringLiteral("NOOP"), c.argument); });
            EXPECT_EQ(e.name(), ZProtocolConnectionException);
            EXPECT_TRUE(zm::isSyntheticResponse(e));
            EXPECT_EQ(e.reason(), c.reason);
        }
        // The client is let go before the server is asked whether its script was played to the
        // end.
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}
