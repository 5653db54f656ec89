/*
 * Tests the streams that watch traffic on its way to or from another stream: one copies it to a
 * trace, one logs it and two count it for a delegate. Each test puts recording or chunked streams
 * underneath, then compares what arrived there with what the watcher copied, logged or reported.
 * Where the calls were cut matters as much as the bytes, so many checks look at single writes.
 */
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/streams/ZTestStreams.h"
#include "ZBasic/streams/ZDataInputStream.h"
#include "ZBasic/streams/ZFileStream.h"
#include "ZBasic/streams/ZLoggingOutputStream.h"
#include "ZBasic/streams/ZMonitorStream.h"
#include "ZBasic/streams/ZTraceStream.h"

#include <gtest/gtest.h>

namespace {
// Records the totals reported for both directions. A test that writes must set sink first, because
// each write report reads it.
class ZWsProgress : public ZObject,
                    public ZMonitorInputStreamDelegate,
                    public ZMonitorOutputStreamDelegate {
    Z_OBJECT(ZWsProgress)
public:
    void streamDidReadDataOfLength(ZStream *, quint64 length) override { reads << length; }
    void streamDidWriteDataOfLength(ZStream *, quint64 length) override
    {
        writes << length;
        // Notes how much has reached the sink at the time of the report, which shows whether the
        // bytes or the report came first.
        writtenBelowAtReport << sink->all().size();
    }
    QList<quint64> reads, writes;
    QList<qsizetype> writtenBelowAtReport;
    std::shared_ptr<ZRecordingOutputStream> sink;
};
// Implements neither delegate interface, so a monitor has nobody to report to.
class ZWsSilent : public ZObject {
    Z_OBJECT(ZWsSilent)
};
} // namespace
Z_DEFINE_CLASS(ZWsProgress, ZObject, 0) {}
Z_DEFINE_CLASS(ZWsSilent, ZObject, 0) {}

TEST(ZTraceStream, CopiesOnlyWhileTracingAndHidesSensitiveWrites)
{
    auto below = std::make_shared<ZRecordingOutputStream>();
    auto trace = std::make_shared<ZRecordingOutputStream>();
    ZTraceStream s(below, trace);
    // Tracing is still off, so these bytes reach only the stream below.
    s.writeBytes("off ", 4);
    s.setTrace(true);
    s.writeBytes("", 0);
    s.writeBytes("A1 LOGIN bob ", 13);
    s.writeSensitiveBytes("secret", 6);
    s.writeBytes("\r\n", 2);
    // The flag holds until it is cleared. Both writes under it, "tok" and "en", leave a single
    // placeholder in the trace.
    s.setSensitive(true);
    s.writeBytes("tok", 3);
    s.writeBytes("en", 2);
    s.setSensitive(false);
    EXPECT_EQ(below->all(), "off A1 LOGIN bob secret\r\ntoken");
    EXPECT_EQ(trace->all(), "A1 LOGIN bob [credentials hidden]\r\n[credentials hidden]");
    EXPECT_FALSE(trace->all().contains("secret"));
    EXPECT_EQ(trace->writes.count(QByteArray()), 0) << "an empty write copies nothing";

    s.flush();
    s.close();
    EXPECT_EQ(below->closeCount, 1);
    EXPECT_EQ(trace->flushCount + trace->closeCount, 0) << "the trace target is left alone";
}

TEST(ZTraceStream, CopiesWhatReadsReturnAndNothingOfAFailedWrite)
{
    auto trace = std::make_shared<ZRecordingOutputStream>();
    // The source hands out at most 3 bytes a read: "hel" goes by before tracing starts, "lo" is
    // copied, and the read of 0 bytes at the end adds no entry.
    ZTraceStream s(std::make_shared<ZChunkedInputStream>("hello", 3), trace);
    char buf[8];
    EXPECT_EQ(s.readBytes(buf, 8), 3u);
    s.setTrace(true);
    EXPECT_EQ(s.readBytes(buf, 8), 2u);
    EXPECT_EQ(s.readBytes(buf, 8), 0u);
    EXPECT_EQ(trace->writes, QList<QByteArray>{"lo"});

    auto failing = std::make_shared<ZRecordingOutputStream>();
    failing->failWrite = true;
    ZTraceStream w(failing, trace);
    w.setTrace(true);
    EXPECT_THROW(w.writeBytes("x", 1), ZException);
    // Still just the "lo" from the reads: the copy is made only once the write below has
    // succeeded.
    EXPECT_EQ(trace->writes.size(), 1);

    // Without a trace stream of its own, the stream falls back to a ZFileStream.
    ZTraceStream toStdout(ZDataInputStream::streamWithData("x"));
    EXPECT_TRUE(std::dynamic_pointer_cast<ZFileStream>(toStdout.traceStream()));
}

TEST(ZLoggingOutputStream, LogsEachWriteAsOneEntry)
{
    ZLogCapture log;
    ZLoggingOutputStream::stream()->writeBytes("* OK ready\r\n", 12);
    // The "%s" must come out as written, so the bytes may not serve as a format string.
    ZLoggingOutputStream::stream()->writeBytes("caf\xc3\xa9 100%s", 11);
    // These bytes are not valid UTF-8, and text that cannot be decoded is logged as "(null)". The
    // same happens to E9 under ASCII below.
    ZLoggingOutputStream::stream()->writeBytes("\xff\xfe", 2);
    ZLoggingOutputStream::streamWithEncoding(ZLoggingOutputStream::ISOLatin1Encoding)
        ->writeBytes("\xe9", 1);
    ZLoggingOutputStream::streamWithEncoding(ZLoggingOutputStream::ASCIIEncoding)
        ->writeBytes("\xe9", 1);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("* OK ready\r\n"),
                                        QStringLiteral("caf\u00e9 100%s"), QStringLiteral("(null)"),
                                        QStringLiteral("\u00e9"), QStringLiteral("(null)")}));
    EXPECT_THROW(ZLoggingOutputStream(30), ZException);
}

TEST(ZMonitorOutputStream, ReportsRunningTotalsAtEveryIncrement)
{
    auto sink = std::make_shared<ZRecordingOutputStream>();
    auto delegate = std::make_shared<ZWsProgress>();
    delegate->sink = sink;
    auto s = ZMonitorOutputStream::streamWithStream(sink, delegate);
    const QByteArray big(10000, 'm');
    s->writeData(big);
    // The write is cut at each multiple of 4096, the increment used when none is given. The last
    // 1808 bytes pass without a report, as the next one is due at 12288.
    EXPECT_EQ(sink->writes, (QList<QByteArray>{big.left(4096), big.left(4096), big.left(1808)}));
    EXPECT_EQ(delegate->writes, (QList<quint64>{4096, 8192}));
    EXPECT_EQ(delegate->writtenBelowAtReport, (QList<qsizetype>{4096, 8192}))
        << "a report follows the bytes it counts";

    auto fresh = ZMonitorOutputStream::streamWithStream(sink, delegate);
    delegate->writes.clear();
    delegate->writtenBelowAtReport.clear();
    sink->writes.clear();
    fresh->writeData(QByteArray(3000, 'a'));
    fresh->writeData(QByteArray(3000, 'b'));
    EXPECT_EQ(sink->writes.size(), 3) << "the second write is cut after 1096 bytes";
    EXPECT_EQ(sink->writes[1].size(), 1096);
    EXPECT_EQ(delegate->writes, QList<quint64>{4096});
    EXPECT_EQ(fresh->length(), 6000u);
    // After 6000 bytes, 1904 already count towards the next report, so it comes 2192 bytes later.
    // The total restarts at zero and therefore reads 2192.
    fresh->resetLength();
    fresh->writeData(QByteArray(2192, 'c'));
    EXPECT_EQ(delegate->writes, (QList<quint64>{4096, 2192}))
        << "reset restarts the total, not the count to the next report";
}

TEST(ZMonitorOutputStream, PassesThroughWithoutAReportingDelegate)
{
    auto sink = std::make_shared<ZRecordingOutputStream>();
    auto silent = std::make_shared<ZWsSilent>();
    ZMonitorOutputStream s(sink, silent);
    s.writeData(QByteArray(10000, 'x'));
    // With nobody to report to, the data is neither cut nor counted.
    EXPECT_EQ(sink->writes.size(), 1);
    EXPECT_EQ(s.length(), 0u);

    auto delegate = std::make_shared<ZWsProgress>();
    delegate->sink = sink;
    // An increment of 0 switches reporting off.
    ZMonitorOutputStream off(sink, delegate, 0);
    off.writeData(QByteArray(10000, 'x'));
    EXPECT_TRUE(delegate->writes.isEmpty());

    ZMonitorOutputStream gone(sink, delegate, 10);
    // The monitors do not keep their delegate alive, so this frees it.
    delegate.reset();
    EXPECT_NO_THROW(gone.writeData(QByteArray(100, 'x'))) << "a freed delegate is not called";
    EXPECT_EQ(gone.delegate(), nullptr);
}

TEST(ZMonitorInputStream, ReadsOnToTheRequestAndReports)
{
    auto delegate = std::make_shared<ZWsProgress>();
    const QByteArray data(10000, 'r');
    ZMonitorInputStream s(std::make_shared<ZChunkedInputStream>(data, 1500), delegate, 4096);
    QByteArray buf(12000, '\0');
    // With a delegate, the read goes on over the 1500-byte chunks until the request is filled or
    // the source ends, here at 10000 of 12000 bytes.
    EXPECT_EQ(s.readBytes(buf.data(), 12000), 10000u);
    EXPECT_EQ(delegate->reads, (QList<quint64>{4096, 8192}));
    EXPECT_EQ(s.length(), 10000u);

    ZMonitorInputStream plain(std::make_shared<ZChunkedInputStream>(data, 1500));
    EXPECT_EQ(plain.readBytes(buf.data(), 12000), 1500u) << "one read without a delegate";
    plain.setDelegate(delegate);
    plain.setMonitorIncrements(1000);
    EXPECT_EQ(plain.readBytes(buf.data(), 2500), 2500u);
    // The 1500 bytes read before the delegate was set are not in the totals, which start at 1000.
    EXPECT_EQ(delegate->reads, (QList<quint64>{4096, 8192, 1000, 2000}));
}
