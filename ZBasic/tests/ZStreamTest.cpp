/*
 * Checks the stream classes from the base class outwards: the generic reading and skipping built
 * on readBytes, filters that forward to another stream, streams over memory, and streams over a
 * file handle. Test doubles supply short reads, count calls and can make a flush fail, so the
 * tests see how a result was reached as well as what it was. The rules that recur are that the end
 * of input is a null array, that skipBy returns the distance really moved, and that closing a
 * filter closes what lies beneath it.
 */
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileHandle.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/streams/ZTestStreams.h"
#include "ZBasic/streams/ZDataInputStream.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZBasic/streams/ZFileStream.h"
#include "ZBasic/streams/ZFilterStream.h"

#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace {
// Makes data in which a lost or repeated chunk shows up. i * 7 alone would repeat after 256 bytes;
// the i / 251 term shifts later blocks, so byte 0 is 0 while byte 256 is 1793 mod 256 = 1.
QByteArray pattern(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(i * 7 + i / 251);
    return b;
}

// A stream whose every read returns at most 60 bytes.
std::shared_ptr<ZChunkedInputStream> sixtyPerRead(const QByteArray &data)
{
    return std::make_shared<ZChunkedInputStream>(data, 60);
}
} // namespace

TEST(ZStream, ReadDataOfLengthIsOneReadUpTo64KiBAndLoopsAbove)
{
    const QByteArray data = pattern(200000);
    auto small = sixtyPerRead(data);
    EXPECT_TRUE(small->readDataOfLength(0).isNull());
    EXPECT_EQ(small->readDataOfLength(100), data.left(60));
    // The zero-length request before did not reach the source, and the request for 100 took its 60
    // bytes without a second read. Callers must therefore expect short results for small lengths.
    EXPECT_EQ(small->readCalls, 1);

    auto large = sixtyPerRead(data);
    // 100000 is above 64 KiB, so here the stream keeps reading in steps of 60 until the full
    // length is there.
    EXPECT_EQ(large->readDataOfLength(100000), data.left(100000));
    auto rest = large->availableData();
    EXPECT_EQ(rest, data.mid(100000));
    EXPECT_TRUE(large->availableData().isNull()) << "the end is null, never empty";
    EXPECT_TRUE(large->readDataOfLength(10).isNull());
}

TEST(ZStream, SkipByDropsUpToTheEnd)
{
    auto s = sixtyPerRead(pattern(100));
    EXPECT_EQ(s->skipBy(-5), 0);
    EXPECT_EQ(s->skipBy(0), 0);
    // Needs more than one read of the source, as 70 exceeds the 60 bytes it gives at a time.
    EXPECT_EQ(s->skipBy(70), 70);
    // readByte returns 0 to 255, or -1 at the end. Byte 70 is 490 mod 256 = 234, which a signed
    // char would hold as -22, so the cast is needed for the comparison.
    EXPECT_EQ(s->readByte(), uchar(pattern(100)[70]));
    // 71 of the 100 bytes are used by now, so only 29 can be skipped.
    EXPECT_EQ(s->skipBy(1000), 29);
    EXPECT_EQ(s->readByte(), -1);
}

TEST(ZStream, UnimplementedPrimitivesRaise)
{
    ZStream s;
    char c;
    // Two lambdas have different types; wrapping both in std::function gives the list a single
    // element type.
    for (auto call : {std::function<void()>([&] { s.readBytes(&c, 1); }),
                      std::function<void()>([&] { s.writeBytes("x", 1); })}) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSGenericException);
            EXPECT_TRUE(e.reason().contains(QLatin1String("should override"))) << e.reason().toStdString();
        }
    }
}

TEST(ZFilterStream, PassesThroughAndClosesTheWholeStack)
{
    auto sink = std::make_shared<ZRecordingOutputStream>();
    auto middle = ZFilterStream::streamWithStream(sink);
    auto top = ZFilterStream::streamWithStream(middle);
    top->writeBytes("abc", 3);
    top->flush();
    EXPECT_EQ(sink->all(), "abc");
    // Counted before close, because close flushes too, as the next test shows.
    EXPECT_EQ(sink->flushCount, 1);
    top->close();
    // One close on the top filter travels through the middle one and reaches the sink exactly
    // once.
    EXPECT_EQ(sink->closeCount, 1);
    EXPECT_EQ(top->stream(), middle) << "the closed stream stays referenced";

    // A filter without a stream beneath it reads as ended, and writing to it or closing it does
    // nothing harmful.
    ZFilterStream empty;
    char c;
    EXPECT_EQ(empty.readBytes(&c, 1), 0u);
    empty.writeBytes("x", 1);
    empty.close();
}

TEST(ZFilterStream, CloseLogsAFailedFlushAndStillCloses)
{
    ZLogCapture log;
    auto sink = std::make_shared<ZRecordingOutputStream>();
    sink->failFlush = true;
    auto filter = ZFilterStream::streamWithStream(sink);
    // The flush error must not escape from close: it goes to the log as one line, and the sink is
    // closed regardless.
    EXPECT_NO_THROW(filter->close());
    EXPECT_EQ(sink->closeCount, 1);
    ASSERT_EQ(log.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("-[ZFilterStream close]: flush failed"))) << log.lines().join(u'|').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("flush failed")));
}

TEST(ZDataInputStream, ReadsItsRangeAndSkipsWithinIt)
{
    const QByteArray five("01234");
    // The range is cut to the data: offset 2 with length 10 over five bytes leaves "234".
    ZDataInputStream s(five, 2, 10);
    EXPECT_EQ(s.availableData(), "234");
    EXPECT_TRUE(s.availableData().isNull());
    // Moving back stops at the start of the range, not of the data, so the result is -3 and the
    // next read begins at "2".
    EXPECT_EQ(s.skipBy(-100), -3);
    EXPECT_EQ(s.readDataOfLength(2), "23");
    EXPECT_EQ(s.skipBy(5), 1);
    s.close();
    EXPECT_EQ(s.skipBy(-1), -1);
    EXPECT_EQ(s.readByte(), '4') << "close leaves it readable";

    ZDataInputStream past(five, 9, 3);
    char c;
    EXPECT_EQ(past.readBytes(&c, 1), 0u);
    // Added as 64-bit numbers, 1 + (2^64 - 1) would be 0 and the range would look empty.
    ZDataInputStream huge(five, 1, ~quint64(0));
    EXPECT_EQ(huge.availableData(), "1234") << "offset + length must not wrap";
    // Braces are needed here, since parentheses would declare a function instead of a stream.
    ZDataInputStream empty{QByteArray()};
    EXPECT_TRUE(empty.availableData().isNull());
}

TEST(ZDataOutputStream, DataIsACopyAndMutableDataIsLive)
{
    // Starts with content to show that writes append to the caller's buffer. That content counts
    // in the length: 5 + 4 = 9.
    auto shared = std::make_shared<QByteArray>("head:");
    auto s = ZDataOutputStream::streamWithMutableData(shared);
    s->writeBytes("ab", 2);
    s->writeBytes("", 0);
    // Taken between two writes: the copy must stay at "head:ab" while the shared buffer goes on to
    // "head:abcd".
    const QByteArray snapshot = s->data();
    s->writeData("cd");
    EXPECT_EQ(snapshot, "head:ab");
    EXPECT_EQ(*shared, "head:abcd");
    EXPECT_EQ(s->mutableData(), shared);
    EXPECT_EQ(s->length(), 9u);

    ZRecordingOutputStream other;
    s->writeToStream(other);
    EXPECT_EQ(other.all(), "head:abcd");
    s->reset();
    EXPECT_EQ(s->length(), 0u);
    EXPECT_EQ(ZDataOutputStream().length(), 0u);
}

TEST(ZFileStream, ReadsWritesSeeksAndSkips)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    auto s = ZFileStream::streamWithFileHandle(ZFileHandle::fileHandleForUpdatingAtPath(path));
    s->writeData("0123456789");
    EXPECT_EQ(s->offsetInFile(), 10u);
    s->seekToFileOffset(4);
    // From offset 4 the stream can go back only 4 bytes, and the negative result reports that.
    EXPECT_EQ(s->skipBy(-10), -4);
    EXPECT_EQ(s->offsetInFile(), 0u);
    EXPECT_EQ(s->skipBy(3), 3);
    EXPECT_EQ(s->readDataOfLength(4), "3456");
    char buf[8];
    // The position is 3 + 4 = 7, so three bytes remain for a buffer of eight; the next read gives
    // 0 for the end.
    EXPECT_EQ(s->readBytes(buf, 8), 3u);
    EXPECT_EQ(s->readBytes(buf, 8), 0u);
    EXPECT_TRUE(s->availableData().isNull());
    s->truncateFileAtOffset(5);
    EXPECT_EQ(s->seekToEndOfFile(), 5u);
    s->seekToFileOffset(0);
    EXPECT_EQ(s->availableData(), "01234");
    s->synchronizeFile();
    s->close();
    // A second close is allowed, unlike the operations in the next test.
    s->close();
    EXPECT_EQ(s->fileHandle(), nullptr);
}

TEST(ZFileStream, EveryOperationAfterCloseNamesClassAndOperation)
{
    auto s = ZFileStream::streamWithNullDevice();
    s->close();
    char c;
    // Each op must match the text in the exception's reason exactly. The lambdas refer to s and c
    // above and run only in the loop below.
    const struct {
        const char *op;
        std::function<void()> call;
    } cases[] = {
        {"readBytes:length:", [&] { s->readBytes(&c, 1); }},
        {"writeBytes:length:", [&] { s->writeBytes("x", 1); }},
        {"readDataOfLength:", [&] { s->readDataOfLength(1); }},
        {"availableData", [&] { s->availableData(); }},
        {"skipBy:", [&] { s->skipBy(1); }},
        {"offsetInFile", [&] { s->offsetInFile(); }},
        {"seekToEndOfFile", [&] { s->seekToEndOfFile(); }},
        {"seekToFileOffset:", [&] { s->seekToFileOffset(0); }},
        {"truncateFileAtOffset:", [&] { s->truncateFileAtOffset(0); }},
        {"synchronizeFile", [&] { s->synchronizeFile(); }},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.op);
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInternalInconsistencyException);
            EXPECT_EQ(e.reason(), QStringLiteral("*** -[ZFileStream %1]: attempt to operate nil file handle")
                                      .arg(QLatin1String(row.op)));
        }
    }
}

TEST(ZFileStream, ClosingAStandardStreamKeepsTheProcessDescriptor)
{
    auto out = ZFileStream::streamWithStandardError();
    out->close();
    // F_GETFD fails with -1 once a descriptor is closed. Losing descriptor 2 would let the next
    // opened file take that number and receive the process's error output.
    EXPECT_NE(::fcntl(2, F_GETFD), -1);
}
