/*
 * Answers questions about Mac files in mail from plain values: content type tests, conversions
 * between Mac codes and parameter values, the choice of AppleDouble body parts, and the entries of
 * an AppleSingle or AppleDouble body. The entry getters all go through entryWithASData, which
 * finds the descriptor, checks its range and copies the bytes out. Finder info is then also padded
 * and put in host byte order. No state is kept between calls.
 */
#include "ZMessage/mime/ZApplefileExtensions.h"

#include "Platform/core/ZLog.h"
#include "Platform/core/ZRange.h"
#include "ZBasic/files/ZAppleFileHeader.h"
#include "ZBasic/text/ZStringExtensions.h"

#include <QtEndian>

const QString ZXMacTypeParameter = QStringLiteral("x-mac-type");
const QString ZXMacCreatorParameter = QStringLiteral("x-mac-creator");
const QString ZXMacHideExtensionParameter = QStringLiteral("x-mac-hide-extension");

namespace zm {
namespace {

// Anything this short cannot hold the header and one descriptor.
constexpr qsizetype minASDataBytes = ZAppleFileHeaderBytes + ZAppleFileDescriptorBytes;

bool isType(const QString &type, const QString &subtype, const char *wantedType,
            const char *wantedSubtype)
{
    return type.compare(QLatin1String(wantedType), Qt::CaseInsensitive) == 0 &&
           subtype.compare(QLatin1String(wantedSubtype), Qt::CaseInsensitive) == 0;
}

// The result tells two cases apart: null when no entry can be given, empty but non-null when the
// entry exists with length 0.
QByteArray entryWithASData(quint32 entryID, const QByteArray &data)
{
    const std::optional<ZAppleFileHeader> header = zReadAppleFileHeader(data);
    const ZAppleFileDescriptor *d = header ? header->descriptorForEntry(entryID) : nullptr;
    if (!d)
        return QByteArray();
    // Offset and length come from the data itself, so they are checked against its size before
    // they are used to cut the entry out.
    if (!d->liesWithin(data.size())) {
        ZLog("%@: %@", "+[ZPart(ApplefileExtensions) _dataForEntryID:withASData:]",
             "*** -[NSData subdataWithRange:]: Range or index out of bounds");
        return QByteArray();
    }
    const QByteArray entry = data.mid(qsizetype(d->offset), qsizetype(d->length));
    return entry.isNull() ? QByteArray("") : entry;
}

// Rewrites a big-endian field in place. The unaligned access matters because the fields lie in a
// byte buffer with no promised alignment. On a big-endian host the bytes stay the same.
template <typename T> void swapToHost(char *at)
{
    qToUnaligned(qFromBigEndian<T>(at), at);
}

} // namespace

bool isApplefile(const QString &type, const QString &subtype)
{
    return isType(type, subtype, "application", "applefile");
}

bool isAppleDouble(const QString &type, const QString &subtype)
{
    return isType(type, subtype, "multipart", "appledouble");
}

bool isBinhex(const QString &type, const QString &subtype)
{
    return isType(type, subtype, "application", "mac-binhex40");
}

std::optional<quint32> xMacCodeForParameterValue(const QString &value)
{
    if (value.isNull())
        return std::nullopt;
    // Narrowing keeps the low 32 bits, so "54455854" gives 0x54455854 and "1FFFFFFFF" gives
    // 0xFFFFFFFF. Going through quint64 makes the same hold for negative numbers: "-1" also gives
    // 0xFFFFFFFF.
    return quint32(quint64(zb::pwl_longLongValueWithBase(value, 16)));
}

QString parameterValueForXMacCode(std::optional<quint32> code)
{
    return code ? QString::number(*code, 16).toUpper() : QString();
}

bool xMacHideExtensionForParameterValue(const QString &value)
{
    return value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

QString parameterValueForXMacHideExtension(bool hidden)
{
    return hidden ? QStringLiteral("yes") : QString();
}

qint64 appleDoubleHeaderPartIndex(qint64 partCount,
                                  const std::function<bool(qint64 index)> &isApplefileAt)
{
    // The count is tested first so that the callback is not asked about a part that does not
    // exist.
    return partCount > 0 && isApplefileAt(0) ? 0 : ZNotFound;
}

qint64 appleDoubleDataForkPartIndex(qint64 partCount,
                                    const std::function<bool(qint64 index)> &isApplefileAt)
{
    // Part 1 is tried first because the header normally comes before the data fork. With the order
    // reversed, part 0 is the fallback. Two parts that are both application/applefile give
    // ZNotFound.
    if (partCount >= 2 && !isApplefileAt(1))
        return 1;
    if (partCount >= 1 && !isApplefileAt(0))
        return 0;
    return ZNotFound;
}

bool isValidASData(const QByteArray &data)
{
    if (data.size() < minASDataBytes)
        return false;
    const std::optional<ZAppleFileHeader> header = zReadAppleFileHeader(data);
    if (header->magic != ZAppleSingleMagic && header->magic != ZAppleDoubleMagic) {
        ZLog("Illegal magic number 0x%08x", header->magic);
        return false;
    }
    // Only a lower bound, so versions above 2 are accepted too.
    if (header->version < ZAppleFileVersion2) {
        ZLog("Illegal version number 0x%08x", header->version);
        return false;
    }
    return true;
}

QByteArray dataForkWithASData(const QByteArray &data)
{
    return entryWithASData(ZAppleFileDataForkEntry, data);
}

QByteArray resourceForkWithASData(const QByteArray &data)
{
    return entryWithASData(ZAppleFileResourceForkEntry, data);
}

QByteArray realnameWithASData(const QByteArray &data)
{
    return entryWithASData(ZAppleFileRealNameEntry, data);
}

QByteArray commentWithASData(const QByteArray &data)
{
    return entryWithASData(ZAppleFileCommentEntry, data);
}

QByteArray finderInfoWithASData(const QByteArray &data)
{
    QByteArray info = entryWithASData(ZAppleFileFinderInfoEntry, data);
    if (info.isEmpty())
        return info;
    // The last swap below covers bytes 28 to 31, so a short entry has to be filled up before any
    // field is touched.
    if (info.size() < ZAppleFileFinderInfoBytes)
        info.append(QByteArray(ZAppleFileFinderInfoBytes - info.size(), '\0'));
    // data() detaches the array, so the swaps change this copy and not the caller's bytes.
    char *p = info.data();
    swapToHost<quint32>(p);     // file type
    swapToHost<quint32>(p + 4); // creator
    // Covers bytes 8 to 23 as eight 16-bit fields. The swaps must follow the field widths: one
    // wider swap over two fields would also exchange the fields on a little-endian host.
    for (qsizetype at = 8; at < 24; at += 2)
        swapToHost<quint16>(p + at); // flags, location, folder; the extended record's first fields
    // Bytes 24 and 25 (script and extended flags) are single bytes.
    swapToHost<quint16>(p + 26);
    swapToHost<quint32>(p + 28);
    return info;
}

} // namespace zm
