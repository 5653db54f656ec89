/*
 * Translates a message's flags to the text of its Status header and back; Seen, Recent and Deleted
 * survive the round trip.
 */
#include "ZMbox/file/ZMboxStatus.h"

namespace zmbox {

QByteArray statusValueForFlags(const ZFlags *flags)
{
    if (!flags)
        return QByteArray("O");
    const bool seen = flags->containsSystemFlags(ZFlags::Seen);
    const bool recent = flags->containsSystemFlags(ZFlags::Recent);
    QByteArray value;
    if (seen)
        value = recent ? "R" : "RO";
    else if (!recent)
        value = "O";
    if (flags->containsSystemFlags(ZFlags::Deleted))
        value.append('D');
    // Still null for a message that is Recent, unread and not Deleted; Seen, old and Deleted
    // together give "ROD".
    return value;
}

quint32 systemFlagsForStatusValue(const QByteArray &value)
{
    if (value.isNull())
        return ZFlags::Recent;
    quint32 flags = 0;
    if (value.contains('R'))
        flags |= ZFlags::Seen;
    if (!value.contains('O'))
        flags |= ZFlags::Recent;
    if (value.contains('D'))
        flags |= ZFlags::Deleted;
    return flags;
}

} // namespace zmbox
