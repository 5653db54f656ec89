// Appending messages to a message cache: each message's file is written
// under a hidden name with no lock held (an IMAP message fetches its body
// meanwhile), given its final name under the cache lock, and its element
// joins the index, in memory while the cache is open, straight into the
// index file while it is closed.
#include "Ostrel/mirror/cache/ZOMessageCache.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <exception>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageCacheFile.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/jobs/ZCaughtException.h"
#include "Platform/core/ZFileHandle.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZMessage/service/ZSession.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

namespace {

const QString appendOperation = QStringLiteral("-[ZOMessageCache appendMessages:firstTemporaryUid:cached:session:]");

// A file name is tried at most this many counters on in one second.
constexpr qint64 maxNameAttempts = 100000;

bool isSameSession(const std::shared_ptr<ZSession> &a, const std::shared_ptr<ZSession> &b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    const auto *objectA = dynamic_cast<const ZObject *>(a.get());
    const auto *objectB = dynamic_cast<const ZObject *>(b.get());
    return objectA && objectB && objectA->isEqual(*objectB);
}

// The UID of an IMAP message of the session, -1 for any other message.
qint64 uidInSession(ZMessage &message, const std::shared_ptr<ZSession> &session)
{
    auto *imap = dynamic_cast<ZIMAPMessage *>(&message);
    if (!imap || imap->cachedUID() < 0)
        return -1;
    const auto folder = message.folder();
    const auto store = folder ? folder->store() : nullptr;
    return store && isSameSession(store->session(), session) ? imap->cachedUID() : -1;
}

// Messages of one append are written in batches of at most this many, and
// of at most this many bytes the server announced (at least one message).
constexpr qsizetype appendBatchCount = 256;
constexpr qint64 appendBatchBytes = 16 * 1024 * 1024;

qint64 knownServerSize(ZMessage *message)
{
    const auto *imap = dynamic_cast<ZIMAPMessage *>(message);
    return imap ? std::max<qint64>(0, imap->cachedSize()) : 0;
}

// The IMAP messages by their open folder, in the order given.
using ZIMAPMessagesOfFolder = std::pair<std::shared_ptr<ZIMAPFolder>, QList<ZIMAPMessage *>>;
std::vector<ZIMAPMessagesOfFolder> imapMessagesByFolder(const QList<ZIMAPMessage *> &messages)
{
    std::vector<ZIMAPMessagesOfFolder> groups;
    for (ZIMAPMessage *message : messages) {
        auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(message->folder());
        if (!folder || !folder->isOpened() || message->isExpunged())
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == folder; });
        if (group == groups.end())
            group = groups.insert(groups.end(), ZIMAPMessagesOfFolder{folder, {}});
        group->second.append(message);
    }
    return groups;
}

// What the summaries of the IMAP messages need, one command per folder
// instead of one per message. A failure is left to each message's own
// fetch, which raises it where the append can tell which message failed.
void prefetchSummaries(const ZMessageList &messages)
{
    QList<ZIMAPMessage *> imap;
    for (const auto &message : messages)
        if (auto *m = dynamic_cast<ZIMAPMessage *>(message.get()))
            imap.append(m);
    for (const auto &[folder, group] : imapMessagesByFolder(imap)) {
        ZMessageList list;
        for (ZIMAPMessage *message : group)
            list.append(std::static_pointer_cast<ZMessage>(message->shared_from_this()));
        const auto profile = ZOCacheElement::fetchProfileForMessage(list.first());
        if (!profile)
            continue;
        try {
            folder->fetchItemsInProfile(*profile, list);
        } catch (const ZException &e) {
            ZLog("%@: %@", appendOperation, e.description());
        }
    }
}

// The whole bytes of the IMAP messages known by UID, one UID FETCH of
// BODY.PEEK[] per folder (IMAP4rev1 servers only: RFC822 would mark them
// seen). A message the reply leaves out fetches its body itself; a failure
// of the command is left to those fetches too.
QHash<ZIMAPMessage *, QByteArray> prefetchBodies(const QList<ZIMAPMessage *> &messages)
{
    QHash<ZIMAPMessage *, QByteArray> bodies;
    for (const auto &[folder, group] : imapMessagesByFolder(messages)) {
        QHash<qint64, ZIMAPMessage *> byUid;
        auto set = ZMutableSequenceSet::sequenceSet();
        for (ZIMAPMessage *message : group)
            if (message->cachedUID() >= 0 && !byUid.contains(message->cachedUID())) {
                byUid.insert(message->cachedUID(), message);
                set->appendNumber(quint64(message->cachedUID()));
            }
        if (byUid.isEmpty())
            continue;
        try {
            const auto protocol = folder->checkedProtocol();
            if (!protocol->isRev1())
                continue;
            const auto take = [&](const std::shared_ptr<ZIMAPFetchData> &reply) {
                const auto uid = reply->dataItem<ZIMAPUID>();
                ZIMAPMessage *message = uid ? byUid.value(uid->UID()) : nullptr;
                if (!message)
                    return;
                for (const auto &item : reply->dataItems())
                    if (const auto body = std::dynamic_pointer_cast<ZIMAPBody>(item);
                        body && body->section().isEmpty() && body->origin() < 0 && !body->data().isNull())
                        bodies.insert(message, body->data());
            };
            protocol->fetch(set->descriptionWithoutReverseRanges(), {QStringLiteral("BODY.PEEK[]")},
                            ZIMAPNumbering::UID, take);
        } catch (const ZException &e) {
            ZLog("%@: %@", appendOperation, e.description());
        }
    }
    return bodies;
}

} // namespace

void ZOMessageCache::appendMessages(const ZMessageList &messages, qint64 firstTemporaryUid, ZOBodies bodies,
                                    const std::shared_ptr<ZSession> &session)
{
    if (messages.isEmpty())
        return;
    {
        std::lock_guard<ZLock> guard(_lock);
        ++_appendsRunning;
    }
    qint64 lastTime = 0, lastNumber = 0;
    ZOCacheElements added;
    std::exception_ptr failure;
    for (qsizetype first = 0; first < messages.size() && !failure;) {
        const qsizetype end = first + std::min<qsizetype>(appendBatchCount, messages.size() - first);
        prefetchSummaries(messages.mid(first, end - first));
        // Batches of bounded bytes: the fetched bodies are held until written.
        while (first < end && !failure) {
            qsizetype count = 0;
            qint64 bytes = 0;
            for (; first + count < end; ++count) {
                const qint64 size = knownServerSize(messages.at(first + count).get());
                if (count > 0 && bytes + size > appendBatchBytes)
                    break;
                bytes += size;
            }
            failure = appendBatch(messages, first, count, firstTemporaryUid, bodies, session, &lastTime,
                                  &lastNumber, &added);
            first += count;
        }
    }
    {
        std::lock_guard<ZLock> guard(_lock);
        try {
            addElements(added);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
            else
                ZLog("%@: %@", appendOperation, zb::describeCurrentException());
        }
        for (const auto &element : std::as_const(added))
            if (element->hasString(ZOCacheElement::Field::FileName))
                _namesInFlight.remove(element->fileName());
            else if (element->uid() >= 0)
                _namesInFlight.remove(QByteArray::number(element->uid()));
        --_appendsRunning;
    }
    if (!added.isEmpty())
        notifyObservers(Callback::Add, added);
    if (failure)
        std::rethrow_exception(failure);
}

// One batch, its summaries fetched already: the bodies of its IMAP messages
// in one command per folder, every file written, then each synced, then each
// linked to its final name, then one sync of the directory for all the
// names. The elements of the messages before a failure are added to *added
// all the same; the failure is answered (a failed directory sync drops the
// whole batch).
std::exception_ptr ZOMessageCache::appendBatch(const ZMessageList &messages, qsizetype first, qsizetype count,
                                               qint64 firstTemporaryUid, ZOBodies bodies,
                                               const std::shared_ptr<ZSession> &session, qint64 *lastTime,
                                               qint64 *lastNumber, ZOCacheElements *added)
{
    struct Entry {
        std::shared_ptr<ZMessage> message;
        std::shared_ptr<ZOCacheElement> element;
        qint64 uid = -1;
        qint64 temporaryUid = -1;
        QByteArray bytes; // fetched in the batch; null: the message writes itself
        QString temporary;
        std::shared_ptr<ZFileHandle> file;
        QString path;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    std::exception_ptr failure;
    auto fail = [&failure] {
        try {
            throw;
        } catch (const ZException &e) {
            if (e.name() == ZMessageRemovedException)
                return false; // left its folder meanwhile
        } catch (...) {
        }
        failure = std::current_exception();
        return true;
    };

    for (qsizetype i = first; i < first + count && !failure; ++i) {
        const auto &message = messages.at(i);
        if (!message)
            continue;
        try {
            Entry entry;
            entry.message = message;
            entry.element = ZOCacheElement::elementWithMessage(message);
            entry.uid = uidInSession(*message, session);
            entry.temporaryUid = firstTemporaryUid >= 0 ? firstTemporaryUid + i : -1;
            if (entry.uid >= 0)
                entry.element->setUid(entry.uid);
            entries.push_back(std::move(entry));
        } catch (...) {
            fail();
        }
    }

    // Written: every file, then each synced before any gets a name.
    const auto needsFile = [bodies](const Entry &entry) {
        return entry.uid < 0 || bodies == ZOBodies::Cached;
    };
    {
        QList<ZIMAPMessage *> fetched;
        for (const Entry &entry : entries)
            if (needsFile(entry))
                if (auto *imap = dynamic_cast<ZIMAPMessage *>(entry.message.get()))
                    fetched.append(imap);
        const QHash<ZIMAPMessage *, QByteArray> bytes = prefetchBodies(fetched);
        for (Entry &entry : entries)
            if (needsFile(entry))
                entry.bytes = bytes.value(dynamic_cast<ZIMAPMessage *>(entry.message.get()));
    }
    size_t written = 0;
    for (; written < entries.size(); ++written) {
        Entry &entry = entries[written];
        if (!needsFile(entry))
            continue;
        try {
            entry.temporary = ostrel::writeUnsyncedTemporaryFile(*entry.message, entry.bytes, _path, &entry.file);
        } catch (...) {
            if (fail())
                break;
            entry.element.reset(); // skipped
        }
    }
    entries.resize(written);
    const auto removeTemporaries = [&entries](size_t from) {
        for (size_t i = from; i < entries.size(); ++i)
            if (!entries[i].temporary.isNull())
                QFile::remove(entries[i].temporary);
    };
    // Writeback of every file starts before the first waits for its own: the
    // later syncs then find their data on disk and their names in a journal
    // already committed, instead of each committing one of its own.
    for (const Entry &entry : entries)
        if (entry.file)
            ::sync_file_range(entry.file->fileDescriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
    size_t synced = 0;
    for (; synced < entries.size(); ++synced) {
        Entry &entry = entries[synced];
        if (!entry.file)
            continue;
        int error = 0;
        if (!zSyncFileDescriptor(entry.file->fileDescriptor(), &error)) {
            try {
                ZException::raise(NSGenericException, "Cannot write '%@': %s", entry.temporary,
                                  std::strerror(error));
            } catch (...) {
                fail();
            }
            break;
        }
    }
    removeTemporaries(synced);
    entries.resize(synced);

    // Named: each under the lock, then the directory synced once.
    size_t named = 0;
    for (; named < entries.size(); ++named) {
        Entry &entry = entries[named];
        if (!entry.file)
            continue;
        try {
            std::lock_guard<ZLock> guard(_lock);
            entry.path = claimFileName(entry.temporary, entry.uid, lastTime, lastNumber);
        } catch (...) {
            fail();
            break;
        }
        QFile::remove(entry.temporary);
    }
    removeTemporaries(named);
    entries.resize(named);
    const auto nameOf = [](const Entry &entry) { return QFile::encodeName(QFileInfo(entry.path).fileName()); };
    int error = 0;
    if (std::any_of(entries.begin(), entries.end(), [](const Entry &e) { return !e.path.isNull(); })
        && !zSyncDirectory(_path, &error)) {
        // A name that might not survive a power cut is not acknowledged.
        {
            std::lock_guard<ZLock> guard(_lock);
            for (const Entry &entry : entries)
                if (!entry.path.isNull()) {
                    _namesInFlight.remove(nameOf(entry));
                    QFile::remove(entry.path);
                }
        }
        try {
            ZException::raise(NSGenericException, "Cannot write '%@': %s", _path, std::strerror(error));
        } catch (...) {
            return std::current_exception();
        }
    }

    for (Entry &entry : entries) {
        if (!entry.element)
            continue;
        if (!entry.path.isNull())
            describeFile(*entry.element, entry.path, entry.file->fileDescriptor(), entry.bytes, entry.uid < 0,
                         entry.temporaryUid);
        added->append(entry.element);
    }
    return failure;
}
// What the element says of its message's file: its name (a message without
// UID of the session), the file's time and size, and the header block as
// the file has it (a message written as it was read may end its lines with
// LF alone).
void ZOMessageCache::describeFile(ZOCacheElement &element, const QString &path, int fd, const QByteArray &bytes,
                                  bool named, qint64 temporaryUid)
{
    if (named) {
        element.setFileName(QFile::encodeName(QFileInfo(path).fileName()));
        if (temporaryUid >= 0)
            element.setTemporaryUid(temporaryUid);
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        element.setLastModifiedTimeInterval(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
        if (element.size() == 0)
            element.setSize(quint32(qBound<qint64>(0, qint64(st.st_size), 0xffffffffLL)));
    } else {
        ZLog("%@: %@", appendOperation, QString::fromLocal8Bit(std::strerror(errno)));
    }
    const qint64 headerSize =
        bytes.isNull() ? ostrel::measureHeaderSize(path) : ostrel::measureHeaderSizeOfBytes(bytes);
    element.setHeaderSize(headerSize >= 0 && headerSize < qint64(ZOCacheElement::unknownHeaderSize)
                              ? quint32(headerSize)
                              : ZOCacheElement::unknownHeaderSize);
}

// Gives the written file its final name and keeps the name in flight until
// its element is added. A UID name that is taken is written over (logged);
// any other name is "<time>.<pid>_<counter>", the counter moving on past
// taken names and names this cache expunged.
QString ZOMessageCache::claimFileName(const QString &temporary, qint64 uid, qint64 *lastTime, qint64 *lastNumber)
{
    if (uid >= 0) {
        const QString name = QString::number(uid);
        const QString path = _path + u'/' + name;
        int error = 0;
        if (!ostrel::linkFileName(temporary, path, &error)) {
            if (error != EEXIST)
                ZException::raise(NSGenericException, "Cannot write '%@': %s", path, std::strerror(error));
            ZLog("%@: %@", appendOperation, QString::fromLocal8Bit(std::strerror(error)));
            if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
                ZException::raise(NSGenericException, "Cannot write '%@': %s", path, std::strerror(errno));
        }
        _namesInFlight.insert(name.toLatin1());
        return path;
    }
    const qint64 now = qint64(::time(nullptr));
    const int pid = int(::getpid());
    const qint64 first = *lastTime == now ? *lastNumber + 1 : 0;
    for (qint64 counter = first; counter < first + maxNameAttempts; ++counter) {
        const QByteArray name = zFormat("%ld.%d_", now, pid).toLatin1() + QByteArray::number(counter);
        if (_retiredNames.contains(name) || _namesInFlight.contains(name))
            continue;
        const QString path = _path + u'/' + QString::fromLatin1(name);
        int error = 0;
        if (ostrel::linkFileName(temporary, path, &error)) {
            *lastTime = now;
            *lastNumber = counter;
            _namesInFlight.insert(name);
            return path;
        }
        if (error != EEXIST) {
            ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _createFileWithPid:lastTime:lastNumber:]"),
                 QString::fromLocal8Bit(std::strerror(error)));
            ZException::raise(NSGenericException, "Cannot write '%@': %s", path, std::strerror(error));
        }
    }
    ZException::raise(NSGenericException, "Cannot write '%@': %s", _path, std::strerror(EEXIST));
}

// --- Into the index

void ZOMessageCache::addElements(const ZOCacheElements &elements)
{
    if (elements.isEmpty())
        return;
    if (_loaded) {
        for (const auto &element : elements) {
            _elements.append(element);
            enterElement(element);
        }
        _modified = true;
        recalcStatusWithElements(elements, true);
        return;
    }
    if (QFileInfo::exists(cachePath())) {
        if (!appendRecordsToFile(elements)) {
            // An older or damaged index: loaded (repaired when damaged; the
            // repair leaves these messages' files alone) and written whole.
            loadElements();
            for (const auto &element : elements) {
                _elements.append(element);
                enterElement(element);
            }
            calcStatus();
            writeIndexAndStatus();
            cleanUpElements();
            return;
        }
        recalcStatusWithElements(elements, true);
    } else {
        const QString path = cachePath();
        int failure = 0;
        if (!zWriteFileDurably(path, ZOMessageCacheFile::dataWithElements(elements), 0600, &failure))
            ZException::raise(NSGenericException, "Cannot write cache to '%@': %s", path, std::strerror(failure));
        _messages = _recent = _unseen = _answered = _flagged = _deleted = _draft = 0;
        recalcStatusWithElements(elements, true);
    }
    syncStatus();
    // The directory stays at least as new as the index: files that were
    // there before the append are checked at the next open.
    const double written = std::max(zlocal::modificationTimeIntervalSince1970(cachePath()),
                                    zlocal::modificationTimeIntervalSince1970(statusPath()));
    if (zlocal::modificationTimeIntervalSince1970(_path) < written)
        zlocal::setModificationTimeIntervalSince1970(_path, written);
}

// Appends the records after the last counted one (cutting what a crash left
// behind it), syncs them, and only then counts them. False, with nothing
// written, when the index is of another version or damaged.
bool ZOMessageCache::appendRecordsToFile(const ZOCacheElements &elements)
{
    const QString path = cachePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        ZException::raise(NSGenericException, "Cannot write cache to '%@': %@", path, file.errorString());
    const QByteArray bytes = file.readAll();
    qsizetype end = 0;
    ZOMessageCacheFile::Header header;
    try {
        header = ZOMessageCacheFile::headerWithData(bytes);
        if (!header.isCurrent())
            return false;
        end = ZOMessageCacheFile::endOfCountedRecords(bytes);
    } catch (const ZException &) {
        return false;
    }
    const qint64 count = qint64(header.count) + elements.size();
    if (count >= qint64(ZOMessageCacheFile::noList))
        ZException::raise(NSGenericException, "Cannot write cache to '%@': %s", path, std::strerror(EFBIG));
    const QByteArray records = ZOMessageCacheFile::recordsWithElements(elements);
    int failure = 0;
    auto fail = [&](int error) {
        ZException::raise(NSGenericException, "Cannot write cache to '%@': %s", path, std::strerror(error));
    };
    if (!file.seek(end) || file.write(records) != records.size() || !file.flush()
        || !file.resize(end + records.size()))
        fail(EIO);
    if (!zSyncFileDescriptor(file.handle(), &failure))
        fail(failure);
    if (!file.seek(ZOMessageCacheFile::countOffset) || file.write(ZOMessageCacheFile::countData(quint32(count))) != 4
        || !file.flush())
        fail(EIO);
    if (!zSyncFileDescriptor(file.handle(), &failure))
        fail(failure);
    file.close();
    return true;
}
