#pragma once
// ZOMessageCacheRepair: brings a message cache's elements back in line with
// the message files of its "Message" directory after something outside the
// program changed it, or after its index was damaged and moved aside.
// Elements whose files changed are read again, files without element are
// added, and a UID-named file no element claims is moved into ".Orphans"
// (never deleted: its body is fetched again when needed, and the file stays
// there for the user). What a crash left of hidden temporaries is removed.
// Runs with the cache's lock held; one repair, then dropped.

#include <QByteArray>
#include <QHash>
#include <QString>

class ZOCacheElement;
class ZOCacheElementList;
class ZOMessageFileNames;

class ZOMessageCacheRepair {
public:
    // The "Message" directory, the cache's elements (changed in place) and
    // its names (files in flight are left alone; while an append runs its
    // hidden files are no leftovers).
    ZOMessageCacheRepair(const QString &directory, ZOCacheElementList &elements, const ZOMessageFileNames &names);

    // True when an element changed or was added.
    bool run();

    static QString orphanDirectoryName(); // ".Orphans"

    // Reads the element's values again from its file (the UID, and the size
    // of an element with a UID, stay); false when the file cannot be read.
    static bool refreshElement(ZOCacheElement &element, const QString &path);

private:
    void refreshChangedFiles();
    void countClaims();
    void placeUnclaimedFiles();
    bool isClaimed(const QByteArray &name);
    void moveOrphan(const QString &entry);
    void removeLeftovers();
    void announce();

    const QString _directory;
    ZOCacheElementList &_elements;
    const ZOMessageFileNames &_names;
    bool _announced = false;
    bool _changed = false;
    // How many elements claim each UID and each file name not yet met.
    QHash<qint64, int> _uids;
    QHash<QByteArray, int> _fileNames;
};
