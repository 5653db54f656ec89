#pragma once
// ZRange: a location and a length, in the unit of what it indexes (UTF-16
// units for text, bytes for data). ZNotFound stands for "nothing found".

#include <QString>
#include <QtGlobal>
#include <limits>

inline constexpr qint64 ZNotFound = std::numeric_limits<qint64>::max();

struct ZRange {
    qint64 location = 0;
    qint64 length = 0;

    constexpr ZRange() = default;
    constexpr ZRange(qint64 loc, qint64 len) : location(loc), length(len) {}

    constexpr qint64 maxRange() const { return location + length; }
    constexpr bool contains(qint64 index) const { return index >= location && index < maxRange(); }
    constexpr bool isNotFound() const { return location == ZNotFound; }
    static constexpr ZRange notFound() { return ZRange(ZNotFound, 0); }

    friend constexpr bool operator==(const ZRange &, const ZRange &) = default;
    QString description() const
    {
        return QStringLiteral("{%1, %2}").arg(location).arg(length);
    }
};

inline constexpr ZRange ZMakeRange(qint64 location, qint64 length)
{
    return ZRange(location, length);
}

// The overlap of two ranges; an empty range at 0 when they do not overlap.
inline constexpr ZRange ZIntersectionRange(ZRange a, ZRange b)
{
    const qint64 start = a.location > b.location ? a.location : b.location;
    const qint64 end = a.maxRange() < b.maxRange() ? a.maxRange() : b.maxRange();
    return end > start ? ZRange(start, end - start) : ZRange(0, 0);
}

inline constexpr ZRange ZUnionRange(ZRange a, ZRange b)
{
    const qint64 start = a.location < b.location ? a.location : b.location;
    const qint64 end = a.maxRange() > b.maxRange() ? a.maxRange() : b.maxRange();
    return ZRange(start, end - start);
}
