/*
 * Checks a set of stream layers: splitting bytes into lines, buffering reads and writes, and
 * pushing bytes back. A test stacks the layer on a source that delivers data, often in small
 * chunks, or on a sink that records writes, then compares the bytes and often the calls that
 * reached the stream below. To tell CR from CR LF, the line reader has to look one byte past a CR;
 * a byte that is not LF goes back through a pushback stream it inserts below itself.
 */
#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/streams/ZTestStreams.h"
#include "ZBasic/streams/ZBufferedInputStream.h"
#include "ZBasic/streams/ZBufferedOutputStream.h"
#include "ZBasic/streams/ZDataInputStream.h"
#include "ZBasic/streams/ZLineInputStream.h"
#include "ZBasic/streams/ZPushbackInputStream.h"

#include <gtest/gtest.h>

namespace {
// Collects lines until a null array marks the end. The test has to be isNull(), not isEmpty(): a
// trimmed blank line is empty but not null, and "\n\n" must give two of them.
QList<QByteArray> readAllLines(ZLineInputStream &s, bool trim)
{
    QList<QByteArray> lines;
    for (QByteArray line; !(line = s.readLineDataTrimmingNewline(trim)).isNull();)
        lines << line;
    return lines;
}

struct LineCase {
    const char *name;
    QByteArray input;
    QList<QByteArray> untrimmed;
    QList<QByteArray> trimmed;
};

// In CR CR LF the first CR ends a line by itself and the second belongs to the LF. A lone CR as
// the whole input is special: untrimmed it is one line, trimmed it gives none, although "x\r"
// gives "x". The NUL row passes explicit lengths, because a plain C string would end at the first
// byte.
const LineCase lineCases[] = {
    {"all three line ends", "a\r\nb\rc\nd", {"a\r\n", "b\r", "c\n", "d"}, {"a", "b", "c", "d"}},
    {"empty lines", "\n\n", {"\n", "\n"}, {"", ""}},
    {"CR at the end", "x\r", {"x\r"}, {"x"}},
    {"lone CR as the whole input", "\r", {"\r"}, {}},
    {"CR CR LF", "\r\r\n", {"\r", "\r\n"}, {"", ""}},
    {"two lone CRs", "a\rb\rc", {"a\r", "b\r", "c"}, {"a", "b", "c"}},
    {"empty input", "", {}, {}},
    {"NUL and 8-bit bytes", QByteArray("\0\xff\n", 3), {QByteArray("\0\xff\n", 3)},
     {QByteArray("\0\xff", 2)}},
};
} // namespace

TEST(ZLineInputStream, SplitsLinesAtEveryKindOfEndWhateverTheReadSizes)
{
    for (const LineCase &c : lineCases) {
        SCOPED_TRACE(c.name);
        for (bool trim : {false, true}) {
            SCOPED_TRACE(trim ? "trimmed" : "untrimmed");
            const QList<QByteArray> &expected = trim ? c.trimmed : c.untrimmed;
            // Reading uses a stream up, so a new one is built for each trim setting and chunk
            // size.
            ZLineInputStream whole(ZDataInputStream::streamWithData(c.input));
            EXPECT_EQ(readAllLines(whole, trim), expected);
            EXPECT_TRUE(whole.readLineData().isNull()) << "stays at its end";
            // One byte per read, and through a small read buffer, so every CR
            // LF pair also arrives split across two reads of the level below.
            for (quint64 chunk : {1, 2, 3}) {
                auto chunked = std::make_shared<ZChunkedInputStream>(c.input, chunk);
                ZLineInputStream direct(chunked);
                EXPECT_EQ(readAllLines(direct, trim), expected) << "chunk " << chunk;
                ZLineInputStream buffered(ZBufferedInputStream::streamWithStream(
                    std::make_shared<ZChunkedInputStream>(c.input, chunk), 2));
                EXPECT_EQ(readAllLines(buffered, trim), expected) << "buffered chunk " << chunk;
            }
        }
    }
}

TEST(ZLineInputStream, InsertsOnePushbackStreamAfterTheFirstLoneCR)
{
    auto data = ZDataInputStream::streamWithData("a\r\nb\rc\rd\n");
    ZLineInputStream s(data);
    EXPECT_EQ(s.readLineData(), "a\r\n");
    // A CR LF pair is consumed whole, so nothing had to be given back and the original stream is
    // still in place.
    EXPECT_EQ(s.stream(), data);
    EXPECT_EQ(s.readLineData(), "b\r");
    // After "b\r" the reader has already taken the c. It can be returned only through a pushback
    // stream, which now sits between the reader and the data.
    auto pushback = std::dynamic_pointer_cast<ZPushbackInputStream>(s.stream());
    ASSERT_TRUE(pushback);
    EXPECT_EQ(s.readLineData(), "c\r");
    EXPECT_EQ(s.stream(), pushback) << "a second lone CR reuses it";
    EXPECT_EQ(s.readLineData(), "d\n");
    EXPECT_TRUE(s.readLineData().isNull());
}

TEST(ZLineInputStream, ReturnsLongLinesWholeAndRefusesEndlessOnes)
{
    QByteArray thousand(1000, 'x');
    // Marks the middle, so pieces of a long line joined in the wrong order would be noticed as
    // well as lost ones.
    thousand[500] = 'y';
    ZLineInputStream s(ZDataInputStream::streamWithData(thousand + "\r\nnext"));
    EXPECT_EQ(s.readLineDataTrimmingNewline(true), thousand);
    EXPECT_EQ(s.readLineData(), "next");

    ZLineInputStream bounded(ZDataInputStream::streamWithData(QByteArray(5000, 'z') + "\n"));
    bounded.setMaxLineBytes(4096);
    try {
        bounded.readLineData();
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZLineTooLongException);
        // The bound travels with the exception, so a handler can report which limit was hit.
        EXPECT_EQ(e.userInfo().value(QStringLiteral("MaxLineBytes")).toULongLong(), 4096u);
    }
    // The newline counts toward the bound: 4095 bytes plus one make exactly 4096.
    ZLineInputStream exact(ZDataInputStream::streamWithData(QByteArray(4095, 'z') + "\n"));
    exact.setMaxLineBytes(4096);
    EXPECT_EQ(exact.readLineData().size(), 4096) << "a line of exactly the bound is fine";

    // There is no line end here, so the bound also applies to a last line that simply runs on.
    ZLineInputStream defaultBound(
        ZDataInputStream::streamWithData(QByteArray(ZLineInputStream::defaultMaxLineBytes + 1, 'q')));
    EXPECT_THROW(defaultBound.readLineData(), ZException);
}

TEST(ZBufferedInputStream, FillsWholeRequestsAndBypassesForLargeOnes)
{
    QByteArray data;
    for (int i = 0; i < 64; ++i)
        data += char('A' + i % 26);
    // The source gives at most 3 bytes per read, fewer than the buffer's 4, so a request for 10
    // can be met only by reading repeatedly.
    auto source = std::make_shared<ZChunkedInputStream>(data, 3);
    ZBufferedInputStream s(source, 4);
    char buf[64];
    EXPECT_EQ(s.readBytes(buf, 10), 10u) << "keeps reading until all bytes came";
    EXPECT_EQ(QByteArray(buf, 10), data.left(10));
    const int callsBefore = source->readCalls;
    // Four reads of 3 bytes bring 12, of which 10 were delivered; the remaining 2 are waiting, so
    // the source is not asked again.
    EXPECT_EQ(s.readBytes(buf, 2), 2u);
    EXPECT_EQ(QByteArray(buf, 2), data.mid(10, 2));
    EXPECT_EQ(source->readCalls, callsBefore) << "served from the buffer";
    // Of the 64 bytes, 10 and then 2 are gone, which leaves 52.
    EXPECT_EQ(s.readBytes(buf, 64), 52u) << "short only at the end";
    EXPECT_EQ(QByteArray(buf, 52), data.mid(12));
    EXPECT_EQ(s.readBytes(buf, 1), 0u);

    auto unbuffered = std::make_shared<ZChunkedInputStream>(data, 64);
    // A buffer size of 0 is allowed and must not stall or lose bytes.
    ZBufferedInputStream none(unbuffered, 0);
    EXPECT_EQ(none.readByte(), 'A');
    EXPECT_EQ(none.availableData(), data.mid(1));

    auto closing = std::make_shared<ZChunkedInputStream>(data, 64);
    ZBufferedInputStream closed(closing);
    EXPECT_EQ(closed.readByte(), 'A');
    closed.close();
    EXPECT_EQ(closing->closeCount, 1);
    EXPECT_EQ(closed.readByte(), -1) << "reads after close return 0, buffered bytes too";
    EXPECT_EQ(closed.stream(), nullptr);
}

TEST(ZBufferedOutputStream, HoldsSmallWritesAndPassesLargeOnes)
{
    // The two sizes lie on either side of the default limit of 512 bytes.
    const QByteArray b511(511, 'a'), b512(512, 'b');
    struct Case {
        const char *name;
        QList<QByteArray> writes;
        QList<QByteArray> passedBeforeFlush;
        QList<QByteArray> passedAfterFlush;
    };
    // 511 bytes plus 1 fill the buffer to 512 and still wait. 511 plus 2 would be 513, so the 511
    // waiting bytes are written first and the 2 new ones take their place until the flush. A large
    // write also pushes waiting bytes out ahead of itself, which keeps the order.
    const Case cases[] = {
        {"511 bytes wait", {b511}, {}, {b511}},
        {"512 bytes pass at once", {b512}, {b512}, {b512}},
        {"waiting bytes go first", {"x", b512}, {"x", b512}, {"x", b512}},
        {"exactly full stays", {b511, "y"}, {}, {b511 + "y"}},
        {"overflow writes what waits", {b511, "yz"}, {b511}, {b511, "yz"}},
        {"empty write", {""}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_shared<ZRecordingOutputStream>();
        ZBufferedOutputStream s(sink);
        for (const QByteArray &w : c.writes)
            s.writeData(w);
        EXPECT_EQ(sink->writes, c.passedBeforeFlush);
        s.flush();
        EXPECT_EQ(sink->writes, c.passedAfterFlush);
        // The flush is passed on to the sink even when there was nothing to write.
        EXPECT_EQ(sink->flushCount, 1);
    }
}

TEST(ZBufferedOutputStream, CloseAndDestructionLogBytesNeverFlushed)
{
    ZLogCapture log;
    auto sink = std::make_shared<ZRecordingOutputStream>();
    {
        ZBufferedOutputStream s(sink);
        s.writeBytes("hundred", 7);
        // The writer must call flush() before closing; close() discards what is waiting and
        // reports the loss.
        s.close();
        EXPECT_TRUE(sink->writes.isEmpty()) << "close does not write for the writer";
        EXPECT_EQ(sink->closeCount, 1);
        EXPECT_EQ(log.lines(),
                  QStringList{QStringLiteral("ZBufferedOutputStream closed with 7 bytes not "
                                             "flushed; they are lost")});
    }
    EXPECT_EQ(log.count(), 1) << "logged once, not again when destroyed";
    {
        // Goes out of scope without close(), so here the destructor has to report the loss.
        ZBufferedOutputStream s(sink);
        s.writeBytes("abc", 3);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("destroyed with 3 bytes not flushed")));
    {
        ZBufferedOutputStream s(sink);
        s.writeBytes("abc", 3);
        s.flush();
        s.close();
    }
    EXPECT_EQ(log.count(), 2) << "a flushed stream logs nothing";
}

TEST(ZBufferedOutputStream, AFailedFlushKeepsTheBytesWaiting)
{
    ZLogCapture log;
    auto sink = std::make_shared<ZRecordingOutputStream>();
    ZBufferedOutputStream s(sink);
    s.writeBytes("abc", 3);
    sink->failWrite = true;
    EXPECT_THROW(s.flush(), ZException);
    // The bytes leave the buffer only after the write has succeeded, so the caller can try the
    // flush again.
    EXPECT_EQ(s.waitingBytes(), 3u);
    sink->failWrite = false;
    s.flush();
    // Holds the text once: the failed attempt left nothing behind in the sink.
    EXPECT_EQ(sink->all(), "abc");
    EXPECT_EQ(log.count(), 0);
}

TEST(ZPushbackInputStream, ReadsTheLastPushedFirstAndRefusesOverflow)
{
    auto source = std::make_shared<ZChunkedInputStream>("wxyz", 3);
    ZPushbackInputStream s(source, 2);
    s.unreadBytes("A", 0, 1);
    // The arguments are the bytes, an offset and a length, so this pushes just the B and fills the
    // room of 2.
    s.unreadBytes("-B", 1, 1);
    EXPECT_EQ(s.freeRoom(), 0u);
    try {
        // Refused as a whole: the read below still finds B and A untouched.
        s.unreadData("C");
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSInternalInconsistencyException);
    }
    char buf[5];
    // Two pushed bytes plus one source read of 3 make the 5.
    EXPECT_EQ(s.readBytes(buf, 5), 5u);
    EXPECT_EQ(QByteArray(buf, 5), "BAwxy") << "then one read of the stream below";
    EXPECT_EQ(source->readCalls, 1);
    // Reading has freed the room again. Bytes pushed in one call come back in their own order, Q
    // before R, while separate calls come back last first.
    s.unreadData("QR");
    EXPECT_EQ(s.readByte(), 'Q');
    EXPECT_EQ(s.readBytes(buf, 1), 1u);
    EXPECT_EQ(buf[0], 'R');
    EXPECT_EQ(s.availableData(), "z");
    s.close();
    EXPECT_EQ(source->closeCount, 1);
    EXPECT_THROW(s.unreadData("x"), ZException);
    EXPECT_EQ(s.readByte(), -1);
}
