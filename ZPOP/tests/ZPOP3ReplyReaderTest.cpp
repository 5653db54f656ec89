/*
 * Checks how ZPOP3ReplyReader turns body lines into message data, LIST records or UIDL records,
 * and how it tells why it stopped. BodySource cuts a byte string into chunks of a chosen size and
 * hands the reader one response object per line. A read ends at the closing dot, at a synthetic
 * bye when the input runs out, or at a bound; what was read before that stays in the caller's
 * output.
 */
#include "TestSupport/streams/ZTestStreams.h"
#include "ZBasic/streams/ZBufferedInputStream.h"
#include "ZMessage/service/ZResponseInputStream.h"
#include "ZPOP/protocol/ZPOP3ReplyReader.h"
#include "ZPOP/protocol/ZPOP3Response.h"

#include <gtest/gtest.h>

namespace {
// Body lines read through the stack a connection uses, the bytes handed out
// chunkBytes at a time.
class BodySource {
public:
    BodySource(const QByteArray &bytes, quint64 chunkBytes)
        : m_input(std::make_shared<ZResponseInputStream>(ZBufferedInputStream::streamWithStream(
              std::make_shared<ZChunkedInputStream>(bytes, chunkBytes))))
    {
    }
    // The returned function keeps a pointer to this object, so the BodySource must outlive the
    // reader that uses it.
    ZPOP3LineSource source()
    {
        return [this] {
            const QByteArray line = m_input->readResponseData();
            if (line.isNull())
                return ZResponse::byeResponseWithErrorDescription<ZPOP3Response>(
                    QStringLiteral("Communication Error: EOF"));
            auto r = std::make_shared<ZPOP3Response>();
            r->initMultilineWithBuffer(line);
            return r;
        };
    }
    // The rest of the input after the body.
    QByteArray rest()
    {
        QByteArray all;
        for (QByteArray line; !(line = m_input->readResponseData()).isNull();)
            all += line;
        return all;
    }

private:
    std::shared_ptr<ZResponseInputStream> m_input;
};

// One byte splits each CR LF pair, 2 and 7 put the cuts in shifting places, and 4096 holds the
// whole input of the tests that loop over these sizes, so results may not depend on where a read
// ends.
const quint64 chunkSizes[] = {1, 2, 7, 4096};
} // namespace

TEST(ZPOP3ReplyReader, MessageDataIsUnstuffedWithLineEndsAsSent)
{
    // A bare LF or CR ends a line as well, but only a dot followed by CR LF ends the body. So
    // ".\n" is treated as a stuffed line: it loses its dot and leaves "\n" as data.
    struct Case {
        const char *name;
        QByteArray body;
        QByteArray data;
        ZPOP3ReplyReader::End end;
    } cases[] = {
        {"stuffed lines", "Subject: x\r\n\r\n..\r\n.abc\r\n...\r\nend\r\n.\r\n",
         "Subject: x\r\n\r\n.\r\nabc\r\n..\r\nend\r\n", ZPOP3ReplyReader::End::Terminator},
        {"empty lines stay bare line ends", "a\r\n\r\n\r\nb\r\n.\r\n", "a\r\n\r\n\r\nb\r\n",
         ZPOP3ReplyReader::End::Terminator},
        {"mixed line ends kept", "a\nb\r\nc\r.\r\n", "a\nb\r\nc\r", ZPOP3ReplyReader::End::Terminator},
        {"a dot ended by a bare LF is data", "a\r\n.\nb\r\n.\r\n", "a\r\n\nb\r\n",
         ZPOP3ReplyReader::End::Terminator},
        {"a dot ended by a bare CR is data", ".\rb\r\n.\r\n", "\rb\r\n", ZPOP3ReplyReader::End::Terminator},
        {"empty body", ".\r\n", "", ZPOP3ReplyReader::End::Terminator},
        {"input ends inside the body", "a\r\nb\r\n", "a\r\nb\r\n", ZPOP3ReplyReader::End::Bye},
        {"last line without a line end", "a\r\nb", "a\r\nb", ZPOP3ReplyReader::End::Bye},
    };
    for (const Case &c : cases) {
        for (quint64 chunk : chunkSizes) {
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
            BodySource input(c.body + "+OK next reply\r\n", chunk);
            ZPOP3ReplyReader reader(input.source());
            QByteArray data;
            QList<qint64> lines;
            EXPECT_EQ(reader.readData(&data, 1 << 20, [&](qint64 n) { lines << n; }), c.end);
            // Without a closing dot the appended reply is read as data too: "a\r\nb" becomes
            // "a\r\nb+OK next reply\r\n".
            EXPECT_EQ(data, c.end == ZPOP3ReplyReader::End::Bye ? c.data + "+OK next reply\r\n"
                                                                 : c.data);
            qint64 total = 0;
            for (qint64 n : lines)
                total += n;
            EXPECT_EQ(total, data.size()) << "every appended line is reported";
            if (c.end == ZPOP3ReplyReader::End::Terminator) {
                EXPECT_EQ(input.rest(), QByteArray("+OK next reply\r\n")) << "nothing read past the body";
            } else {
                EXPECT_TRUE(reader.lastResponse()->isSynthetic());
            }
        }
    }
}

TEST(ZPOP3ReplyReader, DataStopsBeforeTheLineThatPassesTheBound)
{
    BodySource input("12345\r\n12345\r\n12345\r\n.\r\n", 3);
    ZPOP3ReplyReader reader(input.source());
    QByteArray data;
    // Each line is 7 bytes: two make 14 and fit in 15, a third would make 21 and is left out
    // whole, not cut.
    EXPECT_EQ(reader.readData(&data, 15), ZPOP3ReplyReader::End::TooLarge);
    EXPECT_EQ(data, QByteArray("12345\r\n12345\r\n"));
}

TEST(ZPOP3ReplyReader, ListAndUIDLLinesBecomeRecordsInServerOrder)
{
    for (quint64 chunk : chunkSizes) {
        SCOPED_TRACE(chunk);
        // A missing or unreadable number becomes -1 and the record is kept: "4" gives "4 -1" and
        // "x y" gives "-1 -1". Extra spaces are skipped.
        BodySource list("1 120\r\n2 200\r\n4\r\nx y\r\n  5   9\r\n.\r\n", chunk);
        ZPOP3ListInfoList infos;
        EXPECT_EQ(ZPOP3ReplyReader(list.source()).readListInfos(&infos),
                  ZPOP3ReplyReader::End::Terminator);
        QStringList got;
        for (const auto &info : infos)
            got << info->description();
        EXPECT_EQ(got, (QStringList{"1 120", "2 200", "4 -1", "-1 -1", "5 9"}));

        BodySource uidl("1 a\r\n2 b\tc\r\n3 c\r\n", chunk);
        ZPOP3UIDInfoList uids;
        // The input has no closing dot, so the read ends in Bye, yet the three records stay in the
        // list; only the result tells that it may be incomplete.
        EXPECT_EQ(ZPOP3ReplyReader(uidl.source()).readUIDInfos(&uids), ZPOP3ReplyReader::End::Bye);
        got.clear();
        for (const auto &info : uids)
            got << info->description();
        EXPECT_EQ(got, (QStringList{"1 a", "2 b", "3 c"}));
    }
}

TEST(ZPOP3ReplyReader, ListsStopAtTheirBounds)
{
    QByteArray body;
    for (int i = 1; i <= 50; ++i)
        body += QByteArray::number(i) + " uid" + QByteArray::number(i) + "\r\n";
    body += ".\r\n";
    struct Case {
        const char *name;
        qint64 maxEntries;
        qint64 maxBytes;
        ZPOP3ReplyReader::End end;
        qsizetype kept;
    } cases[] = {
        {"within both", 50, 1 << 20, ZPOP3ReplyReader::End::Terminator, 50},
        {"entries", 10, 1 << 20, ZPOP3ReplyReader::End::TooLarge, 10},
        {"bytes", 1000, 100, ZPOP3ReplyReader::End::TooLarge, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BodySource input(body, 4096);
        ZPOP3ReplyReader reader(input.source());
        reader.setListLimits(c.maxEntries, c.maxBytes);
        ZPOP3UIDInfoList uids;
        EXPECT_EQ(reader.readUIDInfos(&uids), c.end);
        EXPECT_EQ(uids.size(), c.kept);
    }
}
