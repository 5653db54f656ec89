// Moves of ZMessageIndex between folders of one file system: the message
// file is hard-linked into this index's directory instead of being written
// anew, so only the directory sync is left of what the append costs. The
// source expunges afterwards as usual; its tombstone then drops the old
// name only.
#include "ZLocal/index/ZMessageIndex.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"

namespace {

std::atomic<ZMessageIndex::Linker> s_linker{nullptr};

// 0, or the error.
int linkFile(const char *from, const char *to)
{
    const ZMessageIndex::Linker linker = s_linker.load();
    return (linker ? linker(from, to) : ::link(from, to)) == 0 ? 0 : errno;
}

struct Linked {
    ZIndexElement::Ref element; // the copy listed here
    QByteArray path;
};

} // namespace

void ZMessageIndex::setLinkerForTesting(Linker linker)
{
    s_linker = linker;
}

ZIndexElements ZMessageIndex::linkElementsFrom(ZMessageIndex &source, const ZIndexElements &elements)
{
    if (&source == this || elements.isEmpty())
        return elements;
    ZIndexElements left;
    QList<Linked> linked;
    {
        // Both directories stay as they are meanwhile: the source's file
        // cannot be buried under the link, nor a name given here twice.
        std::scoped_lock directories(source._directoryLock, _directoryLock);
        ensureProcessLock();
        const QString directory = _directoryFile->path();
        const QString sourceDirectory = source._directoryFile->path();
        const qint64 now = qint64(::time(nullptr));
        const int pid = int(::getpid());
        qint64 n = 0;
        for (const ZIndexElement::Ref &element : elements) {
            ZIndexElement::Ref copy;
            {
                std::lock_guard<std::mutex> guard(source._elementsLock);
                if (element && source._elements.contains(element))
                    copy = element->copy();
            }
            if (!copy || !copy->hasPlainFileName()) {
                left.append(element);
                continue;
            }
            const QByteArray from = QFile::encodeName(sourceDirectory + u'/' + copy->fileNameString());
            QString name;
            QByteArray path;
            int error = 0;
            // The append's naming: a name this index listed or gave once is
            // never given again.
            for (;; ++n) {
                name = zFormat("%ld.%d_", now, pid) + QString::number(n);
                {
                    std::lock_guard<std::mutex> guard(_elementsLock);
                    if (_usedNames.contains(name.toUtf8()))
                        continue;
                }
                path = QFile::encodeName(directory + u'/' + name);
                error = linkFile(from.constData(), path.constData());
                if (error != EEXIST)
                    break;
            }
            ++n;
            struct stat status;
            if (error == 0 && (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))) {
                // A link to something else than a message file: written
                // anew instead.
                ::unlink(path.constData());
                error = EINVAL;
            }
            if (error != 0) {
                if (error != EXDEV)
                    ZLog("Message index: '%@' not linked (%@); written anew", QFile::decodeName(from),
                         QString::fromLocal8Bit(::strerror(error)));
                left.append(element);
                continue;
            }
            copy->setFileNameString(name);
            copy->setFileModificationTimeInterval(double(status.st_mtim.tv_sec)
                                                  + double(status.st_mtim.tv_nsec) / 1e9);
            {
                // Reserved now, so the next name of this loop passes it by.
                std::lock_guard<std::mutex> guard(_elementsLock);
                _usedNames.insert(copy->fileName());
            }
            linked.append({copy, path});
        }
        if (!linked.isEmpty() && !zSyncDirectory(directory)) {
            // The names might not survive a power loss: the messages are
            // written anew instead, and the source keeps them until then.
            for (const Linked &one : std::as_const(linked))
                ::unlink(one.path.constData());
            ZLog("Message index: '%@' not synced; the moved messages are written anew", directory);
            return elements;
        }
        std::lock_guard<std::mutex> guard(_elementsLock);
        for (const Linked &one : std::as_const(linked)) {
            _elements.append(one.element);
            if (_unreadMessageCount >= 0 && isUnread(*one.element))
                ++_unreadMessageCount;
        }
        if (!linked.isEmpty())
            noteModified();
    }
    if (!linked.isEmpty()) {
        ZIndexElements added;
        added.reserve(linked.size());
        for (const Linked &one : std::as_const(linked))
            added.append(one.element);
        notifyFolders(Callback::Add, added);
    }
    return left;
}
