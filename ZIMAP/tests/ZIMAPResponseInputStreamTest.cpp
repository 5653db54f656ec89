/*
 * Checks how a byte stream is cut into IMAP responses when a line may announce a literal whose
 * bytes, line ends included, belong to the same response. Chunked in-memory sources vary the size
 * of the reads, and recorders note the delegate's progress events and the reads made of the
 * source. Further tests cover the size limits and the memory taken for a literal that is announced
 * but does not arrive. The last one goes through the engine and a scripted server.
 */
#include "ZIMAP/wire/ZIMAPResponseInputStream.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/streams/ZTestStreams.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAPTestProtocol.h"
#include "ZMessage/service/ZArgument.h"

#include <gtest/gtest.h>

namespace {

// Reads until a null array comes back, which marks the end of the input. The chunk size caps what
// the source hands over per read.
QList<QByteArray> responsesOf(const QByteArray &input, quint64 chunkBytes)
{
    ZIMAPResponseInputStream stream(std::make_shared<ZChunkedInputStream>(input, chunkBytes));
    QList<QByteArray> responses;
    for (QByteArray r = stream.readResponseData(); !r.isNull(); r = stream.readResponseData())
        responses << r;
    return responses;
}

// Takes all three delegate roles in one object and writes the events into one list as text, so
// their order is checked along with their numbers.
class ZProgressRecorder : public ZObject,
                          public ZIMAPLiteralWillBeginDelegate,
                          public ZIMAPLiteralProgressDelegate,
                          public ZIMAPLiteralDidFinishDelegate {
public:
    QStringList events;
    void streamWillBeginReadingLiteralOfLength(ZIMAPResponseInputStream &, quint64 length) override
    {
        events << QStringLiteral("begin %1").arg(length);
    }
    void streamDidReadLiteralOfLength(ZIMAPResponseInputStream &, quint64 length, quint64 remaining) override
    {
        events << QStringLiteral("read %1 left %2").arg(length).arg(remaining);
    }
    void streamDidFinishReadingLiteralOfLength(ZIMAPResponseInputStream &, quint64 length) override
    {
        events << QStringLiteral("finish %1").arg(length);
    }
};

// Records the size of every read the stream makes of its input.
class ZReadSizeRecorder : public ZChunkedInputStream {
public:
    using ZChunkedInputStream::ZChunkedInputStream;
    QList<quint64> sizes;
    quint64 readBytes(void *buffer, quint64 length) override
    {
        // What counts is the number of bytes delivered, which can be smaller than the length asked
        // for.
        const quint64 n = ZChunkedInputStream::readBytes(buffer, length);
        // Leaves out single-byte reads, which fetch the lines, so that the list shows how literals
        // are read.
        if (n > 1)
            sizes << n;
        return n;
    }
};

// Gives the reason of a line-too-long error, the name of any other ZException, and a null string
// when nothing was raised. Comparing with an exact reason therefore checks the kind of exception
// too.
QString tooLongReason(ZIMAPResponseInputStream &stream)
{
    try {
        stream.readResponseData();
    } catch (const ZException &e) {
        return e.name() == ZLineTooLongException ? e.reason() : e.name();
    }
    return QString();
}

} // namespace

// A literal counts when {digits} stands right before CRLF. With a bare LF, {3} announces nothing
// and "abc" becomes a response of its own. Input that ends early yields the bytes that came,
// without an error.
TEST(ZIMAPResponseInputStream, JoinsLiteralsWhateverTheReadSizes)
{
    struct Case {
        const char *name;
        QByteArray input;
        QList<QByteArray> responses;
    } cases[] = {
        {"literal of 5", "* 1 FETCH (BODY[] {5}\r\nhello)\r\n* 2 EXISTS\r\n",
         {"* 1 FETCH (BODY[] {5}\r\nhello)\r\n", "* 2 EXISTS\r\n"}},
        {"literal of 0", "* 1 FETCH (BODY[] {0}\r\n)\r\nA1 OK\r\n", {"* 1 FETCH (BODY[] {0}\r\n)\r\n", "A1 OK\r\n"}},
        {"literal of line ends", "* 1 X {4}\r\n\r\n\r\n rest\r\n", {"* 1 X {4}\r\n\r\n\r\n rest\r\n"}},
        {"two literals", "* 1 X {1}\r\na {2}\r\nbc\r\n", {"* 1 X {1}\r\na {2}\r\nbc\r\n"}},
        {"announcement with LF only", "* 1 X {3}\nabc\r\n", {"* 1 X {3}\n", "abc\r\n"}},
        {"braces without digits", "* 1 X {}\r\n", {"* 1 X {}\r\n"}},
        {"not at the end", "* 1 X {3} y\r\n", {"* 1 X {3} y\r\n"}},
        {"ends inside the literal", "* 1 X {9}\r\nabc", {"* 1 X {9}\r\nabc"}},
        {"ends after the literal", "* 1 X {3}\r\nabc", {"* 1 X {3}\r\nabc"}},
        {"last line without end", "A1 OK", {"A1 OK"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Small chunks split the braces, the CRLF and the literal at different places, while 4096
        // hands over a whole input at once. The result must be the same.
        for (quint64 chunk : {1, 2, 3, 7, 4096}) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(responsesOf(c.input, chunk), c.responses);
        }
    }
}

// Progress is reported after a block has been read, once at least the increment has come in since
// the last report. With 100000 the blocks are 32768 bytes, so the first report comes after four,
// at 131072. The rest stays below the increment and ends in the finish event.
TEST(ZIMAPResponseInputStream, ReportsProgressInSteps)
{
    struct Case {
        quint64 increments, literal;
        QStringList events;
        // The block size depends on the increment: 2048 bytes for 100, 32768 for 100000. With 0
        // there are no reports between begin and finish, and blocks start at 65536.
        QList<quint64> reads;
    } cases[] = {
        {100, 5000, {"begin 5000", "read 2048 left 2952", "read 4096 left 904", "finish 5000"}, {2048, 2048, 904}},
        {100000, 200000, {"begin 200000", "read 131072 left 68928", "finish 200000"},
         {32768, 32768, 32768, 32768, 32768, 32768, 3392}},
        {0, 5000, {"begin 5000", "finish 5000"}, {5000}},
        {0, 200000, {"begin 200000", "finish 200000"}, {65536, 65536, 68928}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.increments);
        const QByteArray head = "* 1 X {" + QByteArray::number(c.literal) + "}\r\n";
        const QByteArray input = head + QByteArray(qsizetype(c.literal), 'x') + ")\r\n";
        // The source can hand over a megabyte at a time, more than any input here, so the recorded
        // sizes are the stream's own choice.
        auto source = std::make_shared<ZReadSizeRecorder>(input, 1 << 20);
        ZIMAPResponseInputStream stream(source);
        auto recorder = std::make_shared<ZProgressRecorder>();
        stream.setDelegate(recorder);
        stream.setMonitorIncrements(c.increments);
        EXPECT_EQ(stream.readResponseData(), input);
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_EQ(source->sizes, c.reads); // lines are read byte by byte
    }
    // A literal cut short reports what arrived.
    ZIMAPResponseInputStream cut(std::make_shared<ZChunkedInputStream>("* 1 X {10}\r\nabc", 1));
    auto recorder = std::make_shared<ZProgressRecorder>();
    cut.setDelegate(recorder);
    cut.readResponseData();
    EXPECT_EQ(recorder->events, (QStringList{"begin 10", "finish 3"}));
}

// Limits are checked on the announced size, before the literal is read, so a few bytes of input
// are enough to trigger them.
TEST(ZIMAPResponseInputStream, RefusesWhatPassesItsBounds)
{
    ZIMAPResponseInputStream huge(std::make_shared<ZChunkedInputStream>("* 1 X {536870913}\r\nabc", 64));
    EXPECT_EQ(tooLongReason(huge), "*** -[ZIMAPResponseInputStream readResponseData]: a literal of 536870913 "
                                   "bytes, more than 536870912");
    // This count does not fit into 64 bits and must be refused, not wrapped round to a small
    // number.
    ZIMAPResponseInputStream overflow(
        std::make_shared<ZChunkedInputStream>("* 1 X {99999999999999999999999}\r\n", 64));
    EXPECT_FALSE(tooLongReason(overflow).isNull());

    // The lines of one response count together, literal bytes aside.
    QByteArray many;
    // A literal of 0 keeps the response open, so the lines add up. Each has 11 bytes: nine make
    // 99, still within 100, and the tenth makes 110.
    for (int i = 0; i < 20; ++i)
        many += "* 1 X {0}\r\n";
    ZIMAPResponseInputStream lines(std::make_shared<ZChunkedInputStream>(many + "end\r\n", 64));
    lines.setMaxLineBytes(100);
    EXPECT_TRUE(tooLongReason(lines).contains("response lines of 110 bytes, more than 100"));

    // The line has 12 bytes and announces 50 more, which makes the 62 of the message.
    ZIMAPResponseInputStream bytes(std::make_shared<ZChunkedInputStream>("* 1 X {50}\r\n", 64));
    bytes.setMaxResponseBytes(40);
    EXPECT_TRUE(tooLongReason(bytes).contains("a response of 62 bytes, more than 40"));
}

TEST(ZIMAPResponseInputStream, MemoryFollowsTheBytesThatArrive)
{
    // A server announcing 500 MB and sending three bytes costs no 500 MB.
    ZIMAPResponseInputStream stream(std::make_shared<ZChunkedInputStream>("* 1 X {500000000}\r\nabc", 4096));
    const QByteArray data = stream.readResponseData();
    EXPECT_EQ(data, "* 1 X {500000000}\r\nabc");
    // The result has 22 bytes. The bound of 4 MB leaves room for a first block but not for a
    // buffer of the announced size.
    EXPECT_LT(data.capacity(), 4 << 20);
}

TEST(ZIMAPResponseInputStream, DeliversWholeResponsesToTheEngine)
{
    // The first piece holds 11 of the 12 literal bytes, and the last one, "d", follows after a
    // pause. The engine must wait for it instead of taking the response as complete.
    ZScriptedServer server({"S: * OK ready", "C: A0000 FETCH 1 (UID BODY[])",
                            "R: * 1 FETCH (UID 7 BODY[] {12}\r\nhello\r\nworl", "W: 50", "R: d)\r\n",
                            "S: A0000 OK done", "C: A0001 FETCH 2 BODY[]", "S: * 2 FETCH (BODY[] {536870913}"});
    auto p = ZIMAPTestProtocol::connectedTo(server);
    const ZResponseList responses = p->sendCommand(QStringLiteral("FETCH"), [] {
        auto a = ZArgument::argument();
        a->addAtom(QStringLiteral("1"));
        a->addAtom(QStringLiteral("(UID BODY[])"));
        return a;
    }());
    // The list holds the FETCH answer and, after it, the tagged completion.
    ASSERT_EQ(responses.size(), 2);
    auto fetch = std::static_pointer_cast<ZIMAPResponse>(responses[0]);
    ASSERT_TRUE(fetch->fetchDataItem<ZIMAPBody>());
    EXPECT_EQ(fetch->fetchDataItem<ZIMAPBody>()->data(), "hello\r\nworld");
    EXPECT_EQ(fetch->fetchDataItem<ZIMAPUID>()->UID(), 7);

    // An oversized literal ends the connection instead of being read.
    auto arg = ZArgument::argument();
    arg->addAtom(QStringLiteral("2"));
    arg->addAtom(QStringLiteral("BODY[]"));
    try {
        p->sendCommand(QStringLiteral("FETCH"), arg);
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_TRUE(e.reason().contains("a literal of 536870913 bytes")) << e.reason().toStdString();
    }
    p.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}
