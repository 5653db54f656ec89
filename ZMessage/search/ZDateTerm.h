#pragma once
// The date terms compare a date of the message (ZSentDateTerm: the Date
// header; ZReceivedDateTerm: when it was received) with a fixed date or with
// a moment relative to the time of evaluation.
//
// With a fixed date, both the term's date and the message's are first cut to
// the unit (the start of their year, month, day, hour or minute in the local
// time zone), so Equal with the unit Day matches a whole calendar day. Without
// one, the reference is now plus the time difference in the unit (-7 days:
// seven days ago, counted from this moment, not from midnight) and the
// message's date is used as it is; a difference of 0 means now.
//
// Archived (class version 1) after ZComparisonTerm as "@" the date (nil for
// a relative term), "i" the time difference and "i" the unit; an archive of
// version 0 holds the date alone and leaves both at 0. A message without the
// date (a Date header that cannot be read) matches no date term.
//
// Immutable; any thread. The calendar arithmetic runs under one process-wide
// lock.

#include <optional>

#include "Platform/core/ZDate.h"
#include "ZMessage/search/ZComparisonTerm.h"

class ZDateTerm : public ZComparisonTerm {
    Z_OBJECT(ZDateTerm)
public:
    // Units of the time difference and of cutting a fixed date.
    static constexpr qint64 NoUnit = 0;
    static constexpr qint64 Year = 1;
    static constexpr qint64 Month = 2;
    static constexpr qint64 Day = 3;
    static constexpr qint64 Hour = 4;
    static constexpr qint64 Minute = 5;
    static constexpr qint64 Second = 6;

    ZDateTerm() = default;
    ZDateTerm(qint64 type, const std::optional<ZDate> &date, qint64 unit = NoUnit)
        : ZComparisonTerm(type), _date(date), _unit(unit) {}
    // A relative term: now plus timeDifference units.
    ZDateTerm(qint64 type, qint64 timeDifference, qint64 unit)
        : ZComparisonTerm(type), _timeDifference(timeDifference), _unit(unit) {}

    const std::optional<ZDate> &date() const { return _date; }
    qint64 timeDifference() const { return _timeDifference; }
    qint64 unit() const { return _unit; }

    // Whether the message's date compares with the reference as the type
    // says; no date, or a reference the calendar cannot reach, answers false.
    bool matchesDate(const std::optional<ZDate> &date) const;

    // Abstract: raises NSGenericException (subclassResponsibility).
    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

protected:
    // Now plus the time difference in the unit; none when out of the
    // calendar's range.
    std::optional<ZDate> comparisonDate() const;
    // The start of the date's year, month, day, hour or minute for units 1
    // to 5; the date itself for any other unit.
    std::optional<ZDate> trimmedDateFromDate(const std::optional<ZDate> &date) const;

private:
    std::optional<ZDate> _date;
    qint64 _timeDifference = 0;
    qint64 _unit = NoUnit;
};

class ZSentDateTerm : public ZDateTerm {
    Z_OBJECT(ZSentDateTerm)
public:
    using ZDateTerm::ZDateTerm;
    ZSentDateTerm() = default;
    static std::shared_ptr<ZSentDateTerm> termWithType(qint64 type, const std::optional<ZDate> &date,
                                                       qint64 unit = NoUnit);
    static std::shared_ptr<ZSentDateTerm> termWithType(qint64 type, qint64 timeDifference,
                                                       qint64 unit);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
};

class ZReceivedDateTerm : public ZDateTerm {
    Z_OBJECT(ZReceivedDateTerm)
public:
    using ZDateTerm::ZDateTerm;
    ZReceivedDateTerm() = default;
    static std::shared_ptr<ZReceivedDateTerm> termWithType(qint64 type,
                                                           const std::optional<ZDate> &date,
                                                           qint64 unit = NoUnit);
    static std::shared_ptr<ZReceivedDateTerm> termWithType(qint64 type, qint64 timeDifference,
                                                           qint64 unit);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
};
