// Text and bytes in MIME charsets: the bytes repaired for the Japanese
// encodings and UTF-8 and decoded with U+FFFD for what stays invalid, the
// Japanese guess, and text written in a charset (the public forms are
// declared in ZEncodedWords.h).
#include "ZMessage/codecs/ZMimeCharsetText.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <unicode/ucnv.h>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/text/ZJapaneseCharsets.h"
#include "ZBasic/text/ZUTF7Extensions.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderTextProblems.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

namespace zm {
namespace {

const ZStringEncoding kMacJapanese = zStringEncodingFromCF(kCFStringEncodingMacJapanese);
const ZStringEncoding kPlainShiftJIS = zStringEncodingFromCF(kCFStringEncodingShiftJIS);
const ZStringEncoding kISO2022JP1 = zStringEncodingFromCF(kCFStringEncodingISO_2022_JP_1);
const ZStringEncoding kISO2022JP2 = zStringEncodingFromCF(kCFStringEncodingISO_2022_JP_2);
const ZStringEncoding kISO2022JP3 = zStringEncodingFromCF(kCFStringEncodingISO_2022_JP_3);
// What bytes in an unknown charset are read as: every byte is a character.
constexpr ZStringEncoding kDefaultCStringEncoding = NSISOLatin1StringEncoding;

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

// Logs the line at once, or hands it to the header's collection.
template <typename MakeLine> void noteProblem(ZHeaderTextProblems *problems, MakeLine makeLine)
{
    if (problems)
        problems->add(makeLine);
    else
        ZLog("%@", makeLine());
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

} // namespace

bool isAllASCII(const char *bytes, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

QString decodeMimeCharsetBytes(const char *bytes, qsizetype length, const QString &charsetArgument,
                               ZUnlabelledBytes unlabelled, ZHeaderTextProblems *problems)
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

QString stringWithData(const QByteArray &data, const QString &mimeCharset)
{
    if (data.isNull())
        return QString();
    return decodeMimeCharsetBytes(data.constData(), data.size(), mimeCharset);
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

} // namespace zm
