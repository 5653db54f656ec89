/*
 * Resolves charset names, string encodings and transfer encodings through one table built in the
 * constructor. Most look-ups turn a name into an encoding first and then find the row holding that
 * encoding, so two names for one encoding share a row. Choosing a charset for outgoing text walks
 * the preferred names and then the default rows, in table order, until one can hold the text. The
 * rows stay unchanged after construction and are read without a lock; the mutex covers just the
 * preferred list. The charset for decoding is worked out from the user defaults at each call.
 */
#include "ZMessage/codecs/ZMimeCharsetManager.h"

#include <QCoreApplication>
#include <algorithm>

#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/codecs/ZTransferEncodings.h"

Z_DEFINE_CLASS(ZMimeCharsetManager, ZObject, 0) {}

const QString ZMimeCharsetASCII = QStringLiteral("us-ascii");
const QString ZMimeCharsetISOLatin1 = QStringLiteral("iso-8859-1");
const QString ZMimeCharsetISOLatin2 = QStringLiteral("iso-8859-2");
const QString ZMimeCharsetISO2022JP = QStringLiteral("iso-2022-jp");
const QString ZMimeCharsetISO2022JP2 = QStringLiteral("iso-2022-jp-2");
const QString ZMimeCharsetEucJP = QStringLiteral("euc-jp");
const QString ZMimeCharsetEucJapan = QStringLiteral("euc-japan");
const QString ZMimeCharsetShiftJIS = QStringLiteral("shift_jis");
const QString ZMimeCharsetUTF8 = QStringLiteral("utf-8");
const QString ZMimeCharsetWin1252 = QStringLiteral("windows-1252");
const QString ZMimeCharsetAutoDetectJP = QStringLiteral("auto-detect-jp");

namespace {

const QString kDefaultDecodingKey = QStringLiteral("MimeCharsetForDefaultDecoding");
const QString kLanguagesKey = QStringLiteral("AppleLanguages");

// Static description of one charset; the constructor turns each entry into a Row at the same
// index.
struct BuiltInRow {
    ZCFStringEncoding cf;
    const char *name;
    // Held as a pointer so that the table needs just the address of a string defined elsewhere;
    // the text itself is copied when a manager is constructed.
    const QString *bodyEncoding;
    qint64 headerEncoding;
    // False keeps the charset out of the automatic choice, yet it can still be picked when the
    // user prefers it.
    bool usedByDefault;
};

// The order is significant: the first default row able to hold a text wins, so us-ascii comes
// before the 8-bit sets and utf-8 is the last resort. A new row placed earlier can change the
// charset chosen for existing texts. iso-2022-jp pairs a 7-bit body with B headers because its
// bytes are all 7-bit, but its escape sequences still need wrapping in a header word.
const BuiltInRow kBuiltInRows[] = {
    {kCFStringEncodingASCII, "us-ascii", &ZMime7BitEncoding, ZMimeHeaderEncoding7Bit, true},
    {kCFStringEncodingISOLatin1, "iso-8859-1", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, true},
    {kCFStringEncodingISOLatin2, "iso-8859-2", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, true},
    {kCFStringEncodingISOLatin3, "iso-8859-3", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, true},
    {kCFStringEncodingISOLatin4, "iso-8859-4", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, true},
    {kCFStringEncodingKOI8_R, "koi8-r", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, true},
    {kCFStringEncodingWindowsCyrillic, "windows-1251", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, false},
    {kCFStringEncodingKOI8_U, "koi8-u", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, true},
    {kCFStringEncodingISOLatinArabic, "iso-8859-6", &ZMimeBase64Encoding, ZMimeHeaderEncodingB, true},
    {kCFStringEncodingISOLatinGreek, "iso-8859-7", &ZMimeBase64Encoding, ZMimeHeaderEncodingB, true},
    {kCFStringEncodingISOLatinHebrew, "iso-8859-8", &ZMimeBase64Encoding, ZMimeHeaderEncodingB, true},
    {kCFStringEncodingISOLatin5, "iso-8859-9", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, true},
    {kCFStringEncodingISOLatin6, "iso-8859-10", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, true},
    {kCFStringEncodingISOLatin7, "iso-8859-13", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, true},
    {kCFStringEncodingISOLatin8, "iso-8859-14", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, true},
    {kCFStringEncodingISOLatin9, "iso-8859-15", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, true},
    {kCFStringEncodingISOLatin10, "iso-8859-16", &ZMimeQPEncoding, ZMimeHeaderEncodingQ, false},
    {kCFStringEncodingISOLatinThai, "tis-620", &ZMimeBase64Encoding, ZMimeHeaderEncodingB, true},
    {kCFStringEncodingISO_2022_JP, "iso-2022-jp", &ZMime7BitEncoding, ZMimeHeaderEncodingB, true},
    {kCFStringEncodingEUC_KR, "euc-kr", &ZMimeBase64Encoding, ZMimeHeaderEncodingB, true},
    {kCFStringEncodingEUC_CN, "gb2312", &ZMimeBase64Encoding, ZMimeHeaderEncodingB, true},
    {kCFStringEncodingBig5, "big5", &ZMimeBase64Encoding, ZMimeHeaderEncodingB, true},
    {kCFStringEncodingGB_18030_2000, "gb18030", &ZMimeBase64Encoding, ZMimeHeaderEncodingB, false},
    {kCFStringEncodingUTF8, "utf-8", &ZMimeBase64Encoding, ZMimeHeaderEncodingB, true},
};

// Names accepted when neither the table nor the converters know them.
const struct {
    const char *name;
    ZCFStringEncoding cf;
} kExtraNames[] = {
    {"tis-620", kCFStringEncodingISOLatinThai},
    {"iso-2022-jp-1", kCFStringEncodingISO_2022_JP_1},
    {"iso-2022-jp-2", kCFStringEncodingISO_2022_JP_2},
    {"csiso2022jp2", kCFStringEncodingISO_2022_JP_2},
    {"iso-2022-jp-3", kCFStringEncodingISO_2022_JP_3},
    {"gb2312", kCFStringEncodingEUC_CN},
    {"csgb2312", kCFStringEncodingEUC_CN},
};

// Names written for encodings no available table row has.
const struct {
    ZCFStringEncoding cf;
    const char *name;
} kExtraEncodingNames[] = {
    {kCFStringEncodingISOLatinThai, "tis-620"},
    {kCFStringEncodingGB_18030_2000, "gb18030"},
    {kCFStringEncodingISO_2022_JP_2, "iso-2022-jp-2"},
    {kCFStringEncodingISO_2022_JP_1, "iso-2022-jp-1"},
    {kCFStringEncodingISO_2022_JP_3, "iso-2022-jp-3"},
    {kCFStringEncodingEUC_CN, "gb2312"},
};

// An empty list gives a null string, which equals none of the language codes tested here, so
// callers fall through to their general case.
QString firstLanguage(const ZUserDefaults &defaults)
{
    const QStringList languages = defaults.stringArrayForKey(kLanguagesKey);
    return languages.isEmpty() ? QString() : languages.first();
}

// Shared by the constructor and the decoding default, so both agree on which language codes count
// as Simplified Chinese.
bool isSimplifiedChinese(const QString &language)
{
    return language == QLatin1String("zh-Hans") || language == QLatin1String("zh_CN");
}

} // namespace

// The static local is initialised once even if several threads make the first call together, so
// each of them sees a finished table.
ZMimeCharsetManager &ZMimeCharsetManager::sharedMimeCharsetManager()
{
    // Never freed: threads may still ask while the process ends.
    static ZMimeCharsetManager *const shared = new ZMimeCharsetManager();
    return *shared;
}

ZMimeCharsetManager::ZMimeCharsetManager(std::shared_ptr<ZUserDefaults> defaults)
    : m_defaults(std::move(defaults))
{
    // Read once for the whole table: a later change of language does not alter the gb18030 flag of
    // this instance, though it does affect the decoding default.
    const bool simplifiedChinese = isSimplifiedChinese(firstLanguage(this->defaults()));
    for (const BuiltInRow &b : kBuiltInRows) {
        Row row;
        const ZStringEncoding encoding = zStringEncodingFromCF(b.cf);
        // An unavailable charset leaves the row at its initial values: no encoding, no names, and
        // not used by default. Loops that test usedByDefault therefore skip it without a separate
        // check.
        if (zIsStringEncodingAvailable(encoding)) {
            row.encoding = encoding;
            row.name = QString::fromLatin1(b.name);
            row.bodyEncoding = *b.bodyEncoding;
            row.headerEncoding = b.headerEncoding;
            row.usedByDefault = b.usedByDefault ||
                                (b.cf == kCFStringEncodingGB_18030_2000 && simplifiedChinese);
        }
        // Added even when unavailable, because the name look-up uses one index for both m_rows and
        // kBuiltInRows; skipping a row would shift all later ones.
        m_rows.push_back(row);
    }
}

ZUserDefaults &ZMimeCharsetManager::defaults() const
{
    return m_defaults ? *m_defaults : ZUserDefaults::standardUserDefaults();
}

const ZMimeCharsetManager::Row *ZMimeCharsetManager::rowForEncoding(ZStringEncoding encoding) const
{
    // Unavailable rows carry this same value, so without the test a failed name look-up would
    // match the first of them.
    if (encoding == ZNotFoundStringEncoding)
        return nullptr;
    for (const Row &row : m_rows) {
        if (row.encoding == encoding)
            return &row;
    }
    return nullptr;
}

// Goes through the encoding instead of comparing row names, so an alias finds its row. A name can
// have an encoding but no row, as "iso-2022-jp-2" does; the result is then null.
const ZMimeCharsetManager::Row *ZMimeCharsetManager::rowForName(const QString &name) const
{
    return rowForEncoding(stringEncodingForMimeCharsetName(name));
}

ZStringEncoding ZMimeCharsetManager::stringEncodingForMimeCharsetName(const QString &name) const
{
    if (name.isEmpty())
        return ZNotFoundStringEncoding;
    // Table names come first and settle the answer: a listed but unavailable charset returns not
    // found here and is not offered to the converters.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (name.compare(QLatin1String(kBuiltInRows[i].name), Qt::CaseInsensitive) == 0)
            return m_rows[i].encoding;
    }
    ZStringEncoding encoding = zStringEncodingForIANACharsetName(name);
    // Tested on the encoding and not on the name, so any alias the converters map to UTF-7 is
    // refused too.
    if (encoding == zStringEncodingFromCF(kCFStringEncodingUTF7))
        return ZNotFoundStringEncoding;
    if (encoding != ZNoStringEncoding)
        return encoding;
    for (const auto &extra : kExtraNames) {
        if (name.compare(QLatin1String(extra.name), Qt::CaseInsensitive) == 0)
            return zStringEncodingFromCF(extra.cf);
    }
    return ZNotFoundStringEncoding;
}

QString ZMimeCharsetManager::mimeCharsetNameOfStringEncoding(ZStringEncoding encoding) const
{
    if (const Row *row = rowForEncoding(encoding))
        return row->name;
    // Reached for encodings without an available row; the fixed names take precedence over
    // whatever the converters would call them.
    const ZCFStringEncoding cf = zCFFromStringEncoding(encoding);
    for (const auto &extra : kExtraEncodingNames) {
        if (extra.cf == cf)
            return QString::fromLatin1(extra.name);
    }
    if (cf == kCFStringEncodingInvalidId || encoding == ZNotFoundStringEncoding)
        return QString();
    const QString name = zIANACharsetNameOfStringEncoding(encoding);
    return name.isNull() ? QString() : name.toLower();
}

QString ZMimeCharsetManager::localizedNameForMimeCharsetName(const QString &name) const
{
    const ZStringEncoding encoding = stringEncodingForMimeCharsetName(name);
    if (encoding != ZNotFoundStringEncoding) {
        const QString localized = zLocalizedNameOfStringEncoding(encoding);
        if (!localized.isNull())
            return localized;
    }
    // This name stands for a guess among encodings, not for one encoding, so its display name is
    // supplied here.
    if (name.compare(ZMimeCharsetAutoDetectJP, Qt::CaseInsensitive) == 0)
        return QCoreApplication::translate("EncodingNames", "Japanese (Auto Detect)");
    if (name.compare(QLatin1String("utf-7"), Qt::CaseInsensitive) == 0) {
        // The look-up above refuses UTF-7, so its display name is derived from that of UTF-8 by
        // changing the first 8: "Unicode (UTF-8)" would become "Unicode (UTF-7)". Without an 8 to
        // replace, the answer is null.
        QString utf8 = zLocalizedNameOfStringEncoding(NSUTF8StringEncoding);
        const qsizetype eight = utf8.indexOf(QLatin1Char('8'));
        if (eight < 0)
            return QString();
        return utf8.replace(eight, 1, QLatin1Char('7'));
    }
    return QString();
}

QStringList ZMimeCharsetManager::defaultMimeCharsetNames() const
{
    QStringList names;
    for (const Row &row : m_rows) {
        if (row.encoding != ZNotFoundStringEncoding)
            names << row.name;
    }
    return names;
}

QString ZMimeCharsetManager::defaultMimeEncodingForMimeCharsetName(const QString &name) const
{
    const Row *row = rowForName(name);
    return row ? row->bodyEncoding : QString();
}

qint64 ZMimeCharsetManager::defaultMimeHeaderEncodingForMimeCharsetName(const QString &name) const
{
    const Row *row = rowForName(name);
    return row ? row->headerEncoding : ZMimeHeaderEncodingNone;
}

bool ZMimeCharsetManager::usesMimeCharsetNameByDefault(const QString &name) const
{
    const Row *row = rowForName(name);
    return row && row->usedByDefault;
}

QStringList ZMimeCharsetManager::preferredMimeCharsetNames() const
{
    // The list is copied while the lock is held, so callers can loop over the result and do slow
    // conversions without blocking a writer.
    std::lock_guard lock(m_mutex);
    return m_preferredNames;
}

void ZMimeCharsetManager::setPreferredMimeCharsetNames(const QStringList &names)
{
    std::lock_guard lock(m_mutex);
    // Names are stored unchecked; those without a table row are passed over when the list is used.
    m_preferredNames = names;
}

QStringList ZMimeCharsetManager::mimeCharsetNames() const
{
    QStringList names;
    for (const QString &preferred : preferredMimeCharsetNames()) {
        const Row *row = rowForName(preferred);
        // Duplicates are judged by the row's name, so "UTF-8" and "utf-8" give one entry. A
        // preferred windows-1251 is listed although it is not a default.
        if (row && !names.contains(row->name))
            names << row->name;
    }
    for (const Row &row : m_rows) {
        if (row.usedByDefault && !names.contains(row.name))
            names << row.name;
    }
    return names;
}

QString ZMimeCharsetManager::mimeCharsetNameForEncodingString(const QString &text) const
{
    if (text.isNull())
        return QString();
    // Rows that already failed, so that the second loop does not repeat a costly conversion test.
    // Comparing pointers works because m_rows no longer changes.
    std::vector<const Row *> tried;
    auto wasTried = [&](const Row *row) {
        return std::find(tried.begin(), tried.end(), row) != tried.end();
    };
    for (const QString &preferred : preferredMimeCharsetNames()) {
        const Row *row = rowForName(preferred);
        if (!row || wasTried(row))
            continue;
        if (zCanConvertString(text, row->encoding))
            return row->name;
        tried.push_back(row);
    }
    // With no preferences and all rows available, "café" fails us-ascii and gets iso-8859-1, while
    // "Привет" passes over the Latin sets and gets koi8-r; windows-1251 is not considered.
    for (const Row &row : m_rows) {
        if (row.usedByDefault && !wasTried(&row) && zCanConvertString(text, row.encoding))
            return row.name;
    }
    return QString();
}

QString ZMimeCharsetManager::defaultMimeCharsetNameForDecoding() const
{
    const QString stored = defaults().stringForKey(kDefaultDecodingKey);
    // Only null means unset; a stored string that is empty but not null would be returned as it
    // is.
    if (!stored.isNull())
        return stored;
    // Read afresh at each call, so the fallback follows the current language setting. The names
    // below are not table names and serve for reading mail, not for choosing an outgoing charset.
    const QString language = firstLanguage(defaults());
    if (language == QLatin1String("ja") || language == QLatin1String("Japanese"))
        return ZMimeCharsetAutoDetectJP;
    if (language == QLatin1String("ko"))
        return QStringLiteral("x-mac-korean");
    if (isSimplifiedChinese(language))
        return QStringLiteral("x-mac-simp-chinese");
    if (language == QLatin1String("zh-Hant") || language == QLatin1String("zh_TW"))
        return QStringLiteral("x-mac-trad-chinese");
    return QStringLiteral("x-mac-roman-latin1");
}

void ZMimeCharsetManager::setDefaultMimeCharsetNameForDecoding(const QString &name)
{
    // Removing the key, instead of storing an empty value, lets the next read fall back to the
    // language.
    if (name.isNull())
        defaults().removeObjectForKey(kDefaultDecodingKey);
    else
        defaults().setObject(name, kDefaultDecodingKey);
}
