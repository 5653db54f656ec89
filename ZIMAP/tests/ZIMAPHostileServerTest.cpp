// A server out to make the client allocate or wait: claimed message counts,
// floods of FETCH responses, keyword bombs and a trickle.
#include "Platform/core/ZURL.h"
#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "TestSupport/ZTestMemory.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZNet/ZInetSocket.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace {
using namespace std::chrono_literals;

constexpr quint64 megabyte = quint64(1) << 20;

// How much the heap grew at most while f ran, sampled every millisecond by
// a thread of its own. Live bytes rather than the resident size: under the
// sanitizers freed blocks stay resident in quarantine, which would measure
// the sanitizer instead of the client.
quint64 peakHeapGrowth(const std::function<void()> &f)
{
    const quint64 before = zAllocatedBytes();
    std::atomic<bool> done{false};
    std::atomic<quint64> peak{before};
    std::thread sampler([&] {
        while (!done) {
            const quint64 now = zAllocatedBytes();
            quint64 seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    f();
    done = true;
    sampler.join();
    const quint64 after = zAllocatedBytes();
    const quint64 top = qMax(peak.load(), after);
    return top > before ? top - before : 0;
}

// A server that greets, answers SELECT with a mailbox of `exists` messages,
// then answers the next command with `flood` and its tagged OK, whether or
// not the client still listens. The flood is made before any measuring.
class ZFloodingServer {
public:
    ZFloodingServer(qint64 exists, QByteArray flood)
        : m_flood(std::move(flood)), m_server([this, exists](ZTestConnection &c) {
              c.write("* PREAUTH [CAPABILITY IMAP4rev1] hello\r\n");
              c.readLine();
              c.write("* " + QByteArray::number(exists) + " EXISTS\r\nA0000 OK [READ-WRITE] done\r\n");
              c.readLine();
              if (c.write(m_flood))
                  c.write("A0001 OK done\r\n");
              c.waitForPeerClose(10000);
          })
    {
    }
    quint16 port() const { return m_server.port(); }

private:
    QByteArray m_flood;
    ZLoopbackServer m_server;
};

std::shared_ptr<ZIMAPProtocol> connectedTo(quint16 port)
{
    auto p = std::make_shared<ZIMAPProtocol>();
    p->connectToHostName(QStringLiteral("127.0.0.1"), port, 0, false, false, false);
    return p;
}

// Sets the protocol time-out for the engines made while it lives.
class ZProtocolTimeoutScope {
public:
    explicit ZProtocolTimeoutScope(double seconds)
    {
        ZUserDefaults::standardUserDefaults().setObject(seconds, ZProtocolTimeout);
    }
    ~ZProtocolTimeoutScope() { ZUserDefaults::standardUserDefaults().removeObjectForKey(ZProtocolTimeout); }
};
} // namespace

TEST(ZIMAPHostileServer, AClaimedMessageCountPastTheBoundEndsTheSelection)
{
    const QString tooMany = QStringLiteral("Communication Error: The server claimed more than 10000000 "
                                           "messages in one mailbox");
    struct Case {
        const char *name;
        const char *count;
        bool opens;
    } cases[] = {
        {"the largest 32-bit count", "4294967295", false},
        {"too large for 32 bits", "4294967296", false},
        {"one past the bound", "10000001", false},
        {"at the bound", "10000000", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList script{"S: * PREAUTH [CAPABILITY IMAP4rev1] hello", "C: A0000 SELECT INBOX",
                           QStringLiteral("S: * %1 EXISTS").arg(QLatin1String(c.count))};
        if (c.opens)
            script << "S: A0000 OK [READ-WRITE] done";
        ZScriptedServer server(script);
        auto store = ZIMAPStore::storeWithSession(
            nullptr, ZURL::fromString(QStringLiteral("imap://alice@127.0.0.1:%1").arg(server.port())));
        store->connect();
        store->setKeepAliveTimeout(3600);
        auto inbox = std::dynamic_pointer_cast<ZIMAPFolder>(
            store->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator));
        QString raised;
        QString reason;
        const quint64 held = peakHeapGrowth(
            [&] { raised = zRaisedName([&] { inbox->openWithMode(ZFolder::ReadWrite); }, &reason); });
        // One message object per claimed message took 2 GB and more.
        EXPECT_LT(held, 100 * megabyte) << held << " bytes";
        if (c.opens) {
            EXPECT_TRUE(raised.isNull()) << reason.toStdString();
            EXPECT_EQ(inbox->messageCount(), ZIMAPMaxMessageCount);
        } else {
            EXPECT_EQ(raised, ZProtocolConnectionException);
            EXPECT_EQ(reason, tooMany);
            EXPECT_FALSE(inbox->isOpened());
        }
        inbox.reset();
        store.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZIMAPHostileServer, AFloodOfFetchResponsesEndsAtABelievableBound)
{
    // Some 2,000,000 small FETCH responses: 50 MB on the wire.
    QByteArray lines;
    for (qint64 n = 1; lines.size() < qsizetype(50 * megabyte); ++n)
        lines += "* " + QByteArray::number(n) + " FETCH (FLAGS ())\r\n";
    const QString pastTheBound =
        QStringLiteral("Communication Error: The server sent more than 100010 responses in reply to one command");
    struct Case {
        const char *name;
        QString set;
        QByteArray before; // what comes ahead of the flood
        QString reason;
    } cases[] = {
        // The mailbox has 10 messages: a set may raise the bound by 10, not
        // by what its numbers span or a false count claims.
        {"numbers past the mailbox", "1:*", QByteArray(), pastTheBound},
        {"a set wider than the mailbox", "1:4294967295", QByteArray(), pastTheBound},
        {"a false count first", "1:*", "* 4294967295 EXISTS\r\n",
         "Communication Error: The server claimed more than 10000000 messages in one mailbox"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZFloodingServer server(10, c.before + lines);
        auto p = connectedTo(server.port());
        p->select(QStringLiteral("INBOX"));
        qint64 taken = 0;
        QString raised;
        QString reason;
        const quint64 held = peakHeapGrowth([&] {
            raised = zRaisedName(
                [&] {
                    p->fetch(c.set, QStringList{"FLAGS"}, ZIMAPNumbering::Sequence,
                             [&](const std::shared_ptr<ZIMAPFetchData> &) { ++taken; });
                },
                &reason);
        });
        EXPECT_EQ(raised, ZProtocolConnectionException);
        EXPECT_EQ(reason, c.reason);
        EXPECT_LE(taken, ZMaxResponsesPerReply + 10);
        // Held whole up to a bound of 100 million responses, this took 1.5 GB.
        // Now the responses pass on as they arrive: the heap holds less than
        // a few times what the client read before the bound ended the reply.
        const quint64 received = quint64(ZMaxResponsesPerReply + 10) * 32;
        EXPECT_LT(held, 4 * received) << held << " bytes";
        EXPECT_FALSE(p->socket()->isConnected());
        p.reset();
    }
}

TEST(ZIMAPHostileServer, KeywordsPastTheBoundAreDroppedWithOneLogLine)
{
    // 800,000 keywords of four characters, distinct without regard to case:
    // 4 MB in one response.
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz!#$&'+,-./:;<=>?@[^_`|}~";
    constexpr qint64 base = sizeof alphabet - 1;
    constexpr qint64 keywordCount = 800000;
    QByteArray list;
    list.reserve(keywordCount * 5 + 64);
    for (qint64 i = 0; i < keywordCount; ++i) {
        const char keyword[] = {alphabet[i % base], alphabet[(i / base) % base],
                                alphabet[(i / (base * base)) % base], alphabet[(i / (base * base * base)) % base],
                                ' '};
        list.append(keyword, 5);
    }
    list.chop(1);
    const QByteArray response = "* 1 FETCH (FLAGS (\\Seen " + list + "))\r\n";
    ZFloodingServer server(1, response);
    auto p = connectedTo(server.port());
    p->select(QStringLiteral("INBOX"));
    ZLogCapture log;
    std::shared_ptr<ZFlags> flags;
    const quint64 held = peakHeapGrowth([&] {
        p->fetch(QStringLiteral("1"), QStringList{"FLAGS"}, ZIMAPNumbering::Sequence,
                 [&](const std::shared_ptr<ZIMAPFetchData> &data) { flags = data->dataItem<ZFlags>(); });
    });
    ASSERT_TRUE(flags);
    EXPECT_TRUE(flags->containsSystemFlags(ZFlags::Seen));
    EXPECT_EQ(flags->numberOfUserFlags(), ZIMAPMaxKeywordsPerMessage);
    EXPECT_TRUE(flags->containsUserFlag(QStringLiteral("0000")));
    // Kept whole, these keywords took 277 MB.
    EXPECT_LT(held, quint64(4 * response.size())) << held << " bytes";
    EXPECT_EQ(log.lines(), QStringList{"*** FLAGS: 799744 keywords past the first 256 left out"});
    p.reset();
}

TEST(ZIMAPHostileServer, ATrickleEndsTheCommandAndAFastLiteralArrivesWhole)
{
    constexpr double timeoutSeconds = 0.5;
    const ZProtocolTimeoutScope timeout(timeoutSeconds);
    {
        SCOPED_TRACE("one byte every 100 ms");
        const QByteArray reply = "A0000 OK " + QByteArray(400, 'x') + "\r\n";
        std::atomic<bool> clientDone{false};
        std::atomic<qsizetype> sent{0};
        ZLoopbackServer server([&](ZTestConnection &c) {
            c.write("* PREAUTH hello\r\n");
            c.readLine();
            for (char byte : reply) {
                if (clientDone || !c.write(QByteArray(1, byte)))
                    break;
                ++sent;
                std::this_thread::sleep_for(100ms);
            }
            c.waitForPeerClose(10000);
        });
        auto p = connectedTo(server.port());
        QString reason;
        EXPECT_EQ(zRaisedName([&] { p->noop(); }, &reason), ZProtocolConnectionException);
        clientDone = true;
        EXPECT_EQ(reason, QStringLiteral("Communication Error: Timed out: the server sent fewer than 1024 "
                                         "bytes in 0.5 seconds"));
        // Each byte came well within the time-out, so a bound per read alone
        // waited for all of them (40 s); the reply's deadline ends it after
        // the first window.
        EXPECT_LT(sent.load(), reply.size() / 10) << sent.load() << " bytes sent";
        p.reset();
    }
    {
        SCOPED_TRACE("20 MB at full speed");
        const QByteArray body(20 * qsizetype(megabyte), 'm');
        ZFloodingServer server(1, "* 1 FETCH (BODY[] {" + QByteArray::number(body.size()) + "}\r\n" + body +
                                      ")\r\n");
        auto p = connectedTo(server.port());
        p->select(QStringLiteral("INBOX"));
        const auto replies = p->fetch(QStringLiteral("1"), QStringLiteral("BODY[]"), ZIMAPNumbering::Sequence);
        ASSERT_EQ(replies.size(), 1);
        const auto part = replies.first()->dataItem<ZIMAPBody>();
        ASSERT_TRUE(part);
        EXPECT_EQ(part->data().size(), body.size());
        EXPECT_TRUE(part->data() == body);
        p.reset();
    }
}
