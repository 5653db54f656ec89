// Parses the input as an IMAP date-time; a date that parses is written in a
// zone of its offset, and that text must read back to the same moment (to
// the minute) while its year has four digits.
#include <QByteArray>
#include <QTimeZone>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ZIMAP/wire/ZIMAPDateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    double seconds = 0;
    qint64 offset = 0;
    if (!ZIMAPParseDateTime(text, size, &seconds, &offset))
        return 0;
    QTimeZone zone;
    const auto date = zimap::dateWithIMAPDateTime(text, size, &zone);
    if (!date || *date != ZDate::withTimeIntervalSince1970(seconds))
        std::abort();
    // Years 1001 to 9998, where no two-digit-year rule applies.
    if (!zone.isValid() || seconds < -30578688000.0 || seconds > 253339228800.0)
        return 0;
    const QByteArray written = zimap::IMAPDateTimeDescriptionWithTimeZone(*date, zone).toLatin1();
    double again = 0;
    if (!ZIMAPParseDateTime(written.constData(), quint64(written.size()), &again, nullptr) ||
        std::abs(again - seconds) >= 60)
        std::abort();
    (void)zimap::IMAPDateDescriptionWithTimeZone(*date, zone);
    return 0;
}
