/*
 * Converts text to and from two UTF-7 variants, both of which carry other characters as Base64 of
 * big-endian UTF-16 units. The encoders split the text into maximal runs of plain and of encoded
 * characters, and appendUnits writes the encoded ones. The decoders copy bytes until they meet the
 * shift character, "+" or "&", gather the Base64 run after it and hand it to appendDecodedUnits.
 * When that refuses the run, the shift character is output as itself and reading goes on with the
 * byte after it.
 */
#include "ZBasic/text/ZUTF7Extensions.h"

#include "Platform/core/ZException.h"
#include "ZBasic/streams/ZBase64.h"

#include <cstring>

namespace {
bool isBase64Char(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// "+" is not direct, so the encoder writes it as a Base64 run, "+ACs", and not as "+-". The test
// for 0 is needed because strchr also matches the terminator.
bool isDirect(char16_t u)
{
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    return u < 0x80 && std::strchr("'(),-./:? \t\n\r", int(u)) != nullptr && u != 0;
}

// Appends the unpadded Base64 of the units in big-endian order, one line.
void appendUnits(QByteArray &out, const char16_t *units, qsizetype count, bool modified)
{
    QByteArray be(count * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        be[2 * i] = char(units[i] >> 8);
        be[2 * i + 1] = char(units[i] & 0xff);
    }
    // The number of 6-bit digits for 16 * count bits, rounded up: one unit takes 21 / 6 = 3 and
    // three units take 53 / 6 = 8. U+00E9, the bytes 00 E9, becomes "AOk".
    const quint64 expected = (16 * quint64(count) + 5) / 6;
    const qsizetype at = out.size();
    out.resize(at + qsizetype(expected) + 4);
    const qint64 n = zb_encode_base64_no_pad(out.data() + at, be.constData(), quint64(be.size()), 0);
    if (quint64(n) != expected)
        ZException::raise(NSInternalInconsistencyException,
                          "*** BASE64-encoded length: %lu (%lu expected)", quint64(n), expected);
    out.truncate(at + n);
    if (modified) {
        // Starts at the run just written, so a "/" that stands as plain text earlier in out is
        // left alone.
        for (qsizetype i = at; i < out.size(); ++i)
            if (out[i] == '/')
                out[i] = ',';
    }
}

// Decodes a Base64 run to UTF-16 units; false unless it gives a positive,
// even number of bytes.
bool appendDecodedUnits(QString &out, const QByteArray &run)
{
    QByteArray bytes(run.size() / 4 * 3 + 3, Qt::Uninitialized);
    const qint64 n = zb_decode_base64_no_pad(bytes.data(), run.constData(), run.size());
    // Tested before anything is appended, so after a false result out is unchanged and the caller
    // can keep the raw bytes.
    if (n <= 0 || n % 2)
        return false;
    for (qint64 i = 0; i < n; i += 2)
        out.append(QChar(char16_t(uchar(bytes[i]) << 8 | uchar(bytes[i + 1]))));
    return true;
}
} // namespace

namespace zb {

QString initWithUTF7Bytes(const char *bytes, quint64 length)
{
    QString out(QLatin1String(""));
    if (!bytes)
        return out;
    const auto *p = reinterpret_cast<const uchar *>(bytes);
    // Enough for any input, as no output unit comes from less than one byte.
    out.reserve(qsizetype(length));
    quint64 i = 0;
    while (i < length) {
        const uchar c = p[i];
        // A "+" in last place has nothing to introduce and stands for itself.
        if (c != '+' || i + 1 == length) {
            out.append(QChar(char16_t(c)));
            ++i;
            continue;
        }
        if (p[i + 1] == '-') {
            out.append(QLatin1Char('+'));
            i += 2;
            continue;
        }
        quint64 end = i + 1;
        while (end < length && isBase64Char(p[end]))
            ++end;
        const QByteArray run(bytes + i + 1, qsizetype(end - i - 1));
        if (!run.isEmpty() && appendDecodedUnits(out, run)) {
            // The run may end at any non-Base64 byte, but a "-" right after it belongs to the run
            // and is swallowed: "+AOk-x" and "+AOk" followed by "." yield U+00E9 and then "x" or
            // ".".
            i = end < length && p[end] == '-' ? end + 1 : end;
        } else {
            out.append(QLatin1Char('+'));
            ++i;
        }
    }
    return out;
}

QString initWithUTF7String(const char *string)
{
    return initWithUTF7Bytes(string, string ? std::strlen(string) : 0);
}

QByteArray UTF7Data(const QString &text)
{
    // Empty data, never null: a null result reads as a failed conversion.
    QByteArray out("");
    const char16_t *u = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        if (isDirect(u[i])) {
            while (j < n && isDirect(u[j]))
                ++j;
            const char16_t first = u[i];
            // Runs are maximal, so a plain run that starts with out not empty follows a Base64
            // run. U+00E9 and "1" give "+AOk-1", since "1" would otherwise extend the run; with
            // "." they give "+AOk.". A leading "-" needs the extra one too, or the decoder would
            // swallow it.
            if (!out.isEmpty() && (isBase64Char(uchar(first)) || first == '-'))
                out.append('-');
            for (qsizetype k = i; k < j; ++k)
                out.append(char(u[k]));
        } else {
            while (j < n && !isDirect(u[j]))
                ++j;
            out.append('+');
            appendUnits(out, u + i, j - i, false);
        }
        i = j;
    }
    return out;
}

QString initWithModifiedUTF7Bytes(const char *bytes, quint64 length)
{
    QString out(QLatin1String(""));
    if (!bytes)
        return out;
    const auto *p = reinterpret_cast<const uchar *>(bytes);
    out.reserve(qsizetype(length));
    quint64 i = 0;
    while (i < length) {
        const uchar c = p[i];
        if (c != '&' || i + 1 == length) {
            out.append(QChar(char16_t(c)));
            ++i;
            continue;
        }
        if (p[i + 1] == '-') {
            out.append(QLatin1Char('&'));
            i += 2;
            continue;
        }
        // Only Base64 characters (with ",") can decode; stopping at the first
        // other byte keeps a text full of "&" linear.
        quint64 end = i + 1;
        while (end < length && (isBase64Char(p[end]) || p[end] == ','))
            ++end;
        // The copy lets "," be turned back into "/" without touching the input.
        QByteArray run(bytes + i + 1, qsizetype(end - i - 1));
        run.replace(',', '/');
        // Here the closing "-" is required, unlike in plain UTF-7; "&AOk" without it stays as
        // those four characters.
        if (end < length && p[end] == '-' && appendDecodedUnits(out, run)) {
            i = end + 1;
        } else {
            out.append(QLatin1Char('&'));
            ++i;
        }
    }
    return out;
}

QString initWithModifiedUTF7String(const char *string)
{
    return initWithModifiedUTF7Bytes(string, string ? std::strlen(string) : 0);
}

QByteArray modifiedUTF7Data(const QString &text)
{
    QByteArray out("");
    const char16_t *u = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (u[i] >= 0x20 && u[i] <= 0x7e) {
            out.append(char(u[i]));
            if (u[i] == '&')
                out.append('-');
            ++i;
            continue;
        }
        qsizetype j = i;
        // Control characters and DEL join the encoded run too, as the test is the exact opposite
        // of the one above.
        while (j < n && !(u[j] >= 0x20 && u[j] <= 0x7e))
            ++j;
        out.append('&');
        // Modified Base64 puts "," for "/": U+FFE5 encodes as "/+U" and comes out as "&,+U-".
        appendUnits(out, u + i, j - i, true);
        out.append('-');
        i = j;
    }
    return out;
}

} // namespace zb
