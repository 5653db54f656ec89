#pragma once
// ZIndexFileBytes: the bytes of a message index file, read into memory the
// system hands over whole (mapped and filled in one step) rather than page by
// page on first touch: where a page fault is dear (a virtual machine) the
// faults of a fresh 20 MB buffer cost more than reading the index. The bytes
// live as long as the object.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>

class ZIndexFileBytes {
public:
    ZIndexFileBytes() = default;
    ~ZIndexFileBytes();
    ZIndexFileBytes(const ZIndexFileBytes &) = delete;
    ZIndexFileBytes &operator=(const ZIndexFileBytes &) = delete;

    // Reads the whole file (also what is added while it is read); false when
    // it cannot be opened or read.
    bool read(const QString &path);
    QByteArrayView bytes() const;

private:
    void release();

    char *_map = nullptr;
    size_t _capacity = 0;
    size_t _size = 0;
    // Used instead of the mapping when the file grew while it was read.
    QByteArray _grown;
    bool _usesGrown = false;
};
