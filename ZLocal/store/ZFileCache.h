#pragma once
// ZFileCache: one entry of a local store's folder map: the directory of a
// folder full name and the number of folder objects handed out for that name
// and not yet released. The map's lock covers every use; the entry has no
// lock of its own.

#include <QtGlobal>
#include <memory>

class ZFile;

class ZFileCache {
public:
    ZFileCache() = default;
    explicit ZFileCache(std::shared_ptr<ZFile> file) : _file(std::move(file)) {}

    const std::shared_ptr<ZFile> &file() const { return _file; }
    qint64 refCounter() const { return _refCounter; }
    void incRefCounter() { ++_refCounter; }
    void decRefCounter() { --_refCounter; }

private:
    std::shared_ptr<ZFile> _file;
    qint64 _refCounter = 0;
};
