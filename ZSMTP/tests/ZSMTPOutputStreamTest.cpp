#include "ZSMTP/protocol/ZSMTPOutputStream.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/streams/ZTestStreams.h"

#include <gtest/gtest.h>

namespace {
const QString breakLog =
    QStringLiteral("-[ZSMTPOutputStream writeBytes:length:]: line length exceeded 998");

// Writes the pieces through a new SMTP stream; the bytes that reached the stream below.
QByteArray through(const QList<QByteArray> &pieces)
{
    auto sink = std::make_shared<ZRecordingOutputStream>();
    auto smtp = ZSMTPOutputStream::streamWithStream(sink);
    for (const QByteArray &piece : pieces)
        smtp->writeData(piece);
    return sink->all();
}

// The input split into every one-byte piece.
QList<QByteArray> bytewise(const QByteArray &input)
{
    QList<QByteArray> pieces;
    for (char c : input)
        pieces << QByteArray(1, c);
    return pieces;
}
} // namespace

TEST(ZSMTPOutputStream, StuffsDotsAndEndsLinesWithCRLF)
{
    struct Case {
        const char *name;
        QByteArray input;
        QByteArray expected;
    } cases[] = {
        {"dot at the start", ".hidden\r\n", "..hidden\r\n"},
        {"dot inside a line", "a.b\r\n", "a.b\r\n"},
        {"lone dot line", "X: y\r\n\r\n.\r\nend\r\n", "X: y\r\n\r\n..\r\nend\r\n"},
        {"dot after LF", "a\n.b\n", "a\r\n..b\r\n"},
        {"dot after lone CR", "a\r.b", "a\r\n..b"},
        {"two dots", "..\r\n", "...\r\n"},
        {"bare LF line ends", "a\nb\n", "a\r\nb\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(through({c.input}), c.expected);
        EXPECT_EQ(through(bytewise(c.input)), c.expected);
    }
}

TEST(ZSMTPOutputStream, BreaksLongBodyLinesAndLogsEachBreak)
{
    const QByteArray header = "Subject: x\r\n\r\n";
    struct Case {
        const char *name;
        QByteArray line;
        QList<qsizetype> lengths; // of the output lines
        int breaks;
    } cases[] = {
        {"998 octets fit", QByteArray(998, 'a'), {998}, 0},
        {"2000 octets", QByteArray(2000, 'a'), {998, 998, 4}, 2},
        {"long line of dots", QByteArray(999, '.'), {999, 2}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool pieces : {false, true}) {
            ZLogCapture log;
            const QByteArray out = pieces ? through(bytewise(header + c.line + "\r\n"))
                                          : through({header + c.line + "\r\n"});
            QList<QByteArray> lines = out.mid(header.size()).split('\n');
            lines.removeLast();
            QList<qsizetype> lengths;
            for (const QByteArray &l : lines)
                lengths << l.size() - 1;
            EXPECT_EQ(lengths, c.lengths);
            EXPECT_EQ(log.count(), c.breaks);
            if (c.breaks) {
                EXPECT_TRUE(log.contains(breakLog));
            }
        }
    }
    // A dot that becomes the first octet of a new line is stuffed; the extra
    // dot does not count towards the limit.
    const QByteArray dotAt999 = QByteArray(998, 'a') + ".b";
    ZLogCapture log;
    EXPECT_EQ(through({header + dotAt999}), header + QByteArray(998, 'a') + "\r\n..b");
}

TEST(ZSMTPOutputStream, NeverCutsAHeaderLine)
{
    // A header line the writer failed to fold stops the data instead of
    // being cut into a header line and a stray line.
    for (const QByteArray &input :
         {QByteArray("X-Long: ") + QByteArray(1000, 'h') + "\r\n\r\nbody\r\n",
          QByteArray("A: b\r\n continued ") + QByteArray(990, 'h')}) {
        auto sink = std::make_shared<ZRecordingOutputStream>();
        auto smtp = ZSMTPOutputStream::streamWithStream(sink);
        try {
            smtp->writeData(input);
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), ZSMTPHeaderLineTooLongException);
        }
        EXPECT_FALSE(sink->all().contains("h\r\nh"));
    }
    // After the empty line the same length is body, and is broken.
    ZLogCapture log;
    EXPECT_EQ(through({"A: b\r\n\r\n" + QByteArray(1000, 'h')}),
              "A: b\r\n\r\n" + QByteArray(998, 'h') + "\r\nhh");
    EXPECT_EQ(through({"\n" + QByteArray(1000, 'h')}), "\r\n" + QByteArray(998, 'h') + "\r\nhh");
}
