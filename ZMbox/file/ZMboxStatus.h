#pragma once
// The Status header of mbox messages and the flags it keeps: R for Seen, O
// for not Recent ("old"), D for Deleted. A message that is new (Recent) and
// unread carries no Status header at all. Other flags are not kept in the
// file. Pure functions: any thread.

#include <QByteArray>

#include "ZMessage/mime/ZFlags.h"

namespace zmbox {

// The flags the file keeps: Seen, Recent and Deleted.
inline constexpr quint32 permanentSystemFlags = ZFlags::Seen | ZFlags::Recent | ZFlags::Deleted;

// The Status value for the flags: "RO", "R", "O" or none (null) for Seen
// and Recent as they are set, then "D" for Deleted; "O" for null flags.
QByteArray statusValueForFlags(const ZFlags *flags);
// The system flags of a Status value; a null value (no header) is Recent.
quint32 systemFlagsForStatusValue(const QByteArray &value);

} // namespace zmbox
