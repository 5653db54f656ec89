#pragma once
// Byte helpers: searches, sub-ranges and trimming, line location and
// splitting, line-end detection and conversion, writing a file while keeping
// a backup of the previous one, message digests and HMACs chosen by name,
// and two mutations of byte buffers. Searches answer ZNotFound when nothing
// is found. Any thread.

#include <QByteArray>
#include <QString>
#include <optional>

#include "Platform/core/ZError.h"
#include "Platform/core/ZRange.h"
#include "ZBasic/text/ZNewline.h"

namespace zb {

// A byte class: 1 when the byte belongs to it; every other value means no.
using ZCharacterPredicate = int (*)(int byte);
int ZIsWhitespaceByte(int byte);           // tab, space
int ZIsNewlineByte(int byte);              // LF, CR
int ZIsWhitespaceAndNewlineByte(int byte); // the four

// Forward searches start at from (default 0); backward ones at from (default
// the last byte) and go towards the start. A start at or beyond the length,
// empty data and a null predicate give ZNotFound. Only the low 8 bits of c count.
qint64 indexOfCharacter(const QByteArray &data, int c, quint64 from = 0);
qint64 indexOfNonCharacter(const QByteArray &data, int c, quint64 from = 0);
qint64 lastIndexOfCharacter(const QByteArray &data, int c);
qint64 lastIndexOfCharacter(const QByteArray &data, int c, quint64 from);
qint64 lastIndexOfNonCharacter(const QByteArray &data, int c);
qint64 lastIndexOfNonCharacter(const QByteArray &data, int c, quint64 from);
qint64 indexOfCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f, quint64 from = 0);
qint64 indexOfNonCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f,
                                        quint64 from = 0);
qint64 lastIndexOfCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f);
qint64 lastIndexOfCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f, quint64 from);
qint64 lastIndexOfNonCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f);
qint64 lastIndexOfNonCharacterUsingFunction(const QByteArray &data, ZCharacterPredicate f,
                                            quint64 from);

// Sequence searches, with the null cases of z_memmem and ZStartsWithBytes:
// an empty sequence is never found.
// indexOfBytes: the first occurrence starting at or after from.
qint64 indexOfBytes(const QByteArray &data, const char *bytes, quint64 length, quint64 from = 0);
// The last occurrence lying wholly within the bytes 0 to from.
qint64 lastIndexOfBytes(const QByteArray &data, const char *bytes, quint64 length);
qint64 lastIndexOfBytes(const QByteArray &data, const char *bytes, quint64 length, quint64 from);
// Whether the bytes from `from` on begin with the sequence.
bool startsWithBytes(const QByteArray &data, const char *bytes, quint64 length, quint64 from = 0);
// Whether the bytes 0 to from end with it (from defaults to the last byte).
bool endsWithBytes(const QByteArray &data, const char *bytes, quint64 length);
bool endsWithBytes(const QByteArray &data, const char *bytes, quint64 length, quint64 from);

// Raise NSRangeException beyond the length.
QByteArray subdataFromIndex(const QByteArray &data, quint64 index);
QByteArray subdataToIndex(const QByteArray &data, quint64 index);
QByteArray subdataWithRange(const QByteArray &data, ZRange range);

// The data itself (same storage) when nothing is trimmed.
QByteArray subdataByTrimmingUsingFunction(const QByteArray &data, ZCharacterPredicate f);
QByteArray subdataByTrimmingWhitespace(const QByteArray &data);
QByteArray subdataByTrimmingNewline(const QByteArray &data);
QByteArray subdataByTrimmingWhitespaceAndNewline(const QByteArray &data);

// The line(s) the range touches: start, end after the line end (LF, CR or CR
// LF) and contents end before it. A position between CR and LF belongs to
// the line the pair ends. Raises NSRangeException when the range does not lie
// within the data.
void getLineStart(const QByteArray &data, quint64 *start, quint64 *end, quint64 *contentsEnd,
                  ZRange range);
ZRange lineRangeForRange(const QByteArray &data, ZRange range);
QByteArray subdataByCuttingLineForRange(const QByteArray &data, ZRange range);
// One element per line; a final line end gives no empty last line.
QList<QByteArray> lines(const QByteArray &data, ZLineEnds ends);
// ZNewlineTypeCR/LF/CRLF when only that kind occurs, None without line ends,
// Mixed otherwise.
qint64 newlineType(const QByteArray &data);
// Every line end written as the type's bytes (None joins the lines). Empty
// data is returned as it is; nothing for a type above ZNewlineTypeNone.
std::optional<QByteArray> dataByConvertingNewlineTo(const QByteArray &data, qint64 type);

enum class ZAtomically { No, Yes };
// Keeps the previous file (not a folder) under ZB_backupPath (a hard link,
// else a copy), then writes. False, without writing, when no backup can be
// made. A new file is 0600; a rewritten one keeps its permissions.
bool writeWithBackupToFile(const QByteArray &data, const QString &path, ZAtomically atomically);
// Writes the file (atomically with ZWritingAtomic); false with a write error.
inline constexpr quint64 ZWritingAtomic = 1;
bool ZB_writeToFile(const QByteArray &data, const QString &path, quint64 options, ZError *error);

// Digests and HMACs by algorithm name ("md5", "sha1", "sha256", ...). An
// unknown name raises NSInvalidArgumentException "Unknown algorithm '%@'"
// before anything is computed. Hex forms are lower case.
void initializeZBasicMessageDigests();
QByteArray digestUsingAlgorithm(const QByteArray &data, const QString &name);
QString hexDigestUsingAlgorithm(const QByteArray &data, const QString &name);
QByteArray HMACWithKey(const QByteArray &data, const QByteArray &key, const QString &name);
QString hexHMACWithKey(const QByteArray &data, const QByteArray &key, const QString &name);

// Appends the range of data; raises NSRangeException when it does not lie
// within data.
void appendData(QByteArray &target, const QByteArray &data, ZRange range);
// Every byte old in the range (cut at the end of the data) becomes replacement.
void replaceCharacter(QByteArray &target, int old, int replacement);
void replaceCharacter(QByteArray &target, int old, ZRange range, int replacement);

} // namespace zb
