/*
 * Reduces a text to a key so that equality under the options becomes plain equality of keys. ASCII
 * text needs at most lower-casing; other text goes through ICU in a fixed order: width folding,
 * canonical decomposition, case folding, then mark removal. The order matters because each step
 * relies on the form the earlier ones leave. When ICU cannot supply a normalizer, the step that
 * needs it returns its input unchanged.
 */
#include "Platform/text/ZStringCompare.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <limits>

namespace {
// Masking with these drops the options that do not affect equality.
constexpr ZStringCompareOptions keyOptions = NSCaseInsensitiveSearch | NSLiteralSearch
                                             | NSDiacriticInsensitiveSearch
                                             | NSWidthInsensitiveSearch;

icu::UnicodeString toIcu(const QString &text)
{
    // The false argument says the text need not be NUL-terminated. The result aliases the
    // QString's storage without copying, so the QString must outlive it and stay unchanged
    // meanwhile.
    return icu::UnicodeString(false, reinterpret_cast<const UChar *>(text.constData()),
                              int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

const icu::Normalizer2 *nfd()
{
    // The normalizer is a shared instance owned by ICU; callers must not delete it.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *n = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

const icu::Normalizer2 *nfkd()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *n = icu::Normalizer2::getNFKDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

icu::UnicodeString decomposed(const icu::UnicodeString &text)
{
    const icu::Normalizer2 *n = nfd();
    if (!n)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = n->normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

// Replaces each wide or narrow compatibility form by what it stands for,
// leaving every other compatibility mapping (ligatures, superscripts) alone.
icu::UnicodeString widthFolded(const icu::UnicodeString &text)
{
    const icu::Normalizer2 *n = nfkd();
    if (!n)
        return text;
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        // NFKD knows every compatibility mapping, so the type picks which to apply: U+FF21 becomes
        // "A", while the ligature U+FB01 stays.
        const int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString mapped;
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && n->getDecomposition(c, mapped))
            out.append(mapped);
        else
            out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

icu::UnicodeString withoutMarks(const icu::UnicodeString &text)
{
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        // Drops category Mn only; spacing and enclosing marks stay in the key.
        if (u_charType(c) != U_NON_SPACING_MARK)
            out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

QString asciiKey(const QString &text, ZStringCompareOptions options)
{
    if (!(options & NSCaseInsensitiveSearch))
        return text;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && !(text.at(i) >= QLatin1Char('A') && text.at(i) <= QLatin1Char('Z')))
        ++i;
    // Text already in lower case keeps sharing its storage.
    if (i == n)
        return text;
    QString key = text;
    // data() detaches the copy from the caller's text, so this is reached only once a capital is
    // found. The loop resumes at that capital, as nothing before it needs changing.
    QChar *units = key.data();
    for (; i < n; ++i) {
        if (units[i] >= QLatin1Char('A') && units[i] <= QLatin1Char('Z'))
            units[i] = QChar(units[i].unicode() + ('a' - 'A'));
    }
    return key;
}
} // namespace

QString zComparisonKey(const QString &text, ZStringCompareOptions options)
{
    options &= keyOptions;
    // Decomposing, folding and the width and mark rules change nothing in ASCII.
    if (isAscii(text))
        return asciiKey(text, options);
    // Beyond what ICU can index; no real text is this long.
    if (text.size() > std::numeric_limits<int32_t>::max())
        return text;
    // Ignoring diacritics needs decomposition even in a literal comparison: a precomposed "é" must
    // split into "e" and U+0301 before its mark can be dropped.
    const bool canonical = !(options & NSLiteralSearch)
                           || (options & NSDiacriticInsensitiveSearch);
    icu::UnicodeString key = toIcu(text);
    // Runs before decomposition so both forms meet: half-width U+FF76 U+FF9E becomes U+30AB
    // U+3099, which is also what U+30AC decomposes to.
    if (options & NSWidthInsensitiveSearch)
        key = widthFolded(key);
    if (canonical)
        key = decomposed(key);
    if (options & NSCaseInsensitiveSearch) {
        key.foldCase(U_FOLD_CASE_DEFAULT);
        // Folding may leave marks out of canonical order.
        if (canonical)
            key = decomposed(key);
    }
    // Comes last, when marks stand apart from their letters. With case ignored as well, "É" goes
    // to "E" + U+0301, then "e" + U+0301, then "e".
    if (options & NSDiacriticInsensitiveSearch)
        key = withoutMarks(key);
    return fromIcu(key);
}

bool zStringsEqual(const QString &a, const QString &b, ZStringCompareOptions options)
{
    // Identical texts have identical keys under any options, so no key is built for them.
    if (a.size() == b.size() && a == b)
        return true;
    return zComparisonKey(a, options) == zComparisonKey(b, options);
}
