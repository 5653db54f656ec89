/*
 * Decodes the fixed part of the header, then walks the descriptor table behind it, copying the
 * values out so that the result does not refer to the input.
 */
#include "ZBasic/files/ZAppleFileHeader.h"

#include <QtEndian>

namespace {
constexpr qsizetype magicAt = 0;
constexpr qsizetype versionAt = 4;
constexpr qsizetype entryCountAt = 24;

// Does no bounds check: the caller must make sure that four bytes exist at the position.
quint32 be32(QByteArrayView data, qsizetype at)
{
    return qFromBigEndian<quint32>(data.constData() + at);
}
} // namespace

const ZAppleFileDescriptor *ZAppleFileHeader::descriptorForEntry(quint32 entryID) const
{
    for (const ZAppleFileDescriptor &d : descriptors) {
        if (d.entryID == entryID) return &d;
    }
    return nullptr;
}

std::optional<ZAppleFileHeader> zReadAppleFileHeader(QByteArrayView data)
{
    if (data.size() < ZAppleFileHeaderBytes) return std::nullopt;
    ZAppleFileHeader header;
    header.magic = be32(data, magicAt);
    header.version = be32(data, versionAt);
    header.entryCount = qFromBigEndian<quint16>(data.constData() + entryCountAt);
    for (qsizetype i = 0; i < header.entryCount; ++i) {
        const qsizetype at = ZAppleFileHeaderBytes + i * ZAppleFileDescriptorBytes;
        // With two entries announced in 40 bytes, the second descriptor spans 38 to 50, so only
        // the first is kept.
        if (at + ZAppleFileDescriptorBytes > data.size()) break;
        header.descriptors.append({be32(data, at), be32(data, at + 4), be32(data, at + 8)});
    }
    return header;
}
