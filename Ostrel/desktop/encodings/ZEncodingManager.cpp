/*
 * Combines the charset table's list with switches read from an archive, and tells the table which
 * names are in use. loadList does the work for the constructor and both reverts: it builds entries
 * from the table, lays the archived switches over them, then hands on the used names. A switch
 * changed on an entry reaches the file and the table only through synchronize. Lookups walk the
 * list from the front, so table order is also priority.
 */
#include "Ostrel/desktop/encodings/ZEncodingManager.h"

#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/desktop/encodings/ZEncoding.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/files/ZFile.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

#include <QFileInfo>

Z_DEFINE_CLASS(ZEncodingManager, ZObject, 0) {}

namespace {
const QString encodingsArchiveName = QStringLiteral("EncodingsArchive");
const QString utf8Charset = QStringLiteral("utf-8");
} // namespace

ZEncodingManager &ZEncodingManager::sharedEncodingManager()
{
    // A constructor that raises leaves the static unset, so the next call
    // loads again.
    static ZEncodingManager *const shared = [] {
        const QString folder = ZApplicationSupportFolderPath();
        // Without a folder the path stays null rather than becoming "/EncodingsArchive" at the
        // root.
        return new ZEncodingManager(ZMimeCharsetManager::sharedMimeCharsetManager(),
                                    folder.isEmpty() ? QString()
                                                     : folder + u'/' + encodingsArchiveName);
    }();
    return *shared;
}

ZEncodingManager::ZEncodingManager(ZMimeCharsetManager &table, const QString &archivePath)
    : m_table(table), m_archivePath(archivePath)
{
    loadList();
}

std::shared_ptr<ZEncoding> ZEncodingManager::encodingAtIndex(qint64 index) const
{
    if (index < 0 || index >= _encodings.size())
        ZException::raise(NSRangeException, "Index %ld beyond the %ld encodings", index,
                          qint64(_encodings.size()));
    return _encodings.at(index);
}

void ZEncodingManager::revertToSaved()
{
    loadList();
}

void ZEncodingManager::revertToDefault()
{
    // The file has to go first, as loadList would otherwise read the saved switches back in.
    if (!m_archivePath.isEmpty()) ZFile(m_archivePath).deleteFile();
    loadList();
}

void ZEncodingManager::loadList()
{
    // Each load makes new entry objects; a pointer obtained earlier stays alive but no longer
    // belongs to the list, so changing its switches has no effect here.
    _encodings.clear();
    for (const QString &name : m_table.defaultMimeCharsetNames()) {
        auto encoding = std::make_shared<ZEncoding>(name);
        encoding->setUses(m_table.usesMimeCharsetNameByDefault(name));
        encoding->setWarns(name.compare(utf8Charset, Qt::CaseInsensitive) == 0);
        _encodings.append(encoding);
    }

    if (!m_archivePath.isEmpty() && QFileInfo::exists(m_archivePath)) {
        QVariant root;
        try {
            root = ZUnarchiver::unarchiveObjectWithFile(m_archivePath);
        } catch (const ZException &e) {
            // Leaves before handPreferredNamesToTable, so the table keeps the preferred names it
            // had.
            throw ZException::withFormat(e.name(), "Could not read encodings from '%@': %@",
                                         m_archivePath, e.reason());
        }
        if (root.typeId() == QMetaType::QVariantList) {
            for (const QVariant &item : root.toList()) {
                const auto archived = zObject<ZEncoding>(item);
                if (!archived) continue;
                // Only the switches are copied over, so the file cannot add or reorder entries.
                // With a list of A, B, C and a file of C, X, entry C takes the archived switches,
                // X matches nothing, and A and B keep their defaults.
                for (const auto &entry : std::as_const(_encodings)) {
                    if (entry->isEqual(*archived)) {
                        entry->setUses(archived->uses());
                        entry->setWarns(archived->warns());
                        break;
                    }
                }
            }
        }
    }
    handPreferredNamesToTable();
}

void ZEncodingManager::handPreferredNamesToTable()
{
    QStringList names;
    for (const auto &entry : std::as_const(_encodings))
        if (entry->uses()) names.append(entry->mimeCharset());
    m_table.setPreferredMimeCharsetNames(names);
}

bool ZEncodingManager::synchronize()
{
    QVariantList list;
    for (const auto &entry : std::as_const(_encodings)) list.append(zVariant(entry));
    const QByteArray data = ZArchiver::archivedDataWithRootObject(QVariant(list));
    if (m_archivePath.isEmpty() ||
        !zb::writeWithBackupToFile(data, m_archivePath, zb::ZAtomically::Yes)) {
        ZLog("Could not write encodings to '%@'", m_archivePath);
        return false;
    }
    handPreferredNamesToTable();
    return true;
}

std::shared_ptr<ZEncoding> ZEncodingManager::encodingWithStringEncoding(ZStringEncoding encoding) const
{
    // An entry whose name the table does not know also answers ZNotFoundStringEncoding, so without
    // this check it would be returned as a match.
    if (encoding == ZNotFoundStringEncoding) return nullptr;
    for (const auto &entry : _encodings)
        if (entry->stringEncoding() == encoding) return entry;
    return nullptr;
}

std::shared_ptr<ZEncoding> ZEncodingManager::encodingWithMimeCharset(const QString &name) const
{
    // A name the table does not know becomes ZNotFoundStringEncoding, which gives null.
    return encodingWithStringEncoding(m_table.stringEncodingForMimeCharsetName(name));
}

std::shared_ptr<ZEncoding> ZEncodingManager::preferredEncodingWithString(const QString &text) const
{
    if (text.isNull()) return nullptr;
    // If us-ascii, iso-8859-1 and utf-8 are used in that order, "é" fails the first and gets
    // iso-8859-1, although utf-8 could hold it too.
    for (const auto &entry : _encodings)
        if (entry->uses() && zCanConvertString(text, entry->stringEncoding())) return entry;
    return nullptr;
}
