// Appending messages to a message cache: each message's file is written
// under a hidden name with no lock held (an IMAP message fetches its body
// meanwhile), given its final name under the cache lock, and its element
// joins the index, in memory while the cache is open, straight into the
// index file while it is closed.
#include "Ostrel/commands/cache/ZOMessageCache.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

#include "Ostrel/commands/cache/ZOCacheElement.h"
#include "Ostrel/commands/cache/ZOMessageCacheFile.h"
#include "Ostrel/commands/cache/ZOMessageFiles.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/jobs/ZCaughtException.h"
#include "ZIMAP/message/ZIMAPMessage.h"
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
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const auto &message = messages.at(i);
        if (!message)
            continue;
        try {
            added.append(appendOne(message, firstTemporaryUid >= 0 ? firstTemporaryUid + i : -1, bodies, session,
                                   &lastTime, &lastNumber));
        } catch (const ZException &e) {
            if (e.name() == ZMessageRemovedException)
                continue; // left its folder meanwhile
            failure = std::current_exception();
            break;
        } catch (...) {
            failure = std::current_exception();
            break;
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

std::shared_ptr<ZOCacheElement> ZOMessageCache::appendOne(const std::shared_ptr<ZMessage> &message,
                                                          qint64 temporaryUid, ZOBodies bodies,
                                                          const std::shared_ptr<ZSession> &session,
                                                          qint64 *lastTime, qint64 *lastNumber)
{
    // The element first: an IMAP message fetches what it lacks (its UID
    // among it) in one round trip; afterwards it is asked only what it holds.
    const auto element = ZOCacheElement::elementWithMessage(message);
    const qint64 uid = uidInSession(*message, session);
    if (uid >= 0) {
        element->setUid(uid);
        if (bodies == ZOBodies::NotCached)
            return element;
    }

    const QString temporary = ostrel::writeMessageToTemporaryFile(*message, _path);
    QString path;
    try {
        std::lock_guard<ZLock> guard(_lock);
        path = claimFileName(temporary, uid, lastTime, lastNumber);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    QFile::remove(temporary);
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    int error = 0;
    if (!zSyncDirectory(_path, &error)) {
        // A name that might not survive a power cut is not acknowledged.
        std::lock_guard<ZLock> guard(_lock);
        _namesInFlight.remove(name);
        QFile::remove(path);
        ZException::raise(NSGenericException, "Cannot write '%@': %s", path, std::strerror(error));
    }

    if (uid < 0) {
        element->setFileName(name);
        if (temporaryUid >= 0)
            element->setTemporaryUid(temporaryUid);
    }
    double time = 0;
    qint64 size = 0;
    if (ostrel::messageFileAttributes(path, &time, &size, &error)) {
        element->setLastModifiedTimeInterval(time);
        if (element->size() == 0)
            element->setSize(quint32(qBound<qint64>(0, size, 0xffffffffLL)));
    } else {
        ZLog("%@: %@", appendOperation, QString::fromLocal8Bit(std::strerror(error)));
    }
    // The header block as the file has it: a message written as it was read
    // may end its lines with LF alone.
    const qint64 headerSize = ostrel::measureHeaderSize(path);
    element->setHeaderSize(headerSize >= 0 && headerSize < qint64(ZOCacheElement::unknownHeaderSize)
                               ? quint32(headerSize)
                               : ZOCacheElement::unknownHeaderSize);
    return element;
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
