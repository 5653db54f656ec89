#pragma once
// Dates written in a calendar format of "%" codes, as the date codes of
// reply templates take them ("%Y-%m-%d"): %Y %y %m %B %b %d %e %j %A %a %w
// %H %I %M %S %F (milliseconds) %p %Z %z %c %x %X and %%. English names,
// whatever the user's locale. An unknown code and a final "%" stay as they
// are. Pure function; any thread.

#include <QString>
#include <QTimeZone>

#include "Platform/core/ZDate.h"

namespace ostrel {

// The date in the zone (an invalid zone: the local one).
QString descriptionWithCalendarFormat(const ZDate &date, const QString &format,
                                      const QTimeZone &timeZone = QTimeZone());

} // namespace ostrel
