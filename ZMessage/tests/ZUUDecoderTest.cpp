/*
 * Runs one table of inputs through both uudecoders, the one for a whole buffer and the one that
 * reads a stream, and pins down where their results differ. The stream is read again at many chunk
 * sizes, since line ends and the begin line may fall on any read boundary. Two further tests cover
 * reading the begin line before any data, and the single-line function with its length rule.
 */
#include "ZMessage/codecs/ZUUDecoder.h"

#include "TestSupport/ZLogCapture.h"
#include "TestSupport/streams/ZTestStreams.h"
#include "ZBasic/streams/ZDataInputStream.h"
#include "ZBasic/streams/ZLineInputStream.h"

#include <optional>

#include <gtest/gtest.h>

namespace {
// A full line: 'M' (77 - 32) announces 45 bytes, here 0 to 44, in 60 characters. The next constant
// announces 46 with 'N', one byte past that length.
const QByteArray lineM = "M``$\"`P0%!@<(\"0H+#`T.#Q`1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL";
const QByteArray lineN = "N``$\"`P0%!@<(\"0H+#`T.#Q`1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL+0``";

QByteArray bytesUpTo(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += char(i);
    return b;
}

// "#0V%T" gives "Cat": '#' announces 3 bytes, and the four characters stand for 16, 54, 5 and 52,
// whose 24 bits are 67, 97, 116. The line after the long one announces 2 bytes, "xy", and the lone
// grave accent announces none.
const QByteArray fixture = "Some text first\r\nbegin 644 a.txt\r\n#0V%T\r\n" + lineM +
                           "\r\n\">'D`\r\n`\r\nend\r\n";
const QByteArray fixtureData = "Cat" + bytesUpTo(45) + "xy";

struct Case {
    const char *name;
    QByteArray input;
    std::optional<QByteArray> buffer; // the buffer decoder's result; none: null
    QByteArray stream;                // the stream's result
    // Counts the lines logged in one pass over the input. The first case decodes completely and
    // still logs one.
    int streamLogLines;
    QString bufferName;
    QString streamName;
    std::optional<quint64> permissions; // both; none: no mode
};

// The two decoders part on bad input. A short line makes the buffer result null, while the stream
// logs it and goes on. An empty line among the data ends the stream but not the buffer decoder.
// The 46-byte line is decoded from a buffer but logged and dropped by the stream. The buffer
// decoder trims the blanks around a name and the stream keeps them.
const Case cases[] = {
    {"text, begin, three lines, end", fixture, fixtureData, fixtureData, 1, "a.txt", "a.txt", 0644},
    {"no begin line", "#0V%T\nend\n", std::nullopt, "", 0, QString(), QString(), std::nullopt},
    {"nothing after begin", "begin 644 a.txt", std::nullopt, "", 0, "a.txt", "a.txt", 0644},
    {"a line too short for its length", "begin 644 a\n#0V\n#0V%T\nend\n", std::nullopt, "Cat", 1, "a",
     "a", 0644},
    // The stream reads "begin 644 a" as a data line announcing two bytes.
    {"empty line before begin", "\nbegin 644 a\n#0V%T\nend\n", QByteArray("Cat"), "\x14rCat", 0,
     "a", QString(), 0644},
    {"empty line inside the data", "begin 644 a\n#0V%T\n\n#0V%T\nend", QByteArray("CatCat"), "Cat", 0,
     "a", "a", 0644},
    {"a line of more than 45 bytes", "begin 644 a\n" + lineN + "\n#0V%T\nend\n",
     bytesUpTo(46) + "Cat", "Cat", 1, "a", "a", 0644},
    {"two blanks after begin", "begin  644 a.txt\n#0V%T\nend\n", QByteArray("Cat"), "Cat", 0,
     QString(), QString(), std::nullopt},
    {"blanks around the name", "begin 600  my file.txt \r\n#0V%T\r\nend\r\n", QByteArray("Cat"), "Cat",
     0, "my file.txt", " my file.txt ", 0600},
    {"no end line", "begin 644 a\r#0V%T\r\">'D`", QByteArray("Catxy"), "Catxy", 0, "a", "a", 0644},
    {"an ISO-2022-JP name", "begin 644 \x1B$BF|K\\\x1B(B\n#0V%T\nend\n", QByteArray("Cat"), "Cat", 0,
     QStringLiteral("日本"), QStringLiteral("日本"), 0644},
};
} // namespace

TEST(ZUUDecoder, DecodesBuffers)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZUUDecoder decoder(c.input);
        const QByteArray decoded = decoder.decodedData();
        if (c.buffer)
            EXPECT_EQ(decoded, *c.buffer);
        else
            EXPECT_TRUE(decoded.isNull());
        EXPECT_EQ(decoder.fileName(), c.bufferName);
        // QString compares null and empty as equal, so the check above cannot tell "no name" from
        // an empty one.
        EXPECT_EQ(decoder.fileName().isNull(), c.bufferName.isNull());
        EXPECT_EQ(decoder.posixPermissions(), c.permissions);
    }
    ZUUDecoder empty;
    EXPECT_TRUE(empty.decodedData().isNull());
    EXPECT_TRUE(empty.fileName().isNull());
}

TEST(ZUUDecoderStream, DecodesAtEveryReadSizeAndLogsBadLines)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Chunks of 1 to 8 bytes are each tried, then 15, 22 and so on in steps of 7, which keeps
        // the long inputs quick.
        for (quint64 chunk = 1; chunk <= quint64(c.input.size()); chunk += chunk < 8 ? 1 : 7) {
            SCOPED_TRACE(chunk);
            ZLogCapture log;
            auto below = std::make_shared<ZChunkedInputStream>(c.input, chunk);
            auto s = ZUUDecoderStream::streamWithStream(below);
            EXPECT_EQ(s->stream(), below);
            QByteArray out;
            char buf[5];
            // The read size runs from 1 to 5 and so never exceeds buf: chunk 4 asks for 5 bytes,
            // chunk 5 for 1.
            for (quint64 n; (n = s->readBytes(buf, 1 + chunk % 5)) > 0;)
                out.append(buf, qsizetype(n));
            EXPECT_EQ(out, c.stream);
            EXPECT_EQ(s->readBytes(buf, 1), 0u); // the end stays the end
            EXPECT_EQ(s->fileName(), c.streamName);
            EXPECT_EQ(s->fileName().isNull(), c.streamName.isNull());
            // With an empty line before begin the table's mode holds for the buffer decoder alone,
            // because the stream takes the begin line for data. The mode is therefore compared
            // only where the stream has a name.
            if (!c.streamName.isNull()) {
                EXPECT_EQ(s->posixPermissions(), c.permissions);
            }
            EXPECT_EQ(log.count(), c.streamLogLines) << log.lines().join('|').toStdString();
            for (const QString &line : log.lines())
                EXPECT_EQ(line, QStringLiteral("Invalid UUEncode line"));
        }
    }
}

TEST(ZUUDecoderStream, ReadsTheBeginLineFirstAndKeepsAGivenLineReader)
{
    auto lines = std::make_shared<ZLineInputStream>(ZDataInputStream::streamWithData(
        "begin 755 run.sh\n#0V%T\nend\nbegin 644 second\n#0V%T\nend\n"));
    ZUUDecoderStream s(lines, QStringLiteral("us-ascii"));
    EXPECT_EQ(s.stream(), lines);
    // Nothing has been read yet, so asking for the mode must itself fetch the begin line without
    // losing the data after it.
    EXPECT_EQ(s.posixPermissions(), std::optional<quint64>(0755));
    EXPECT_EQ(s.fileName(), QStringLiteral("run.sh"));
    EXPECT_EQ(s.availableData(), "Cat");
    // The second file stays in the stream below for whoever reads on.
    EXPECT_EQ(lines->readLineDataTrimmingNewline(true), "begin 644 second");
}

TEST(ZUUDecoder, DecodesSingleLines)
{
    struct LineCase {
        const char *name;
        const char *line; // null: a null pointer
        qint64 result;
        QByteArray bytes;
    } lineCases[] = {
        {"null", nullptr, -1, ""},
        {"empty", "", -1, ""},
        {"no bytes, grave accent", "`", 0, ""},
        {"no bytes, blank", " ", 0, ""},
        {"three bytes", "#0V%T", 3, "Cat"},
        {"one byte needs two characters", "!0V", 1, "C"},
        {"one byte with one character", "!0", -1, ""},
        {"three bytes with three characters", "#0V%", -1, ""},
        {"forty-five bytes", lineM.constData(), 45, bytesUpTo(45)},
    };
    for (const LineCase &c : lineCases) {
        SCOPED_TRACE(c.name);
        char out[64];
        // qstrlen is kept away from the null case, which is passed on as a null pointer with
        // length 0.
        const quint64 length = c.line ? qstrlen(c.line) : 0;
        EXPECT_EQ(z_uudecode_line(out, c.line, length), c.result);
        // For a result of 0 or -1 the content of out is not defined by the test, so only positive
        // results compare bytes.
        if (c.result > 0) {
            EXPECT_EQ(QByteArray(out, qsizetype(c.result)), c.bytes);
        }
    }
    // The length is the character minus 32, kept to six bits: 77 - 32 = 45, 96 - 32 = 64 becomes
    // 0, and 127 - 32 = 95 becomes 31.
    EXPECT_EQ(z_get_uudecode_dest_length('M'), 45);
    EXPECT_EQ(z_get_uudecode_dest_length('`'), 0);
    EXPECT_EQ(z_get_uudecode_dest_length('\x7F'), 31);
}
