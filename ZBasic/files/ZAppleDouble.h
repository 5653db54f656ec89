#pragma once
// ZAppleDouble: the bytes of an AppleDouble file (the "._name" sidecar that
// holds a file's Finder information and resource fork): a header and a table
// of entries, each an id and a run of bytes, all numbers big-endian. Reading
// is strict, since a sidecar that is misread must never be written back.
// Stateless; any thread.

#include <QByteArray>
#include <optional>
#include <vector>

class ZAppleDouble {
public:
    static constexpr quint32 resourceForkEntry = 2;
    static constexpr quint32 finderInfoEntry = 9;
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
