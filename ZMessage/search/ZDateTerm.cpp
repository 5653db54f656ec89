/*
 * Decides whether a message's date stands in the wanted order to a reference moment. matchesDate
 * is the centre: a stored date sends both sides through trimmedDateFromDate, otherwise
 * comparisonDate works out the reference afresh on each call, and acceptsOrdering judges the two
 * second counts. Steps by year, month or day and the cutting of dates use local time under
 * calendarLock. The sent and received terms just choose which message date to pass in.
 */
#include "ZMessage/search/ZDateTerm.h"

#include <QDateTime>
#include <cmath>
#include <limits>
#include <mutex>

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZRange.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSearchTermCoding.h"

// The class version 1 is what initWithCoder looks up to learn whether the time difference and unit
// follow the date.
Z_DEFINE_CLASS(ZDateTerm, ZComparisonTerm, 1) {}
Z_DEFINE_CLASS(ZSentDateTerm, ZDateTerm, 0) {}
Z_DEFINE_CLASS(ZReceivedDateTerm, ZDateTerm, 0) {}

namespace {

// Dates beyond this many seconds from 2001 (about 3 million years) are left
// to plain comparison: no calendar field arithmetic reaches them.
constexpr double maxCalendarSeconds = 1e14;

// The one lock of the date terms' calendar work: local-time conversions go
// through the C library's zone state, which the calendar of every term
// shares.
std::mutex &calendarLock()
{
    // Built on first use, which the language makes thread-safe. The mutex is not recursive, so a
    // function holding it must not call another that takes it; comparisonDate and
    // trimmedDateFromDate each lock for themselves and do not call one another.
    static std::mutex lock;
    return lock;
}

bool isCalendarDate(const ZDate &date)
{
    const double t = date.timeIntervalSinceReferenceDate();
    return std::isfinite(t) && std::fabs(t) < maxCalendarSeconds;
}

// Covers two failures, a QDateTime that is itself invalid and a valid one past the calendar limit;
// both become no date, which matchesDate answers with false.
std::optional<ZDate> validDate(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return std::nullopt;
    const ZDate date = ZDate::fromDateTime(dateTime);
    return isCalendarDate(date) ? std::optional<ZDate>(date) : std::nullopt;
}

bool fitsInt(qint64 value)
{
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

} // namespace

std::optional<ZDate> ZDateTerm::comparisonDate() const
{
    const ZDate now = ZDate::now();
    // Tested before the unit, so a zero difference means now even with a unit that is not known.
    if (_timeDifference == 0)
        return now;
    qint64 seconds = 0;
    switch (_unit) {
    case Hour:
    case Minute:
    case Second: {
        const qint64 perUnit = _unit == Hour ? 3600 : _unit == Minute ? 60 : 1;
        // These units are fixed spans of elapsed time: -2 with Hour becomes -7200 seconds. A
        // product that does not fit 64 bits gives no date instead of a wrapped one.
        if (__builtin_mul_overflow(_timeDifference, perUnit, &seconds))
            return std::nullopt;
        const ZDate date = now.addingTimeInterval(double(seconds));
        return isCalendarDate(date) ? std::optional<ZDate>(date) : std::nullopt;
    }
    case Year:
    case Month:
    case Day:
        break;
    // Without a known unit the difference cannot be scaled, so it is ignored.
    default:
        return now;
    }
    // The count is narrowed to int for the calendar calls; unchecked, 4294967297 would become 1
    // and yield a plausible but wrong date.
    if (!fitsInt(_timeDifference))
        return std::nullopt;
    const int count = int(_timeDifference);
    std::lock_guard lock(calendarLock());
    const QDateTime local = now.toDateTime().toLocalTime();
    // Calendar steps follow the local calendar, not a fixed number of seconds. A month step that
    // lands on a missing day is pulled back, so 31 March minus one month gives the last day of
    // February.
    const QDateTime moved = _unit == Year    ? local.addYears(count)
                            : _unit == Month ? local.addMonths(count)
                                             : local.addDays(count);
    return validDate(moved);
}

std::optional<ZDate> ZDateTerm::trimmedDateFromDate(const std::optional<ZDate> &date) const
{
    // A date too distant for the calendar comes back uncut rather than dropped, so matchesDate can
    // still compare it by its seconds.
    if (!date || _unit < Year || _unit > Minute || !isCalendarDate(*date))
        return date;
    std::lock_guard lock(calendarLock());
    const QDateTime local = date->toDateTime().toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    // The unit constants rise from coarse to fine, so each test keeps a field when the unit is at
    // least that fine. 17 May 2024 14:35 becomes 1 May 00:00 with Month, 17 May 00:00 with Day and
    // 17 May 14:00 with Hour.
    const QDate start(day.year(), _unit >= Month ? day.month() : 1, _unit >= Day ? day.day() : 1);
    const QTime clock(_unit >= Hour ? time.hour() : 0, _unit >= Minute ? time.minute() : 0);
    return validDate(QDateTime(start, clock, Qt::LocalTime));
}

bool ZDateTerm::matchesDate(const std::optional<ZDate> &date) const
{
    std::optional<ZDate> reference;
    std::optional<ZDate> value;
    // A stored date takes precedence: a time difference read from the same archive is then not
    // used.
    if (_date) {
        reference = trimmedDateFromDate(_date);
        value = trimmedDateFromDate(date);
    } else {
        reference = comparisonDate();
        value = date;
    }
    // Checked before the ordering, so that a missing date fails under NotEqual too.
    if (!value || !reference)
        return false;
    return acceptsOrdering(value->timeIntervalSinceReferenceDate()
                           <=> reference->timeIntervalSinceReferenceDate());
}

bool ZDateTerm::matchesMessage(const std::shared_ptr<ZMessage> &) const
{
    zb::subclassResponsibility(this, zsel("matchesMessage:"));
}

void ZDateTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZComparisonTerm::encodeWithCoder(coder);
    // An empty value is written for a relative term, so the fields after it keep their positions.
    coder.encodeObject(_date ? QVariant::fromValue(*_date) : QVariant());
    coder.encodeInt(qint32(_timeDifference));
    coder.encodeInt(qint32(_unit));
}

void ZDateTerm::initWithCoder(ZUnarchiver &coder)
{
    ZComparisonTerm::initWithCoder(coder);
    const QVariant date = coder.decodeObject();
    if (date.isValid()) {
        if (date.metaType() != QMetaType::fromType<ZDate>())
            zm::raiseBadTermArchive(*this, "the date is not a date");
        _date = date.value<ZDate>();
    }
    // Version 0 knew fixed dates only.
    const qint64 version = coder.versionForClassName(QStringLiteral("ZDateTerm"));
    // Both integers are read just when the archive is known to hold them; otherwise the reads
    // would run past what version 0 wrote for this class.
    if (version != ZNotFound && version >= 1) {
        _timeDifference = coder.decodeInt();
        _unit = coder.decodeInt();
    }
}

std::shared_ptr<ZSentDateTerm> ZSentDateTerm::termWithType(qint64 type,
                                                           const std::optional<ZDate> &date,
                                                           qint64 unit)
{
    return std::make_shared<ZSentDateTerm>(type, date, unit);
}

std::shared_ptr<ZSentDateTerm> ZSentDateTerm::termWithType(qint64 type, qint64 timeDifference,
                                                           qint64 unit)
{
    return std::make_shared<ZSentDateTerm>(type, timeDifference, unit);
}

bool ZSentDateTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    return message && matchesDate(message->sentDate());
}

std::shared_ptr<ZReceivedDateTerm> ZReceivedDateTerm::termWithType(qint64 type,
                                                                   const std::optional<ZDate> &date,
                                                                   qint64 unit)
{
    return std::make_shared<ZReceivedDateTerm>(type, date, unit);
}

std::shared_ptr<ZReceivedDateTerm> ZReceivedDateTerm::termWithType(qint64 type,
                                                                   qint64 timeDifference,
                                                                   qint64 unit)
{
    return std::make_shared<ZReceivedDateTerm>(type, timeDifference, unit);
}

bool ZReceivedDateTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    return message && matchesDate(message->receivedDate());
}
