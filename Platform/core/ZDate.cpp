/*
 * Converts between the 2001-based seconds of ZDate and clock or QDateTime values by way of Unix
 * time.
 */
#include "Platform/core/ZDate.h"

#include <QTimeZone>
#include <chrono>
#include <cmath>

ZDate ZDate::now()
{
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return withTimeIntervalSince1970(double(us) / 1e6);
}

ZDate ZDate::fromDateTime(const QDateTime &dt)
{
    return withTimeIntervalSince1970(double(dt.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime ZDate::toDateTime() const
{
    // Floor keeps moments before 1970 in the earlier millisecond: -0.5 ms becomes -1, where a
    // plain cast would give 0.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(timeIntervalSince1970() * 1000.0)),
                                          Qt::UTC);
}

QString ZDate::description() const
{
    return toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}
