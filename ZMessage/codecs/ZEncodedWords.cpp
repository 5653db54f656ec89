#include "ZMessage/codecs/ZEncodedWords.h"

#include <QTextBoundaryFinder>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <unicode/ucnv.h>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/text/ZCharacterSet.h"
#include "ZBasic/streams/ZBase64.h"
#include "ZBasic/support/ZCharacterSetExtensions.h"
#include "ZBasic/text/ZJapaneseCharsets.h"
#include "ZBasic/text/ZUTF7Extensions.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

const QString ZParseException = QStringLiteral("ZParseException");
const QString ZUnsupportedEncodingException = QStringLiteral("ZUnsupportedEncodingException");
const QString ZCharsetNotFoundException = QStringLiteral("ZCharsetNotFoundException");

namespace zm {
namespace {

const ZStringEncoding kMacJapanese = zStringEncodingFromCF(kCFStringEncodingMacJapanese);
const ZStringEncoding kPlainShiftJIS = zStringEncodingFromCF(kCFStringEncodingShiftJIS);
const ZStringEncoding kISO2022JP1 = zStringEncodingFromCF(kCFStringEncodingISO_2022_JP_1);
const ZStringEncoding kISO2022JP2 = zStringEncodingFromCF(kCFStringEncodingISO_2022_JP_2);
const ZStringEncoding kISO2022JP3 = zStringEncodingFromCF(kCFStringEncodingISO_2022_JP_3);
// What bytes in an unknown charset are read as: every byte is a character.
constexpr ZStringEncoding kDefaultCStringEncoding = NSISOLatin1StringEncoding;

bool isAllASCII(const char *bytes, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

bool isSpecial(char16_t unit)
{
    return zb::ZB_nonASCIICharacterSet().characterIsMember(unit) ||
           zb::ZB_newlineCharacterSet().characterIsMember(unit);
}

bool hasSpecial(QStringView text)
{
    for (QChar c : text) {
        if (isSpecial(c.unicode()))
            return true;
    }
    return false;
}

// Decodes with the encoding's converter, invalid bytes becoming U+FFFD.
QString lossyDecode(QByteArrayView bytes, ZStringEncoding encoding)
{
    const ZStringEncodingRow *row = zStringEncodingRow(encoding);
    if (!row || !row->icuName || bytes.size() > (1 << 28))
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(row->icuName, &status);
    if (U_FAILURE(status))
        return QString();
    QString out(bytes.size() * 2 + 2, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(converter, reinterpret_cast<UChar *>(out.data()),
                                    int32_t(out.size()), bytes.data(), int32_t(bytes.size()),
                                    &status);
    ucnv_close(converter);
    if (U_FAILURE(status))
        return QString();
    out.truncate(n);
    // Most converters substitute SUB (U+001A); a reader should see that
    // something is missing, not a control character.
    if (!bytes.contains('\x1A'))
        out.replace(QChar(0x1A), QChar(0xFFFD));
    return out;
}

QString strictOrLossy(QByteArrayView bytes, ZStringEncoding encoding)
{
    QString text = zStringFromBytes(bytes, encoding);
    if (text.isNull())
        text = lossyDecode(bytes, encoding);
    return text;
}

// Mac Japanese is read with the Windows code page, which lacks the five
// single-byte characters Mac Japanese adds; they are put in here.
QString decodeMacJapanese(QByteArrayView bytes)
{
    QString out;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            i += 2;
            continue;
        }
        char16_t mac = 0;
        switch (c) {
        case 0x80: mac = u'\\'; break;
        case 0xA0: mac = u'\u00A0'; break;
        case 0xFD: mac = u'\u00A9'; break;
        case 0xFE: mac = u'\u2122'; break;
        case 0xFF: mac = u'\u2026'; break;
        default: ++i; continue;
        }
        out += strictOrLossy(bytes.sliced(runStart, i - runStart), kMacJapanese);
        out += QChar(mac);
        runStart = ++i;
    }
    if (runStart < bytes.size())
        out += strictOrLossy(bytes.sliced(runStart), kMacJapanese);
    return out;
}

// Repairs the bytes for the encoding, then converts them. Each sequence the
// repair rejects reads as U+FFFD, as invalid bytes do elsewhere: the repair
// marks it with a control byte that every converter here reads as itself
// (the IBM code page behind Shift JIS swaps SUB, FS and DEL, so not SUB),
// mapped after decoding. A text that holds that byte itself keeps the
// repairs' "?" instead, so its own bytes are not taken for marks.
constexpr char kRepairMark = '\x1F';

// An ISO-2022-JP designation followed at once by another escape is an empty
// run, which ICU refuses (and with it the whole text). The repair writes one
// when a bad character ends a run, and some mailers write them too; such a
// designation changes nothing and is dropped. After the repair every escape
// is a three-byte designation.
std::optional<QByteArray> withoutEmptyRuns(QByteArrayView bytes)
{
    auto emptyAt = [&](qsizetype i) {
        return bytes[i] == '\x1B' && i + 3 < bytes.size() && bytes[i + 3] == '\x1B';
    };
    qsizetype first = 0;
    while (first < bytes.size() && !emptyAt(first))
        ++first;
    if (first == bytes.size())
        return std::nullopt;
    QByteArray out(bytes.first(first).toByteArray());
    for (qsizetype i = first; i < bytes.size();) {
        if (emptyAt(i)) {
            i += 3;
            continue;
        }
        out += bytes[i++];
    }
    return out;
}

QString convert(const char *bytes, qsizetype length, ZStringEncoding encoding)
{
    const bool marked = std::memchr(bytes, kRepairMark, size_t(length)) == nullptr;
    const char mark = marked ? kRepairMark : '?';
    char *fixed = nullptr;
    quint64 fixedLength = 0;
    bool repaired = false;
    if (encoding == NSJapaneseEUCStringEncoding)
        repaired = ZBFixEUCJPBytesReplacing(bytes, quint64(length), &fixed, &fixedLength, mark);
    else if (encoding == NSUTF8StringEncoding)
        repaired = ZBFixUTF8BytesReplacing(bytes, quint64(length), &fixed, &fixedLength, mark);
    else if (encoding == NSShiftJISStringEncoding || encoding == kPlainShiftJIS)
        repaired = ZBFixShiftJISBytesReplacing(bytes, quint64(length), &fixed, &fixedLength,
                                               ZBShiftJISVariantDOS, mark);
    else if (encoding == kMacJapanese)
        repaired = ZBFixShiftJISBytesReplacing(bytes, quint64(length), &fixed, &fixedLength,
                                               ZBShiftJISVariantMac, mark);
    else if (encoding == NSISO2022JPStringEncoding)
        repaired = ZBFixISO2022JPBytesReplacing(bytes, quint64(length), &fixed, &fixedLength, mark);
    QByteArrayView view = repaired ? QByteArrayView(fixed, qsizetype(fixedLength))
                                   : QByteArrayView(bytes, length);
    std::optional<QByteArray> compacted;
    if (encoding == NSISO2022JPStringEncoding && (compacted = withoutEmptyRuns(view)))
        view = *compacted;
    QString text = encoding == kMacJapanese ? decodeMacJapanese(view) : strictOrLossy(view, encoding);
    std::free(fixed);
    if (repaired && marked)
        text.replace(QChar(kRepairMark), QChar(0xFFFD));
    return text;
}

// The problems met while one header text is decoded, logged as one line when
// it is done: a subject of thousands of bad words costs one line, not one
// line (and one exception) a word.
class ZHeaderTextProblems {
public:
    ZHeaderTextProblems() = default;
    ZHeaderTextProblems(const ZHeaderTextProblems &) = delete;
    ZHeaderTextProblems &operator=(const ZHeaderTextProblems &) = delete;
    ~ZHeaderTextProblems()
    {
        if (m_first.isNull())
            return;
        if (m_more == 0)
            ZLog("%@", m_first);
        else
            ZLog("%@ (and %ld more in this header)", m_first, m_more);
    }
    // makeLine gives the line; it is called for the first problem only.
    template <typename MakeLine> void add(MakeLine makeLine)
    {
        if (m_first.isNull())
            m_first = makeLine();
        else
            ++m_more;
    }

private:
    QString m_first;
    qint64 m_more = 0;
};

// Logs the line at once, or hands it to the header's collection.
template <typename MakeLine> void noteProblem(ZHeaderTextProblems *problems, MakeLine makeLine)
{
    if (problems)
        problems->add(makeLine);
    else
        ZLog("%@", makeLine());
}

// How bytes without a charset label are read: bodies and file contents in
// the default decoding charset; header text as UTF-8 first when it is valid
// UTF-8 (RFC 6532 allows raw UTF-8 in headers), else in that default.
enum class ZUnlabelledBytes { DefaultCharset, UTF8WhenValid };

QString decode(const char *bytes, qsizetype length, const QString &charsetArgument,
               ZUnlabelledBytes unlabelled = ZUnlabelledBytes::DefaultCharset,
               ZHeaderTextProblems *problems = nullptr)
{
    if (length == 0)
        return QString(QLatin1String(""));
    ZMimeCharsetManager &manager = ZMimeCharsetManager::sharedMimeCharsetManager();
    const bool hasEscape = std::memchr(bytes, 0x1B, size_t(length)) != nullptr;
    QString charset = charsetArgument;
    if (charset.isEmpty()) {
        if (hasEscape)
            return convert(bytes, length, NSISO2022JPStringEncoding);
        if (isAllASCII(bytes, length))
            return convert(bytes, length, NSASCIIStringEncoding);
        if (unlabelled == ZUnlabelledBytes::UTF8WhenValid && isValidUTF8(QByteArrayView(bytes, length)))
            return convert(bytes, length, NSUTF8StringEncoding);
        charset = manager.defaultMimeCharsetNameForDecoding();
    }
    ZStringEncoding encoding = manager.stringEncodingForMimeCharsetName(charset);
    if (encoding == ZNotFoundStringEncoding) {
        if (charset.compare(ZMimeCharsetAutoDetectJP, Qt::CaseInsensitive) == 0) {
            encoding = guessedJapaneseStringEncodingFromData(QByteArray::fromRawData(bytes, length));
            if (encoding == ZNotFoundStringEncoding || !zIsStringEncodingAvailable(encoding))
                encoding = kDefaultCStringEncoding;
        } else if (charset.compare(QLatin1String("utf-7"), Qt::CaseInsensitive) == 0 ||
                   charset.compare(QLatin1String("unicode-1-1-utf-7"), Qt::CaseInsensitive) == 0) {
            // Our own decoder: it keeps what does not decode as the bytes it
            // was, where a converter would drop or replace it.
            return zb::initWithUTF7Bytes(bytes, quint64(length));
        } else if (hasEscape) {
            encoding = NSISO2022JPStringEncoding;
        } else if (isAllASCII(bytes, length)) {
            encoding = NSASCIIStringEncoding;
        } else {
            noteProblem(problems, [&] { return zFormat("'%@' charset not supported", charset); });
            encoding = kDefaultCStringEncoding;
        }
    }
    if ((encoding == kISO2022JP1 || encoding == kISO2022JP2 || encoding == kISO2022JP3) &&
        !zIsStringEncodingAvailable(encoding)) {
        noteProblem(problems, [&] {
            return zFormat("'%@' charset not supported. 'iso-2022-jp' is used instead", charset);
        });
        encoding = NSISO2022JPStringEncoding;
    }
    return convert(bytes, length, encoding);
}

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

bool isISO2022(const QString &charset)
{
    return charset.startsWith(QLatin1String("iso-2022-"), Qt::CaseInsensitive);
}

void escapeFromLines(QByteArray &data, const QByteArray &shift)
{
    for (qsizetype at = data.indexOf("From "); at >= 0; at = data.indexOf("From ", at + 1)) {
        if (at == 0 || data.at(at - 1) == '\r' || data.at(at - 1) == '\n') {
            data.insert(at, shift);
            at += shift.size();
        }
    }
}

bool usesQ(const QString &charset, qint64 mimeEncoding)
{
    if (mimeEncoding == 0) {
        mimeEncoding = ZMimeCharsetManager::sharedMimeCharsetManager()
                           .defaultMimeHeaderEncodingForMimeCharsetName(charset);
        if (mimeEncoding == 0)
            return false;
    }
    return mimeEncoding != ZMimeHeaderEncodingB;
}

// The start of the grapheme cluster holding index, or the end of that cluster
// when it starts the text (a text can always be split somewhere unless it is
// one cluster, which gives 0).
qsizetype splitPoint(const QString &text, qsizetype index)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(index);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    qsizetype at = finder.position();
    if (at <= 0) {
        finder.setPosition(index);
        at = finder.toNextBoundary();
    }
    return at > 0 && at < text.size() ? at : 0;
}

struct WordEncoder {
    QString charset;
    bool q;
    bool encodingWord;
    QByteArray prefix;
    qint64 budget;
    QByteArray out;

    QByteArray encodePiece(const QString &piece) const
    {
        QByteArray bytes = dataUsingMimeCharset(piece, charset, false, false);
        if (bytes.isNull())
            bytes = dataUsingMimeCharset(piece, charset, true, false);
        if (q)
            return encodingWord ? dataByEncodingQuotedPrintableHeaderWord(bytes)
                                : dataByEncodingQuotedPrintableHeaderText(bytes);
        return zb::base64DataWithoutLineBreaks(bytes);
    }

    void add(const QString &piece)
    {
        QByteArray encoded = encodePiece(piece);
        if (budget > 0 && piece.size() >= 2 && encoded.size() > budget) {
            const qsizetype at = splitPoint(piece, piece.size() / 2);
            if (at > 0) {
                add(piece.left(at));
                add(piece.mid(at));
                return;
            }
        }
        if (!out.isEmpty())
            out += "\r\n ";
        out += prefix;
        out += encoded;
        out += "?=";
    }
};

qsizetype indexOfBlank(QStringView s, qsizetype from, bool blank, bool forward)
{
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    if (forward) {
        for (qsizetype i = from; i < s.size(); ++i) {
            if (isBlank(s[i]) == blank)
                return i;
        }
    } else {
        for (qsizetype i = qMin(from, s.size() - 1); i >= 0; --i) {
            if (isBlank(s[i]) == blank)
                return i;
        }
    }
    return -1;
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
        *result = decode(data.constData(), data.size(), mimeCharset, ZUnlabelledBytes::UTF8WhenValid,
                         &problems);
        return true;
    }
    ZHeaderTextProblems problems;
    QString out(QLatin1String(""));
    auto appendPlain = [&](qsizetype from, qsizetype to) {
        out += decode(data.constData() + from, to - from, mimeCharset, ZUnlabelledBytes::UTF8WhenValid,
                      &problems);
    };
    // The run of joined words not yet decoded.
    QString runCharset;
    bool runBase64 = false;
    bool inRun = false;
    QByteArray runBytes;
    auto endRun = [&]() {
        if (inRun && !runBytes.isEmpty()) {
            const QString &charset = mimeCharset.isEmpty() ? runCharset : mimeCharset;
            out += decode(runBytes.constData(), runBytes.size(), charset, ZUnlabelledBytes::DefaultCharset,
                          &problems);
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

QString stringWithData(const QByteArray &data, const QString &mimeCharset)
{
    if (data.isNull())
        return QString();
    return decode(data.constData(), data.size(), mimeCharset);
}

QString preferredMimeCharset(const QString &string)
{
    const QString charset =
        ZMimeCharsetManager::sharedMimeCharsetManager().mimeCharsetNameForEncodingString(string);
    if (charset.isNull())
        throw ZException(ZCharsetNotFoundException, QStringLiteral("Appropriate charset not found"));
    return charset;
}

QByteArray dataUsingMimeCharset(const QString &string, const QString &mimeCharset,
                                bool allowLossyConversion, bool escapeFromLine)
{
    const ZStringEncoding encoding =
        ZMimeCharsetManager::sharedMimeCharsetManager().stringEncodingForMimeCharsetName(mimeCharset);
    if (encoding == ZNotFoundStringEncoding)
        return QByteArray();
    std::optional<QByteArray> bytes = zBytesFromString(
        string, encoding, allowLossyConversion ? ZEncodingLoss::Allow : ZEncodingLoss::Refuse);
    if (!bytes)
        return QByteArray();
    if (bytes->isNull())
        bytes = QByteArray("");
    if (escapeFromLine && isISO2022(mimeCharset)) {
        const bool japanese = mimeCharset.startsWith(QLatin1String("iso-2022-jp"), Qt::CaseInsensitive);
        escapeFromLines(*bytes, japanese ? QByteArray("\x1B(B") : QByteArray("\x0F"));
    }
    return *bytes;
}

ZStringEncoding guessedJapaneseStringEncodingFromData(const QByteArray &data)
{
    quint32 cf = ZBDetectJapaneseEncoding(data.constData(), data.size(), 1, 0);
    if (cf == ZBEncodingInvalid)
        return ZNotFoundStringEncoding;
    // A guess nothing can decode would read as Latin-1 mojibake; the family
    // it extends decodes all but its extra characters.
    if (!zIsStringEncodingAvailable(zStringEncodingFromCF(cf))) {
        if (cf == ZBEncodingShiftJIS_X0213)
            cf = ZBEncodingShiftJIS;
        else if (cf == ZBEncodingISO2022JP1 || cf == ZBEncodingISO2022JP2 || cf == ZBEncodingISO2022JP3)
            cf = ZBEncodingISO2022JP;
    }
    return zStringEncodingFromCF(cf);
}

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
    return decode(data.constData(), data.size(), mimeCharset, ZUnlabelledBytes::UTF8WhenValid);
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

bool isValidUTF8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        // The lead byte gives the length and the range of the second byte
        // that keeps the form shortest, below U+10FFFF and off surrogates.
        int trail = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            trail = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            trail = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            trail = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - p < trail || *p < low || *p > high)
            return false;
        for (int i = 1; i < trail; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += trail;
    }
    return true;
}

QByteArray dataByEncodingWordWithMimeCharset(const QString &string, const QString &mimeCharset,
                                             qint64 mimeEncoding, bool encodingWord)
{
    if (!hasSpecial(string))
        return string.toLatin1();
    WordEncoder encoder;
    encoder.charset = mimeCharset.isEmpty() ? preferredMimeCharset(string) : mimeCharset;
    encoder.q = usesQ(encoder.charset, mimeEncoding);
    encoder.encodingWord = encodingWord;
    encoder.prefix = "=?" + encoder.charset.toLatin1() + (encoder.q ? "?Q?" : "?B?");
    encoder.budget = ZEncodedWordMaxLen - encoder.prefix.size() - 2;
    encoder.add(string);
    return encoder.out;
}

QByteArray dataByEncodingTextWithMimeCharset(const QString &string, const QString &mimeCharset,
                                             qint64 mimeEncoding)
{
    const qsizetype length = string.size();
    QByteArray out;
    qsizetype pendingStart = -1, pendingEnd = -1;
    auto emitPending = [&]() {
        if (pendingStart >= 0)
            out += dataByEncodingWordWithMimeCharset(string.mid(pendingStart, pendingEnd - pendingStart),
                                                     mimeCharset, mimeEncoding, false);
        pendingStart = pendingEnd = -1;
    };
    qsizetype p = 0;
    while (p < length) {
        qsizetype special = -1;
        for (qsizetype i = p; i < length; ++i) {
            if (isSpecial(string.at(i).unicode())) {
                special = i;
                break;
            }
        }
        if (special < 0) {
            emitPending();
            out += string.mid(p).toLatin1();
            return out;
        }
        qsizetype stretchStart = p;
        const qsizetype blank = indexOfBlank(string, special, true, false);
        const qsizetype word = blank < 0 ? -1 : indexOfBlank(string, blank, false, false);
        if (word >= p && word > p) {
            emitPending();
            out += string.mid(p, word + 2 - p).toLatin1();
            stretchStart = word + 2;
        }
        qsizetype stretchEnd = length;
        const qsizetype wordEnd = indexOfBlank(string, special, true, true);
        if (wordEnd >= 0) {
            const qsizetype next = indexOfBlank(string, wordEnd, false, true);
            if (next >= 0)
                stretchEnd = next - 1;
        }
        if (pendingStart < 0)
            pendingStart = stretchStart;
        pendingEnd = stretchEnd;
        p = stretchEnd;
    }
    emitPending();
    return out;
}

QString stringByDecodingValue(const QByteArray &data, const QString &mimeCharset)
{
    if (data.isNull())
        return QString();
    if (data.isEmpty())
        return QString(QLatin1String(""));
    const qsizetype first = data.indexOf('\'');
    const qsizetype second = first < 0 ? -1 : data.indexOf('\'', first + 1);
    if (second < 0)
        throw ZException(ZParseException, QStringLiteral("Illegal format of extended-initial-value"));
    const QString charset = mimeCharset.isEmpty() ? QString::fromLatin1(data.left(first)) : mimeCharset;
    QByteArray bytes;
    bytes.reserve(data.size() - second);
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    for (qsizetype i = second + 1; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c == '%' && i + 2 < data.size() && hex(data.at(i + 1)) >= 0 && hex(data.at(i + 2)) >= 0) {
            bytes += char(hex(data.at(i + 1)) * 16 + hex(data.at(i + 2)));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return stringWithData(bytes, charset);
}

QByteArray dataByEncodingValueWithAttribute(const QString &string, bool withAttribute,
                                            const QString &mimeCharset)
{
    const QString charset = mimeCharset.isEmpty() ? preferredMimeCharset(string) : mimeCharset;
    if (charset.compare(ZMimeCharsetASCII, Qt::CaseInsensitive) == 0 &&
        zCanConvertString(string, NSASCIIStringEncoding))
        return string.toLatin1();
    const QByteArray bytes = dataUsingMimeCharset(string, charset);
    if (bytes.isNull())
        return QByteArray();
    static const char hexDigits[] = "0123456789ABCDEF";
    QByteArray out;
    if (withAttribute)
        out += charset.toLatin1() + "''";
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out += c;
        } else {
            out += '%';
            out += hexDigits[b >> 4];
            out += hexDigits[b & 0xF];
        }
    }
    return out;
}

} // namespace zm
