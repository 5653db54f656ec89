// Encoded words read: a raw header text with its words decoded (adjacent
// words of one charset joined, one log line per header) and one word alone.
// The rest of ZEncodedWords.h lives beside it: charsets in
// ZMimeCharsetText.cpp, writing encoded words in ZEncodedWordWriting.cpp,
// RFC 2231 values in ZExtendedParameterValues.cpp.
#include "ZMessage/codecs/ZEncodedWords.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/streams/ZBase64.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZMessage/codecs/ZHeaderTextProblems.h"
#include "ZMessage/codecs/ZMimeCharsetText.h"

const QString ZParseException = QStringLiteral("ZParseException");
const QString ZUnsupportedEncodingException = QStringLiteral("ZUnsupportedEncodingException");
const QString ZCharsetNotFoundException = QStringLiteral("ZCharsetNotFoundException");

namespace zm {
namespace {

// Decodes Base64 the way mailers write it into words: padding may be missing.
QByteArray decodeWordBase64(const QByteArray &text)
{
    QByteArray stripped = text;
    while (stripped.endsWith('='))
        stripped.chop(1);
    QByteArray out(stripped.size() * 3 / 4 + 3, '\0');
    qint64 n = zb_decode_base64_no_pad(out.data(), stripped.constData(), stripped.size());
    if (n < 0)
        return zb::dataWithBase64Data(text);
    out.truncate(qsizetype(n));
    return out;
}

const char kIllegalEncodedWord[] = "Illegal format of encoded-word";

ZException unsupportedEncodingLetter(const QByteArray &letter)
{
    return ZException::withFormat(ZUnsupportedEncodingException, "'%@' encoding not supported",
                                  QString::fromLatin1(letter));
}

enum class ZEncodedWordStatus { Decoded, Malformed, Unsupported };

// One encoded word taken apart.
struct ZEncodedWordParts {
    QString charset;     // as the word names it, a language suffix cut off
    bool base64 = false;
    QByteArray letter;   // the encoding field, for an unsupported one
    QByteArray bytes;    // the decoded bytes; null when the text does not decode
    bool unterminated = false; // no "?" ends the text: it runs to the end
};

// Takes a word ("=?" charset "?" letter "?" text "?=") apart and decodes its
// text, without raising: the text decoder meets thousands of bad words in a
// hostile header.
ZEncodedWordStatus parseEncodedWord(QByteArrayView word, ZEncodedWordParts *parts)
{
    const qsizetype charsetEnd = word.indexOf('?', 2);
    if (!word.startsWith("=?") || charsetEnd < 3)
        return ZEncodedWordStatus::Malformed;
    QByteArrayView name = word.sliced(2, charsetEnd - 2);
    const qsizetype star = name.indexOf('*');
    if (star >= 0)
        name.truncate(star);
    parts->charset = QString::fromLatin1(name);
    const qsizetype letterEnd = word.indexOf('?', charsetEnd + 1);
    if (letterEnd < 0 || letterEnd == charsetEnd + 1)
        return ZEncodedWordStatus::Malformed;
    const QByteArrayView letter = word.sliced(charsetEnd + 1, letterEnd - charsetEnd - 1);
    parts->base64 = letter == "B" || letter == "b";
    if (!parts->base64 && letter != "Q" && letter != "q") {
        parts->letter = letter.toByteArray();
        return ZEncodedWordStatus::Unsupported;
    }
    qsizetype textEnd = word.indexOf('?', letterEnd + 1);
    parts->unterminated = textEnd < 0;
    if (textEnd < 0)
        textEnd = word.size();
    QByteArray text = word.sliced(letterEnd + 1, textEnd - letterEnd - 1).toByteArray();
    text.replace(" ", "");
    if (!parts->base64 && text.isEmpty())
        return ZEncodedWordStatus::Decoded;
    parts->bytes = parts->base64 ? decodeWordBase64(text) : dataByDecodingQuotedPrintableHeader(text);
    return ZEncodedWordStatus::Decoded;
}

bool isBlankOrLineEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decodes a raw header text into *result. Adjacent encoded words of one
// charset and encoding, apart only by blanks and line ends, are decoded as
// one run of bytes, so a character a mailer split over two words reads
// whole; for words that each hold whole characters the result is the same.
// Answers false, with the letter, at a word whose encoding is not B or Q.
bool decodeHeaderText(const QByteArray &data, const QString &mimeCharset, QString *result,
                      QByteArray *unsupportedLetter)
{
    qsizetype start = data.indexOf("=?");
    if (start < 0) {
        ZHeaderTextProblems problems;
        *result = decodeMimeCharsetBytes(data.constData(), data.size(), mimeCharset,
                                         ZUnlabelledBytes::UTF8WhenValid, &problems);
        return true;
    }
    ZHeaderTextProblems problems;
    QString out(QLatin1String(""));
    auto appendPlain = [&](qsizetype from, qsizetype to) {
        out += decodeMimeCharsetBytes(data.constData() + from, to - from, mimeCharset,
                                      ZUnlabelledBytes::UTF8WhenValid, &problems);
    };
    // The run of joined words not yet decoded.
    QString runCharset;
    bool runBase64 = false;
    bool inRun = false;
    QByteArray runBytes;
    auto endRun = [&]() {
        if (inRun && !runBytes.isEmpty()) {
            const QString &charset = mimeCharset.isEmpty() ? runCharset : mimeCharset;
            out += decodeMimeCharsetBytes(runBytes.constData(), runBytes.size(), charset,
                                          ZUnlabelledBytes::DefaultCharset, &problems);
        }
        inRun = false;
        runBytes.clear();
    };
    qsizetype position = 0;
    while (start >= 0) {
        bool gapIsBlank = true;
        for (qsizetype i = position; i < start && gapIsBlank; ++i)
            gapIsBlank = isBlankOrLineEnd(data.at(i));
        if (!gapIsBlank) {
            endRun();
            appendPlain(position, start);
        }
        const qsizetype charsetEnd = data.indexOf('?', start + 2);
        const qsizetype letterEnd = charsetEnd < 0 ? -1 : data.indexOf('?', charsetEnd + 1);
        const qsizetype textEnd = letterEnd < 0 ? -1 : data.indexOf('?', letterEnd + 1);
        const qsizetype end = textEnd < 0 ? -1 : data.indexOf('=', textEnd + 1);
        if (end < 0) {
            endRun();
            appendPlain(start, data.size());
            *result = out;
            return true;
        }
        const QByteArrayView word(data.constData() + start, end + 1 - start);
        ZEncodedWordParts parts;
        switch (parseEncodedWord(word, &parts)) {
        case ZEncodedWordStatus::Unsupported:
            *unsupportedLetter = parts.letter;
            return false;
        case ZEncodedWordStatus::Malformed:
            endRun();
            problems.add([] {
                return zFormat("%@: %@", "+[NSString(ZMessage) stringByDecodingText:mimeCharset:]",
                               ZException(ZParseException, QString::fromLatin1(kIllegalEncodedWord)));
            });
            if (isAllASCII(word.data(), word.size()))
                out += QString::fromLatin1(word);
            break;
        case ZEncodedWordStatus::Decoded:
            if (inRun && (runBase64 != parts.base64 ||
                          runCharset.compare(parts.charset, Qt::CaseInsensitive) != 0))
                endRun();
            if (!inRun) {
                inRun = true;
                runCharset = parts.charset;
                runBase64 = parts.base64;
            }
            runBytes += parts.bytes;
            break;
        }
        position = end + 1;
        start = data.indexOf("=?", position);
    }
    endRun();
    if (position < data.size())
        appendPlain(position, data.size());
    *result = out;
    return true;
}

} // namespace

QString stringByDecodingWord(const QByteArray &word, const QString &mimeCharset)
{
    if (word.isNull())
        return QString();
    if (word.isEmpty())
        return QString(QLatin1String(""));
    ZEncodedWordParts parts;
    switch (parseEncodedWord(word, &parts)) {
    case ZEncodedWordStatus::Malformed:
        throw ZException(ZParseException, QString::fromLatin1(kIllegalEncodedWord));
    case ZEncodedWordStatus::Unsupported:
        throw unsupportedEncodingLetter(parts.letter);
    case ZEncodedWordStatus::Decoded:
        break;
    }
    if (parts.unterminated)
        ZLog("Illegal format of encoded-word");
    if (parts.bytes.isNull())
        return QString();
    if (parts.bytes.isEmpty())
        return QString(QLatin1String(""));
    return stringWithData(parts.bytes, mimeCharset.isEmpty() ? parts.charset : mimeCharset);
}

QString stringByDecodingTextOrAsIs(const QByteArray &data, const QString &mimeCharset,
                                   const char *operation)
{
    if (data.isNull())
        return QString();
    QString text;
    QByteArray letter;
    if (decodeHeaderText(data, mimeCharset, &text, &letter))
        return text;
    if (operation)
        ZLog("%@: %@", operation, unsupportedEncodingLetter(letter));
    return decodeMimeCharsetBytes(data.constData(), data.size(), mimeCharset,
                                  ZUnlabelledBytes::UTF8WhenValid);
}

QString stringByDecodingText(const QByteArray &data, const QString &mimeCharset)
{
    if (data.isNull())
        return QString();
    QString text;
    QByteArray letter;
    if (!decodeHeaderText(data, mimeCharset, &text, &letter))
        throw unsupportedEncodingLetter(letter);
    return text;
}

} // namespace zm
