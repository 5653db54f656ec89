#pragma once
// ZAppleDouble: the entries of an AppleDouble file (the "._name" sidecar that
// holds a file's Finder information and resource fork), read from and written
// to bytes; the header is ZAppleFileHeader's. Reading is strict, since a
// sidecar that is misread must never be written back. Stateless; any thread.

#include <QByteArray>
#include <optional>
#include <vector>

#include "ZBasic/files/ZAppleFileHeader.h"

class ZAppleDouble {
public:
    static constexpr quint32 resourceForkEntry = ZAppleFileResourceForkEntry;
    static constexpr quint32 finderInfoEntry = ZAppleFileFinderInfoEntry;
    // A sidecar is metadata; anything larger is not one of ours.
    static constexpr qint64 maxFileBytes = qint64(256) * 1024 * 1024;

    struct Entry {
        quint32 id;
        QByteArray data;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // The entries in table order, or nothing when the bytes are no AppleDouble
    // file (magic, version 1 or 2) or are damaged: a table or an entry beyond
    // the end, or entries that together claim more bytes than the file holds
    // (overlapping entries, which would let a small file expand in memory).
    static std::optional<std::vector<Entry>> entriesFromData(const QByteArray &bytes);
    // A version 2 file of the entries: Finder information first, the resource
    // fork last, the others in their order between.
    static QByteArray dataWithEntries(std::vector<Entry> entries);
};
