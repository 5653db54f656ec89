/*
 * Drives the protocol engine over a loopback connection against a server that follows a written
 * transcript, and checks both the bytes exchanged and the exceptions raised. In the transcripts
 * "S:" lines are sent by the server, "C:" lines are expected from the client, "L:" counts literal
 * bytes, "W:" waits for milliseconds and "X" ends the connection. A test connects, which consumes
 * the greeting, issues its commands, drops the protocol object and then asks finish() whether the
 * whole transcript was played. The stalled and aborted exchanges skip that last question, and the
 * CRLF stream test needs no server.
 */
#include "ZProtocolTestSupport.h"

#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestCertificates.h"

#include <openssl/ssl.h>
#include "ZBasic/streams/ZBufferedOutputStream.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/service/ZArgument.h"
#include "ZMessage/service/ZCRLFOutputStream.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZResponseInputStream.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
// The greeting is read while connecting, so each script needs its "* OK" line before the first
// command. The third argument 0 means a plain connection where the TLS test passes 1, and the last
// one turns on the trace, which only the hidden-line test wants.
std::shared_ptr<ZTestProtocol> connected(ZScriptedServer &server, bool tagged = true)
{
    auto p = std::make_shared<ZTestProtocol>(tagged);
    p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, false);
    return p;
}
} // namespace

TEST(ZProtocol, TagsRunFromA0000AndWrapAfterA9999)
{
    // The engine starts at A0000 because ZTestProtocol sets the counter to 0. Moving it to 9999
    // gives A9999 for the second command, and the third must come round to A0000 again instead of
    // growing a fifth digit.
    ZScriptedServer server({"S: * OK hello", "C: A0000 NOOP", "S: A0000 OK done",
                            "C: A9999 NOOP", "S: A9999 OK done", "C: A0000 NOOP",
                            "S: A0000 OK done"});
    auto p = connected(server);
    p->sendCommand(QStringLiteral("NOOP"));
    p->setTagCounter(9999);
    p->sendCommand(QStringLiteral("NOOP"));
    p->sendCommand(QStringLiteral("NOOP"));
    // Drops the last reference before finish(), so the client side is gone when the server is
    // asked for its verdict.
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZProtocol, UntaggedEngineWritesTheBareCommand)
{
    // The reply still begins with a word, "A", because ZTestResponse takes the first atom of a
    // line without "*" or "+" as its tag. A line starting with "*" would count as untagged.
    ZScriptedServer server({"S: * OK hello", "C: NOOP", "S: A OK done"});
    auto p = connected(server, false);
    // Starts with a visible value so that the null check proves writeCommand cleared the tag
    // itself and did not merely leave it alone.
    QString tag = QStringLiteral("unchanged");
    p->writeCommand(QStringLiteral("NOOP"), nullptr, &tag);
    EXPECT_TRUE(tag.isNull());
    EXPECT_TRUE(p->readResponses().last()->isOK());
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZProtocol, ReplyEndsAtItsOwnTagAndHandlersSeeEveryResponse)
{
    // B0001 is a tagged OK too, but not for this command. If any tagged line ended the reply, the
    // list would stop at two responses and A0000 would be left for the next command to trip over.
    ZScriptedServer server({"S: * OK hello", "C: A0000 SELECT INBOX", "S: * 3 EXISTS",
                            "S: B0001 OK someone else", "S: A0000 OK [READ-WRITE] done"});
    auto p = connected(server);
    auto failing = std::make_shared<ZRecordingHandler>();
    // The raising handler is registered first, so the second one sees the responses only if an
    // exception does not cut the round short. It records before it raises, which is why its own
    // list also reaches three.
    failing->raises = true;
    auto second = std::make_shared<ZRecordingHandler>();
    p->addHandler(failing);
    p->addHandler(second);
    p->addHandler(std::make_shared<ZObject>()); // not a handler: ignored
    ZLogCapture log;
    auto arg = ZArgument::argument();
    arg->addAString(QStringLiteral("INBOX"));
    const ZResponseList responses = p->sendCommand(QStringLiteral("SELECT"), arg);
    ASSERT_EQ(responses.size(), 3);
    EXPECT_EQ(second->seen, (QStringList{QStringLiteral("* 3 EXISTS"), QStringLiteral("B0001 OK someone else"),
                                         QStringLiteral("A0000 OK [READ-WRITE] done")}));
    EXPECT_EQ(failing->seen.size(), 3);
    // One entry for each of the three responses that made the handler raise. The plain ZObject
    // adds none.
    EXPECT_EQ(log.count(), 3);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Exception raised during invoking -[ZRecordingHandler protocol:handleResponse:].  Ignored.  "
        "Exception: handler failed")));
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZProtocol, ResultsBecomeProtocolExceptions)
{
    // Each reply answers A0000 CHECK. The "%@ %s" in the BAD text must come back untouched, which
    // shows that server text is never used as a format. A synthetic response is one the engine
    // makes up itself when the server sent nothing to quote, as at the end of input.
    struct Case {
        const char *name;
        QString reply;
        QString exception;
        QString reason;
        bool synthetic;
    } cases[] = {
        {"no", "S: A0000 NO [TRYCREATE] no such box", ZProtocolCommandFailedException,
         "[TRYCREATE] no such box", false},
        {"bad", "S: A0000 BAD parse error %@ %s", ZProtocolBadCommandException, "parse error %@ %s", false},
        {"bye", "S: * BYE shutting down", ZProtocolConnectionException, "shutting down", false},
        {"eof", "X", ZProtocolConnectionException, "Communication Error: The server closed the connection", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server({"S: * OK hello", "C: A0000 CHECK", c.reply});
        auto p = connected(server);
        try {
            p->sendCommand(QStringLiteral("CHECK"));
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), c.exception);
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_TRUE(zm::isProtocolException(e));
            EXPECT_EQ(zm::isSyntheticResponse(e), c.synthetic);
            // Only a response that really came from the server has a text to show, so this is null
            // exactly in the synthetic case.
            EXPECT_EQ(zm::protocolResponseString(e).isNull(), c.synthetic);
            // Stays -1 even for [TRYCREATE], because ZTestResponse::getResponseCode never fills in
            // a code. For the same reason the bracketed word remains part of the reason.
            EXPECT_EQ(zm::protocolResponseCode(e), -1);
        }
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZProtocol, CommandsOnAnEndedConnectionRaiseTheConnectionException)
{
    // Three ways for a connection to end. After a BYE the first exception carries the server's own
    // line, so it is not synthetic; for the other two the engine has to make one up.
    struct Case {
        const char *name;
        QString ending;
        bool firstSynthetic;
    } cases[] = {
        {"end of input", "X", true},
        {"server BYE", "S: * BYE going away", false},
        {"line past the bound", "S: * " + QString(100, QLatin1Char('x')), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server({"S: * OK hello", "C: A0000 NOOP", c.ending});
        auto p = connected(server);
        // Set after connecting, so the greeting is read under the default bound. The third case
        // sends "* " and 100 letters, 102 bytes, well past 64, while "* BYE going away" fits.
        p->responseInputStream()->setMaxLineBytes(64);
        try {
            p->sendCommand(QStringLiteral("NOOP"));
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZProtocolConnectionException);
            EXPECT_EQ(zm::isSyntheticResponse(e), c.firstSynthetic);
        }
        // The connection is gone: every later command says so in the
        // engine's own terms, never as a socket or program error.
        for (int i = 0; i < 2; ++i) {
            try {
                p->sendCommand(QStringLiteral("NOOP"));
                ADD_FAILURE() << "no exception";
            } catch (const ZException &e) {
                EXPECT_EQ(e.name(), ZProtocolConnectionException);
                EXPECT_TRUE(zm::isSyntheticResponse(e));
                EXPECT_TRUE(e.reason().startsWith(QStringLiteral("Communication Error: ")))
                    << e.reason().toStdString();
            }
        }
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZProtocol, HiddenLinesStayOutOfTheTraceAndFailedWritesLeaveNothing)
{
    ZScriptedServer server({"S: * OK hello", "C: A0000 AUTHENTICATE PLAIN", "S: +",
                            "C: AGFsaWNlAHNlY3JldA==", "S: A0000 OK welcome", "C: A0001 NOOP",
                            "X"});
    // Must exist before the connection is made, since the trace is written from then on.
    ZLogCapture trace;
    auto p = std::make_shared<ZTestProtocol>();
    p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, true);
    QString tag;
    p->writeCommand(QStringLiteral("AUTHENTICATE PLAIN"), nullptr, &tag);
    EXPECT_TRUE(p->readResponse()->isContinuation());
    // The embedded line break would smuggle in a second command. The line is refused whole: the
    // script expects only the correct line next, so a single byte of this one reaching the server
    // would fail the transcript.
    EXPECT_THROW(p->writeContinuationLine("AGFsaWNl\r\nA9 LOGOUT", ZCommandTrace::Hidden),
                 ZException);
    p->writeContinuationLine("AGFsaWNlAHNlY3JldA==", ZCommandTrace::Hidden);
    EXPECT_TRUE(p->readResponsesWithTag(tag).last()->isOK());
    EXPECT_TRUE(trace.contains(QStringLiteral("[credentials hidden]")));
    // This prefix is shared by the refused and the accepted line, so one check covers both.
    EXPECT_FALSE(trace.contains(QStringLiteral("AGFsaWNl")));
    EXPECT_TRUE(trace.contains(QStringLiteral("A0000 OK welcome")));

    // The server goes; the login that follows cannot be sent and must not
    // wait in the buffer for a later flush.
    EXPECT_THROW(p->sendCommand(QStringLiteral("NOOP")), ZException);
    // From here on the trace holds only what the failed login leaves behind.
    trace.clear();
    auto login = ZArgument::argument();
    login->addAString(QStringLiteral("alice"));
    login->addString(QStringLiteral("secret"));
    EXPECT_THROW(p->sendCommand(QStringLiteral("LOGIN"), login, ZCommandTrace::Hidden), ZException);
    EXPECT_THROW(p->writeContinuationLine("c2VjcmV0", ZCommandTrace::Hidden), ZException);
    // The buffer is looked at directly, because a credential left in it would not show in the
    // trace until some later flush.
    auto *output = dynamic_cast<ZBufferedOutputStream *>(p->outputStream().get());
    ASSERT_TRUE(output);
    EXPECT_EQ(output->waitingBytes(), 0u);
    EXPECT_FALSE(trace.contains(QStringLiteral("secret")));
    // The capture is still active while the streams are torn down, so a complaint about unflushed
    // bytes would be caught.
    p.reset();
    EXPECT_FALSE(trace.contains(QStringLiteral("not flushed"))) << "nothing was left to lose";
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZProtocol, StalledServerEndsAfterTheTimeoutAndAbortEndsAtOnce)
{
    // The default must be set before connecting for the new protocol to pick it up. It is shared
    // by the whole process, hence the removal after the first block, so that neither the abort
    // case nor later tests run with 0.3 seconds.
    ZUserDefaults::standardUserDefaults().setObject(0.3, ZProtocolTimeout);
    {
        // The server stays silent for 1.5 seconds, five times the timeout, so the timeout decides
        // the outcome. The client leaves in the middle of the script, so finish() is not asked.
        ZScriptedServer server({"S: * OK hello", "C: A0000 WAIT", "W: 1500"});
        auto p = connected(server);
        EXPECT_EQ(p->timeout(), 0.3);
        try {
            p->sendCommand(QStringLiteral("WAIT"));
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZProtocolConnectionException);
            EXPECT_TRUE(zm::isSyntheticResponse(e));
            EXPECT_TRUE(e.reason().startsWith(QStringLiteral("Communication Error: "))) << e.reason().toStdString();
        }
        p.reset();
    }
    ZUserDefaults::standardUserDefaults().removeObjectForKey(ZProtocolTimeout);
    {
        ZScriptedServer server({"S: * OK hello", "C: A0000 WAIT", "W: 5000"});
        auto p = connected(server);
        // The thread holds its own reference, which keeps the protocol alive during abort(). The
        // 100 ms let the main thread get into its wait; the exception name then tells an abort
        // from a timeout or a lost connection.
        std::thread aborter([p] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            p->abort();
        });
        try {
            p->sendCommand(QStringLiteral("WAIT"));
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZUserAbortException);
        }
        // Reached even when no exception came, because ADD_FAILURE does not return. Destroying a
        // thread that is still joinable would end the whole program.
        aborter.join();
        p.reset();
    }
}

TEST(ZProtocol, ArgumentsChooseTheirForm)
{
    // Eight characters but nine bytes in UTF-8, since the u-umlaut takes two. The literal header
    // must say {9}; counting characters would announce {8} and leave one byte over.
    const QString german = QString::fromUtf8("Entw\xC3\xBCrfe");
    // The two sides of the size limit: 1024 characters still go out as a bare word, 1025 become a
    // literal.
    const QString letters1024(1024, QLatin1Char('a'));
    const QString letters1025(1025, QLatin1Char('a'));
    // An argument is written bare, quoted or as a literal, whichever is the simplest form that can
    // carry it. addAString may go bare, addString at least quotes, and a line feed or non-ASCII
    // text forces a literal. addAtom does not choose at all and writes its text as given, blank
    // included. After a literal the "C: " line is the empty rest of the command.
    struct Case {
        const char *name;
        std::function<void(ZArgument &)> build;
        QStringList exchange; // after "C: A0000 X " prefix handling below
    } cases[] = {
        {"astring bare", [](ZArgument &a) { a.addAString(QStringLiteral("INBOX")); }, {"C: A0000 X INBOX"}},
        {"string quoted", [](ZArgument &a) { a.addString(QStringLiteral("INBOX")); }, {"C: A0000 X \"INBOX\""}},
        {"empty astring", [](ZArgument &a) { a.addAString(QStringLiteral("")); }, {"C: A0000 X \"\""}},
        {"empty string", [](ZArgument &a) { a.addString(QString()); }, {"C: A0000 X \"\""}},
        {"space quoted", [](ZArgument &a) { a.addAString(QStringLiteral("Sent Items")); }, {"C: A0000 X \"Sent Items\""}},
        {"inner quote escaped", [](ZArgument &a) { a.addAString(QStringLiteral("a\"b\\c")); },
         {"C: A0000 X \"a\\\"b\\\\c\""}},
        {"bracket bare", [](ZArgument &a) { a.addAString(QStringLiteral("x]y")); }, {"C: A0000 X x]y"}},
        {"1024 bare", [=](ZArgument &a) { a.addAString(letters1024); }, {"C: A0000 X " + letters1024}},
        {"non-ASCII literal", [=](ZArgument &a) { a.addAString(german); },
         {"C: A0000 X {9}", "S: + go", "L: 9", "C: "}},
        {"1025 literal", [=](ZArgument &a) { a.addAString(letters1025); },
         {"C: A0000 X {1025}", "S: + go", "L: 1025", "C: "}},
        {"quote then LF literal", [](ZArgument &a) { a.addString(QStringLiteral("a\"b\nc")); },
         {"C: A0000 X {5}", "S: + go", "L: 5", "C: "}},
        {"atom unchecked", [](ZArgument &a) { a.addAtom(QStringLiteral("BODY[] x")); }, {"C: A0000 X BODY[] x"}},
        {"nested list", [](ZArgument &a) {
             auto n = ZArgument::argument();
             n->addInteger(5);
             n->addAtom(QStringLiteral("FLAGS"));
             a.addArgument(n);
             // A null argument still takes its place in the command, as an empty list: the result
             // is "(5 FLAGS) ()".
             a.addArgument(nullptr);
         }, {"C: A0000 X (5 FLAGS) ()"}},
        {"nil literal", [](ZArgument &a) { a.addLiteral(QByteArray()); }, {"C: A0000 X {0}", "S: + go", "C: "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Wraps the exchange of the case between the greeting and the final OK. Every case has a
        // fresh connection, so the tag is always A0000.
        QStringList script{"S: * OK hello"};
        script << c.exchange << "S: A0000 OK done";
        ZScriptedServer server(script);
        auto p = connected(server);
        auto arg = ZArgument::argument();
        c.build(*arg);
        EXPECT_NO_THROW(p->sendCommand(QStringLiteral("X"), arg));
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZProtocol, LiteralsWithAndWithoutWaiting)
{
    {
        // The "+" in {12+} tells the server not to answer before the data, so the script has no
        // "S: +" line. An engine that waited for one here would hang, as the server is itself
        // waiting for the 12 bytes.
        ZScriptedServer server({"S: * OK hello", "C: A0000 APPEND {12+}", "L: 12", "C: ",
                                "S: A0000 OK done"});
        auto p = connected(server);
        p->nonSyncLiterals = true;
        auto arg = ZArgument::argument();
        arg->addLiteral(QByteArray("hello world!"));
        p->sendCommand(QStringLiteral("APPEND"), arg);
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
    {
        // Untagged data before the refusal reaches the handlers first.
        ZScriptedServer server({"S: * OK hello", "C: A0000 APPEND {3}", "S: * 4 EXISTS",
                                "S: A0000 NO too big"});
        auto p = connected(server);
        auto handler = std::make_shared<ZRecordingHandler>();
        p->addHandler(handler);
        auto arg = ZArgument::argument();
        // The script has no "L:" line: after the NO the three bytes must not be sent, or the
        // server would read them as a new command.
        arg->addLiteral(QByteArray("abc"));
        try {
            p->sendCommand(QStringLiteral("APPEND"), arg);
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZProtocolCommandFailedException);
            EXPECT_EQ(e.reason(), QStringLiteral("too big"));
        }
        // The refusal itself is not in the list; it reaches the caller as the exception.
        EXPECT_EQ(handler->seen, QStringList{QStringLiteral("* 4 EXISTS")});
        p.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZProtocol, LineBreaksInCommandsAreRefusedBeforeWriting)
{
    ZScriptedServer server({"S: * OK hello", "C: A0000 NOOP", "S: A0000 OK done"});
    auto p = connected(server);
    auto arg = ZArgument::argument();
    // Written as it stands, this atom would end the SELECT line and start a DELETE of its own.
    arg->addAtom(QStringLiteral("INBOX\r\nA0001 DELETE INBOX"));
    EXPECT_THROW(p->sendCommand(QStringLiteral("SELECT"), arg), ZException);
    EXPECT_THROW(p->sendCommand(QStringLiteral("NOOP\r\nA9 LOGOUT")), ZException);
    auto nested = ZArgument::argument();
    auto inner = ZArgument::argument();
    // A NUL character two lists deep, so the check has to descend into nested arguments and look
    // for more than line breaks.
    inner->addAtom(QString(QChar(0)));
    nested->addArgument(inner);
    EXPECT_THROW(p->sendCommand(QStringLiteral("X"), nested), ZException);
    // Nothing was written and the tag was not used: the next command is A0000.
    p->sendCommand(QStringLiteral("NOOP"));
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZCRLFOutputStream, LineEndsBecomeCRLF)
{
    // Each entry of writes is a separate call. In "split crlf" the CR has already gone out as a
    // full line end when the LF arrives, so the stream has to remember its last byte to avoid a
    // second, empty line.
    struct Case {
        const char *name;
        QList<QByteArray> writes;
        QByteArray expected;
    } cases[] = {
        {"lf", {"a\nb"}, "a\r\nb"},
        {"crlf kept", {"a\r\nb"}, "a\r\nb"},
        {"cr", {"a\rb"}, "a\r\nb"},
        {"split crlf", {"a\r", "\nb"}, "a\r\nb"},
        {"two lf", {"\n\n"}, "\r\n\r\n"},
        {"empty write", {"", "x"}, "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_shared<ZDataOutputStream>();
        ZCRLFOutputStream crlf(sink);
        // Nothing has been written yet; -1 cannot be mistaken for a byte value.
        EXPECT_EQ(crlf.lastByte(), -1);
        for (const QByteArray &w : c.writes)
            crlf.writeBytes(w.constData(), quint64(w.size()));
        EXPECT_EQ(sink->data(), c.expected);
    }
}

TEST(ZProtocol, TLSFromTheStart)
{
    ZTestCertificateSpec spec;
    const ZTestIdentity identity = ZTestIdentity::make(spec);
    SSL_CTX *ctx = identity.newServerContext();
    ZLoopbackServer::Options options;
    options.tls = ctx;
    ZScriptedServer server({"S: * OK secure hello", "C: A0000 NOOP", "S: A0000 OK done"}, options);
    // Gives up the test's own reference, and only after the server has been built with the
    // context.
    SSL_CTX_free(ctx);
    auto p = std::make_shared<ZTestProtocol>();
    // The certificate is nobody's: only a connection that does not verify may go on.
    p->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 1, false, false, false);
    EXPECT_TRUE(p->sendCommand(QStringLiteral("NOOP")).last()->isOK());
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}
