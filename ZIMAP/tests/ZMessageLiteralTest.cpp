/*
 * Checks how a message becomes an IMAP literal: it is written once to be measured, that length is
 * announced, and the bytes sent must then match it. The measuring pass also keeps the bytes when
 * they fit a given maximum; otherwise sending runs the writer a second time. The tests therefore
 * use writers that repeat themselves, fail, or change between the two runs, and the last one
 * carries such a change through a command to a scripted server.
 */
#include "ZIMAP/append/ZLengthCounter.h"
#include "ZIMAP/append/ZMessageLiteral.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/streams/ZTestStreams.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAPTestProtocol.h"
#include "ZMessage/service/ZArgument.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZNet/ZNetExceptions.h"

#include <gtest/gtest.h>

namespace {

// A message that writes its text in two pieces, as a message writes its
// headers and then its body.
ZMessageLiteral::Writer messageWriting(const QByteArray &text)
{
    return [text](ZStream &stream) {
        const qsizetype half = text.size() / 2;
        stream.writeData(text.left(half));
        stream.writeData(text.mid(half));
    };
}

// A message that renders differently each time it is written.
ZMessageLiteral::Writer changingMessage(QList<QByteArray> renderings)
{
    // The list is shared, so copies of the writer draw from the same renderings. Measuring takes
    // the first and sending the second; takeFirst() needs a non-empty list, so there must be one
    // rendering for each write.
    auto remaining = std::make_shared<QList<QByteArray>>(std::move(renderings));
    return [remaining](ZStream &stream) {
        stream.writeData(remaining->takeFirst());
    };
}

QByteArray sent(ZMessageLiteral &literal)
{
    ZRecordingOutputStream out;
    literal.writeToStream(out);
    return out.all();
}

} // namespace

TEST(ZMessageLiteral, CountsAndKeepsUpToItsMaximum)
{
    // A maximum of 0 keeps no bytes, yet the length is still counted.
    ZLengthCounter nothing(0);
    nothing.writeData(QByteArray(100000, 'x'));
    EXPECT_EQ(nothing.length(), 100000u);
    EXPECT_TRUE(nothing.buffer().isNull());

    // 60 + 60 = 120 passes the maximum of 100, so the first 60 bytes are given up too: a partial
    // buffer could not stand for the message.
    ZLengthCounter over(100);
    over.writeData(QByteArray(60, 'a'));
    over.writeData(QByteArray(60, 'b'));
    EXPECT_EQ(over.length(), 120u);
    EXPECT_TRUE(over.buffer().isNull());
    over.writeData("c");
    EXPECT_TRUE(over.buffer().isNull()); // dropped for good

    // 60 + 40 is exactly 100, and the limit is inclusive.
    ZLengthCounter exact(100);
    exact.writeData(QByteArray(60, 'a'));
    exact.writeData(QByteArray(40, 'b'));
    EXPECT_EQ(exact.buffer(), QByteArray(60, 'a') + QByteArray(40, 'b'));
}

TEST(ZMessageLiteral, SendsTheCRLFRenderingItAnnounced)
{
    const QByteArray message = "Subject: hi\n\nline one\rline two\r\nend\n";
    const QByteArray crlf = "Subject: hi\r\n\r\nline one\r\nline two\r\nend\r\n";
    // The converted text has 40 bytes, so 0 and 10 force a second run of the writer while 8192
    // lets the kept bytes be sent.
    for (quint64 maximum : {quint64(0), quint64(8192), quint64(10)}) {
        SCOPED_TRACE(maximum);
        const auto literal = ZMessageLiteral::initWithMessage(messageWriting(message), maximum);
        ASSERT_TRUE(literal);
        // The 36 bytes written grow to 40: three lone LFs and one lone CR gain a byte each, and
        // the CRLF already there stays as it is.
        EXPECT_EQ(literal->length(), quint64(crlf.size()));
        EXPECT_EQ(literal->isBuffered(), maximum >= quint64(crlf.size()));
        EXPECT_EQ(sent(*literal), crlf);
        EXPECT_EQ(sent(*literal), crlf); // again, the same
    }
    // An empty message is a valid literal of length 0, unlike the null result for one that fails.
    const auto empty = ZMessageLiteral::initWithMessage(messageWriting(""), 8192);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0u);
    EXPECT_EQ(sent(*empty), "");
}

TEST(ZMessageLiteral, GivesNoLiteralForAMessageThatCannotBeWritten)
{
    ZLogCapture log;
    const auto failing = ZMessageLiteral::initWithMessage(
        [](ZStream &) { ZException::raise(NSGenericException, "disk gone"); }, 8192);
    EXPECT_FALSE(failing);
    EXPECT_TRUE(log.contains("the message could not be written: NSGenericException: disk gone"));
    EXPECT_FALSE(ZMessageLiteral::initWithMessage(nullptr, 0));
    // A cancel is no failure of the message: it passes.
    EXPECT_THROW(ZMessageLiteral::initWithMessage(
                     [](ZStream &) { ZException::raise(ZUserAbortException, "cancelled"); }, 0),
                 ZException);
}

TEST(ZMessageLiteral, NeverSendsOtherThanTheLengthAnnounced)
{
    // The first rendering is measured, the second is sent, and written is what reaches the stream
    // before the exception. In the second case "01234" and its CRLF make 7 bytes and go out;
    // "56789" would make 12 of the announced 10 and is held back whole.
    struct Case {
        const char *name;
        QByteArray measured, sent, written;
    } cases[] = {
        {"grew", "0123456789", "0123456789AB", ""},
        {"grew in a later write", "0123456789", "01234\n56789", "01234\r\n"},
        {"shrank", "0123456789", "01234", "01234"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With a maximum of 0 nothing is kept, so sending has to ask the writer again and meets
        // the changed text.
        const auto plain = ZMessageLiteral::initWithMessage(changingMessage({c.measured, c.sent}), 0);
        ASSERT_TRUE(plain);
        ZRecordingOutputStream out;
        try {
            plain->writeToStream(out);
            // ADD_FAILURE lets the test go on to the check of the bytes below, where FAIL would
            // return at once.
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZSocketWriteFailedException);
            EXPECT_TRUE(e.reason().startsWith("The message changed while it was sent: 10 bytes were announced"));
        }
        EXPECT_EQ(out.all(), c.written);
    }
}

TEST(ZMessageLiteral, AChangedMessageEndsTheConnection)
{
    // The server must never take the bytes after the literal for a command.
    ZScriptedServer server({"S: * OK ready", "C: A0000 APPEND INBOX {5}", "S: + go", "W: 3000"});
    auto p = ZIMAPTestProtocol::connectedTo(server);
    // "hello" is measured, hence the {5} in the script; the 11 bytes of the second rendering must
    // not follow it.
    const auto literal = ZMessageLiteral::initWithMessage(changingMessage({"hello", "hello world"}), 0);
    auto arg = ZArgument::argument();
    arg->addAtom(QStringLiteral("INBOX"));
    arg->addLiteral(literal);
    try {
        p->sendCommand(QStringLiteral("APPEND"), arg);
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        // The command reports a connection error instead of the literal's own write error, but the
        // reason still carries the literal's text.
        EXPECT_EQ(e.name(), ZProtocolConnectionException);
        EXPECT_TRUE(e.reason().contains("The message changed while it was sent")) << e.reason().toStdString();
    }
    // Gives up the test's hold on the client before the server's script is judged.
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}
