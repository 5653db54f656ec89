/*
 * Checks the two quoted-printable coders, one working on streams and one on whole buffers, against
 * tables of exact results and against random text. Small helpers run a coder once and return its
 * output, and the tests call them with every cut of the input that could separate bytes belonging
 * together. The two coders do not agree in every detail: the stream encoder escapes "From " at the
 * start of a line and its decoder drops trailing blanks, while the buffer coder does neither by
 * default. Their encoded output must still be readable by either decoder.
 */
#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/streams/ZTestStreams.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZMessage/codecs/ZQPStreams.h"
#include "ZMessage/codecs/ZQuotedPrintable.h"

#include <QRandomGenerator>
#include <cstring>
#include <memory>
#include <gtest/gtest.h>

namespace {
// Encodes through the stream, written in pieces of the given size.
QByteArray encodeStream(const QByteArray &in, quint64 lineLength, qsizetype piece)
{
    // The piece size must be at least 1, or the loop would never advance. The last piece may be
    // shorter, since mid() stops at the end of the data.
    auto out = std::make_shared<ZDataOutputStream>();
    ZQPEncoderStream s(out, lineLength);
    for (qsizetype at = 0; at < in.size(); at += piece)
        s.writeData(in.mid(at, piece));
    // The encoder may hold back bytes whose form depends on what follows, such as a blank or the
    // start of "From ". Without the flush they would be missing from the result.
    s.flush();
    return out->data();
}

QByteArray decodeStream(const QByteArray &in, quint64 chunk)
{
    ZQPDecoderStream s(std::make_shared<ZChunkedInputStream>(in, chunk));
    QByteArray out;
    // Kept as an int so that byte 0xFF stays apart from the negative value that marks the end.
    for (int c; (c = s.readByte()) >= 0;)
        out += char(c);
    return out;
}

QByteArray encodeBuffer(const QByteArray &in, quint64 lineLength)
{
    const quint64 n = quint64(in.size());
    // One byte more than the promised room, for the NUL that the coder puts after its output and
    // that is checked below.
    QByteArray out(qsizetype(zm::encodedQuotedPrintableRoom(n, lineLength) + 1), '\0');
    const qint64 len = z_encode_quoted_printable(out.data(), in.constData(), n, lineLength);
    EXPECT_EQ(out[len], '\0');
    return out.left(len);
}

QByteArray decodeBuffer(const QByteArray &in)
{
    // Decoding never makes the text longer, so the input size plus the closing NUL is enough.
    QByteArray out(in.size() + 1, '\0');
    const qint64 len = z_decode_quoted_printable(out.data(), in.constData(), quint64(in.size()));
    EXPECT_EQ(out[len], '\0');
    return out.left(len);
}

// Mail-like random bytes whose line ends are all CR LF, so encoding and
// decoding give them back unchanged.
QByteArray randomText(qsizetype n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b;
    while (b.size() < n) {
        const quint32 r = gen.bounded(100);
        if (r < 5)
            b += "\r\n";
        else if (r < 20)
            b += ' ';
        else if (r < 25)
            b += "From ";
        else if (r < 30)
            b += char(gen.bounded(256));
        else
            b += char('a' + gen.bounded(26));
    }
    // The order matters. Pairs are first parked as 0x01, then the stray CR and LF bytes left by
    // the random draw become letters, and last the pairs come back. Replacing the stray ones first
    // would destroy the pairs too. A random 0x01 simply turns into one more line end.
    b.replace("\r\n", "\x01");
    b.replace('\r', 'r');
    b.replace('\n', 'n');
    b.replace('\x01', "\r\n");
    return b;
}
} // namespace

TEST(ZQPEncoderStream, EncodesLikeTheWholeAtEveryWriteSize)
{
    const QByteArray letters(200, 'x');
    // A line of 76 holds 75 characters and the "=" of the soft break. In "escape moves whole" 74
    // letters and "=3D" would make 77, so the escape goes to the next line undivided. In "From and
    // a blank only" the escaped blank already breaks up "From ", so the F can stay.
    struct Case {
        const char *name;
        QByteArray in;
        quint64 lineLength;
        QByteArray out;
    } cases[] = {
        {"blank before a line end", "a \r\n", 76, "a=20\r\n"},
        {"tab", "a\tb", 76, "a=09b"},
        {"From line", "From me\r\n", 76, "=46rom me\r\n"},
        {"From and a blank only", "From \r\n", 76, "From=20\r\n"},
        {"From inside a line", "x From y", 76, "x From y"},
        {"From after a line end", "a\nFrom b", 76, "a\r\n=46rom b"},
        {"partial From", "Fro\r\nFromage", 76, "Fro\r\nFromage"},
        {"From at the very end", "From ", 76, "From=20"},
        {"200 letters",
         letters, 76,
         letters.left(75) + "=\r\n" + letters.left(75) + "=\r\n" + letters.left(50)},
        {"escape moves whole", QByteArray(74, 'y') + "=", 76,
         QByteArray(74, 'y') + "=\r\n=3D"},
        {"bare LF", "a\nb", 76, "a\r\nb"},
        {"bare CR", "a\rb", 76, "a\r\nb"},
        {"CR LF", "a\r\nb", 76, "a\r\nb"},
        {"CR CR LF", "a\r\r\nb", 76, "a\r\n\r\nb"},
        {"blank at the end", "a ", 76, "a=20"},
        {"two blanks", "a  b", 76, "a  b"},
        {"8-bit and equals", "\xe9=", 76, "=E9=3D"},
        {"length 40", letters.left(45), 40, letters.left(39) + "=\r\n" + letters.left(6)},
        {"length 0 never folds", letters, 0, letters},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Piece 1 separates every pair of neighbours, and larger pieces shift the cuts, so "From
        // ", CR LF and a blank before a line end are each split at every possible place.
        for (qsizetype piece = 1; piece <= c.in.size(); ++piece)
            EXPECT_EQ(encodeStream(c.in, c.lineLength, piece), c.out) << "piece " << piece;
    }
}

TEST(ZQPEncoderStream, TakesItsLineLengthFromTheDefaults)
{
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("DefaultQPLineLength");
    // The setting is shared by the whole process, so the old value is kept and put back at the
    // end, or the key removed if there was none.
    const QVariant old = defaults.objectForKey(key);
    const QByteArray letters(100, 'q');
    struct Case {
        QVariant value;
        // The letters need no escapes, so the first "=" is the soft break and stands one short of
        // the line length: 39 for 40. With no value set the length is 76. Zero and negative values
        // turn folding off, and indexOf then finds nothing.
        qsizetype firstBreak;
    } cases[] = {{QVariant(), 75}, {40, 39}, {QStringLiteral("20"), 19}, {0, -1}, {-5, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        if (c.value.isValid())
            defaults.setObject(c.value, key);
        else
            defaults.removeObjectForKey(key);
        auto out = std::make_shared<ZDataOutputStream>();
        auto s = ZQPEncoderStream::streamWithStream(out);
        s->writeData(letters);
        s->close();
        EXPECT_EQ(out->data().indexOf('='), c.firstBreak);
    }
    if (old.isValid())
        defaults.setObject(old, key);
    else
        defaults.removeObjectForKey(key);
}

TEST(ZQPDecoderStream, DecodesLikeTheWholeAtEveryReadSize)
{
    // Blanks have to be held until the next byte shows whether they end a line: they are dropped
    // before CR LF and at the end of input, but kept in "a   b". In "==41" the first "=" stands
    // for itself and the second still starts an escape, giving "=A".
    struct Case {
        const char *name;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"escapes", "=41=42", "AB"},
        {"lower-case escape", "=4a", "J"},
        {"not hex", "=ZZ", "=ZZ"},
        {"equals at the end", "a=", "a="},
        {"equals and one byte at the end", "a=4", "a=4"},
        {"equals then blank at the end", "a= ", "a="},
        {"trailing blanks before CR LF", "a   \r\nb", "a\r\nb"},
        {"inner blanks", "a   b", "a   b"},
        {"trailing blanks at the end", "a   ", "a"},
        {"soft break CR LF", "ab=\r\ncd", "abcd"},
        {"soft break LF", "ab=\ncd", "abcd"},
        {"soft break CR", "ab=\rcd", "abcd"},
        {"soft break CR at the end", "ab=\r", "ab"},
        {"equals equals", "==41", "=A"},
        {"equals blank letter", "= x", "= x"},
        {"=46rom", "=46rom here", "From here"},
        {"tabs are kept", "a\t\r\n", "a\t\r\n"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Goes one past the input size, which covers a source that delivers everything at once and
        // lets the empty case run at all.
        for (quint64 chunk = 1; chunk <= quint64(c.in.size()) + 1; ++chunk)
            EXPECT_EQ(decodeStream(c.in, chunk), c.out) << "chunk " << chunk;
    }
    // A decoder without a source reads as empty.
    ZQPDecoderStream none;
    char c;
    EXPECT_EQ(none.readBytes(&c, 1), 0u);
}

TEST(ZQuotedPrintable, BufferCodersFoldAtBlanksAndDecodeSoftBreaks)
{
    // 120 bytes with a blank at every sixth. The last blank within 75 characters is the 72nd, so
    // the first line is 72 characters and the "=", although three more letters would fit.
    const QByteArray words = QByteArray("lorem ipsum ").repeated(10);
    const QByteArray encodedWords = encodeBuffer(words, 76);
    const QList<QByteArray> lines = encodedWords.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" =\r")) << "breaks after the last blank that fits";
    // Splitting at LF leaves the CR on each line, hence 77 for a length of 76.
    for (const QByteArray &l : lines)
        EXPECT_LE(l.size(), 77);

    // Only the last blank of a run before a line end is escaped, which is enough to protect the
    // ones before it. A length of 2 has no room for an escape and its soft break, so it is raised
    // to 4: three characters and the "=".
    struct Case {
        const char *name;
        QByteArray in;
        quint64 lineLength;
        QByteArray out;
    } encodeCases[] = {
        {"blank run before line end", "a \t\r\nb", 76, "a =09\r\nb"},
        {"line ends", "a\rb\nc\r\nd", 76, "a\r\nb\r\nc\r\nd"},
        {"no blanks", QByteArray(80, 'z'), 76, QByteArray(75, 'z') + "=\r\n" + "zzzzz"},
        {"escape not split", QByteArray(74, 'z') + "\xff", 76,
         QByteArray(74, 'z') + "=\r\n=FF"},
        {"From is left alone", "From x", 76, "From x"},
        {"length 0", QByteArray(80, 'z'), 0, QByteArray(80, 'z')},
        {"tiny length counts as 4", "abcdefg", 2, "abc=\r\ndef=\r\ng"},
    };
    for (const Case &c : encodeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeBuffer(c.in, c.lineLength), c.out);
    }

    // Here the buffer decoder parts from the stream decoder: it keeps trailing blanks, and in "a=
    // b" it drops the "=" and keeps the blank, where the stream decoder keeps both.
    struct DecodeCase {
        const char *name;
        QByteArray in;
        QByteArray out;
    } decodeCases[] = {
        {"escapes", "=41=4a", "AJ"},
        {"soft break with blanks", "a= \t\r\nb", "ab"},
        {"equals then blanks then text", "a= b", "a b"},
        {"equals then blanks at the end", "a=  ", "a  "},
        {"equals at the end", "a=", "a="},
        {"bad escape", "=ZZ=", "=ZZ="},
        {"trailing blanks kept", "a  \r\n", "a  \r\n"},
        {"bare LF soft break", "a=\nb", "ab"},
    };
    for (const DecodeCase &c : decodeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeBuffer(c.in), c.out);
    }
    EXPECT_EQ(decodeBuffer(encodedWords), words);

    // Escapes at every offset of a block, in input buffers of exactly their
    // size, so a decoder that looks past the end is caught.
    for (const QByteArray &tail : {QByteArray("="), QByteArray("=4"), QByteArray("=41"),
                                  QByteArray("=\r"), QByteArray("=\r\n"), QByteArray("= ")}) {
        for (qsizetype prefix = 0; prefix < 40; ++prefix) {
            const QByteArray in = QByteArray(prefix, 'p') + tail;
            // A plain array, because QByteArray keeps a NUL behind its data and reading one byte
            // too far there would go unnoticed.
            auto exact = std::make_unique<char[]>(size_t(in.size()));
            std::memcpy(exact.get(), in.constData(), size_t(in.size()));
            QByteArray out(in.size() + 1, '\0');
            const qint64 n = z_decode_quoted_printable(out.data(), exact.get(), quint64(in.size()));
            // The same bytes with a NUL behind them must decode alike, so what lies past the end
            // has no influence.
            EXPECT_EQ(out.left(n), decodeBuffer(in)) << prefix;
            EXPECT_TRUE(out.left(n).startsWith(QByteArray(prefix, 'p')));
        }
    }
}

TEST(ZQuotedPrintable, RandomTextRoundTripsThroughStreamsAndBuffers)
{
    char hex[2];
    for (int b = 0; b < 256; ++b) {
        encode_2bytehex(hex, uchar(b));
        EXPECT_EQ(decode_2bytehex(hex), b);
    }
    for (quint32 seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const QByteArray text = randomText(600, seed);
        // Gives varied sizes between 1 and 97, such as 8 for seed 1 and 44 for seed 20. The same
        // number later serves as the read size.
        const qsizetype piece = qsizetype(seed * 7 % 97 + 1);
        const QByteArray encoded = encodeStream(text, 76, piece);
        for (const QByteArray &line : encoded.split('\n'))
            EXPECT_LE(line.size(), 77);
        EXPECT_FALSE(encoded.contains("\nFrom ")) << "a From line would be mangled";
        EXPECT_EQ(decodeStream(encoded, quint64(piece)), text);
        EXPECT_EQ(decodeBuffer(encoded), text);
        EXPECT_EQ(decodeBuffer(encodeBuffer(text, 76)), text);
        // The stream decoder drops blanks at line ends, so this holds only if the buffer encoder
        // has escaped every blank that ends a line.
        EXPECT_EQ(decodeStream(encodeBuffer(text, 76), 4096), text);
    }
}

// Breaking after the last blank that fits can leave lines of a few
// characters: words of 26 escaped letters put a soft break every 27 input
// bytes or so, more often than one per full line.
TEST(ZQuotedPrintable, BufferEncoderStaysWithinItsRoom)
{
    QByteArray words;
    for (int i = 0; i < 25; ++i)
        words += QByteArray(26, '\xE9') + ' ';
    // 25 words of 27 bytes make 675. Counting one soft break per full line gives 2025 + 3 * 27 =
    // 2106 bytes; the output has to exceed that, or this input would not show why the room must be
    // larger.
    const quint64 n = quint64(words.size());
    const QByteArray encoded = encodeBuffer(words, 76);
    EXPECT_GT(quint64(encoded.size()), 3 * n + 3 * (3 * n / 75)) << "one soft break per full line";
    EXPECT_LE(quint64(encoded.size()), zm::encodedQuotedPrintableRoom(n, 76));
    EXPECT_EQ(decodeBuffer(encoded), words);

    QRandomGenerator gen(5);
    for (int round = 0; round < 2000; ++round) {
        const quint64 lineLength = gen.bounded(90);
        // From 1, which makes the input all blanks, to a little beyond the line length, where many
        // lines have no blank to break at. Line length 0, no folding, is drawn as well.
        const quint32 gap = 1 + gen.bounded(quint32(lineLength) + 8);
        QByteArray in;
        const int size = int(gen.bounded(400));
        for (int i = 0; i < size; ++i)
            in += gen.bounded(gap) == 0 ? ' ' : gen.bounded(8) == 0 ? 'F' : '\xE9';
        // The room is computed without knowing the policy, so the same bound has to hold for both.
        for (ZQPFromLines from : {ZQPFromLines::Keep, ZQPFromLines::Escape}) {
            const quint64 room = zm::encodedQuotedPrintableRoom(quint64(in.size()), lineLength);
            QByteArray out(qsizetype(room + 1), '\0');
            const qint64 written =
                zm::encodeQuotedPrintable(out.data(), in.constData(), quint64(in.size()), lineLength, from);
            // Stops at the first failure and prints the line length and the input in hex, enough
            // to repeat the case by hand.
            ASSERT_LE(quint64(written), room) << lineLength << ' ' << in.toHex().constData();
        }
    }
}
