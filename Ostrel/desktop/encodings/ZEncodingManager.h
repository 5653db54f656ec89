#pragma once
// ZEncodingManager: the ordered list of charsets outgoing text may be sent
// in. The list always holds the charset table's charsets in the table's
// order; the user's switches (ZEncoding's uses and warns) are kept in the
// typedstream file "EncodingsArchive" of the data folder, whose root is the
// array of ZEncoding. Entries of the file the table does not hold are
// ignored; charsets the file lacks keep their defaults (uses as the table
// says, warns only for utf-8). Every load and every successful synchronize
// hands the table the names of the used entries, in list order, as its
// preferred charsets.
//
// Nothing is written by itself: only synchronize writes the file. Main
// thread only (the composer and its toolbar item read the list); the shared
// manager lives as long as the process.

#include <QList>
#include <QString>
#include <memory>

#include "Platform/runtime/ZObject.h"
#include "Platform/text/ZStringEncoding.h"

class ZEncoding;
class ZMimeCharsetManager;

class ZEncodingManager : public ZObject {
    Z_OBJECT(ZEncodingManager)
public:
    // The one manager over the shared charset table and the data folder's
    // "EncodingsArchive", made on first use. When loading raises (below),
    // the exception reaches the caller and the next call tries again.
    static ZEncodingManager &sharedEncodingManager();

    // A manager over the table and the archive file (tests, tools); loads
    // the list. A null path has no file: the defaults load and synchronize
    // fails. Raises as revertToSaved does.
    ZEncodingManager(ZMimeCharsetManager &table, const QString &archivePath);

    QString archivePath() const { return m_archivePath; }

    qint64 numberOfEncodings() const { return _encodings.size(); }
    // Raises NSRangeException for an index outside the list.
    std::shared_ptr<ZEncoding> encodingAtIndex(qint64 index) const;
    // A new list of the same entries: changing their switches changes the
    // manager's list.
    QList<std::shared_ptr<ZEncoding>> encodings() const { return _encodings; }

    // Loads the list again from the table and the file. A file that does
    // not unarchive raises an exception of the unarchiver's name with the
    // reason "Could not read encodings from '%@': %@" (path, cause); the
    // list then holds the defaults. A missing file, or one whose root is not
    // an array, leaves the defaults without complaint.
    void revertToSaved();
    // Deletes the file and loads the defaults.
    void revertToDefault();
    // Writes the list (with a backup, atomically) and then hands the table
    // the used names. False, logged "Could not write encodings to '%@'",
    // when the file cannot be written; the table is then left alone.
    bool synchronize();

    // The first entry of the encoding; null for ZNotFoundStringEncoding or
    // when none has it.
    std::shared_ptr<ZEncoding> encodingWithStringEncoding(ZStringEncoding encoding) const;
    // The same through the table's encoding of the name (aliases find their
    // entry).
    std::shared_ptr<ZEncoding> encodingWithMimeCharset(const QString &name) const;
    // The first used entry, in list order, that holds the whole text; null
    // for a null text or when no used entry can.
    std::shared_ptr<ZEncoding> preferredEncodingWithString(const QString &text) const;

private:
    void loadList();
    void handPreferredNamesToTable();

    ZMimeCharsetManager &m_table;
    QString m_archivePath;
    QList<std::shared_ptr<ZEncoding>> _encodings;
};
