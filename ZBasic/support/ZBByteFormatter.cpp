/*
 * Turns byte counts into short size texts and reads typed numbers back as counts. Display goes
 * through the static function, which picks a unit and looks its format up as a translation key.
 * Editing shows the value's plain text instead, which suits the parser: it understands bare
 * numbers, not unit suffixes.
 */
#include "ZBasic/support/ZBByteFormatter.h"

#include "Platform/core/ZFormat.h"

#include <QCoreApplication>
#include <cmath>

Z_DEFINE_CLASS(ZBByteFormatter, ZObject, 0) {}

namespace {

QString text(const char *key) { return QCoreApplication::translate("Formatter", key); }

} // namespace

QString ZBByteFormatter::stringForBytes(quint64 n)
{
    struct Unit {
        quint64 divisor;
        const char *oneDecimal;
        const char *noDecimal;
    };
    static const Unit units[] = {
        {1ULL << 10, "%.1f KB", "%.0f KB"},
        {1ULL << 20, "%.1f MB", "%.0f MB"},
        {1ULL << 30, "%.1f GB", "%.0f GB"},
        {1ULL << 40, "%.1f TB", "%.0f TB"},
        {1ULL << 50, "%.1f PB", "%.0f PB"},
    };
    if (n == 0)
        return text("0 bytes");
    if (n == 1)
        return text("1 byte");
    if (n < 100)
        return zFormat(text("%.0f bytes"), double(n));
    // Counts from 100 bytes up already use the KB row, so 512 gives "0.5 KB".
    for (size_t i = 0; i < std::size(units); ++i) {
        const Unit &u = units[i];
        const bool last = i + 1 == std::size(units);
        // 102400 is 100 * 1024, so it fails this test and prints as "100 KB"; 1048576 also fails
        // the next one and becomes "1.0 MB".
        if (n < 100 * u.divisor)
            return zFormat(text(u.oneDecimal), double(n) / double(u.divisor));
        // The test of last must come first: it keeps units[i + 1] inside the table.
        if (last || n < units[i + 1].divisor)
            return zFormat(text(u.noDecimal), double(n) / double(u.divisor));
    }
    return QString();
}

QString ZBByteFormatter::stringForObjectValue(const QVariant &value) const
{
    if (!value.isValid())
        return QString();
    return stringForBytes(value.toULongLong());
}

QString ZBByteFormatter::editingStringForObjectValue(const QVariant &value) const
{
    return value.isValid() ? value.toString() : QString();
}

bool ZBByteFormatter::getObjectValue(QVariant *value, const QString &string,
                                     QString *errorDescription) const
{
    Q_UNUSED(errorDescription);
    // Text that is not wholly a number, such as "12 KB", converts to 0; infinity and NaN are
    // replaced by 0 below.
    const double number = string.trimmed().toDouble();
    if (value)
        *value = QVariant::fromValue(qint64(std::trunc(std::fabs(std::isfinite(number) ? number : 0.0))));
    return true;
}
