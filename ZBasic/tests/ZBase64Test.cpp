/*
 * Checks base64 conversion at three levels: the raw buffer functions, the zb conversions of whole
 * byte arrays, and the decoder and encoder streams. The local helpers size the buffers and turn a
 * negative decode result into the text "-1", so the tables can compare plain byte arrays. Results
 * from the buffer encoder also serve as expected values for the encoder stream, and the streams
 * are run with many read and write sizes because groups and lines may be split at any point. One
 * test changes a stored user default and relies on a guard to put it back.
 */
#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/streams/ZTestStreams.h"
#include "ZBasic/streams/ZBase64.h"
#include "ZBasic/streams/ZBase64Streams.h"
#include "ZBasic/streams/ZDataInputStream.h"
#include "ZBasic/streams/ZDataOutputStream.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {
QByteArray encode(const QByteArray &in, quint64 lineLength, bool pad = true)
{
    // Room for the worst case: 4 characters for each full 3-byte group, 4 for a partial group, and
    // a CRLF for each group, since a line is never shorter than one group. For 58 bytes that is 76
    // + 4 + 40 = 120, while 76-character lines need 82.
    QByteArray out(in.size() / 3 * 4 + 4 + 2 * (in.size() / 3 + 1), '\0');
    const qint64 n = (pad ? zb_encode_base64 : zb_encode_base64_no_pad)(
        out.data(), in.constData(), quint64(in.size()), lineLength);
    return out.left(n);
}

// The decoded text, or "-1" for invalid input.
QByteArray decode(const QByteArray &in, bool pad = true)
{
    // The extra 3 bytes cover a last group without padding, which the division drops: 7 characters
    // give 3 + 3 = 6, enough for the 5 bytes they can hold.
    QByteArray out(in.size() / 4 * 3 + 3, '\0');
    const qint64 n =
        (pad ? zb_decode_base64 : zb_decode_base64_no_pad)(out.data(), in.constData(), in.size());
    // The marker works as long as no row expects the decoded text "-1" itself.
    return n < 0 ? QByteArray("-1") : out.left(n);
}

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    // A fixed seed yields the same bytes on each run, so a failure can be repeated.
    QRandomGenerator gen(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
        c = char(gen.bounded(256));
    return b;
}

// Restores the user default a test changes.
class DefaultGuard {
public:
    // The old value is read here, so the guard must be constructed before the test first touches
    // the key.
    explicit DefaultGuard(const QString &key)
        : m_key(key), m_old(ZUserDefaults::standardUserDefaults().objectForKey(key))
    {}
    // Being a destructor, this also runs when a failed ASSERT leaves the test early.
    ~DefaultGuard()
    {
        // An invalid value means the key was not set. It is then removed rather than stored, so
        // that later readers see an absent key again.
        if (m_old.isValid())
            ZUserDefaults::standardUserDefaults().setObject(m_old, m_key);
        else
            ZUserDefaults::standardUserDefaults().removeObjectForKey(m_key);
    }

private:
    QString m_key;
    QVariant m_old;
};

// Pulls the decoded bytes out one at a time, while chunk sets how the encoded text is handed to
// the decoder. Groups are thus cut at places unrelated to the reads.
QByteArray decodeThroughStream(const QByteArray &encoded, quint64 chunk)
{
    ZBase64DecoderStream s(std::make_shared<ZChunkedInputStream>(encoded, chunk));
    QByteArray out;
    // c is an int so that a decoded byte 255 stays distinct from the negative end mark. The cast
    // to char comes after the test for the end.
    for (int c; (c = s.readByte()) >= 0;)
        out += char(c);
    return out;
}
} // namespace

TEST(ZBase64, EncodesWithAndWithoutPaddingAndBreaksLinesOnlyAtMultiplesOf4)
{
    // 57 bytes are 19 groups, exactly one line of 76 characters; 58 bytes start a second line with
    // a single byte.
    const QByteArray b57 = QByteArray(57, 'x'), b58 = QByteArray(58, 'x');
    const QByteArray line76 = encode(b57, 0);
    ASSERT_EQ(line76.size(), 76);
    // A full line gets its CRLF even when nothing follows, but a shorter last line gets none: 57
    // bytes end in a break, 58 end in "eA==". The last row's 48 bytes are chosen so that their
    // 6-bit values run from 0 to 63, which spells the whole alphabet once. Its explicit size is
    // needed because the data begins with a zero byte.
    struct Case {
        const char *name;
        QByteArray in;
        quint64 lineLength;
        bool pad;
        QByteArray out;
    } cases[] = {
        {"abc", "abc", 76, true, "YWJj"},
        {"a", "a", 76, true, "YQ=="},
        {"ab", "ab", 76, true, "YWI="},
        {"a no pad", "a", 76, false, "YQ"},
        {"ab no pad", "ab", 76, false, "YWI"},
        {"empty", "", 76, true, ""},
        {"57 bytes end with a line break", b57, 76, true, line76 + "\r\n"},
        {"58 bytes", b58, 76, true, line76 + "\r\n" + "eA=="},
        {"length 0 means one line", b58, 0, true, encode(b58, 75)},
        {"all byte values", QByteArray("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55"
                            "\x97\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2"
                            "\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf", 48),
         0, true, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.in, c.lineLength, c.pad), c.out);
    }
    // 100 bytes make 34 groups, so 136 characters. 75 is not a multiple of 4, and such a length
    // turns line breaks off instead of being rounded.
    const QByteArray hundred = encode(QByteArray(100, 'y'), 75);
    EXPECT_EQ(hundred.size(), 136);
    EXPECT_FALSE(hundred.contains('\n'));
}

TEST(ZBase64, DecodesPaddedAndUnpaddedTextWithLineBreaksAndRejectsGarbage)
{
    // The two decoders differ at the end of the text. The padded one drops an incomplete group and
    // stops after a padded one; the unpadded one decodes the incomplete group and rejects "=".
    // Both skip a stray byte between groups, but fail on one inside a group or at the very start.
    // A line break may fall inside a group together with one blank; a second blank there counts as
    // garbage.
    struct Case {
        const char *name;
        QByteArray in;
        QByteArray padded;   // zb_decode_base64
        QByteArray unpadded; // zb_decode_base64_no_pad
    } cases[] = {
        {"plain", "YWJj", "abc", "abc"},
        {"padding", "YQ==", "a", "-1"},
        {"stops after a padded group", "YQ==YWJj", "a", "-1"},
        {"missing padding", "YWI", "", "ab"},
        {"single character", "Y", "", ""},
        {"folded line", "YWJj\r\n YWJj", "abcabc", "abcabc"},
        {"bare LF and tab", "YWJj\n\tYWJj", "abcabc", "abcabc"},
        {"break inside a group", "YW\r\nJj", "abc", "abc"},
        {"two blanks after a break", "YWJj\r\n  YWJj", "abcabc", "abcabc"},
        {"two blanks inside a group", "YW\r\n  Jj", "-1", "-1"},
        {"bang before a break", "YWJj!\r\nYWJj", "abcabc", "abcabc"},
        {"leading space", " YWJj", "-1", "-1"},
        {"stray byte between groups", "YWJj*YWJj", "abcabc", "abcabc"},
        {"stray byte inside a group", "YW*Jj", "-1", "-1"},
        {"8-bit byte first", "\xffYWJj", "-1", "-1"},
        {"bang at the end", "YWJj!", "abc", "abc"},
        {"empty", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.in, true), c.padded);
        EXPECT_EQ(decode(c.in, false), c.unpadded);
    }
}

TEST(ZBase64, DataConversionsAndTheirLineLengths)
{
    // Null and empty are asked for separately, because == on QByteArray treats them as equal.
    // Empty input must give empty data that is not null, since null is the answer for invalid
    // text.
    EXPECT_FALSE(zb::initWithBase64Data(QByteArray()).isNull());
    EXPECT_TRUE(zb::initWithBase64Data(QByteArray()).isEmpty());
    EXPECT_TRUE(zb::dataWithBase64Data("*abc").isNull()) << "invalid gives null";
    EXPECT_EQ(zb::dataWithBase64Data("YWJj"), "abc");

    // 200 bytes encode to 268 characters, longer than each line length tried below, so the
    // position of the first CRLF equals the line length in force.
    const QByteArray data(200, 'z');
    DefaultGuard guard(QStringLiteral("DefaultBase64LineLength"));
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    // Removing the key first shows the built-in length of 76, whatever the user's settings held
    // before.
    defaults.removeObjectForKey(QStringLiteral("DefaultBase64LineLength"));
    EXPECT_EQ(zb::base64Data(data).indexOf("\r\n"), 76);
    defaults.setInteger(72, QStringLiteral("DefaultBase64LineLength"));
    EXPECT_EQ(zb::base64Data(data).indexOf("\r\n"), 72);
    // The setting may also be stored as text; "64" is read as the number 64.
    defaults.setObject(QStringLiteral("64"), QStringLiteral("DefaultBase64LineLength"));
    EXPECT_EQ(zb::base64Data(data).indexOf("\r\n"), 64);
    // Values below 4 are raised to 4, so each 3-byte group becomes a line with its own CRLF. This
    // differs from zb_encode_base64, where 0 means a single line.
    for (qint64 bad : {0, 1, -8}) {
        defaults.setInteger(bad, QStringLiteral("DefaultBase64LineLength"));
        EXPECT_EQ(zb::base64Data("abcdef"), "YWJj\r\nZGVm\r\n") << bad << " counts as 4";
    }
    // The default still holds -8 here, so output without a break shows that this call ignores the
    // setting.
    EXPECT_FALSE(zb::base64DataWithoutLineBreaks(data).contains('\n'));
    EXPECT_EQ(zb::dataWithBase64Data(zb::base64DataWithoutLineBreaks(data)), data);
    EXPECT_EQ(zb::base64DataWithLineLength(QByteArray(), 76), QByteArray(""));
}

TEST(ZBase64DecoderStream, DecodesAtEveryReadSizeLikeTheWholeText)
{
    // Unlike the buffer decoder, the stream goes on after a padded group: "YQ==YWJj" gives "aabc",
    // not "a". An unpadded tail such as "ZA" is dropped unless the stream is told to keep it.
    struct Case {
        const char *name;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"lines", "YWJj\r\nZGVm\r\nZw==\r\n", "abcdefg"},
        {"padded group ends only itself", "YQ==YWJj", "aabc"},
        {"break inside a group", "YW\r\nJj\r\nZA", "abc"},
        {"folded and banged", "YWJj!\r\n\tZGVm", "abcdef"},
        {"empty", "", ""},
        {"only line breaks", "\r\n\r\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Chunk 1 cuts between all characters, and the last size exceeds the whole text, so a
        // source that delivers everything at once is covered too.
        for (quint64 chunk = 1; chunk <= quint64(c.in.size()) + 1; ++chunk)
            EXPECT_EQ(decodeThroughStream(c.in, chunk), c.out) << "chunk " << chunk;
    }
}

TEST(ZBase64, KeepsAnUnpaddedLastGroupWhenAsked)
{
    // A tail of 3 characters holds 2 bytes and one of 2 characters holds 1 byte, whether or not
    // part of its padding is there. A lone character carries just 6 bits, so it yields nothing
    // even with Keep. Garbage inside the tail is still an error.
    struct Case {
        const char *name;
        QByteArray in;
        QByteArray kept;    // buffer and stream with ZBase64UnpaddedTail::Keep
        QByteArray dropped; // the buffer's usual result
    } cases[] = {
        {"two bytes left", "YWJjZGU", "abcde", "abc"},
        {"one byte left", "YWJjZA", "abcd", "abc"},
        {"cut inside the padding", "YWJjZA=", "abcd", "abc"},
        {"break inside the last group", "YWJjZ\r\nGU\r\n", "abcde", "abc"},
        {"a lone character", "YWJjZ", "abc", "abc"},
        {"padded", "YWJjZA==", "abcd", "abcd"},
        {"garbage inside the group", "YWJjZ*", QByteArray(), QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zb::initWithBase64Data(c.in, ZBase64UnpaddedTail::Keep), c.kept);
        EXPECT_EQ(zb::initWithBase64Data(c.in), c.dropped);
        // A null result marks invalid text. The stream raises an exception for that instead of
        // returning data, so the row ends here; the next test covers the exception.
        if (c.kept.isNull())
            continue;
        for (quint64 chunk = 1; chunk <= quint64(c.in.size()); ++chunk) {
            auto s = ZBase64DecoderStream::streamWithStream(
                std::make_shared<ZChunkedInputStream>(c.in, chunk), ZBase64UnpaddedTail::Keep);
            EXPECT_EQ(s->availableData(), c.kept) << "chunk " << chunk;
        }
    }
}

TEST(ZBase64DecoderStream, RaisesOnGarbageAfterHandingOutWhatCameBefore)
{
    // The first group is good and the second holds a stray byte. The damage must not cost the
    // reader the three bytes before it.
    ZBase64DecoderStream s(ZDataInputStream::streamWithData("YWJj\r\nYW*Jj"));
    char buf[16];
    // One group decodes to 3 bytes, so reading 2 and then 1 makes the stream hold a decoded byte
    // over to the next call.
    EXPECT_EQ(s.readBytes(buf, 2), 2u);
    EXPECT_EQ(s.readBytes(buf, 1), 1u);
    try {
        s.readBytes(buf, 16);
        // Reached when the read returns normally. It records the failure, since the checks in the
        // handler would otherwise be skipped unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSInternalInconsistencyException);
        EXPECT_EQ(e.reason(),
                  QStringLiteral("-[ZBase64DecoderStream readBytes:length:]: decoded length = -1"));
    }
    // A stream without a source reports the end at once instead of raising.
    ZBase64DecoderStream none;
    EXPECT_EQ(none.readBytes(buf, 1), 0u);
}

TEST(ZBase64EncoderStream, WritesLinesAndTheFinalGroupOnClose)
{
    auto sink = std::make_shared<ZRecordingOutputStream>();
    auto s = ZBase64EncoderStream::streamWithStream(sink, 76);
    // 57 of the 100 bytes fill one line, 76 characters plus CRLF, and go out at once. The other 43
    // wait inside the encoder until it is closed or flushed.
    s->writeData(QByteArray(100, 'e'));
    EXPECT_EQ(sink->all().size(), 78) << "one full line written at once";
    s->close();
    const QByteArray all = sink->all();
    // The 43 waiting bytes make 15 groups, 60 characters. That line is not full, so no CRLF
    // follows it.
    EXPECT_EQ(all.size(), 76 + 2 + 60);
    EXPECT_EQ(all.mid(76, 2), "\r\n");
    EXPECT_FALSE(all.endsWith("\r\n"));
    EXPECT_EQ(sink->closeCount, 1);

    auto odd = std::make_shared<ZRecordingOutputStream>();
    // As with the buffer function, a length that is not a multiple of 4 gives a single line. Here
    // flush, without close, brings out the padded last group.
    auto s75 = ZBase64EncoderStream::streamWithStream(odd, 75);
    s75->writeData(QByteArray(200, 'e'));
    s75->flush();
    EXPECT_EQ(odd->all(), encode(QByteArray(200, 'e'), 0)) << "75 means no line breaks";

    auto tiny = std::make_shared<ZRecordingOutputStream>();
    // The stream raises 0 to 4, while the buffer function takes 0 as no line breaks.
    auto s0 = ZBase64EncoderStream::streamWithStream(tiny, 0);
    EXPECT_EQ(s0->lineLength(), 4u);
    s0->writeData("abcdef");
    s0->flush();
    EXPECT_EQ(tiny->all(), "YWJj\r\nZGVm\r\n");
}

TEST(ZBase64EncoderStream, RoundTripsRandomDataAtEveryWriteSize)
{
    const QByteArray data = randomBytes(1000, 7);
    const QByteArray expected = encode(data, 76);
    // Tries the sizes 1 to 64 one by one, then 101, 138 and 175. This covers pieces shorter than a
    // group, pieces around the 57 bytes of a line, and pieces spanning several lines.
    for (qsizetype piece = 1; piece <= 200; piece += (piece < 64 ? 1 : 37)) {
        SCOPED_TRACE(piece);
        auto out = std::make_shared<ZDataOutputStream>();
        ZBase64EncoderStream enc(out, 76);
        for (qsizetype at = 0; at < data.size(); at += piece)
            enc.writeData(data.mid(at, piece));
        // 1000 bytes are 17 full lines and 31 bytes over. Without the flush those 31 would be
        // missing from the output.
        enc.flush();
        EXPECT_EQ(out->data(), expected);
        EXPECT_EQ(decodeThroughStream(out->data(), quint64(piece)), data);
        EXPECT_EQ(zb::dataWithBase64Data(out->data()), data);
    }
}
