/*
 * Turns a ZDate into fractions of a second, broken-down calendar records and localized text. The
 * text functions first try a relative day name when that bit is set, then map the form to an ICU
 * style and draw on a small cache of formatters. Shared state is the atomic clock pointer, the
 * day-counting calendar and the formatter cache. The last two have a mutex each, and the day count
 * releases its lock before a formatter is looked up, so the two are not held together.
 */
#include "ZBasic/support/ZDateExtensions.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/bundle/ZBundle.h"

namespace zb {

namespace {

// The relative day names are keys of this string table.
const char dateTable[] = "Date";

// Null means the real time. It is atomic because the clock may be replaced while another thread is
// describing a date.
std::atomic<ZDateClock> s_clock{nullptr};

ZDate currentMoment()
{
    // Loaded once into a local, so a reset to null on another thread cannot fall between the test
    // and the call.
    const ZDateClock clock = s_clock.load();
    return clock ? clock() : ZDate::now();
}

// Milliseconds since 1970, as ICU counts; false for a date ICU cannot place.
bool toUDate(const ZDate &date, UDate &out)
{
    const double ms = date.timeIntervalSince1970() * 1000.0;
    // Infinities and NaN stop here, leaving out unset; callers must not read it after false.
    if (!std::isfinite(ms)) return false;
    out = ms;
    return true;
}

// The calendar that counts days, made on first use and kept.
struct DayCounter {
    std::mutex mutex;
    std::unique_ptr<icu::Calendar> calendar; // guarded by mutex
};

DayCounter &dayCounter()
{
    // Allocated once and not deleted, so text made while static objects are being destroyed still
    // finds a live mutex and calendar.
    static DayCounter *counter = new DayCounter;
    return *counter;
}

// Days from the current moment's day to the date's day in the local time
// zone; false when either cannot be placed.
bool dayDistance(const ZDate &date, qint64 &days)
{
    UDate now, then;
    if (!toUDate(currentMoment(), now) || !toUDate(date, then)) return false;
    DayCounter &counter = dayCounter();
    std::lock_guard lock(counter.mutex);
    // ICU calls do nothing once status holds a failure, so the single check after the last get
    // covers all four calendar calls.
    UErrorCode status = U_ZERO_ERROR;
    if (!counter.calendar) {
        counter.calendar.reset(icu::Calendar::createInstance(status));
        if (U_FAILURE(status)) {
            counter.calendar.reset();
            return false;
        }
    }
    icu::Calendar &calendar = *counter.calendar;
    calendar.setTime(now, status);
    // ICU's Julian day changes at local midnight, so the difference counts calendar days and not
    // spans of 24 hours: from 23:50 to 00:10 the next night is 1, though only 20 minutes pass.
    // Month and year ends need no special case.
    const qint64 today = calendar.get(UCAL_JULIAN_DAY, status);
    calendar.setTime(then, status);
    const qint64 day = calendar.get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status)) return false;
    days = day - today;
    return true;
}

icu::DateFormat::EStyle styleOf(quint64 form)
{
    // The relative bit is masked off first: 9 becomes 1 and gives short, while 8 alone becomes 0
    // and gives no style.
    switch (form & ~quint64(ZDateFormRelative)) {
    case ZDateFormShort:
        return icu::DateFormat::kShort;
    case ZDateFormMedium:
        return icu::DateFormat::kMedium;
    case ZDateFormLong:
        return icu::DateFormat::kLong;
    case ZDateFormFull:
        return icu::DateFormat::kFull;
    default:
        return icu::DateFormat::kNone;
    }
}

icu::Locale icuLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::C) return icu::Locale("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale l = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    // A tag ICU rejects falls back to the root locale, so a formatter can still be made.
    return U_SUCCESS(status) ? l : icu::Locale::getRoot();
}

std::unique_ptr<icu::TimeZone> icuTimeZone(const QTimeZone &zone)
{
    if (!zone.isValid()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    const QByteArray id = zone.id();
    std::unique_ptr<icu::TimeZone> tz(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.toStdString())));
    // For a name it does not know, createTimeZone returns the unknown zone, which behaves as GMT,
    // and not null. Without this test such times would silently come out in GMT.
    if (*tz == icu::TimeZone::getUnknown()) {
        // A fixed offset Qt names but ICU does not know.
        const int offsetMs = zone.offsetFromUtc(QDateTime::currentDateTimeUtc()) * 1000;
        // Qt gives seconds and ICU wants milliseconds: UTC+05:30 is 19800, so 19800000.
        tz = std::make_unique<icu::SimpleTimeZone>(offsetMs,
                                                   icu::UnicodeString::fromUTF8(id.toStdString()));
    }
    return tz;
}

// The formatters, one per kind (date or time), style, locale and time zone,
// each made on first use and kept: making one (its patterns, calendar and
// zone) costs far more than a text, and a program asks for a handful of
// combinations. Past the limit the oldest goes. ICU formatters are not to be
// shared by threads at once, so each is used under the cache's lock.
struct FormatterKey {
    bool dateStyle = true;
    icu::DateFormat::EStyle style = icu::DateFormat::kNone;
    QLocale locale;
    QTimeZone zone; // invalid: the local one

    bool operator==(const FormatterKey &other) const
    {
        return dateStyle == other.dateStyle && style == other.style && zone == other.zone
               && locale == other.locale;
    }
};

struct FormatterCache {
    static constexpr size_t limit = 16;
    std::mutex mutex;
    std::vector<std::pair<FormatterKey, std::unique_ptr<icu::DateFormat>>> formatters; // guarded by mutex
};

FormatterCache &formatterCache()
{
    static FormatterCache *cache = new FormatterCache;
    return *cache;
}

std::unique_ptr<icu::DateFormat> makeFormatter(const FormatterKey &key)
{
    const icu::Locale l = icuLocale(key.locale);
    std::unique_ptr<icu::DateFormat> format(key.dateStyle ? icu::DateFormat::createDateInstance(key.style, l)
                                                          : icu::DateFormat::createTimeInstance(key.style, l));
    // The formatter takes ownership of the zone, hence release; keeping the pointer here as well
    // would free it twice.
    if (format) format->adoptTimeZone(icuTimeZone(key.zone).release());
    return format;
}

QString formatted(bool dateStyle, icu::DateFormat::EStyle style, const ZDate &date,
                  const QTimeZone &timeZone, const QLocale &locale)
{
    UDate when;
    if (style == icu::DateFormat::kNone || !toUDate(date, when)) return QString(QLatin1String(""));
    // Every invalid zone is replaced by the default one, so all requests for local time share one
    // key and one formatter.
    const FormatterKey key{dateStyle, style, locale, timeZone.isValid() ? timeZone : QTimeZone()};
    FormatterCache &cache = formatterCache();
    std::lock_guard lock(cache.mutex);
    auto found = std::find_if(cache.formatters.begin(), cache.formatters.end(),
                              [&](const auto &entry) { return entry.first == key; });
    if (found == cache.formatters.end()) {
        std::unique_ptr<icu::DateFormat> format = makeFormatter(key);
        if (!format) return QString(QLatin1String(""));
        // The front entry is the one made first, not the one least recently used, since a hit does
        // not reorder the list. This runs only after the new formatter exists, so a failed
        // creation evicts nothing.
        if (cache.formatters.size() >= FormatterCache::limit) cache.formatters.erase(cache.formatters.begin());
        cache.formatters.emplace_back(key, std::move(format));
        // The erase and the insertion can both invalidate iterators, so found is taken afresh.
        found = cache.formatters.end() - 1;
    }
    icu::UnicodeString text;
    found->second->format(when, text);
    // Both string classes hold UTF-16. The length is passed because the buffer need not end in
    // NUL, and QString copies the units before text goes away.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

qint64 milliSecond(const ZDate &date)
{
    const double t = date.timeIntervalSinceReferenceDate();
    if (!std::isfinite(t)) return 0;
    // Flooring, unlike truncation, keeps the fraction positive before the reference date: -0.25
    // floors to -1, leaving 0.75 and so 750.
    return qint64(std::floor((t - std::floor(t)) * 1000.0));
}

qint64 microSecond(const ZDate &date)
{
    const double t = date.timeIntervalSinceReferenceDate();
    if (!std::isfinite(t)) return 0;
    return qint64(std::floor((t - std::floor(t)) * 1000000.0));
}

bool isBeforeDate(const ZDate &date, const ZDate &other)
{
    return date < other;
}

bool isAfterDate(const ZDate &date, const ZDate &other)
{
    return date > other;
}

namespace {

bool wholeSeconds(const ZDate &date, time_t &out)
{
    const double t = std::trunc(date.timeIntervalSince1970());
    // Beyond this no calendar year fits in the broken-down record.
    constexpr double limit = 6.7e16;
    // The finite test is needed for NaN, which would pass the comparison with limit. Both come
    // before the cast, which is undefined for a double outside time_t's range.
    if (!std::isfinite(t) || std::fabs(t) > limit) return false;
    out = time_t(t);
    return true;
}

} // namespace

bool getGMTime(const ZDate &date, struct tm *tm)
{
    time_t t;
    struct tm result {};
    // The breakdown goes into a local record first, so the caller's record changes only on
    // success.
    if (!tm || !wholeSeconds(date, t) || !gmtime_r(&t, &result)) return false;
    *tm = result;
    return true;
}

bool getLocalTime(const ZDate &date, struct tm *tm)
{
    time_t t;
    struct tm result {};
    if (!tm || !wholeSeconds(date, t) || !localtime_r(&t, &result)) return false;
    *tm = result;
    return true;
}

ZDate mktime(struct tm *tm)
{
    // The leading :: reaches the C library; without it the name would find this function.
    return ZDate::withTimeIntervalSince1970(double(::mktime(tm)));
}

QString dateDescriptionWithDateForm(const ZDate &date, quint64 dateForm, const QTimeZone &timeZone,
                                    const QLocale &locale)
{
    qint64 days = 0;
    if ((dateForm & ZDateFormRelative) && dayDistance(date, days)) {
        static const char *const names[] = {"yesterday", "today", "tomorrow", "nextday"};
        // The range check also keeps the index within the table: -1 picks entry 0 and 2 picks
        // entry 3. Any other distance falls through to the formatted date.
        if (days >= -1 && days <= 2) return ZLocalizedString(dateTable, names[days + 1]);
    }
    return formatted(true, styleOf(dateForm), date, timeZone, locale);
}

QString timeDescriptionWithTimeForm(const ZDate &date, quint64 timeForm, const QTimeZone &timeZone,
                                    const QLocale &locale)
{
    return formatted(false, styleOf(timeForm), date, timeZone, locale);
}

QString dateTimeDescriptionWithDateForm(const ZDate &date, quint64 dateForm, quint64 timeForm,
                                        const QString &separator, const QTimeZone &timeZone,
                                        const QLocale &locale)
{
    const QString dateText = dateDescriptionWithDateForm(date, dateForm, timeZone, locale);
    const QString timeText = timeDescriptionWithTimeForm(date, timeForm, timeZone, locale);
    // The separator is tested for null, not emptiness, so an empty one that is not null joins the
    // texts with nothing between them.
    if (!dateText.isEmpty() && !timeText.isEmpty())
        return dateText + (separator.isNull() ? QStringLiteral(" ") : separator) + timeText;
    return dateText.isEmpty() ? timeText : dateText;
}

// Takes effect with the next relative description; day distances are not cached, so nothing has to
// be cleared.
void setRelativeDayClock(ZDateClock clock)
{
    s_clock.store(clock);
}

} // namespace zb
