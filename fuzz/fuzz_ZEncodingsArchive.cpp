// Reads the input as the "EncodingsArchive" file of the sending charsets. A
// malformed archive must end in a ZException naming the file; whatever
// loads holds exactly the table's charsets, and writing the list and
// reading it back keeps every switch.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "Ostrel/desktop/encodings/ZEncoding.h"
#include "Ostrel/desktop/encodings/ZEncodingManager.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

// Each run uses two files in one temporary directory: the input is written to the first and
// loaded, then a copy of it is loaded, given the same switches, synchronized and loaded once more.
// A load that raises ZException ends the run early, a broken promise aborts it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A static initialiser runs once per process, so repeated inputs do not pile up log sinks.
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    static QTemporaryDir dir;
    static ZMimeCharsetManager table(std::make_shared<ZUserDefaults>());
    const QString path = dir.filePath(QStringLiteral("EncodingsArchive"));
    const QString copy = dir.filePath(QStringLiteral("EncodingsArchive.copy"));
    {
        // Leaving this block destroys the QFile, which flushes and closes it before the manager
        // reads the path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    std::unique_ptr<ZEncodingManager> manager;
    try {
        manager = std::make_unique<ZEncodingManager>(table, path);
    } catch (const ZException &e) {
        if (!e.reason().contains(path)) std::abort();
        return 0;
    }
    if (manager->numberOfEncodings() != table.defaultMimeCharsetNames().size()) std::abort();
    // QFile::copy refuses to overwrite, so the copy left by an earlier input has to go first.
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) std::abort();
    ZEncodingManager written(table, copy);
    for (qint64 i = 0; i < manager->numberOfEncodings(); ++i) {
        written.encodingAtIndex(i)->setUses(manager->encodingAtIndex(i)->uses());
        written.encodingAtIndex(i)->setWarns(manager->encodingAtIndex(i)->warns());
    }
    if (!written.synchronize()) std::abort();
    // A fresh manager loads from disk, so the comparison covers what was saved, not what is held
    // in memory.
    ZEncodingManager reread(table, copy);
    for (qint64 i = 0; i < manager->numberOfEncodings(); ++i) {
        if (reread.encodingAtIndex(i)->uses() != manager->encodingAtIndex(i)->uses() ||
            reread.encodingAtIndex(i)->warns() != manager->encodingAtIndex(i)->warns())
            std::abort();
    }
    return 0;
}
