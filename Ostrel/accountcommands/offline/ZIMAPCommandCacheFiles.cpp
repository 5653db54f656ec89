// The files of the offline command log: "CommandCache" and the message
// files, in ".OfflineCache" of the account's mirror directory.

#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZCRLFOutputStream.h"
#include "ZMessage/store/ZFolderNames.h"

namespace {

const QString cacheFileCommandCacheName = QStringLiteral("CommandCache");
const QString cacheFileSetAsidePrefix = QStringLiteral("CommandCache.unloadable");
constexpr mode_t cacheFileDirectoryMode = 0700;
constexpr int cacheFileFileMode = 0600;

bool cacheFileIsMessageFileName(const QString &name, qint64 *number)
{
    bool ok = false;
    const qint64 value = name.toLongLong(&ok);
    if (!ok || value <= 0 || name != QString::number(value))
        return false;
    if (number)
        *number = value;
    return true;
}

QByteArray cacheFileWithCRLF(const QByteArray &bytes)
{
    auto out = std::make_shared<ZDataOutputStream>();
    ZCRLFOutputStream crlf(out);
    crlf.writeBytes(bytes.constData(), quint64(bytes.size()));
    return out->data();
}

// The message's bytes as an append sends them: its file when the mirror
// holds one, else the message written out.
QByteArray cacheFileLiteralOf(const std::shared_ptr<ZMessage> &message)
{
    if (const auto *mirrored = dynamic_cast<const ZOLocalMessage *>(message.get())) {
        QFile file(mirrored->path());
        if (file.open(QIODevice::ReadOnly))
            return cacheFileWithCRLF(file.readAll());
    }
    auto out = std::make_shared<ZDataOutputStream>();
    message->writeToStream(std::make_shared<ZCRLFOutputStream>(out));
    return out->data();
}

} // namespace

std::shared_ptr<ZOLocalFolder> ZIMAPCommandCache::openedMirror(const std::shared_ptr<ZFolder> &folder,
                                                              bool *openedHere)
{
    *openedHere = false;
    auto mirror = std::dynamic_pointer_cast<ZOLocalFolder>(folder);
    if (!mirror || mirror->isOpened())
        return mirror;
    const auto store = mirror->store();
    auto other = store ? std::dynamic_pointer_cast<ZOLocalFolder>(store->folderForName(mirror->fullName())) : nullptr;
    if (!other || !other->exists())
        return nullptr;
    if (!other->isOpened()) {
        other->openWithMode(ZFolder::ReadOnly);
        *openedHere = true;
    }
    return other;
}

QString ZIMAPCommandCache::messageFilePath(qint64 temporaryUID) const
{
    return _directory + u'/' + QString::number(temporaryUID);
}

void ZIMAPCommandCache::forgetLearnedState()
{
    _lastTemporaryUID = 0;
    _UIDs.clear();
    _messageIDs.clear();
    _inFlight.clear();
}

void ZIMAPCommandCache::load()
{
    if (_directory.isEmpty())
        return;
    const QString path = _directory + u'/' + cacheFileCommandCacheName;
    if (!QFileInfo::exists(path))
        return;
    QVariant root;
    try {
        root = ZPropertyList::readFile(path);
    } catch (const ZException &e) {
        setAsideUnloadable(e.reason());
        return;
    }
    if (root.typeId() != QMetaType::QVariantMap) {
        setAsideUnloadable(QStringLiteral("not a dictionary"));
        return;
    }
    const QVariantMap map = root.toMap();
    const QVariant version = map.value(QStringLiteral("Version"));
    if (version.typeId() != QMetaType::LongLong && version.typeId() != QMetaType::Int) {
        ZLog("ZIMAPCommandCache version cannot be determined, therefore not loading");
        setAsideUnloadable(QStringLiteral("no version"));
        return;
    }
    if (version.toLongLong() > classVersion) {
        ZLog("ZIMAPCommandCache version is %ld, newer than newest known version %ld, therefore not loading",
             version.toLongLong(), classVersion);
        setAsideUnloadable(QStringLiteral("newer version"));
        return;
    }
    for (const QVariant &element : map.value(QStringLiteral("Arguments")).toList())
        if (auto argument = ZIMAPCommandArgument::IMAPCommandArgumentWithPropertyList(element, version.toLongLong()))
            _arguments << argument;
    const QVariant last = map.value(QStringLiteral("LastTemporaryUID"));
    _lastTemporaryUID = last.canConvert<qint64>() ? std::max<qint64>(0, last.toLongLong()) : 0;
    _UIDs = map.value(QStringLiteral("UIDs")).toMap();
    _messageIDs = map.value(QStringLiteral("MessageIDs")).toMap();
    _inFlight = map.value(QStringLiteral("InFlight")).toMap();
}

void ZIMAPCommandCache::setAsideUnloadable(const QString &why)
{
    // Never overwritten: the user's offline work may still be read out of it
    // by hand. The message files stay beside it.
    const QString path = _directory + u'/' + cacheFileCommandCacheName;
    QString aside;
    for (int n = 1;; ++n) {
        aside = _directory + u'/' + cacheFileSetAsidePrefix + u'.' + QString::number(n);
        if (!QFileInfo::exists(aside))
            break;
    }
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        ZLog("Could not load offline cache '%@' (%@), nor set it aside: %@", path, why,
             QString::fromLocal8Bit(std::strerror(errno)));
        throw ZException(NSFileHandleOperationException,
                         zFormat("Could not set aside the unloadable offline cache '%@'", path));
    }
    zSyncDirectory(_directory);
    ZLog("Could not load offline cache '%@' (%@); set aside as '%@'", path, why, aside);
}

qint64 ZIMAPCommandCache::largestMessageFileNumber() const
{
    qint64 largest = 0;
    if (_directory.isEmpty())
        return largest;
    for (const QString &name : QDir(_directory).entryList(QDir::Files | QDir::Hidden)) {
        qint64 number = 0;
        if (cacheFileIsMessageFileName(name, &number))
            largest = std::max(largest, number);
    }
    return largest;
}

void ZIMAPCommandCache::ensureDirectory() const
{
    if (_directory.isEmpty())
        throw ZException(NSInternalInconsistencyException, QStringLiteral("The account has no mirror directory"));
    const QByteArray path = QFile::encodeName(_directory);
    if (::mkdir(path.constData(), cacheFileDirectoryMode) == 0) {
        zSyncParentDirectory(_directory);
    } else if (errno != EEXIST) {
        throw ZException(NSFileHandleOperationException,
                         zFormat("%@: %@", _directory, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::chmod(path.constData(), cacheFileDirectoryMode);
}

bool ZIMAPCommandCache::saveLocked(QString *error)
{
    if (!_modified)
        return true;
    if (_directory.isEmpty()) {
        _modified = false;
        return true;
    }
    if (_arguments.isEmpty()) {
        forgetLearnedState();
        QDir directory(_directory);
        const bool holdsSetAside =
            !directory.entryList({cacheFileSetAsidePrefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden).isEmpty();
        if (holdsSetAside) {
            // What a log set aside refers to stays with it.
            QFile::remove(_directory + u'/' + cacheFileCommandCacheName);
            zSyncDirectory(_directory);
        } else if (directory.exists() && !directory.removeRecursively()) {
            ZLog("%@: %@", _directory, QStringLiteral("could not remove the offline cache folder"));
        } else {
            zSyncParentDirectory(_directory);
        }
        _modified = false;
        return true;
    }
    QVariantList arguments;
    for (const auto &argument : _arguments)
        arguments << QVariant(argument->propertyList());
    QVariantMap map{{QStringLiteral("Version"), classVersion},
                    {QStringLiteral("Arguments"), arguments},
                    {QStringLiteral("LastTemporaryUID"), _lastTemporaryUID},
                    {QStringLiteral("UIDs"), _UIDs},
                    {QStringLiteral("MessageIDs"), _messageIDs}};
    if (!_inFlight.isEmpty())
        map.insert(QStringLiteral("InFlight"), _inFlight);
    try {
        ensureDirectory();
        ZPropertyList::writeFile(map, _directory + u'/' + cacheFileCommandCacheName, ZPropertyList::Format::Binary,
                                 cacheFileFileMode);
    } catch (const ZException &e) {
        if (error)
            *error = e.reason();
        return false;
    }
    _modified = false;
    return true;
}

void ZIMAPCommandCache::writeMessageFiles(const std::shared_ptr<const ZSequenceSet> &temporaryUIDs,
                                          const std::shared_ptr<ZFolder> &folder, bool withLiteral)
{
    if (!temporaryUIDs || temporaryUIDs->isEmpty())
        return;
    bool openedHere = false;
    const auto mirror = openedMirror(folder, &openedHere);
    if (!mirror)
        return;
    struct Closer {
        std::shared_ptr<ZOLocalFolder> folder;
        ~Closer()
        {
            if (folder)
                folder->close(false);
        }
    } closer{openedHere ? mirror : nullptr};
    try {
        ensureDirectory();
    } catch (const ZException &e) {
        ZLog("%@: %@", _directory, e.reason());
    }
    const std::optional<ZMessageList> messages = mirror->messagesWithTemporaryUIDSet(temporaryUIDs);
    if (!messages)
        return;
    for (const auto &message : *messages) {
        const qint64 temporaryUID = mirror->temporaryUIDForMessage(message);
        if (temporaryUID <= 0)
            continue;
        QVariantMap file;
        try {
            const QString messageID = message->messageID();
            if (!messageID.isEmpty())
                file.insert(QStringLiteral("Message-ID"), messageID);
            if (const std::optional<ZDate> date = message->receivedDate())
                file.insert(QStringLiteral("Date"), QVariant::fromValue(*date));
            if (const auto flags = message->flags())
                file.insert(QStringLiteral("Flags"), zimap::IMAP_flagList(*flags));
            if (withLiteral) {
                const QByteArray literal = cacheFileLiteralOf(message);
                file.insert(QStringLiteral("Literal"), literal);
                file.insert(QStringLiteral("Size"), qint64(literal.size()));
            } else {
                file.insert(QStringLiteral("Size"), message->size());
            }
        } catch (const ZException &e) {
            if (zb::isName(e, ZMessageRemovedException))
                continue;
            throw;
        }
        if (!file.isEmpty())
            ZPropertyList::writeFile(file, messageFilePath(temporaryUID), ZPropertyList::Format::XML, cacheFileFileMode);
    }
}

QVariantMap ZIMAPCommandCache::readMessageFile(qint64 temporaryUID) const
{
    try {
        return ZPropertyList::readFile(messageFilePath(temporaryUID)).toMap();
    } catch (const ZException &e) {
        ZLog("%@: %@", messageFilePath(temporaryUID), e.reason());
        return {};
    }
}

bool ZIMAPCommandCache::hasMessageFile(qint64 temporaryUID) const
{
    return QFileInfo::exists(messageFilePath(temporaryUID));
}

void ZIMAPCommandCache::removeMessageFile(qint64 temporaryUID) const
{
    const QByteArray path = QFile::encodeName(messageFilePath(temporaryUID));
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        ZLog("%@: %@", messageFilePath(temporaryUID), QString::fromLocal8Bit(std::strerror(errno)));
}
