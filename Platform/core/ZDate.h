#pragma once
// ZDate: a moment as seconds since 2001-01-01 00:00:00 UTC (a double), the
// reference the stored files use. Converts to and from QDateTime and Unix
// time. Value type; any thread.

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <compare>

using ZTimeInterval = double;

// Seconds between 1970-01-01 and 2001-01-01.
inline constexpr ZTimeInterval ZTimeIntervalSince1970 = 978307200.0;

class ZDate {
public:
    constexpr ZDate() = default;
    static ZDate now();
    static constexpr ZDate withTimeIntervalSinceReferenceDate(ZTimeInterval t) { return ZDate(t); }
    static constexpr ZDate withTimeIntervalSince1970(ZTimeInterval t)
    {
        return ZDate(t - ZTimeIntervalSince1970);
    }
    static ZDate fromDateTime(const QDateTime &dt);
    static constexpr ZDate distantPast() { return ZDate(-63114076800.0); }
    static constexpr ZDate distantFuture() { return ZDate(63113904000.0); }

    constexpr ZTimeInterval timeIntervalSinceReferenceDate() const { return m_seconds; }
    constexpr ZTimeInterval timeIntervalSince1970() const
    {
        return m_seconds + ZTimeIntervalSince1970;
    }
    constexpr ZTimeInterval timeIntervalSinceDate(const ZDate &other) const
    {
        return m_seconds - other.m_seconds;
    }
    ZTimeInterval timeIntervalSinceNow() const { return m_seconds - now().m_seconds; }
    constexpr ZDate addingTimeInterval(ZTimeInterval t) const { return ZDate(m_seconds + t); }
    // UTC QDateTime, millisecond precision.
    QDateTime toDateTime() const;
    // "2001-01-01 00:00:00 +0000", in UTC.
    QString description() const;

    friend constexpr bool operator==(const ZDate &, const ZDate &) = default;
    friend constexpr auto operator<=>(const ZDate &a, const ZDate &b)
    {
        return a.m_seconds <=> b.m_seconds;
    }

private:
    constexpr explicit ZDate(ZTimeInterval seconds) : m_seconds(seconds) {}
    ZTimeInterval m_seconds = 0;
};
Q_DECLARE_METATYPE(ZDate)
