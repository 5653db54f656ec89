#pragma once
// The header of the AppleSingle and AppleDouble formats (version 2, all
// numbers big-endian): magic, version, 16 bytes of filler, the entry count
// and one 12-byte descriptor per entry (ID, offset from the start, length).
// Both the sidecar files beside local files and the application/applefile
// bodies of mail are read through it. Pure functions; any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

inline constexpr quint32 ZAppleSingleMagic = 0x00051600;
inline constexpr quint32 ZAppleDoubleMagic = 0x00051607;
inline constexpr quint32 ZAppleFileVersion1 = 0x00010000;
inline constexpr quint32 ZAppleFileVersion2 = 0x00020000;

// Entry IDs.
inline constexpr quint32 ZAppleFileDataForkEntry = 1;
inline constexpr quint32 ZAppleFileResourceForkEntry = 2;
inline constexpr quint32 ZAppleFileRealNameEntry = 3;
inline constexpr quint32 ZAppleFileCommentEntry = 4;
inline constexpr quint32 ZAppleFileFinderInfoEntry = 9;

// The header up to the descriptors, and one descriptor.
inline constexpr qsizetype ZAppleFileHeaderBytes = 26;
inline constexpr qsizetype ZAppleFileDescriptorBytes = 12;
// Entry 9: the Finder info record and the extended Finder info record.
inline constexpr qsizetype ZAppleFileFinderInfoBytes = 32;

struct ZAppleFileDescriptor {
    quint32 entryID = 0;
    quint32 offset = 0;
    quint32 length = 0;

    // True when offset and length lie within data of the size.
    bool liesWithin(qsizetype size) const { return quint64(offset) + length <= quint64(size); }
};

struct ZAppleFileHeader {
    quint32 magic = 0;
    quint32 version = 0;
    // As the header announces it.
    quint16 entryCount = 0;
    // The descriptors that lie wholly inside the data, in order: reading
    // stops at the first that does not, so there may be fewer than announced.
    QList<ZAppleFileDescriptor> descriptors;

    // The first descriptor with the ID, or null.
    const ZAppleFileDescriptor *descriptorForEntry(quint32 entryID) const;
};

// The header of the data; none when the data is shorter than its fixed part.
// The magic and version are not judged here.
std::optional<ZAppleFileHeader> zReadAppleFileHeader(QByteArrayView data);
