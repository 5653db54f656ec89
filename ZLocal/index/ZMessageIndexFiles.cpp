// Message files of ZMessageIndex coming and going. Appends: messages
// written to hidden temporary files with no lock held, synced by groups,
// then named and listed under the directory lock, one group finishing on a
// thread of its own while the next is written. Expunges: files buried as
// tombstones until an index without them is written.
#include "ZLocal/index/ZMessageIndex.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <future>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileHandle.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/streams/ZBufferedOutputStream.h"
#include "ZBasic/streams/ZFileStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZLocal/index/ZWrittenMessageGroup.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZService.h"

namespace {

const QString messageRemovedException = QStringLiteral("ZMessageRemovedException");

[[noreturn]] void raiseFileFailure(const char *text, const QString &path,
                                   const ZException *previous = nullptr)
{
    const QString reason = zFormat(ZLocalizedString("LocalFolder", text), path);
    throw zb::exceptionWithName(ZMessagingException, reason,
                                previous ? previous->userInfo() : QVariantMap(), previous);
}

constexpr quint64 messageBufferSize = 64 * 1024;

// Writes the message to a new hidden file in directory; syncs it when
// asked (a group is synced at once afterwards).
ZStagedMessage writeTemporaryMessage(ZMessage &message, const QString &directory, bool synchronize)
{
    QByteArray pattern = QFile::encodeName(directory + QLatin1String("/.new.XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        raiseFileFailure("Failed to write the message file \"%@\".", QFile::decodeName(pattern));
    auto handle = std::make_shared<ZFileHandle>(fd);
    // Most messages reach the file in one write.
    auto stream =
        ZBufferedOutputStream::streamWithStream(ZFileStream::streamWithFileHandle(handle), messageBufferSize);
    ZStagedMessage staged;
    staged.temporaryPath = pattern;
    try {
        message.writeToStream(stream);
        stream->flush();
        if (synchronize)
            handle->synchronizeFile();
        // Naming the file later changes neither its time nor its size.
        struct stat status;
        if (::fstat(fd, &status) == 0) {
            staged.modificationTime = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
            staged.size = qint64(status.st_size);
            // mkstemp makes 0600 less the umask: only an odd umask needs the change.
            if ((status.st_mode & 07777) != 0600)
                ::fchmod(fd, 0600);
        } else {
            ::fchmod(fd, 0600);
        }
        handle->closeFile();
    } catch (...) {
        try {
            handle->closeFile();
        } catch (const ZException &e) {
            ZLog("%@: %@", QStringLiteral("-[ZMessageIndex appendMessages:]"), e.description());
        }
        ::unlink(pattern.constData());
        throw;
    }
    return staged;
}

void discardStaged(const std::vector<ZStagedMessage> &staged, size_t from)
{
    for (size_t i = from; i < staged.size(); ++i)
        ::unlink(staged[i].temporaryPath.constData());
}

// The last message written, when its element could not be made.
void dropUnfinished(std::vector<ZStagedMessage> &staged)
{
    if (staged.empty() || staged.back().element)
        return;
    discardStaged(staged, staged.size() - 1);
    staged.pop_back();
}

// Gives the temporary file its final name unless that name exists: 0, or
// the error. One rename where the file system has it, else a link and an
// unlink.
int nameStagedFile(const QByteArray &temporaryPath, const QByteArray &path)
{
    if (::renameat2(AT_FDCWD, temporaryPath.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    if (::link(temporaryPath.constData(), path.constData()) != 0)
        return errno;
    ::unlink(temporaryPath.constData());
    return 0;
}

// Messages written, then synced at once, per group: a bound on the memory
// a group holds and on what a failed sync throws away.
constexpr qsizetype appendGroupSize = 256;
// Groups being synced and named while the next one is written.
constexpr qsizetype finishingDepth = 2;

} // namespace

// --- Append

ZWrittenMessageGroup ZMessageIndex::writeGroup(const QList<std::shared_ptr<ZMessage>> &messages)
{
    // The messages write themselves, and their elements are made, with no
    // lock held: both call into the message (and a local message into its
    // own index).
    const QString directory = _directoryFile->path();
    const QByteArray directoryPath = QFile::encodeName(directory);
    ZWrittenMessageGroup group;
    // A group is synced with its file system at once: opened first, the
    // directory reports any write of the group that failed.
    const bool alone = messages.size() < 2;
    if (!alone) {
        group.directoryFD = ::open(directoryPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (group.directoryFD < 0) {
            try {
                raiseFileFailure("Failed to write the message file \"%@\".", directory);
            } catch (...) {
                group.failure = std::current_exception();
            }
            return group;
        }
    }
    std::vector<ZStagedMessage> &staged = group.staged;
    staged.reserve(size_t(messages.size()));
    for (const auto &message : messages) {
        if (!message)
            continue;
        try {
            try {
                staged.push_back(writeTemporaryMessage(*message, directory, alone));
            } catch (const ZException &e) {
                if (e.name() == NSFileHandleOperationException)
                    raiseFileFailure("Failed to write the message file \"%@\".", directory, &e);
                throw;
            }
            staged.back().element = ZIndexElement::elementWithMessage(message);
            staged.back().element->keepHeaderCacheEncoded();
        } catch (const ZException &e) {
            dropUnfinished(staged);
            if (e.name() == messageRemovedException)
                continue;
            group.failure = std::current_exception();
            break;
        } catch (...) {
            dropUnfinished(staged);
            group.failure = std::current_exception();
            break;
        }
    }
    return group;
}

namespace {

// Drops a written group that will not be finished: no final name appears.
void discardWrittenGroup(ZWrittenMessageGroup &group)
{
    discardStaged(group.staged, 0);
    group.staged.clear();
    if (group.directoryFD >= 0)
        ::close(group.directoryFD);
    group.directoryFD = -1;
}

} // namespace

std::exception_ptr ZMessageIndex::finishGroup(ZWrittenMessageGroup &group, qint64 *lastTime, qint64 *lastNumber,
                                              ZIndexElements *added)
{
    const QString directory = _directoryFile->path();
    std::vector<ZStagedMessage> &staged = group.staged;
    std::exception_ptr failure = group.failure;
    // Every byte on the disk before any final name appears.
    if (group.directoryFD >= 0) {
        const bool synced = staged.empty() || ::syncfs(group.directoryFD) == 0;
        ::close(group.directoryFD);
        group.directoryFD = -1;
        if (!synced) {
            discardStaged(staged, 0);
            try {
                raiseFileFailure("Failed to write the message file \"%@\".", directory);
            } catch (...) {
                return std::current_exception();
            }
        }
    }
    if (staged.empty())
        return failure;

    // The final names appear with the whole messages in them, and the
    // elements join the list before the directory lock goes: an index
    // write never misses a file that exists under its final name.
    std::lock_guard<std::mutex> directoryGuard(_directoryLock);
    try {
        ensureProcessLock();
    } catch (...) {
        discardStaged(staged, 0);
        return std::current_exception();
    }
    const qint64 now = qint64(::time(nullptr));
    const int pid = int(::getpid());
    qint64 n = *lastTime == now ? *lastNumber + 1 : 0;
    QStringList names;
    QList<QByteArray> paths;
    for (size_t i = 0; i < staged.size(); ++i, ++n) {
        QString name;
        QByteArray path;
        int error = 0;
        for (;; ++n) {
            name = zFormat("%ld.%d_", now, pid) + QString::number(n);
            {
                // A name this index listed or gave once is never given
                // again, even when its file is gone: repair after a crash
                // would take the new message for the old one, with its
                // flags.
                std::lock_guard<std::mutex> guard(_elementsLock);
                if (_usedNames.contains(name.toUtf8()))
                    continue;
            }
            path = QFile::encodeName(directory + u'/' + name);
            error = nameStagedFile(staged[i].temporaryPath, path);
            if (error != EEXIST)
                break;
        }
        if (error != 0) {
            discardStaged(staged, i);
            staged.resize(i);
            try {
                raiseFileFailure("Failed to write the message file \"%@\".", QFile::decodeName(path));
            } catch (...) {
                failure = std::current_exception();
            }
            break;
        }
        names << name;
        paths << path;
    }
    if (names.isEmpty())
        return failure;
    if (!zSyncDirectory(directory)) {
        // The names might not survive a power loss: not stored, so not
        // acknowledged.
        for (const QByteArray &path : std::as_const(paths))
            ::unlink(path.constData());
        try {
            raiseFileFailure("Failed to write the message file \"%@\".", QFile::decodeName(paths.first()));
        } catch (...) {
            return std::current_exception();
        }
    }
    *lastTime = now;
    *lastNumber = n - 1;

    std::lock_guard<std::mutex> guard(_elementsLock);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const ZStagedMessage &one = staged[size_t(i)];
        const ZIndexElement::Ref &element = one.element;
        element->setFileNameString(names.at(i));
        element->setFileModificationTimeInterval(one.modificationTime);
        if (element->size() >= ZIndexElement::missingSize)
            element->setSize(one.size < qint64(ZIndexElement::missingSize) ? quint32(one.size)
                                                                           : ZIndexElement::missingSize);
        _usedNames.insert(element->fileName());
        _elements.append(element);
        if (_unreadMessageCount >= 0 && isUnread(*element))
            ++_unreadMessageCount;
        added->append(element);
    }
    noteModified();
    return failure;
}

void ZMessageIndex::appendMessages(const QList<std::shared_ptr<ZMessage>> &messages)
{
    if (messages.isEmpty())
        return;
    qint64 lastTime = 0, lastNumber = 0;
    ZIndexElements added;
    std::exception_ptr failure;
    // Pipelined: groups are synced and named on threads of their own while
    // the next ones are written here, up to finishingDepth groups ahead, so
    // one slow sync does not stop the writing. Each finishing waits for the
    // one before it: groups finish in order, a group is named only after its
    // own sync, and after a failure the groups behind it are dropped
    // unnamed.
    std::deque<std::shared_future<std::exception_ptr>> finishing;
    const auto oldestFinished = [&finishing] {
        std::exception_ptr result = finishing.front().get();
        finishing.pop_front();
        return result;
    };
    const auto oldestReady = [&finishing] {
        return finishing.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    for (qsizetype start = 0; start < messages.size(); start += appendGroupSize) {
        auto group = std::make_shared<ZWrittenMessageGroup>(writeGroup(messages.mid(start, appendGroupSize)));
        while (!failure && !finishing.empty() && oldestReady())
            failure = oldestFinished();
        if (!failure && qsizetype(finishing.size()) >= finishingDepth)
            failure = oldestFinished();
        if (failure) {
            discardWrittenGroup(*group);
            break;
        }
        const bool last = group->failure || start + appendGroupSize >= messages.size();
        const std::shared_future<std::exception_ptr> before =
            finishing.empty() ? std::shared_future<std::exception_ptr>() : finishing.back();
        const auto finish = [this, group, before, &lastTime, &lastNumber, &added] {
            if (before.valid())
                if (std::exception_ptr earlier = before.get()) {
                    discardWrittenGroup(*group);
                    return earlier;
                }
            return finishGroup(*group, &lastTime, &lastNumber, &added);
        };
        if (last) {
            failure = finish();
            break;
        }
        try {
            finishing.push_back(std::async(std::launch::async, finish).share());
        } catch (const std::system_error &) {
            // No thread to be had: this group is finished here.
            if ((failure = finish()))
                break;
        }
    }
    // Every group started has finished (or was dropped) before the return.
    while (!finishing.empty()) {
        std::exception_ptr result = oldestFinished();
        if (!failure)
            failure = result;
    }
    if (!added.isEmpty())
        notifyFolders(Callback::Add, added);
    if (failure)
        std::rethrow_exception(failure);
}

// --- Expunge

ZIndexElements ZMessageIndex::expunge()
{
    ZIndexElements chosen;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        for (const auto &element : _elements)
            if (element->flags() && element->flags()->containsSystemFlags(ZFlags::Deleted))
                chosen.append(element);
    }
    return doExpungeElements(chosen);
}

ZIndexElements ZMessageIndex::expungeElements(const ZIndexElements &elements)
{
    ZIndexElements chosen;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        for (const auto &element : elements)
            if (element && element->flags() && element->flags()->containsSystemFlags(ZFlags::Deleted))
                chosen.append(element);
    }
    return doExpungeElements(chosen);
}

// Under _directoryLock: takes the element's file away from its name. It is
// renamed to a hidden tombstone, removed once an index without the element is
// written: a crash before that leaves the tombstone, and the next load drops
// the element instead of listing a message the user expunged. False when the
// file is still there.
bool ZMessageIndex::buryFile(const ZIndexElement &element)
{
    const auto file = element.fileWithParentFile(*_directoryFile);
    if (!file)
        return true; // never a path: nothing to remove
    const QString tombstone = QLatin1String(tombstonePrefix) + element.fileNameString();
    const QByteArray from = QFile::encodeName(file->path());
    const QByteArray to = QFile::encodeName(_directoryFile->path() + u'/' + tombstone);
    if (::rename(from.constData(), to.constData()) == 0) {
        _tombstones.append(tombstone);
        return true;
    }
    if (errno == ENOENT) {
        // Gone already: an empty tombstone still keeps the element out.
        const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            _tombstones.append(tombstone);
        }
        return true;
    }
    // No tombstone to be had (a name too long for one): removed at once.
    return element.deleteWithParentFile(*_directoryFile) || !file->exists();
}

ZIndexElements ZMessageIndex::doExpungeElements(const ZIndexElements &chosen)
{
    ZIndexElements removed;
    std::exception_ptr failure;
    for (const auto &element : chosen) {
        std::lock_guard<std::mutex> directoryGuard(_directoryLock);
        try {
            ensureProcessLock();
        } catch (...) {
            failure = std::current_exception();
            break;
        }
        {
            std::lock_guard<std::mutex> guard(_elementsLock);
            if (!_elements.contains(element))
                continue; // expunged meanwhile by another caller
        }
        if (!buryFile(*element)) {
            try {
                raiseFileFailure("Failed to delete the message file \"%@\".",
                                 element->fileWithParentFile(*_directoryFile)->path());
            } catch (...) {
                failure = std::current_exception();
            }
            break;
        }
        std::lock_guard<std::mutex> guard(_elementsLock);
        const qsizetype at = _elements.indexOf(element);
        if (at < 0)
            continue;
        _elements.removeAt(at);
        noteModified();
        if (_unreadMessageCount >= 0 && isUnread(*element))
            --_unreadMessageCount;
        removed.append(element);
    }
    if (!removed.isEmpty())
        notifyFolders(Callback::Expunge, removed);
    if (failure)
        std::rethrow_exception(failure);
    return removed;
}
