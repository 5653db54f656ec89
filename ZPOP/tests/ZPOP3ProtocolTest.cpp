/*
 * Plays ZPOP3Protocol against servers on the loopback address and checks the commands it sends,
 * the values it parses and the exceptions it raises. In a script, S: is a line the server sends,
 * C: a command it expects, R: raw bytes and X a close of the connection, so the script also fixes
 * the order of the calls in the test. The usual path goes from connected() to finish(), which
 * drops the client before it asks the server for its verdict. Some scripts put a NOOP after a
 * refused command to show that both sides are still in step.
 */
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZService.h"
#include "ZNet/ZInetSocket.h"
#include "ZPOP/protocol/ZPOP3Protocol.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

// Records the progress it is told.
class ZPOP3ProgressRecorder : public ZObject, public ZPOP3RetrieveProgress {
    Z_OBJECT(ZPOP3ProgressRecorder)
public:
    QList<quint64> lengths;
    void protocolDidRetrieveDataOfLength(ZPOP3Protocol &, quint64 length) override
    {
        lengths << length;
    }
};
Z_DEFINE_CLASS(ZPOP3ProgressRecorder, ZObject, 0) {}

namespace {
// Carries no time stamp, so a connection opened with it does not support APOP.
const QString greeting = QStringLiteral("S: +OK POP3 ready");

std::shared_ptr<ZPOP3Protocol> connected(ZScriptedServer &server, bool trace = false)
{
    auto p = std::make_shared<ZPOP3Protocol>();
    p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, trace);
    return p;
}

void finish(std::shared_ptr<ZPOP3Protocol> &p, ZScriptedServer &server)
{
    // Clears the caller's own pointer, hence the reference, so the test lets go of the client
    // before the server is asked whether its script was played out.
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}
} // namespace

TEST(ZPOP3Protocol, APOPSendsTheDigestOfTheRFCExample)
{
    // The digest is the MD5 of the time stamp, angle brackets included, followed directly by the
    // password, in lower-case hexadecimal.
    ZScriptedServer server({"S: +OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>",
                            "C: APOP mrose c4c9334bac560ecc979e58001b3e22fb",
                            "S: +OK maildrop has 1 message (369 octets)"});
    auto p = connected(server);
    EXPECT_TRUE(p->supportsAPOP());
    EXPECT_EQ(p->APOPTimestamp(), QStringLiteral("<1896.697170952@dbc.mtview.ca.us>"));
    p->apop(QStringLiteral("mrose"), QStringLiteral("tanstaaf"));
    finish(p, server);
}

TEST(ZPOP3Protocol, GreetingTimestampDecidesAPOP)
{
    struct Case {
        const char *greeting;
        bool apop;
        // A greeting without a bracketed stamp is ordinary and stays silent, even "a>b then <c",
        // where the brackets come in the wrong order. Bracketed text that is no msg-id is logged.
        bool logged;
    } cases[] = {
        {"S: +OK ready <1.2@host.example>", true, false},
        {"S: +ok lower case <1.2@host.example>", true, false},
        {"S: +OK ready, no stamp", false, false},
        {"S: +OK a>b then <c", false, false},
        {"S: +OK ready <not a msg-id>", false, true},
        {"S: +OK ready <\x01\x02@x>", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.greeting);
        // Set up before connecting, because the greeting is read, and a bad stamp logged, inside
        // connectToHostName.
        ZLogCapture log;
        ZScriptedServer server({QString::fromLatin1(c.greeting)});
        auto p = connected(server);
        EXPECT_EQ(p->supportsAPOP(), c.apop);
        EXPECT_EQ(p->APOPTimestamp().isNull(), !c.apop);
        EXPECT_EQ(log.contains(QStringLiteral("POP3 greeting time stamp is not a well-formed msg-id")),
                  c.logged);
        if (!c.apop) {
            EXPECT_EQ(zRaisedName([&] { p->apop(QStringLiteral("u"), QStringLiteral("p")); }),
                      NSInternalInconsistencyException)
                << "nothing is sent without a usable stamp";
        }
        finish(p, server);
    }
}

TEST(ZPOP3Protocol, GreetingOtherThanOKEndsTheConnection)
{
    struct Case {
        const char *reply;
        const char *reason;
    } cases[] = {
        {"S: -ERR too busy", "-ERR too busy"},
        {"X", "Communication Error: The server closed the connection"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        ZScriptedServer server({QString::fromLatin1(c.reply)});
        // Built here and not through connected(), since the connect itself raises and p must
        // remain available for finish().
        auto p = std::make_shared<ZPOP3Protocol>();
        QString reason;
        EXPECT_EQ(zRaisedName(
                      [&] {
                          p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false,
                                               false, false);
                      },
                      &reason),
                  ZProtocolConnectionException);
        EXPECT_EQ(reason, QString::fromLatin1(c.reason));
        finish(p, server);
    }
}

TEST(ZPOP3Protocol, ClearTextLoginNeedsTLSOrTheAccountsConsent)
{
    {
        SCOPED_TRACE("refused: nothing reaches the server");
        ZScriptedServer server({greeting});
        auto p = connected(server);
        EXPECT_FALSE(p->isSecure());
        EXPECT_EQ(zRaisedName([&] { p->user(QStringLiteral("alice")); }), ZAuthNotSupportedException);
        EXPECT_EQ(zRaisedName([&] { p->pass(QStringLiteral("secret1")); }), ZAuthNotSupportedException);
        finish(p, server);
    }
    {
        SCOPED_TRACE("allowed: the password is kept out of the trace");
        // The password holds a space and must go out whole. An empty user name is sent as "USER "
        // with its trailing space, which leaves the refusal to the server.
        ZScriptedServer server({greeting, "C: USER alice", "S: +OK", "C: PASS secret one",
                                "S: +OK Logged in.", "C: USER ", "S: -ERR [AUTH] who?"});
        ZLogCapture log;
        auto p = connected(server, true);
        p->setAllowsClearTextLogin(true);
        p->user(QStringLiteral("alice"));
        p->pass(QStringLiteral("secret one"));
        QString reason;
        EXPECT_EQ(zRaisedName([&] { p->user(QString()); }, &reason), ZProtocolCommandFailedException);
        EXPECT_EQ(reason, QStringLiteral("-ERR [AUTH] who?"));
        // Seeing USER proves that tracing was on; without it the missing password below would
        // prove nothing.
        EXPECT_TRUE(log.contains(QStringLiteral("USER alice")));
        EXPECT_FALSE(log.contains(QStringLiteral("secret"))) << log.lines().join('\n').toStdString();
        finish(p, server);
    }
}

TEST(ZPOP3Protocol, SingleLineRepliesAndTheirOddities)
{
    // The first STAT reply starts with a line that is neither +OK nor -ERR, which is skipped; the
    // status after it is in lower case and still counts.
    ZScriptedServer server({greeting,
                            "C: STAT", "S: * a line that is no status", "S: +ok 2 320",
                            "C: STAT", "S: +OK",
                            "C: LIST 2", "S: +OK 2 200",
                            "C: UIDL 2", "S: +OK 2 u-2\tjunk",
                            "C: DELE 9", "S: -ERR no such message",
                            "C: NOOP", "S: +OK",
                            "C: RSET", "S: +OK maildrop has 2 messages"});
    auto p = connected(server);
    EXPECT_EQ(p->stat()->description(), QStringLiteral("2 320"));
    // A bare +OK is a success with both numbers absent, and absent numbers read as -1.
    EXPECT_EQ(p->stat()->description(), QStringLiteral("-1 -1"));
    EXPECT_EQ(p->listWithMessageNumber(2)->description(), QStringLiteral("2 200"));
    EXPECT_EQ(p->uidlWithMessageNumber(2)->description(), QStringLiteral("2 u-2"));
    QString reason;
    // A refusal raises with the server's whole line as the reason but keeps the connection open,
    // so the NOOP after it gets its own reply.
    EXPECT_EQ(zRaisedName([&] { p->deleWithMessageNumber(9); }, &reason), ZProtocolCommandFailedException);
    EXPECT_EQ(reason, QStringLiteral("-ERR no such message"));
    p->noop();
    p->rset();
    finish(p, server);
}

TEST(ZPOP3Protocol, MultiLineRepliesGiveRecordsAndUnstuffedData)
{
    ZScriptedServer server({greeting,
                            "C: LIST", "S: +OK 2 messages", "S: 1 24", "S: 2 31", "S: .",
                            "C: UIDL", "S: +OK", "S: 1 whqtswO00WBw418f9t5JxYwZ", "S: 2 QhdPYR:00WBw1Ph7x7", "S: .",
                            "C: TOP 1 0", "S: +OK", "S: Subject: one", "S: ", "S: .",
                            "C: RETR 2", "S: +OK 31 octets", "S: Subject: two", "S: ", "S: ..", "S: ...x",
                            "S: .",
                            "C: RETR 3", "S: -ERR no such message",
                            "C: NOOP", "S: +OK"});
    auto p = connected(server);
    QStringList got;
    for (const auto &info : p->list())
        got << info->description();
    EXPECT_EQ(got, (QStringList{"1 24", "2 31"}));
    got.clear();
    for (const auto &info : p->uidl())
        got << info->description();
    EXPECT_EQ(got, (QStringList{"1 whqtswO00WBw418f9t5JxYwZ", "2 QhdPYR:00WBw1Ph7x7"}));
    EXPECT_EQ(p->topWithMessageNumber(1, 0), QByteArray("Subject: one\r\n\r\n"));
    // One leading dot is removed from a stuffed line: ".." becomes "." and "...x" becomes "..x". A
    // dot alone on its line ends the body.
    EXPECT_EQ(p->retrWithMessageNumber(2), QByteArray("Subject: two\r\n\r\n.\r\n..x\r\n"));
    // A refused RETR has no body. Reading on for one would take the reply to NOOP as message data.
    EXPECT_EQ(zRaisedName([&] { p->retrWithMessageNumber(3); }), ZProtocolCommandFailedException);
    p->noop();
    finish(p, server);
}

TEST(ZPOP3Protocol, RetrieveProgressComesEveryStepAndAtTheEnd)
{
    QStringList body;
    for (int i = 0; i < 10; ++i)
        body << QStringLiteral("S: ") + QString(298, QLatin1Char(char('a' + i))); // 300 bytes with CR LF
    struct Case {
        const char *name;
        bool delegate;
        bool implements;
        quint64 step;
        // A report comes once at least step bytes have arrived since the last one. With lines of
        // 300 bytes and step 1000 the first is at 1200; the next is due from 2200 and comes at
        // 2400, where counting multiples of 1000 would give 2100. The end reports 3000, although
        // only 600 more bytes came.
        QList<quint64> reports;
    } cases[] = {
        {"step 1000", true, true, 1000, {1200, 2400, 3000}},
        {"step 0: only the end", true, true, 0, {3000}},
        {"a delegate without the method", true, false, 1000, {}},
        {"no delegate", false, false, 1000, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(QStringList{greeting, "C: RETR 1", "S: +OK"} + body + QStringList{"S: ."});
        auto p = connected(server);
        auto recorder = std::make_shared<ZPOP3ProgressRecorder>();
        if (c.delegate)
            p->setDelegate(c.implements ? std::static_pointer_cast<ZObject>(recorder)
                                        : std::make_shared<ZObject>());
        p->setMonitorIncrements(c.step);
        EXPECT_EQ(p->retrWithMessageNumber(1).size(), 3000);
        EXPECT_EQ(recorder->lengths, c.reports);
        finish(p, server);
    }
}

TEST(ZPOP3Protocol, MessageDataIsBoundedByItsListSize)
{
    // 4 x 10 octets and the slack: 1048616 bytes at most.
    QByteArray flood;
    // 20000 lines of 60 bytes make 1200000 bytes, more than the bound of 40 + 1048576 = 1048616,
    // and no closing dot follows.
    for (int i = 0; i < 20000; ++i)
        flood += QByteArray(58, 'z') + "\r\n";
    ZScriptedServer server({greeting, "C: LIST 1", "S: +OK 1 10", "C: RETR 1", "S: +OK",
                            "R: " + QString::fromLatin1(flood)});
    auto p = connected(server);
    // LIST comes first because its size of 10 octets is what the bound for message 1 is computed
    // from.
    p->listWithMessageNumber(1);
    QString reason;
    EXPECT_EQ(zRaisedName([&] { p->retrWithMessageNumber(1); }, &reason), ZProtocolConnectionException);
    EXPECT_EQ(reason, QStringLiteral("Communication Error: The server sent more than 1048616 bytes "
                                     "of message 1 in reply to RETR"));
    // The rest of the body may still be on its way and could not be told from a later reply, so
    // the connection is given up.
    EXPECT_FALSE(p->socket()->isConnected());
    p.reset(); // the server's tail may see the connection cut while it writes
}

TEST(ZPOP3Protocol, BodyCutShortEndsTheConnection)
{
    ZScriptedServer server({greeting, "C: UIDL", "S: +OK", "S: 1 a", "X"});
    auto p = connected(server);
    QString reason;
    // One complete record came, but without the closing dot the list may be short, so uidl()
    // raises instead of returning it.
    EXPECT_EQ(zRaisedName([&] { p->uidl(); }, &reason), ZProtocolConnectionException);
    EXPECT_EQ(reason, QStringLiteral("Communication Error: The server closed the connection"));
    finish(p, server);
}

TEST(ZPOP3Protocol, QuitClosesTheSocketWhateverTheAnswer)
{
    struct Case {
        const char *reply;
        // An empty name means nothing was raised. A server that hangs up without answering QUIT
        // counts as a normal end, while -ERR is passed on, since it can tell that deletions were
        // not carried out.
        QString raised;
    } cases[] = {
        {"S: +OK bye", QString()},
        {"X", QString()},
        {"S: -ERR some deleted messages not removed", ZProtocolCommandFailedException},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        ZScriptedServer server({greeting, "C: QUIT", QString::fromLatin1(c.reply)});
        auto p = connected(server);
        EXPECT_EQ(zRaisedName([&] { p->quit(); }), c.raised);
        EXPECT_FALSE(p->socket()->isConnected());
        finish(p, server);
    }
}

TEST(ZPOP3Protocol, RefusedSTLSLeavesThePlainConnection)
{
    ZScriptedServer server({greeting, "C: STLS", "S: -ERR not now", "C: NOOP", "S: +OK"});
    auto p = std::make_shared<ZPOP3Protocol>();
    p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 2, true, true, false);
    EXPECT_EQ(zRaisedName([&] { p->stls(true, QStringLiteral("127.0.0.1")); }),
              ZProtocolCommandFailedException);
    EXPECT_FALSE(p->isSecure());
    // The login check goes by the actual state of the connection, not by the TLS type that was
    // asked for.
    EXPECT_EQ(zRaisedName([&] { p->user(QStringLiteral("alice")); }), ZAuthNotSupportedException);
    p->noop();
    finish(p, server);
}

TEST(ZPOP3Protocol, ATrickledMessageEndsWithATimeOut)
{
    ZUserDefaults::standardUserDefaults().setObject(0.5, ZProtocolTimeout);
    // At one byte per 100 ms these 405 bytes take about 40 seconds, while a time-out of 0.5
    // seconds sees about five of them, far fewer than the 1024 required.
    const QByteArray body = QByteArray(400, 'y') + "\r\n.\r\n";
    std::atomic<bool> clientDone{false};
    std::atomic<qsizetype> sent{0};
    ZLoopbackServer server([&](ZTestConnection &c) {
        c.write("+OK ready\r\n");
        c.readLine();
        c.write("+OK 402 octets\r\n");
        for (char byte : body) {
            // Ends the trickle once the client has given up; otherwise the handler could go on for
            // the rest of the 40 seconds.
            if (clientDone || !c.write(QByteArray(1, byte)))
                break;
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        c.waitForPeerClose(10000);
    });
    auto p = std::make_shared<ZPOP3Protocol>();
    p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, false);
    QString reason;
    EXPECT_EQ(zRaisedName([&] { p->retrWithMessageNumber(1); }, &reason), ZProtocolConnectionException);
    clientDone = true;
    EXPECT_EQ(reason, QStringLiteral("Communication Error: Timed out: the server sent fewer than 1024 bytes "
                                     "in 0.5 seconds"));
    // Every byte came within the time-out: a bound per read alone waited
    // for the whole message (40 s).
    EXPECT_LT(sent.load(), body.size() / 10) << sent.load() << " bytes sent";
    p.reset();
    // The default is shared by the process; left in place it would give later tests a time-out of
    // half a second.
    ZUserDefaults::standardUserDefaults().removeObjectForKey(ZProtocolTimeout);
}
