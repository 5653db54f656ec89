#pragma once
// ZLocalDirectoryMap: the map of a local store from folder full names to the
// "Folder N" directories that hold them. It is filled by a scan of the root
// at connect, grows by reservations (a directory chosen for a name before it
// exists), and forgets a reservation nobody used once its last folder object
// lets go. It knows the layout rules, not the folders: the folder name of a
// directory comes from the reader the store gives the scan (its
// FolderInfo.plist "Name").
//
// Any thread: _lock guards the map and its counters; it is never held while
// the name reader runs.

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "ZLocal/store/ZFileCache.h"

class ZFile;

class ZLocalDirectoryMap {
public:
    // The folder name stored for a directory; an empty text when none can be
    // had (the reader then records the directory's own name).
    using NameReader = std::function<QString(const ZFile &directory)>;

    explicit ZLocalDirectoryMap(std::shared_ptr<ZFile> root);

    // The reader both local stores give the scan: the "Name" of the
    // directory's FolderInfo.plist; when it has none, the directory's own
    // name, written back at once.
    static QString storedFolderName(const ZFile &directory);
    // The root check of both local stores: a missing root is made (with its
    // missing ancestors); one that cannot be made, is no directory, or
    // cannot be searched, read or written raises ZMessagingException with
    // the text of the table (the path as its argument).
    static void checkRootDirectory(const std::shared_ptr<ZFile> &root, const char *table);

    const std::shared_ptr<ZFile> &root() const { return _root; }

    // Replaces the map by a scan of the root: one entry per folder directory
    // below it ("Message" and names beginning with "." are never folders; a
    // full name met twice is logged and the later directory left out, with
    // everything below it).
    void scan(const NameReader &nameOf);
    // Scans one directory's subtree the same way, its folder's full name
    // given (empty for the root), and enters what it finds beside the other
    // entries: an entry of a directory met stays as it is, another name for
    // a directory met goes, and a full name the map holds for another
    // directory (made or reserved) keeps it (logged, the one found left out
    // with everything below it).
    void scanDirectory(const std::shared_ptr<ZFile> &directory, const QString &fullName, const NameReader &nameOf);
    // The directory of a normalised full name, reserving one (and one for
    // every missing ancestor) when the map has none; the entry's counter
    // goes up. The root for the empty name; null for a null name.
    std::shared_ptr<ZFile> reserve(const QString &fullName);
    // The full name whose entry holds the directory; null when none.
    QString fullNameForDirectoryFile(const ZFile *directory) const;
    // One folder object less for the name; an unused reservation whose
    // directory does not exist is forgotten.
    void release(const QString &fullName);

    bool contains(const QString &fullName) const;
    qint64 refCounter(const QString &fullName) const;

private:
    using Found = QList<std::pair<QString, std::shared_ptr<ZFile>>>;
    // The folder directories below a directory, depth first in listing
    // order, with their full names; the first of two with one full name.
    static Found walk(const std::shared_ptr<ZFile> &directory, const QString &fullName, const NameReader &nameOf);
    std::shared_ptr<ZFile> reserveLocked(const QString &fullName);
    bool isHeldLocked(const ZFile &directory) const;
    // Every change of _map goes through these, so that _held stays in step.
    void insertLocked(const QString &fullName, const ZFileCache &entry);
    QHash<QString, ZFileCache>::iterator eraseLocked(QHash<QString, ZFileCache>::iterator it);
    void replaceLocked(QHash<QString, ZFileCache> map);

    std::shared_ptr<ZFile> _root;
    mutable std::mutex _lock;
    QHash<QString, ZFileCache> _map; // guarded by _lock
    // The directories _map holds (file system paths), with the number of
    // entries holding each, so a candidate is checked without a walk of the
    // map. Guarded by _lock.
    QHash<QByteArray, qint64> _held;
    // Per parent directory (file system path), the first "Folder N" number
    // worth trying: every lower one was held or on disk when last looked.
    // Guarded by _lock.
    QHash<QByteArray, qint64> _nextNumber;
};
