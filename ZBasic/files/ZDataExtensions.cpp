/*
 * Implements the byte helpers as free functions over a few private ones. Two loop templates carry
 * the searches by byte or by predicate, while sequence searches pass a window of the data on and
 * turn the pointer found back into an index. getLineStart is the one place that locates a line;
 * splitting and line end conversion start at 0 and feed each end it reports back in as the next
 * position. Both file writers finish in writeData, one of them after securing a backup. No state
 * is kept between calls.
 */
#include "ZBasic/files/ZDataExtensions.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/support/ZByteSearch.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zb {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// Does not return, so callers need no branch after a failed range check.
[[noreturn]] void raiseRange(const char *className, const char *selector)
{
    ZException::raise(NSRangeException, "*** -[%@ %@]: Range or index out of bounds",
                      className, selector);
}

// Compares the length with what is left after the location instead of adding the two, since a sum
// of large values could overflow. With 10 bytes, location 10 and length 0 fit; location 8 and
// length 3 do not, as only 2 bytes are left.
bool rangeFits(ZRange range, qint64 length)
{
    return range.location >= 0 && range.length >= 0 && range.location <= length &&
           range.length <= length - range.location;
}

// Plain char may be signed. The cast makes byte 0xE9 reach the matchers as 233 and not as -23.
unsigned char byteAt(const QByteArray &data, qint64 i)
{
    return static_cast<unsigned char>(data.at(qsizetype(i)));
}

// The index stays unsigned in the comparison, so a huge start simply skips the loop.
template <typename Match> qint64 searchForward(const QByteArray &data, quint64 from, Match match)
{
    for (quint64 i = from; i < quint64(data.size()); ++i)
        if (match(byteAt(data, qint64(i))))
            return qint64(i);
    return ZNotFound;
}

template <typename Match> qint64 searchBackward(const QByteArray &data, quint64 from, Match match)
{
    // Must come before the cast below: past this check the start is a valid index and fits qint64.
    // The loop index is signed so that it can drop to -1 and end the loop after byte 0.
    if (from >= quint64(data.size()))
        return ZNotFound;
    for (qint64 i = qint64(from); i >= 0; --i)
        if (match(byteAt(data, i)))
            return i;
    return ZNotFound;
}

quint64 lastIndex(const QByteArray &data) { return data.isEmpty() ? 0 : quint64(data.size() - 1); }

// Expects m to be the index of a CR or LF. A CR in the last byte counts as a line end of its own.
int lineEndLength(const QByteArray &data, qint64 m)
{
    return (data.at(m) == CR && m + 1 < data.size() && data.at(m + 1) == LF) ? 2 : 1;
}

const char *lineEndBytes(qint64 type)
{
    switch (type) {
    case ZNewlineTypeCR:
        return "\r";
    case ZNewlineTypeLF:
        return "\n";
    case ZNewlineTypeCRLF:
        return "\r\n";
    // An empty string makes dataByConvertingNewlineTo drop the line ends, which joins the lines.
    default:
        return "";
    }
}

bool writeData(const QByteArray &data, const QString &path, bool atomically, ZError *error)
{
    // Asked before opening, because opening creates the file and the answer would then be true for
    // new files too.
    const bool existed = QFile::exists(path);
    bool ok;
    int failure = 0;
    if (atomically) {
        QSaveFile file(path);
        ok = file.open(QIODevice::WriteOnly);
        // Permissions are narrowed before the first byte is written, and only for a new file.
        if (ok && !existed)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ok = ok && file.write(data) == data.size() && zCommitDurably(file, &failure);
    } else {
        QFile file(path);
        ok = file.open(QIODevice::WriteOnly);
        if (ok && !existed)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The order matters: flush hands Qt's buffer to the system, and only then can the
        // descriptor sync cover those bytes. A new file also needs its folder synced, as its
        // directory entry is new. The first step that fails skips the rest.
        ok = ok && file.write(data) == data.size() && file.flush() &&
             zSyncFileDescriptor(file.handle(), &failure) &&
             (existed || zSyncParentDirectory(path, &failure));
    }
    // The code reported by a sync helper comes first, then errno, then EIO, so the error never
    // carries the code 0.
    if (!ok && error)
        *error = ZError::fileWriteError(failure ? failure : errno ? errno : EIO, path);
    return ok;
}

} // namespace

int ZIsWhitespaceByte(int byte) { return byte == '\t' || byte == ' ' ? 1 : 0; }
int ZIsNewlineByte(int byte) { return byte == LF || byte == CR ? 1 : 0; }
int ZIsWhitespaceAndNewlineByte(int byte)
{
    return ZIsWhitespaceByte(byte) || ZIsNewlineByte(byte) ? 1 : 0;
}

qint64 indexOfCharacter(const QByteArray &data, int c, quint64 from)
{
    return searchForward(data, from, [c = uchar(c)](uchar b) { return b == c; });
}
qint64 indexOfNonCharacter(const QByteArray &data, int c, quint64 from)
{
    return searchForward(data, from, [c = uchar(c)](uchar b) { return b != c; });
}
qint64 lastIndexOfCharacter(const QByteArray &data, int c)
{
    return data.isEmpty() ? ZNotFound : lastIndexOfCharacter(data, c, lastIndex(data));
}
qint64 lastIndexOfCharacter(const QByteArray &data, int c, quint64 from)
{
    return searchBackward(data, from, [c = uchar(c)](uchar b) { return b == c; });
}
qint64 lastIndexOfNonCharacter(const QByteArray &data, int c)
{
    return data.isEmpty() ? ZNotFound : lastIndexOfNonCharacter(data, c, lastIndex(data));
}
qint64 lastIndexOfNonCharacter(const QByteArray &data, int c, quint64 from)
{
    return searchBackward(data, from, [c = uchar(c)](uchar b) { return b != c; });
}
qint64 indexOfCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f, quint64 from)
{
    // The match needs exactly 1, and the NonCharacter searches need exactly 0. A byte for which
    // the predicate returns some other value is therefore found by neither kind.
    return f ? searchForward(data, from, [f](uchar b) { return f(b) == 1; }) : ZNotFound;
}
qint64 indexOfNonCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f, quint64 from)
{
    return f ? searchForward(data, from, [f](uchar b) { return f(b) == 0; }) : ZNotFound;
}
qint64 lastIndexOfCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f)
{
    return data.isEmpty() ? ZNotFound : lastIndexOfCharacterUsingFunction(data, f, lastIndex(data));
}
qint64 lastIndexOfCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f, quint64 from)
{
    return f ? searchBackward(data, from, [f](uchar b) { return f(b) == 1; }) : ZNotFound;
}
qint64 lastIndexOfNonCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f)
{
    return data.isEmpty() ? ZNotFound
                          : lastIndexOfNonCharacterUsingFunction(data, f, lastIndex(data));
}
qint64 lastIndexOfNonCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f,
                                            quint64 from)
{
    return f ? searchBackward(data, from, [f](uchar b) { return f(b) == 0; }) : ZNotFound;
}

qint64 indexOfBytes(const QByteArray &data, const char *bytes, quint64 length, quint64 from)
{
    if (from >= quint64(data.size()))
        return ZNotFound;
    const char *base = data.constData();
    // Searches only the tail from the start index, but measures the result from the beginning of
    // the data. For "bc" in "abcabc" from 2, the tail is "cabc", the match lies 2 bytes into it,
    // and the answer is 4.
    const void *found = z_memmem(base + from, size_t(quint64(data.size()) - from), bytes, size_t(length));
    return found ? qint64(static_cast<const char *>(found) - base) : ZNotFound;
}

qint64 lastIndexOfBytes(const QByteArray &data, const char *bytes, quint64 length)
{
    return data.isEmpty() ? ZNotFound : lastIndexOfBytes(data, bytes, length, lastIndex(data));
}

qint64 lastIndexOfBytes(const QByteArray &data, const char *bytes, quint64 length, quint64 from)
{
    if (from >= quint64(data.size()))
        return ZNotFound;
    const char *base = data.constData();
    // The window holds from + 1 bytes, so a match may not reach past from. For "bc" in "abcabc"
    // from 4, the window is "abcab" and the answer is 1, not 4.
    const void *found = z_memrmem(base, size_t(from + 1), bytes, size_t(length));
    return found ? qint64(static_cast<const char *>(found) - base) : ZNotFound;
}

bool startsWithBytes(const QByteArray &data, const char *bytes, quint64 length, quint64 from)
{
    if (from >= quint64(data.size()))
        return false;
    return ZStartsWithBytes(data.constData() + from, size_t(quint64(data.size()) - from), bytes,
                            size_t(length), ZBytePosition::AtStart);
}

bool endsWithBytes(const QByteArray &data, const char *bytes, quint64 length)
{
    return !data.isEmpty() && endsWithBytes(data, bytes, length, lastIndex(data));
}

bool endsWithBytes(const QByteArray &data, const char *bytes, quint64 length, quint64 from)
{
    if (from >= quint64(data.size()))
        return false;
    // Cuts the data after byte from and compares at the end of that window: "abcabc" with from 2
    // ends with "bc".
    return ZStartsWithBytes(data.constData(), size_t(from + 1), bytes, size_t(length),
                            ZBytePosition::AtEnd);
}

QByteArray subdataWithRange(const QByteArray &data, ZRange range)
{
    if (!rangeFits(range, data.size()))
        raiseRange("NSData", "subdataWithRange:");
    if (range.location == 0 && range.length == data.size())
        return data;
    return data.mid(qsizetype(range.location), qsizetype(range.length));
}

QByteArray subdataFromIndex(const QByteArray &data, quint64 index)
{
    // Checked while still unsigned; a value above the qint64 range would turn negative in the
    // casts below.
    if (index > quint64(data.size()))
        raiseRange("NSData", "subdataWithRange:");
    return subdataWithRange(data, ZRange(qint64(index), data.size() - qint64(index)));
}

QByteArray subdataToIndex(const QByteArray &data, quint64 index)
{
    if (index > quint64(data.size()))
        raiseRange("NSData", "subdataWithRange:");
    return subdataWithRange(data, ZRange(0, qint64(index)));
}

QByteArray subdataByTrimmingUsingFunction(const QByteArray &data, ZCharacterPredicate f)
{
    if (data.isEmpty() || !f)
        return data;
    qsizetype start = 0;
    while (start < data.size() && f(uchar(data.at(start))) == 1)
        ++start;
    // Everything was trimmed. The result is empty but not a null QByteArray.
    if (start == data.size())
        return QByteArray("");
    qsizetype end = data.size();
    // Looks at the byte before end, since end is exclusive. For a space, "ab" and a tab, start
    // becomes 1 and end 3, which leaves the 2 bytes "ab".
    while (end > start && f(uchar(data.at(end - 1))) == 1)
        --end;
    if (start == 0 && end == data.size())
        return data;
    return data.mid(start, end - start);
}

QByteArray subdataByTrimmingWhitespace(const QByteArray &data)
{
    return subdataByTrimmingUsingFunction(data, ZIsWhitespaceByte);
}
QByteArray subdataByTrimmingNewline(const QByteArray &data)
{
    return subdataByTrimmingUsingFunction(data, ZIsNewlineByte);
}
QByteArray subdataByTrimmingWhitespaceAndNewline(const QByteArray &data)
{
    return subdataByTrimmingUsingFunction(data, ZIsWhitespaceAndNewlineByte);
}

// Finds the start by scanning back from the location and the end by scanning forward from the last
// byte of the range, so a range over several lines yields the start of the first and the end of
// the last. Each output pointer may be null.
void getLineStart(const QByteArray &data, quint64 *start, quint64 *end, quint64 *contentsEnd,
                  ZRange range)
{
    const qint64 L = data.size();
    if (!rangeFits(range, L))
        raiseRange("NSData", "getLineStart:end:contentsEnd:forRange:");
    const qint64 loc = range.location;
    const auto isEnd = [&](qint64 i) { return data.at(i) == CR || data.at(i) == LF; };

    qint64 lineStart = 0;
    if (loc > 0) {
        qint64 k = loc - 1;
        // The location splits a CR LF pair, so the CR just before it ends this line and not the
        // previous one. The scan starts one byte earlier to pass over it: in "a\nb\r\n" location 4
        // gives line start 2, where it would otherwise give 4.
        if (data.at(loc - 1) == CR && loc < L && data.at(loc) == LF && loc - 1 > 0)
            k = loc - 2;
        bool found = false;
        for (qint64 i = k; i >= 1; --i) {
            if (isEnd(i)) {
                lineStart = i + 1;
                found = true;
                break;
            }
        }
        // The loop stops at index 1, so byte 0 is judged here. A lone CR or an LF there puts the
        // start at 1. A CR LF pair puts it at 0, because this branch is then only reached from
        // between the two bytes.
        if (!found)
            lineStart = (data.at(0) == LF || (data.at(0) == CR && !(L > 1 && data.at(1) == LF))) ? 1 : 0;
    }

    // A range ending just after a line end must not pull in the next line. In "a\nb\n" the range 0
    // to 2 scans from byte 1 and ends at 2; scanning from byte 2 would end at 4.
    qint64 p = range.length == 0 ? loc : range.maxRange() - 1;
    // Steps back from the LF to the CR of a pair, so that the contents end falls before both
    // bytes.
    if (p < L && p > 0 && data.at(p) == LF && data.at(p - 1) == CR)
        --p;
    qint64 lineEnd = L;
    qint64 lineContentsEnd = L;
    for (qint64 m = p; m < L; ++m) {
        if (isEnd(m)) {
            lineEnd = m + lineEndLength(data, m);
            lineContentsEnd = m;
            break;
        }
    }
    // Without a start to clamp to, the contents end is clamped to the location.
    const qint64 floor = start ? lineStart : loc;
    if (start)
        *start = quint64(lineStart);
    if (end)
        *end = quint64(lineEnd);
    if (contentsEnd)
        *contentsEnd = quint64(qMax(lineContentsEnd, floor));
}

ZRange lineRangeForRange(const QByteArray &data, ZRange range)
{
    quint64 start = 0;
    quint64 end = 0;
    getLineStart(data, &start, &end, nullptr, range);
    // The length includes the line end, as end lies behind it.
    return ZRange(qint64(start), qint64(end - start));
}

QByteArray subdataByCuttingLineForRange(const QByteArray &data, ZRange range)
{
    return subdataWithRange(data, lineRangeForRange(data, range));
}

QList<QByteArray> lines(const QByteArray &data, ZLineEnds ends)
{
    QList<QByteArray> result;
    quint64 position = 0;
    while (position < quint64(data.size())) {
        quint64 start = 0;
        quint64 end = 0;
        quint64 contentsEnd = 0;
        // The position is 0 or just behind a line end, so the line found starts at the position
        // itself. For "a\r\nb" the positions are 0 and 3.
        getLineStart(data, &start, &end, &contentsEnd, ZRange(qint64(position), 0));
        const quint64 stop = ends == ZLineEnds::Drop ? contentsEnd : end;
        result.append(stop > start ? data.mid(qsizetype(start), qsizetype(stop - start))
                                   : QByteArray(""));
        // Ends the loop should a line make no progress.
        if (end <= position)
            break;
        position = end;
    }
    return result;
}

qint64 newlineType(const QByteArray &data)
{
    qint64 crlf = 0;
    qint64 lf = 0;
    qint64 cr = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data.at(i) == CR) {
            if (i + 1 < data.size() && data.at(i + 1) == LF) {
                ++crlf;
                // Skips the LF of the pair, which would otherwise be counted again as a lone LF
                // and make the data look mixed.
                ++i;
            } else {
                ++cr;
            }
        } else if (data.at(i) == LF) {
            ++lf;
        }
    }
    // Counts how many kinds occur, not how many line ends: three LF and one CR give 2, hence
    // mixed.
    const int kinds = (crlf > 0) + (lf > 0) + (cr > 0);
    if (kinds == 0)
        return ZNewlineTypeNone;
    if (kinds > 1)
        return ZNewlineTypeMixed;
    return cr ? ZNewlineTypeCR : lf ? ZNewlineTypeLF : ZNewlineTypeCRLF;
}

std::optional<QByteArray> dataByConvertingNewlineTo(const QByteArray &data, qint64 type)
{
    // Comes before the type check, so empty data is returned even for a type that is otherwise
    // refused.
    if (data.isEmpty())
        return data;
    if (type < ZNewlineTypeCR || type > ZNewlineTypeNone)
        return std::nullopt;
    const char *lineEnd = lineEndBytes(type);
    QByteArray out;
    out.reserve(data.size());
    quint64 position = 0;
    while (position < quint64(data.size())) {
        quint64 start = 0;
        quint64 end = 0;
        quint64 contentsEnd = 0;
        getLineStart(data, &start, &end, &contentsEnd, ZRange(qint64(position), 0));
        out.append(data.constData() + start, qsizetype(contentsEnd - start));
        // The two differ only when the line had a line end; a last line without one does not gain
        // one.
        if (end > contentsEnd)
            out.append(lineEnd);
        if (end <= position)
            break;
        position = end;
    }
    return out;
}

bool writeWithBackupToFile(const QByteArray &data, const QString &path, ZAtomically atomically)
{
    const char *method = "-[NSData(ZBNSExtendedData) writeWithBackupToFile:atomically:]";
    bool isDirectory = false;
    if (ZB_fileExistsAtPath(path, &isDirectory, ZSymlinks::DoNotTraverse) && !isDirectory) {
        const QString backup = ZB_backupPath(path);
        // An earlier backup is removed first, because link() fails when its target exists.
        const QByteArray fsBackup = QFile::encodeName(backup);
        ::unlink(fsBackup.constData());
        if (::link(QFile::encodeName(path).constData(), fsBackup.constData()) != 0) {
            ZLog("%@: %@", method, ZError::fileWriteError(errno, backup));
            // QFile::copy does not overwrite, so the name is cleared before the fallback.
            QFile::remove(backup);
            // The copy must be on disk before the file it keeps is replaced.
            int failure = 0;
            if (!QFile::copy(path, backup) || !zSyncFile(backup, &failure)) {
                ZLog("%@: %@", method, ZError::fileWriteError(failure ? failure : EIO, backup));
                return false;
            }
        }
    }
    // Also reached when there was nothing to back up. The null error means that a failed write
    // shows only as false.
    return writeData(data, path, atomically == ZAtomically::Yes, nullptr);
}

bool ZB_writeToFile(const QByteArray &data, const QString &path, quint64 options, ZError *error)
{
    // Only the ZWritingAtomic bit is looked at; other options have no effect.
    return writeData(data, path, options & ZWritingAtomic, error);
}

void appendData(QByteArray &target, const QByteArray &data, ZRange range)
{
    if (!rangeFits(range, data.size()))
        raiseRange("NSMutableData", "appendData:range:");
    // Placed after the range check, so an empty range with a location beyond the data still
    // raises.
    if (range.length == 0)
        return;
    target.append(data.constData() + range.location, qsizetype(range.length));
}

void replaceCharacter(QByteArray &target, int old, int replacement)
{
    replaceCharacter(target, old, ZRange(0, target.size()), replacement);
}

void replaceCharacter(QByteArray &target, int old, ZRange range, int replacement)
{
    const char from = char(old);
    const char to = char(replacement);
    if (from == to || range.location < 0 || range.length <= 0)
        return;
    // The length is cut to the data size before it is added, so a very large length cannot
    // overflow the sum by itself. With 5 bytes, location 2 and a huge length, the sum is 7 and the
    // stop 5.
    const qint64 stop = qMin<qint64>(range.location + qMin<qint64>(range.length, target.size()),
                                     target.size());
    // Reading through at() does not detach shared storage, while the write through operator[]
    // does. Data without a match is therefore not copied.
    for (qint64 i = range.location; i < stop; ++i)
        if (target.at(qsizetype(i)) == from)
            target[qsizetype(i)] = to;
}

} // namespace zb
