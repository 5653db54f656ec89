#pragma once
// ZMboxWriter: the bytes of messages as they go into an mbox file: the From
// line, every line of the message ended by LF alone, with one more ">" in
// front of any line of zero or more ">" followed by "From ", and one empty
// line after the message. Also builds From lines and their dates. Pure
// functions of their arguments: any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTimeZone>
#include <optional>

#include "Platform/core/ZDate.h"
#include "ZMbox/file/ZMboxReader.h"

class ZMboxWriter {
public:
    // Appends one message to buffer, whose first byte lands at
    // bufferFileOffset in the file, and answers where it lies there. Line
    // ends in fromLine (which a From line cannot hold) become spaces. The
    // content offset is 0 when the message has no empty line.
    static ZMboxEntry appendMessage(QByteArray &buffer, quint64 bufferFileOffset,
                                    const QByteArray &fromLine, const QByteArray &data);

    // Whether a line (without line end) gets a ">" in front when written.
    static bool needsQuoting(QByteArrayView line);

    // "From ", the address (or "-" when empty), a space and the date in the
    // zone offsetFromGMT seconds east of GMT; no date gives 1970-01-01
    // 00:00:00 +0000.
    static QByteArray fromLine(const QByteArray &addrSpec, const std::optional<ZDate> &date,
                               qint64 offsetFromGMT);
};

namespace zmbox {

// The date of a From line in the zone (an invalid zone means the local one):
// "Thu Jan 1 00:00:00 +0000 1970": English names, the day without padding,
// the zone's offset at that date as +hhmm or -hhmm, the year of the
// Gregorian calendar with at least four digits. No shared state.
QString mboxDateDescriptionWithTimeZone(const ZDate &date, const QTimeZone &timeZone = QTimeZone());

} // namespace zmbox
