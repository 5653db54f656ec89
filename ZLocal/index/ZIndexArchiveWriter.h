#pragma once
// ZIndexArchiveWriter: writes a message index file element by element, in
// the bytes the generic archiver gives for the array of the marker and the
// elements, without making that array, a copy of every element or the whole
// file in memory: the bytes are taken away as they come (takeBytes), so an
// index of any size is written through a small buffer.
//
// It writes elements whose flags are plain system flags (or none); for any
// other element writes() is false and the caller uses the generic archiver.
// One difference, which reads back the same: a file name is always written
// as a new C string. Names are unique in their directory, so the generic
// archiver refers back only when a name equals another text of the file (a
// received date, a charset); keeping every name for that look-up would cost
// as much memory as the rest of the write.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

class ZFlags;
class ZIndexElement;

class ZIndexArchiveWriter {
public:
    static bool writes(const ZIndexElement &element);

    // Starts the archive: the header, the array of count elements (the
    // marker counted besides) and the marker.
    ZIndexArchiveWriter(const QString &marker, qsizetype count);
    ~ZIndexArchiveWriter();
    ZIndexArchiveWriter(const ZIndexArchiveWriter &) = delete;
    ZIndexArchiveWriter &operator=(const ZIndexArchiveWriter &) = delete;

    // One element (writes() must hold for it); the count given is written
    // exactly, no more.
    void writeElement(const ZIndexElement &element);
    // Ends the array; false when fewer elements were written than counted.
    bool finish();
    // The bytes made since the last dropPending().
    const QByteArray &pending() const;
    void dropPending();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
