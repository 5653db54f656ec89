/*
 * Turns messages into mbox text. appendMessage copies a message line by line into the caller's
 * buffer, asks needsQuoting about each line and notes the resulting file offsets; fromLine builds
 * a separator line to go in front. Nothing is kept between calls, so the caller must pass the file
 * offset that matches the start of its buffer.
 */
#include "ZMbox/file/ZMboxWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZMessage/codecs/ZMessageDateTime.h"

bool ZMboxWriter::needsQuoting(QByteArrayView line)
{
    qsizetype quotes = 0;
    while (quotes < line.size() && line[quotes] == '>')
        ++quotes;
    // ">>From x" is tested as "From x" and so gets a third ">". Because quoted lines are quoted
    // again, taking one ">" off restores the original.
    return ZMboxReader::isFromLine(line.sliced(quotes));
}

ZMboxEntry ZMboxWriter::appendMessage(QByteArray &buffer, quint64 bufferFileOffset,
                                      const QByteArray &fromLine, const QByteArray &data)
{
    ZMboxEntry entry;
    entry.fromLine = fromLine;
    entry.fromLine.replace('\r', ' ').replace('\n', ' ');
    buffer.reserve(buffer.size() + entry.fromLine.size() + data.size() + data.size() / 32 + 16);
    buffer.append(entry.fromLine).append('\n');
    entry.headerOffset = bufferFileOffset + quint64(buffer.size());

    const char *bytes = data.constData();
    const qsizetype size = data.size();
    // Where the next CR and LF lie (size when none), each searched once.
    qsizetype nextCR = -1, nextLF = -1;
    qsizetype start = 0;
    while (start < size) {
        // A position is looked up again only once start has passed it; otherwise data with LF
        // alone would be scanned to its end for a CR at every line.
        if (nextCR < start) {
            const void *p = std::memchr(bytes + start, '\r', size_t(size - start));
            nextCR = p ? static_cast<const char *>(p) - bytes : size;
        }
        if (nextLF < start) {
            const void *p = std::memchr(bytes + start, '\n', size_t(size - start));
            nextLF = p ? static_cast<const char *>(p) - bytes : size;
        }
        const qsizetype stop = std::min(nextCR, nextLF);
        const QByteArrayView line(bytes + start, stop - start);
        if (needsQuoting(line))
            buffer.append('>');
        buffer.append(line).append('\n');
        // 0 stands for not found yet, so later empty lines change nothing. With an 8-byte From
        // line at offset 0 and the data "A: b", an empty line and "Hi", the header starts at 9,
        // the content at 15, and the message ends at 19.
        if (line.isEmpty() && entry.contentOffset == 0)
            entry.contentOffset = bufferFileOffset + quint64(buffer.size());
        // CR LF is one line end, so both bytes are skipped. Without a final line end stop equals
        // size, and the step past it ends the loop.
        start = stop + (stop + 1 < size && bytes[stop] == '\r' && bytes[stop + 1] == '\n' ? 2 : 1);
    }
    buffer.append('\n');
    entry.endOffset = bufferFileOffset + quint64(buffer.size());
    return entry;
}

QByteArray ZMboxWriter::fromLine(const QByteArray &addrSpec, const std::optional<ZDate> &date,
                                 qint64 offsetFromGMT)
{
    constexpr qint64 maxOffsetSeconds = 14 * 3600;
    const ZDate when = date ? *date : ZDate::withTimeIntervalSince1970(0);
    // An offset beyond 14 hours either way is dropped, and the same instant is written as +0000.
    const bool usable = date && std::abs(offsetFromGMT) <= maxOffsetSeconds;
    const QTimeZone zone(usable ? int(offsetFromGMT) : 0);
    QByteArray line("From ");
    line.append(addrSpec.isEmpty() ? QByteArray("-") : addrSpec).append(' ');
    line.append(zmbox::mboxDateDescriptionWithTimeZone(when, zone).toLatin1());
    return line;
}

namespace zmbox {

QString mboxDateDescriptionWithTimeZone(const ZDate &date, const QTimeZone &timeZone)
{
    static const char *const weekdays[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const zm::ZLocalDateTime l = zm::localDateTime(date, timeZone);
    const qint64 magnitude = std::abs(l.offset);
    // The calendar counts years of an era: year 0 is 1 BC.
    const qint64 year = l.year > 0 ? l.year : 1 - l.year;
    char text[96];
    // Day 0 is a Thursday; adding 7 keeps earlier days in range, so day -1 gives index 6, "Wed".
    // An offset of -12600 seconds prints as -0330.
    std::snprintf(text, sizeof text, "%s %s %lld %02lld:%02lld:%02lld %c%02lld%02lld %04lld",
                  weekdays[(l.days % 7 + 7) % 7], months[l.month - 1], (long long)l.day,
                  (long long)(l.secondOfDay / 3600), (long long)(l.secondOfDay / 60 % 60),
                  (long long)(l.secondOfDay % 60), l.offset < 0 ? '-' : '+',
                  (long long)(magnitude / 3600), (long long)(magnitude % 3600 / 60), (long long)year);
    return QString::fromLatin1(text);
}

} // namespace zmbox
