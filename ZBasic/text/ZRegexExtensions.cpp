#include "ZBasic/text/ZRegexExtensions.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"

// Oniguruma's UChar would clash with ICU's.
#define ONIG_ESCAPE_UCHAR_COLLISION
#include <oniguruma.h>

#include <QtEndian>
#include <algorithm>
#include <memory>
#include <mutex>

const QString ZBRegexException = QStringLiteral("ZBRegexException");
const QString ZBRegexPatternSyntaxKey = QStringLiteral("ZBRegexPatternSyntax");

namespace zb {
namespace {

// Backtracking bounds. One match attempt may retry as often as the library
// allows by default; a whole search gets a budget that grows with the text,
// so that ordinary patterns on long bodies pass while a catastrophic pattern
// ends with an error in well under a minute.
constexpr unsigned long retryLimitInMatch = 10'000'000;
constexpr unsigned long minRetryLimitInSearch = 10'000'000;
constexpr unsigned long retriesPerSubjectUnit = 100;

constexpr char16_t replacementCharacter = 0xFFFD;

// Guards onig_new and onig_free, which touch the library's shared tables.
std::mutex &compilerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Raised outside the compiler lock; the text never holds the subject, only
// the library's message (with the group name for name errors).
[[noreturn]] void raiseRegexError(int code, OnigErrorInfo *info)
{
    OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN] = {};
    const int length = info ? onig_error_code_to_str(text, code, info)
                            : onig_error_code_to_str(text, code);
    throw ZException(ZBRegexException,
                     QString::fromUtf8(reinterpret_cast<const char *>(text), qMax(length, 0)));
}

void initializeLibrary()
{
    static int status = ONIG_NORMAL;
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF16_LE};
        status = onig_initialize(encodings, 1);
    });
    if (status != ONIG_NORMAL)
        raiseRegexError(status, nullptr);
}

OnigSyntaxType *syntaxFromDefaults()
{
    switch (ZUserDefaults::standardUserDefaults().integerForKey(ZBRegexPatternSyntaxKey)) {
    case 1:
        return ONIG_SYNTAX_POSIX_BASIC;
    case 2:
        return ONIG_SYNTAX_POSIX_EXTENDED;
    case 3:
        return ONIG_SYNTAX_EMACS;
    case 4:
        return ONIG_SYNTAX_GREP;
    case 5:
        return ONIG_SYNTAX_GNU_REGEX;
    case 6:
        return ONIG_SYNTAX_JAVA;
    case 7:
        return ONIG_SYNTAX_PERL;
    case 8:
        return ONIG_SYNTAX_RUBY;
    default:
        return ONIG_SYNTAX_DEFAULT;
    }
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A text's units as the library reads them: little-endian, and for a subject
// without unpaired surrogates (the library takes a high surrogate to begin a
// four-byte character and would read past the end of the text). The text's
// own storage when it already is that, else a copy of the same length.
class ZUnits {
public:
    enum class Surrogates { Keep, Replace };

    ZUnits(const QString &text, Surrogates surrogates) : m_text(text)
    {
        const qsizetype size = text.size();
        const char16_t *units = reinterpret_cast<const char16_t *>(m_text.constData());
        bool copy = Q_BYTE_ORDER == Q_BIG_ENDIAN;
        if (surrogates == Surrogates::Replace)
            copy = copy || !isWellFormed(units, size);
        if (!copy)
            return;
        m_copy.resize(size);
        for (qsizetype i = 0; i < size; ++i) {
            char16_t unit = units[i];
            if (surrogates == Surrogates::Replace && !isPaired(units, size, i))
                unit = replacementCharacter;
            m_copy[i] = char16_t(qToLittleEndian(quint16(unit)));
        }
    }

    const OnigUChar *begin() const
    {
        return m_copy.empty() ? reinterpret_cast<const OnigUChar *>(m_text.constData())
                              : reinterpret_cast<const OnigUChar *>(m_copy.data());
    }
    const OnigUChar *at(qint64 index) const { return begin() + 2 * index; }
    const OnigUChar *end() const { return at(m_text.size()); }
    qint64 size() const { return m_text.size(); }
    // Whether index lies between the two halves of a surrogate pair.
    bool isInsidePair(qint64 index) const
    {
        return index > 0 && index < size() && isHighSurrogate(m_text.at(index - 1).unicode()) &&
               isLowSurrogate(m_text.at(index).unicode());
    }

private:
    static bool isPaired(const char16_t *units, qsizetype size, qsizetype i)
    {
        if (isHighSurrogate(units[i]))
            return i + 1 < size && isLowSurrogate(units[i + 1]);
        if (isLowSurrogate(units[i]))
            return i > 0 && isHighSurrogate(units[i - 1]);
        return true;
    }
    static bool isWellFormed(const char16_t *units, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i)
            if (!isPaired(units, size, i))
                return false;
        return true;
    }

    QString m_text; // keeps the storage begin() points into alive
    std::u16string m_copy;
};

struct RegexFree {
    void operator()(regex_t *regex) const
    {
        std::lock_guard lock(compilerMutex());
        onig_free(regex);
    }
};
struct RegionFree {
    void operator()(OnigRegion *region) const { onig_region_free(region, 1); }
};
struct MatchParamFree {
    void operator()(OnigMatchParam *param) const { onig_free_match_param(param); }
};

std::unique_ptr<regex_t, RegexFree> createRegex(const ZUnits &pattern, ZStringCompareOptions options)
{
    initializeLibrary();
    OnigSyntaxType *syntax = syntaxFromDefaults();
    const OnigOptionType compileOptions =
        (options & NSCaseInsensitiveSearch) ? ONIG_OPTION_IGNORECASE : ONIG_OPTION_NONE;
    regex_t *regex = nullptr;
    OnigErrorInfo info = {};
    int status;
    {
        std::lock_guard lock(compilerMutex());
        status = onig_new(&regex, pattern.begin(), pattern.end(), compileOptions,
                          ONIG_ENCODING_UTF16_LE, syntax, &info);
    }
    if (status != ONIG_NORMAL)
        raiseRegexError(status, &info);
    return std::unique_ptr<regex_t, RegexFree>(regex);
}

// One compiled pattern searched over one text within one range, forwards or
// backwards; owns the expression, the match region and the search bounds.
class ZRegexSearch {
public:
    ZRegexSearch(const QString &string, const QString &pattern, ZStringCompareOptions options,
                 ZRange range)
        : m_subject(string, ZUnits::Surrogates::Replace), m_range(range),
          m_backwards(options & NSBackwardsSearch)
    {
        const ZUnits patternUnits(pattern, ZUnits::Surrogates::Keep);
        m_regex = createRegex(patternUnits, options);
        m_region.reset(onig_region_new());
        m_param.reset(onig_new_match_param());
        if (!m_region || !m_param)
            raiseRegexError(ONIGERR_MEMORY, nullptr);
        onig_initialize_match_param(m_param.get());
        const unsigned long searchLimit = std::max(
            minRetryLimitInSearch, retriesPerSubjectUnit * static_cast<unsigned long>(m_subject.size()));
        onig_set_retry_limit_in_match_of_match_param(m_param.get(), retryLimitInMatch);
        onig_set_retry_limit_in_search_of_match_param(m_param.get(), searchLimit);
    }

    // Where the first search starts: the range's start, or its last unit
    // (the start of its last character) when backwards.
    qint64 firstStart() const
    {
        if (!m_backwards || m_range.length == 0)
            return m_range.location;
        qint64 start = m_range.maxRange() - 1;
        if (start > m_range.location && m_subject.isInsidePair(start))
            --start;
        return start;
    }

    // The start of the search after match, the last one found by the search
    // from start; -1 or past the range's end when the range is done.
    qint64 nextStart(ZRange match, qint64 start) const
    {
        if (m_backwards) {
            // From where the match was tried, not where it begins: \K may move
            // its start forward, and the next search would find it again.
            qint64 next = std::min(m_lastAttempt, start) - 1;
            if (next > m_range.location && m_subject.isInsidePair(next))
                --next;
            return next < m_range.location ? -1 : next;
        }
        qint64 next = match.maxRange();
        if (match.length == 0) {
            ++next;
            if (m_subject.isInsidePair(next))
                ++next;
        }
        return std::max(next, start + 1);
    }

    bool isBackwards() const { return m_backwards; }
    bool isDone(qint64 start) const { return start < 0 || start > m_range.maxRange(); }

    // The whole match of a search from start towards the range's other end,
    // or ZRange::notFound(). Raises ZBRegexException when the search fails.
    ZRange search(qint64 start)
    {
        const qint64 limit = m_backwards ? m_range.location : m_range.maxRange();
        const int status =
            onig_search_with_param(m_regex.get(), m_subject.begin(), m_subject.end(),
                                   m_subject.at(start), m_subject.at(limit), m_region.get(),
                                   ONIG_OPTION_NONE, m_param.get());
        if (status == ONIG_MISMATCH)
            return ZRange::notFound();
        if (status < 0)
            raiseRegexError(status, nullptr);
        m_lastAttempt = status / 2;
        const ZRange match(m_region->beg[0] / 2, (m_region->end[0] - m_region->beg[0]) / 2);
        // A search from the range's end may still match a character after
        // it; only matches that begin in the range (or are empty at its end)
        // belong to it.
        const bool inside = match.length >= 0 && match.location >= m_range.location &&
                            (match.location < m_range.maxRange() ||
                             (match.location == m_range.maxRange() && match.length == 0));
        return inside ? match : ZRange::notFound();
    }

private:
    ZUnits m_subject;
    ZRange m_range;
    bool m_backwards;
    qint64 m_lastAttempt = 0;
    std::unique_ptr<regex_t, RegexFree> m_regex;
    std::unique_ptr<OnigRegion, RegionFree> m_region;
    std::unique_ptr<OnigMatchParam, MatchParamFree> m_param;
};

void checkArguments(const QString &string, const QString &pattern, ZRange range,
                    const char *selector)
{
    if (pattern.isNull())
        ZException::raise(NSInvalidArgumentException,
                          "*** -[%@ %@]: nil string (or other) argument", QStringLiteral("NSString"),
                          selector);
    const qint64 length = string.size();
    if (range.location < 0 || range.length < 0 || range.location > length ||
        range.length > length - range.location)
        ZException::raise(NSRangeException, "*** -[%@ %@]: Range or index out of bounds",
                          QStringLiteral("NSString"), selector);
}

} // namespace

ZRange rangeOfPatternString(const QString &string, const QString &pattern,
                            ZStringCompareOptions options, ZRange range)
{
    checkArguments(string, pattern, range, "rangeOfPatternString:options:range:");
    if (pattern.isEmpty())
        return ZRange::notFound();
    ZRegexSearch search(string, pattern, options, range);
    return search.search(search.firstStart());
}

QList<ZRange> rangeValuesOfPatternString(const QString &string, const QString &pattern,
                                         ZStringCompareOptions options, ZRange range)
{
    checkArguments(string, pattern, range, "rangeValuesOfPatternString:options:range:");
    QList<ZRange> matches;
    if (pattern.isEmpty())
        return matches;
    ZRegexSearch search(string, pattern, options, range);
    for (qint64 start = search.firstStart(); !search.isDone(start);) {
        const ZRange match = search.search(start);
        if (match.isNotFound())
            break;
        // \K can report a later start than an earlier match of a backward
        // search had; such a match was already passed.
        if (!search.isBackwards() || matches.isEmpty() || match.location < matches.last().location)
            matches.append(match);
        start = search.nextStart(match, start);
    }
    return matches;
}

} // namespace zb
