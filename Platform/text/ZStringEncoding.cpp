/*
 * Converts between Unicode text and bytes in numbered encodings, and maps those numbers to
 * CoreFoundation codes and charset names. A table built on first use joins the static rows with a
 * probe of which ICU converters open; look-ups go through it. Decoding and encoding first check
 * the row's availability and the input size, then pick a direct routine for a few encodings or a
 * newly opened ICU converter for the rest. Failure is a null text when decoding and an empty
 * optional when encoding.
 */
#include "Platform/text/ZStringEncoding.h"

#include "Platform/text/ZVISCII.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <QHash>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace zplatform {
// Table entries point into this array instead of copying its rows.
extern const ZStringEncodingRow kStringEncodingRows[];
extern const size_t kStringEncodingRowCount;
} // namespace zplatform

namespace {

// ICU counts in int32_t; larger inputs are refused rather than truncated.
constexpr qsizetype maxConvertibleUnits = std::numeric_limits<int32_t>::max() / 4;

struct ConverterCloser {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A null name must be stopped here, because ucnv_open takes null to mean the default converter.
// Callers open a converter per conversion: it carries state and cannot be shared between threads
// at once.
Converter openConverter(const char *name)
{
    if (!name)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    return c;
}

struct Entry {
    const ZStringEncodingRow *row = nullptr;
    bool available = false;
    QByteArray converterName; // ICU's internal name, to match aliases
};

// The hashes hold indexes, not pointers, since the vector may move its entries while it grows.
struct Table {
    std::vector<Entry> entries;
    QHash<ZStringEncoding, size_t> byEncoding;
    QHash<ZCFStringEncoding, size_t> byCF;

    Table()
    {
        for (size_t i = 0; i < zplatform::kStringEncodingRowCount; ++i) {
            Entry e;
            e.row = &zplatform::kStringEncodingRows[i];
            // Opening the converter is the availability test: a row whose name is null or unknown
            // to ICU stays in the table marked unavailable.
            if (Converter c = openConverter(e.row->icuName)) {
                UErrorCode status = U_ZERO_ERROR;
                const char *name = ucnv_getName(c.get(), &status);
                e.available = U_SUCCESS(status);
                if (e.available)
                    e.converterName = QByteArray(name);
            }
            // VISCII is converted by its own functions, so it counts as available without a
            // converter.
            if (e.row->cf == kCFStringEncodingVISCII)
                e.available = true;
            // The size before push_back is the index this entry is about to get. If two rows
            // shared a number, the later one would win the look-up, though both would be listed.
            byEncoding.insert(e.row->encoding, entries.size());
            byCF.insert(e.row->cf, entries.size());
            entries.push_back(std::move(e));
        }
    }
};

const Table &table()
{
    // Initialization of a local static is thread-safe, and the table is const afterwards, so
    // readers need no lock. The first caller pays for opening the converters.
    static const Table t;
    return t;
}

const Entry *entryFor(ZStringEncoding encoding)
{
    const Table &t = table();
    const auto it = t.byEncoding.constFind(encoding);
    // The pointer stays valid because the entries do not change after construction.
    return it == t.byEncoding.cend() ? nullptr : &t.entries[*it];
}

bool isAsciiInStringEncoding(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A null text reports failure, so a successful decode of nothing needs this non-null one.
QString emptyText() { return QString(QLatin1String("")); }

QString decodeUtf8(QByteArrayView bytes)
{
    // One unit per byte is enough: sequences of one to three bytes give one unit, and four bytes
    // give two.
    QString out(bytes.size(), Qt::Uninitialized);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &length,
                  bytes.data(), int32_t(bytes.size()), &status);
    // Malformed input fails here. A result that fills the buffer exactly only raises a
    // missing-terminator warning, which U_FAILURE does not count.
    if (U_FAILURE(status))
        return QString();
    out.truncate(length);
    return out;
}

QString decodeWithConverter(QByteArrayView bytes, const char *icuName)
{
    Converter c = openConverter(icuName);
    if (!c)
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    // ICU's default callback would put in replacement characters; the stop callback turns invalid
    // bytes into an error.
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return QString();
    // A first guess at the size. The caller's limit on the input keeps it within int32_t.
    QString out(2 * bytes.size() + 2, Qt::Uninitialized);
    int32_t length = ucnv_toUChars(c.get(), reinterpret_cast<UChar *>(out.data()),
                                   int32_t(out.size()), bytes.data(), int32_t(bytes.size()),
                                   &status);
    // On overflow ICU still returns the full length needed, so one retry with that size suffices.
    // The status must be cleared first, as ICU calls do nothing when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        ucnv_reset(c.get());
        out.resize(length);
        length = ucnv_toUChars(c.get(), reinterpret_cast<UChar *>(out.data()),
                               int32_t(out.size()), bytes.data(), int32_t(bytes.size()), &status);
    }
    if (U_FAILURE(status))
        return QString();
    out.truncate(length);
    return out;
}

std::optional<QByteArray> encodeWithConverter(QStringView text, const char *icuName,
                                              ZEncodingLoss loss)
{
    Converter c = openConverter(icuName);
    if (!c)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // With Allow, ICU's default callback stays in place and writes the converter's substitution
    // character.
    if (loss == ZEncodingLoss::Refuse)
        ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &status);
    if (U_FAILURE(status))
        return std::nullopt;
    const int32_t units = int32_t(text.size());
    // The macro computes (units + 10) * maximum character size, leaving room for shift sequences:
    // 5 units at 2 bytes each give 30, and 46 with the extra 16.
    QByteArray out(UCNV_GET_MAX_BYTES_FOR_STRING(units, ucnv_getMaxCharSize(c.get())) + 16,
                   Qt::Uninitialized);
    int32_t length = ucnv_fromUChars(c.get(), out.data(), int32_t(out.size()),
                                     reinterpret_cast<const UChar *>(text.data()), units, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        ucnv_reset(c.get());
        out.resize(length);
        length = ucnv_fromUChars(c.get(), out.data(), int32_t(out.size()),
                                 reinterpret_cast<const UChar *>(text.data()), units, &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    out.truncate(length);
    return out;
}

// HZ (RFC 1843): ASCII, with runs of GB 2312 (high bits cleared) between
// "~{" and "~}", and "~" written "~~". Written here rather than by ICU, whose
// writer opens an ASCII text with "~}" (which other readers refuse), writes a
// "~" inside a GB run as "~~" and leaves a run open at the end.
std::optional<QByteArray> encodeHZ(QStringView text, ZEncodingLoss loss)
{
    // EUC-CN holds GB 2312 codes with the high bits set, so clearing them gives the HZ form:
    // U+4E2D is D6 D0, which becomes 56 50, and "a中b" is written "a~{VP~}b".
    Converter gb = openConverter("EUC-CN");
    if (!gb)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Set for both loss modes, so that the loop, not ICU, decides what to do with an unencodable
    // character.
    ucnv_setFromUCallBack(gb.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    QByteArray out;
    out.reserve(text.size() * 2);
    bool gbRun = false;
    // Closes an open GB run and does nothing otherwise, so it can be called before any ASCII
    // output.
    auto toASCII = [&] {
        if (gbRun)
            out += "~}";
        gbRun = false;
    };
    for (qsizetype i = 0; i < text.size();) {
        const char16_t unit = text[i].unicode();
        // Line breaks take this branch too, so a GB run does not continue across a line.
        if (unit < 0x80) {
            toASCII();
            if (unit == u'~')
                out += "~~";
            else
                out += char(unit);
            ++i;
            continue;
        }
        // A surrogate pair is converted as one character and so yields a single "?" when it cannot
        // be written.
        const qsizetype units =
            QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        char pair[8];
        status = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUChars(gb.get(), pair, int32_t(sizeof pair),
                                          reinterpret_cast<const UChar *>(text.data() + i),
                                          int32_t(units), &status);
        // Advances before the result is checked, so the continue below cannot loop on the same
        // character.
        i += units;
        // Only a two-byte result fits in a GB run; any other length is treated as unencodable.
        if (U_FAILURE(status) || n != 2) {
            if (loss == ZEncodingLoss::Refuse)
                return std::nullopt;
            toASCII();
            out += '?';
            continue;
        }
        // The run opens only after a character has converted, and neighbouring GB characters share
        // it.
        if (!gbRun)
            out += "~{";
        gbRun = true;
        out += char(pair[0] & 0x7F);
        out += char(pair[1] & 0x7F);
    }
    // Ends a run that reaches the end of the text.
    toASCII();
    return out;
}

} // namespace

QList<const ZStringEncodingRow *> zStringEncodingRows()
{
    QList<const ZStringEncodingRow *> rows;
    // Unavailable rows are listed too; zAvailableStringEncodings() filters them out.
    for (const Entry &e : table().entries)
        rows.append(e.row);
    return rows;
}

const ZStringEncodingRow *zStringEncodingRow(ZStringEncoding encoding)
{
    const Entry *e = entryFor(encoding);
    return e ? e->row : nullptr;
}

ZStringEncoding zStringEncodingFromCF(ZCFStringEncoding cf)
{
    // Tested first, because 0xFFFFFFFF combined with the high bit below would pass for an ordinary
    // encoding number.
    if (cf == kCFStringEncodingInvalidId)
        return ZNoStringEncoding;
    const Table &t = table();
    const auto it = t.byCF.constFind(cf);
    if (it != t.byCF.cend())
        return t.entries[*it].row->encoding;
    return 0x80000000ULL | cf;
}

ZCFStringEncoding zCFFromStringEncoding(ZStringEncoding encoding)
{
    if (const Entry *e = entryFor(encoding))
        return e->row->cf;
    // Accepts numbers with bit 31 set and nothing above it: 0x80000A01 gives 0x0A01, while an
    // unknown small number such as 99 falls through to the invalid code.
    if ((encoding & 0xFFFFFFFF80000000ULL) == 0x80000000ULL)
        return ZCFStringEncoding(encoding & 0x7FFFFFFFULL);
    return kCFStringEncodingInvalidId;
}

bool zIsStringEncodingAvailable(ZStringEncoding encoding)
{
    const Entry *e = entryFor(encoding);
    return e && e->available;
}

QList<ZStringEncoding> zAvailableStringEncodings()
{
    QList<ZStringEncoding> list;
    for (const Entry &e : table().entries)
        if (e.available)
            list.append(e.row->encoding);
    return list;
}

QString zLocalizedNameOfStringEncoding(ZStringEncoding encoding)
{
    const Entry *e = entryFor(encoding);
    return e ? QString::fromUtf8(e->row->localizedName) : QString();
}

QString zIANACharsetNameOfStringEncoding(ZStringEncoding encoding)
{
    const Entry *e = entryFor(encoding);
    return e && e->row->ianaName ? QString::fromLatin1(e->row->ianaName) : QString();
}

ZStringEncoding zStringEncodingForIANACharsetName(QStringView name)
{
    if (name.isEmpty())
        return ZNoStringEncoding;
    const Table &t = table();
    // The rows' own names are tried before ICU, which also finds rows that have no ICU converter,
    // such as VISCII.
    for (const Entry &e : t.entries)
        if (e.available && e.row->ianaName &&
            name.compare(QLatin1String(e.row->ianaName), Qt::CaseInsensitive) == 0)
            return e.row->encoding;
    // Charset names are ASCII; anything else names nothing.
    const QByteArray ascii = name.toLatin1();
    // The name is handed to ICU as a C string, so an embedded NUL would cut it short and let the
    // part before it match.
    if (!isAsciiInStringEncoding(ascii) || ascii.contains('\0'))
        return ZNoStringEncoding;
    Converter c = openConverter(ascii.constData());
    if (!c)
        return ZNoStringEncoding;
    UErrorCode status = U_ZERO_ERROR;
    // ICU resolves an alias to its internal name, the same form the table stored for each row, so
    // different aliases of one converter compare equal.
    const char *converterName = ucnv_getName(c.get(), &status);
    if (U_FAILURE(status))
        return ZNoStringEncoding;
    // When several rows share a converter, the first available one in table order is the answer.
    for (const Entry &e : t.entries)
        if (e.available && e.converterName == converterName)
            return e.row->encoding;
    return ZNoStringEncoding;
}

QString zStringFromBytes(QByteArrayView bytes, ZStringEncoding encoding)
{
    const Entry *e = entryFor(encoding);
    // The size check comes before the decoders, which cast the length to int32_t.
    if (!e || !e->available || bytes.size() > maxConvertibleUnits)
        return QString();
    if (bytes.isEmpty())
        return emptyText();
    switch (encoding) {
    case NSUTF8StringEncoding:
        return decodeUtf8(bytes);
    // Each Latin-1 byte is its own code point, so this cannot fail.
    case NSISOLatin1StringEncoding:
        return QString::fromLatin1(bytes);
    // Bytes from 0x80 up are refused, not read as Latin-1: a lone E9 gives a null text.
    case NSASCIIStringEncoding:
        return isAsciiInStringEncoding(bytes) ? QString::fromLatin1(bytes) : QString();
    default:
        if (e->row->cf == kCFStringEncodingVISCII)
            return zplatform::decodeVISCII(bytes);
        return decodeWithConverter(bytes, e->row->icuName);
    }
}

std::optional<QByteArray> zBytesFromString(QStringView text, ZStringEncoding encoding,
                                           ZEncodingLoss loss)
{
    const Entry *e = entryFor(encoding);
    if (!e || !e->available || text.size() > maxConvertibleUnits)
        return std::nullopt;
    // Comes after the availability check, so even an empty text gives nothing for an unavailable
    // encoding.
    if (text.isEmpty())
        return QByteArray("");
    // Text with an unpaired surrogate under Refuse skips this and reaches the converter below,
    // whose stop callback rejects it.
    if (encoding == NSUTF8StringEncoding && (loss == ZEncodingLoss::Allow || text.isValidUtf16()))
        return text.toUtf8();
    // toLatin1() replaces what it cannot write without reporting it, so each unit is checked
    // first. With Allow, the converter below does the substitution.
    if (encoding == NSISOLatin1StringEncoding && loss == ZEncodingLoss::Refuse) {
        for (QChar c : text)
            if (c.unicode() > 0xFF)
                return std::nullopt;
        return text.toLatin1();
    }
    if (e->row->cf == kCFStringEncodingHZ_GB_2312)
        return encodeHZ(text, loss);
    if (e->row->cf == kCFStringEncodingVISCII)
        return zplatform::encodeVISCII(text, loss == ZEncodingLoss::Allow);
    return encodeWithConverter(text, e->row->icuName, loss);
}

bool zCanConvertString(QStringView text, ZStringEncoding encoding)
{
    // Performs the whole conversion and discards the bytes, so a caller that needs them should
    // call zBytesFromString() directly. An unavailable encoding gives false, even for empty text.
    return zBytesFromString(text, encoding, ZEncodingLoss::Refuse).has_value();
}
