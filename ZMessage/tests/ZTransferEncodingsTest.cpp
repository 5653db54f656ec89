/*
 * Checks how a transfer encoding is chosen for a mail body, and that the buffer functions and the
 * stream coders agree on the bytes. Table tests fix the expected results; the tests of stream
 * against buffer then take the buffer functions' output as the reference and cut the data at many
 * places, since a coder has to carry unfinished groups, escapes and lines from one call to the
 * next. Quoted-printable output also depends on a line length in the user defaults, which
 * QPLineLength sets and puts back. Two tests draw random input from fixed seeds, so a failure
 * repeats.
 */
#include "ZMessage/codecs/ZTransferEncodings.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/streams/ZTestStreams.h"
#include "ZBasic/streams/ZBase64.h"
#include "ZBasic/streams/ZDataInputStream.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZQuotedPrintable.h"
#include "ZMessage/codecs/ZUUDecoder.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <optional>

#include <gtest/gtest.h>

namespace {
// The exception name a call raised, or null when it raised none.
template <typename F> QString raisedName(F &&f, QString *reason = nullptr)
{
    try {
        f();
    } catch (const ZException &e) {
        // Written only on a raise: after a call that succeeds, the caller's variable still has its
        // old text.
        if (reason)
            *reason = e.reason();
        return e.name();
    }
    return QString();
}

// A short uuencoded file holding "Cat" and "xy".
const QByteArray uuBody = "begin 644 a.txt\r\n#0V%T\r\n\">'D`\r\n`\r\nend\r\n";

QByteArray readAll(const std::shared_ptr<ZStream> &s)
{
    QByteArray out;
    // Small and not a multiple of three, so that reads can end inside the three bytes a Base64
    // group gives.
    char buf[7];
    for (quint64 n; (n = s->readBytes(buf, sizeof buf)) > 0;)
        out.append(buf, qsizetype(n));
    return out;
}

// Sets "DefaultQPLineLength" for the life of the object.
class QPLineLength {
public:
    explicit QPLineLength(const QVariant &value)
        : m_old(ZUserDefaults::standardUserDefaults().objectForKey(key()))
    {
        set(value);
    }
    ~QPLineLength() { set(m_old); }

private:
    static QString key() { return QStringLiteral("DefaultQPLineLength"); }
    static void set(const QVariant &value)
    {
        // An invalid variant stands for no setting at all, so restoring removes the key again if
        // it was absent before.
        if (value.isValid())
            ZUserDefaults::standardUserDefaults().setObject(value, key());
        else
            ZUserDefaults::standardUserDefaults().removeObjectForKey(key());
    }
    QVariant m_old;
};
} // namespace

TEST(ZTransferEncodings, ChoiceTable)
{
    struct Case {
        const char *name;
        // Rows with NUL bytes give their length, as a literal alone would stop at the first NUL. A
        // literal is split after a hex escape where the next letter, such as a, would be read as
        // one more hex digit.
        QByteArray data;
        // For text one 8-bit byte in three asks for base64 while one in four leaves
        // quoted-printable; for data one in six is already enough for base64.
        bool text;
        bool attachment;
        // A line beginning with From and a blank rules out 7bit, because mail software may alter
        // such a line; a lone CR or LF starts a line too. Byte order marks give base64 even with 2
        // high bytes in 12, below the one in four that text is allowed.
        QString expected;
    } cases[] = {
        {"empty text", "", true, false, "7bit"},
        {"ASCII text", "Hello\r\nworld\r\n", true, false, "7bit"},
        {"From at the start", "From me\r\n", true, false, "quoted-printable"},
        {"From after LF", "a\nFrom me", true, false, "quoted-printable"},
        {"From after CR", "a\rFrom me", true, false, "quoted-printable"},
        {"From inside a line", "a From me", true, false, "7bit"},
        {"From without its blank", "a\nFrom:", true, false, "7bit"},
        {"ASCII text attachment", "Hello", true, true, "quoted-printable"},
        {"ASCII data", "Hello", false, false, "quoted-printable"},
        {"data with one 8-bit byte", "Hello\x80", false, false, "base64"},
        {"three bytes, one 8-bit", "ab\xE9", true, false, "base64"},
        {"four bytes, one 8-bit", "abc\xE9", true, false, "quoted-printable"},
        {"FF FE and mostly ASCII", QByteArray("\xFF\xFE" "a\0b\0c\0d\0e\0", 12), true, false, "base64"},
        {"FE FF", QByteArray("\xFE\xFF\0a\0b\0c\0d\0e", 12), true, false, "base64"},
        {"UTF-32 mark", QByteArray("\0\0\xFE\xFF" "abcdefgh", 12), true, false, "base64"},
        {"Latin-1 text", "caf\xE9 au lait", true, false, "quoted-printable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zm::preferredMimeEncodingAsText(c.data, c.text, c.attachment), c.expected);
    }
}

TEST(ZTransferEncodings, CodesBuffersByNameInAnyCase)
{
    // Clears the setting so that the expected bytes hold whatever the defaults contain. It needs a
    // name, as a temporary would restore the old value at once, and the braces keep this from
    // being read as a function declaration.
    QPLineLength lineLength{QVariant()};
    const QString unsupported = ZUnsupportedEncodingException;
    struct Case {
        const char *name;
        QString encoding;
        QByteArray plain;
        std::optional<QByteArray> encoded; // none: encoding raises
        std::optional<QByteArray> decoded; // none: decoding raises
    } cases[] = {
        {"no name", "", "caf\xE9\n", QByteArray("caf\xE9\n"), QByteArray("caf\xE9\n")},
        {"7bit", "7BIT", "a\r\nb", QByteArray("a\r\nb"), QByteArray("a\r\nb")},
        {"8bit", "8Bit", "caf\xE9", QByteArray("caf\xE9"), QByteArray("caf\xE9")},
        {"binary", "Binary", QByteArray("\0\xFF", 2), QByteArray("\0\xFF", 2), QByteArray("\0\xFF", 2)},
        {"8bits decodes only", "8BITS", "caf\xE9", std::nullopt, QByteArray("caf\xE9")},
        {"quoted-printable escapes From lines", "Quoted-Printable", "caf\xE9 From\r\nFrom me\r\n",
         QByteArray("caf=E9 From\r\n=46rom me\r\n"), QByteArray("caf\xE9 From\r\nFrom me\r\n")},
        {"base64", "BASE64", "hello", QByteArray("aGVsbG8="), QByteArray("hello")},
        {"uuencode decodes only", "UUencode", "Catxy", std::nullopt, QByteArray("Catxy")},
        {"x-uuencode decodes only", "X-UUENCODE", "Catxy", std::nullopt, QByteArray("Catxy")},
        {"unknown", "x-gzip", "abc", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray encoded;
        QString reason;
        const QString encodeRaised =
            raisedName([&] { encoded = zm::encodedDataWithMimeEncoding(c.plain, c.encoding); }, &reason);
        if (c.encoded) {
            EXPECT_TRUE(encodeRaised.isNull());
            EXPECT_EQ(encoded, *c.encoded);
        } else {
            EXPECT_EQ(encodeRaised, unsupported);
            EXPECT_EQ(reason, QStringLiteral("'%1' encoding not supported").arg(c.encoding));
        }
        // The uuencode names have no encoder: decode the fixture instead.
        const bool uu = c.encoding.contains(QLatin1String("uu"), Qt::CaseInsensitive);
        // Rows without an encoded form other than uuencode, such as 8BITS, decode their plain
        // bytes.
        const QByteArray input = c.encoded ? *c.encoded : uu ? uuBody : c.plain;
        QByteArray decoded;
        const QString decodeRaised =
            raisedName([&] { decoded = zm::decodedDataWithMimeEncoding(input, c.encoding); }, &reason);
        if (c.decoded) {
            EXPECT_TRUE(decodeRaised.isNull());
            EXPECT_EQ(decoded, *c.decoded);
        } else {
            EXPECT_EQ(decodeRaised, unsupported);
            EXPECT_EQ(reason, QStringLiteral("'%1' encoding not supported").arg(c.encoding));
        }
    }
    // Empty data passes whatever the name; a body without a uuencoded file
    // decodes to nothing; a body with nothing of the Base64 alphabet decodes
    // to nothing.
    EXPECT_EQ(zm::encodedDataWithMimeEncoding(QByteArray(""), QStringLiteral("x-gzip")), "");
    EXPECT_EQ(zm::decodedDataWithMimeEncoding(QByteArray(""), QStringLiteral("x-gzip")), "");
    EXPECT_TRUE(zm::decodedDataWithMimeEncoding("no file here\r\n", ZMimeUUEncodeEncoding).isNull());
    // Started here so that it covers just the next call: where nothing decodes, the ignored
    // characters are not logged.
    ZLogCapture log;
    EXPECT_TRUE(zm::decodedDataWithMimeEncoding("* * *\r\n", ZMimeBase64Encoding).isNull());
    EXPECT_EQ(log.count(), 0);
}

// RFC 2045: a Base64 decoder ignores characters outside the alphabet. A body
// with a stray blank or "*" decodes (one log line), rather than reaching the
// user as its Base64 text; the strict answer stays with zb::initWithBase64Data.
TEST(ZTransferEncodings, Base64BodiesIgnoreCharactersOutsideTheAlphabet)
{
    struct Case {
        const char *name;
        QByteArray encoded;
        // In the row with bytes after the padding the buffer decoder stops at it and gives a,
        // while the stream goes on with the next group and gives aabc.
        QByteArray decoded;
        QByteArray streamed; // a padded group ends only itself in a stream
        // Line breaks do not count as foreign characters, so the clean body logs nothing.
        bool logged;
    } cases[] = {
        {"a blank inside a line", "YWJj ZGVm\r\nZ2hp", "abcdefghi", "abcdefghi", true},
        {"a blank inside a group", "YW Jj\r\nZGVm", "abcdef", "abcdef", true},
        {"stars inside", "YW*Jj*ZG**Vm\r\nZ2hp", "abcdefghi", "abcdefghi", true},
        {"a blank first", " YWJj", "abc", "abc", true},
        {"8-bit bytes and a NUL", QByteArray("YW\xE9Jj\0ZGVm", 11), "abcdef", "abcdef", true},
        {"after the padded group", "YQ==*YWJj", "a", "aabc", true},
        {"clean body", "YWJj\r\nZGVm\r\n", "abcdef", "abcdef", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        EXPECT_EQ(zm::decodedDataWithMimeEncoding(c.encoded, ZMimeBase64Encoding), c.decoded);
        const QStringList expectedLog =
            c.logged ? QStringList{"Characters outside the Base64 alphabet were ignored"} : QStringList{};
        // One line for each decode, however many characters were skipped: the row with four stars
        // has one too.
        EXPECT_EQ(log.lines(), expectedLog);
        // Reads of 1 and 3 bytes cut the groups of four characters at changing places; the last
        // size takes the whole body at once.
        for (quint64 chunk : {quint64(1), quint64(3), quint64(c.encoded.size())}) {
            SCOPED_TRACE(chunk);
            // Drops the line of the decode before, which would otherwise be counted again.
            log.clear();
            auto in = std::make_shared<ZChunkedInputStream>(c.encoded, chunk);
            EXPECT_EQ(readAll(zm::decodedStreamWithEncoding(in, ZMimeBase64Encoding)), c.streamed);
            EXPECT_EQ(log.lines(), expectedLog);
        }
    }
    // Whether data is Base64 at all stays the strict question.
    EXPECT_TRUE(zb::initWithBase64Data("YW*Jj").isNull());
    EXPECT_TRUE(zb::initWithBase64Data(" YWJj").isNull());
}

TEST(ZTransferEncodings, Base64BodiesKeepEveryByte)
{
    struct Case {
        const char *name;
        // Without padding the rest still counts: 11 characters are two groups of four, 6 bytes,
        // and three characters more, 2 bytes, which makes the 8 of ABCDEFGH; 10 characters leave
        // two over and give 7 bytes.
        QByteArray encoded;
        QByteArray decoded;
    } cases[] = {
        {"line break inside a group", "QUJ\r\nDREVG\r\nR0g=", "ABCDEFGH"},
        {"no final padding, two bytes left", "QUJDREVGR0g", "ABCDEFGH"},
        {"no final padding, one byte left", "QUJDREVGRw", "ABCDEFG"},
        {"cut inside the padding", "QUJDREVGRw=", "ABCDEFG"},
        {"break inside the last, unpadded group", "QUJDREVGR\n0g\r\n", "ABCDEFGH"},
        {"padded", "QUJDREVGRw==\r\n", "ABCDEFG"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zm::decodedDataWithMimeEncoding(c.encoded, ZMimeBase64Encoding), c.decoded);
        for (quint64 chunk = 1; chunk <= quint64(c.encoded.size()); ++chunk) {
            SCOPED_TRACE(chunk);
            auto in = std::make_shared<ZChunkedInputStream>(c.encoded, chunk);
            EXPECT_EQ(readAll(zm::decodedStreamWithEncoding(in, QStringLiteral("Base64"))), c.decoded);
        }
    }
}

TEST(ZTransferEncodings, StreamDecodersGiveTheBufferBytesAtEveryReadSize)
{
    struct Case {
        QString encoding;
        // The rows mix what a cut can split: escapes in both cases, soft breaks ending in CRLF or
        // LF, an unpadded last group, and text around a uuencoded file.
        QByteArray encoded;
    } cases[] = {
        {"quoted-printable", "caf=E9 au lait=\r\n, =46rom=20\r\n=3D=4a=\nend"},
        {"base64", "Y2Fmw6kgYXUg\r\nbGFpdA"},
        {"uuencode", "text before\r\n" + uuBody + "text after\r\n"},
        {"x-uuencode", uuBody},
        {"8bits", "caf\xE9\r\n"},
        {"", "raw"},
    };
    ZLogCapture log; // the stream logs the empty line before "end"
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding.toStdString());
        const QByteArray expected = zm::decodedDataWithMimeEncoding(c.encoded, c.encoding);
        // Two decoders that both gave nothing would agree, so an empty reference stops the test.
        ASSERT_FALSE(expected.isEmpty());
        for (quint64 chunk = 1; chunk <= quint64(c.encoded.size()); ++chunk) {
            SCOPED_TRACE(chunk);
            auto in = std::make_shared<ZChunkedInputStream>(c.encoded, chunk);
            EXPECT_EQ(readAll(zm::decodedStreamWithEncoding(in, c.encoding)), expected);
        }
    }
}

TEST(ZTransferEncodings, StreamEncodersGiveTheBufferBytesAtEverySplit)
{
    QPLineLength lineLength{QVariant()};
    struct Case {
        QString encoding;
        QByteArray plain;
    } cases[] = {
        // Short lines without tabs: where both quoted-printable encoders
        // follow the same rules, they write the same bytes.
        {"Quoted-Printable", "From me\r\ncaf\xE9 = 1 \nFrom \r\nx From y\rFrom"},
        {"base64", QByteArray(100, 'x') + "caf\xE9"},
        {"7bit", "plain\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding.toStdString());
        const QByteArray expected = zm::encodedDataWithMimeEncoding(c.plain, c.encoding);
        for (qsizetype split = 0; split <= c.plain.size(); ++split) {
            SCOPED_TRACE(split);
            auto out = std::make_shared<ZDataOutputStream>();
            auto s = zm::encodedStreamWithEncoding(out, c.encoding);
            s->writeData(c.plain.left(split));
            s->writeData(c.plain.mid(split));
            // Makes the encoder write what it holds back: the 104 bytes of the base64 row leave 2
            // over after 34 groups of three, which become a padded last group.
            s->flush();
            EXPECT_EQ(out->data(), expected);
        }
    }
    auto out = std::make_shared<ZDataOutputStream>();
    // For binary there is nothing to convert, and the given stream itself comes back rather than a
    // wrapper.
    EXPECT_EQ(zm::encodedStreamWithEncoding(out, QStringLiteral("BINARY")), out);
    for (const char *name : {"8bits", "uuencode", "x-uuencode", "x-gzip"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(raisedName([&] { zm::encodedStreamWithEncoding(out, QString::fromLatin1(name)); }),
                  ZUnsupportedEncodingException);
    }
    EXPECT_EQ(raisedName([&] { zm::decodedStreamWithEncoding(out, QStringLiteral("x-gzip")); }),
              ZUnsupportedEncodingException);
}

TEST(ZTransferEncodings, QuotedPrintableNeverBeginsALineWithFrom)
{
    struct Case {
        const char *name;
        // In the last rows the line start comes from a soft break, not from the text: 75 letters,
        // or 25 bytes escaped to three characters each, fill a line up to its closing =, so that
        // From begins the next.
        QByteArray plain;
        QByteArray escaped; // empty: only the properties are checked
        QByteArray kept;    // without escaping
    } cases[] = {
        {"a From line", "From me", "=46rom me", "From me"},
        {"From and a line end", "From \r\nFrom", "From=20\r\nFrom", "From=20\r\nFrom"},
        {"From and trailing blanks", "From  \r\n", "=46rom =20\r\n", "From =20\r\n"},
        {"a soft break after a blank", QByteArray(70, 'x') + " From me now", "", ""},
        {"a soft break inside a word", QByteArray(75, 'x') + "From me", "", ""},
        {"a soft break after an escape", QByteArray(25, '\xE9') + "From me", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray escaped =
            zm::dataByEncodingQuotedPrintableEscapingFromLine(c.plain, ZQPFromLines::Escape);
        if (!c.escaped.isEmpty()) {
            // A blank before a line end is written =20, so From with one blank starts its line as
            // From=20 and needs no escape; with two blanks the first stays plain, and the F
            // becomes =46.
            EXPECT_EQ(escaped, c.escaped);
            EXPECT_EQ(zm::dataByEncodingQuotedPrintable(c.plain), c.kept);
        }
        // Splitting at LF leaves the CR on each line: 75 characters, the = of a soft break and the
        // CR make 77.
        for (const QByteArray &line : escaped.split('\n')) {
            EXPECT_FALSE(line.startsWith("From ")) << escaped.constData();
            EXPECT_LE(line.size(), 77) << escaped.constData();
        }
        EXPECT_EQ(zm::dataByDecodingQuotedPrintable(escaped), c.plain);
    }
}

TEST(ZTransferEncodings, QuotedPrintableFromEscapingHoldsForRandomText)
{
    QRandomGenerator gen(7);
    for (int round = 0; round < 400; ++round) {
        // One round in four takes a length from 8 to 19, where =46rom leaves little room; the
        // others take 20 to 99.
        const quint64 length = round % 4 == 0 ? 8 + gen.bounded(12) : 20 + gen.bounded(80);
        QPLineLength lineLength{QVariant::fromValue(qint64(length))};
        QByteArray plain;
        const int n = int(gen.bounded(300));
        for (int i = 0; i < n; ++i) {
            // From, a blank, a line end and an 8-bit byte come up one time in ten each, so breaks
            // and escapes often meet; the other six are letters.
            const quint32 r = gen.bounded(10);
            plain += r == 0 ? QByteArray("From ") : r == 1 ? QByteArray(" ") : r == 2 ? QByteArray("\r\n")
                   : r == 3 ? QByteArray("\xE9") : QByteArray(1, char('a' + gen.bounded(26)));
        }
        SCOPED_TRACE(plain.toStdString());
        const QByteArray encoded = zm::encodedDataWithMimeEncoding(plain, ZMimeQPEncoding);
        if (plain.isEmpty())
            continue;
        for (const QByteArray &line : encoded.split('\n')) {
            EXPECT_FALSE(line.startsWith("From "));
            EXPECT_LE(quint64(line.size()), length + 1); // the CR counts here
        }
        EXPECT_EQ(zm::decodedDataWithMimeEncoding(encoded, ZMimeQPEncoding), plain);
    }
}

TEST(ZTransferEncodings, QuotedPrintableLineLengthSettings)
{
    const QByteArray letters(100, 'q');
    struct Case {
        QVariant value;
        // Index of the first =. The letter q is not escaped, so it is a soft break, and -1 means
        // that there is none. A setting counts the = as well: 40 gives 39 letters. 0 and -3 give
        // unbroken output, and 1 still gets three letters, the size of one escape.
        qsizetype firstBreak;
    } cases[] = {{QVariant(), 75}, {40, 39}, {0, -1}, {1, 3}, {-3, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        QPLineLength lineLength{c.value};
        const QByteArray encoded = zm::dataByEncodingQuotedPrintable(letters);
        EXPECT_EQ(encoded.indexOf('='), c.firstBreak);
        EXPECT_EQ(zm::dataByDecodingQuotedPrintable(encoded), letters);
    }
    EXPECT_TRUE(zm::dataByEncodingQuotedPrintable(QByteArray("")).isNull());
    EXPECT_TRUE(zm::dataByDecodingQuotedPrintable(QByteArray("")).isNull());
}

// Random bytes, and random pieces of each encoding's own alphabet so that
// the decoders get past their first checks, through every decoder.
TEST(ZTransferEncodings, DecodersSurviveRandomBytes)
{
    // Headers, line ends, bare = signs and padding come whole but in random order, so that
    // decoders meet broken versions of their own syntax.
    const QByteArray pieces[] = {"begin 644 f\r\n", "begin  x\n", "end\n", "M", "`", "#0V%T",
                                 "\r\n", "\n", "\r", "=", "=4", "=\r\n", " ", "\t", "QUJD",
                                 "==", "!", "\x1B$B", "\xE9", "+/", "Z"};
    QRandomGenerator gen(11);
    ZLogCapture log;
    const QString names[] = {"quoted-printable", "base64", "uuencode"};
    for (int round = 0; round < 3000; ++round) {
        QByteArray input;
        const int n = int(gen.bounded(60));
        for (int i = 0; i < n; ++i) {
            if (round % 3 == 0)
                input += char(gen.bounded(256));
            else
                input += pieces[gen.bounded(quint32(std::size(pieces)))];
        }
        const QString &name = names[round % 3];
        (void)zm::decodedDataWithMimeEncoding(input, name);
        // A ZException from the stream is reported with its reason and the loop goes on, so one
        // run can show several bad inputs.
        try {
            auto s = zm::decodedStreamWithEncoding(
                std::make_shared<ZChunkedInputStream>(input, 1 + gen.bounded(5)), name);
            (void)readAll(s);
        } catch (const ZException &e) {
            ADD_FAILURE() << name.toStdString() << ": " << e.reason().toStdString();
        }
        // Both uuencode readers get each input, whatever name was used above; the stream is asked
        // for its file name before anything is read from it.
        ZUUDecoder decoder(input);
        (void)decoder.fileName();
        (void)decoder.posixPermissions();
        auto stream = ZUUDecoderStream::streamWithStream(ZDataInputStream::streamWithData(input));
        (void)stream->fileName();
        (void)stream->posixPermissions();
        // At most 61 characters go in: one for the length and 60 that carry 45 bytes, four to
        // three, within the 64 of the buffer.
        char line[64];
        (void)z_uudecode_line(line, input.constData(), quint64(qMin<qsizetype>(input.size(), 61)));
    }
}
