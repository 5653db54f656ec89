// The process-wide registry of message indices (one per folder directory),
// the one writer thread that writes what changed, and the folder set an
// index calls back.
#include "ZLocal/index/ZMessageIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unistd.h>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"

namespace {

struct Registry {
    std::mutex lock;
    std::condition_variable loaded;
    QHash<QString, ZMessageIndex::Ref> indices; // guarded by lock
    QSet<QString> loading;                      // guarded by lock
};

Registry &registry()
{
    static Registry *const r = new Registry; // never freed: the exit hook uses it
    return *r;
}

// The one writer thread: wakes every interval, and a short delay after a
// change, and writes what changed.
struct Writer {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;  // guarded by lock
    std::optional<std::chrono::steady_clock::time_point> due; // guarded by lock
    std::thread thread; // started once, under the registry lock
};

Writer &writer()
{
    static Writer *const w = new Writer;
    return *w;
}

// One pass over the registry at a time; a second caller waits for the first
// and then makes its own (a change the first pass had already gone by is
// still written).
std::mutex s_passLock;
std::atomic<bool> s_syncThreadAborted{false};

void exitHook() { ZMessageIndex::synchronizeAtExit(); }

void scheduleWrite()
{
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.due)
        return; // a write is coming: this change joins it
    w.due = std::chrono::steady_clock::now() + std::chrono::seconds(ZMessageIndex::changeWriteDelaySeconds);
    w.wake.notify_all();
}

void writeRegisteredIndices();

void writerLoop()
{
    using Clock = std::chrono::steady_clock;
    Writer &w = writer();
    auto nextPass = Clock::now() + std::chrono::seconds(ZMessageIndex::writerIntervalSeconds);
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(w.lock);
            for (;;) {
                if (w.stop)
                    return;
                const auto until = w.due ? std::min(*w.due, nextPass) : nextPass;
                if (Clock::now() >= until)
                    break;
                w.wake.wait_until(guard, until);
            }
            w.due.reset();
        }
        nextPass = Clock::now() + std::chrono::seconds(ZMessageIndex::writerIntervalSeconds);
        writeRegisteredIndices();
    }
}

// Under the registry lock.
void startWriterOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    std::atexit(exitHook);
    writer().thread = std::thread(writerLoop);
}

// The key of a folder directory in the registry: its canonical path, or for
// a directory not made yet, its nearest existing ancestor's canonical path
// and the rest of the path.
QString canonicalDirectoryPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    const qsizetype slash = absolute.lastIndexOf(u'/');
    if (slash <= 0)
        return absolute;
    const QString parent = canonicalDirectoryPath(absolute.left(slash));
    return (parent == QLatin1String("/") ? QString() : parent) + absolute.mid(slash);
}

} // namespace

// --- Registry

ZMessageIndex::Ref ZMessageIndex::indexWithFolderDirectory(
    const ZFile &folderDirectory, const std::shared_ptr<ZMessageIndexObserver> &folder)
{
    const QString key = canonicalDirectoryPath(folderDirectory.path());
    Registry &r = registry();
    Ref index;
    {
        std::unique_lock<std::mutex> guard(r.lock);
        startWriterOnce();
        // One load per directory at a time: a second index on it would
        // write over the first one's changes.
        r.loaded.wait(guard, [&] { return !r.loading.contains(key); });
        index = r.indices.value(key);
        if (index)
            ++index->_refCounter;
        else
            r.loading.insert(key);
    }
    if (!index) {
        // Loading reads files: done outside the registry lock.
        std::exception_ptr failure;
        Ref fresh;
        try {
            fresh = std::make_shared<ZMessageIndex>(folderDirectory);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(r.lock);
            r.loading.remove(key);
            if (fresh) {
                index = fresh;
                r.indices.insert(key, index);
                ++index->_refCounter;
            }
        }
        r.loaded.notify_all();
        if (failure)
            std::rethrow_exception(failure);
    }
    if (folder)
        index->addFolder(folder);
    return index;
}

void ZMessageIndex::removeIndexWithFolderDirectory(const ZFile &folderDirectory,
                                                   const ZMessageIndexObserver *folder)
{
    Registry &r = registry();
    Ref released;
    QString key;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        key = canonicalDirectoryPath(folderDirectory.path());
        if (!r.indices.contains(key)) {
            // The path no longer leads where it did (a link changed): found
            // by the path it was asked for with.
            for (auto it = r.indices.cbegin(); it != r.indices.cend(); ++it)
                if (it.value()->_folderDirectory->path() == folderDirectory.path())
                    key = it.key();
        }
        const Ref index = r.indices.value(key);
        if (!index)
            return;
        if (folder)
            index->removeFolder(folder);
        if (--index->_refCounter <= 0) {
            released = r.indices.take(key);
            // Until its changes are on disk the directory counts as loading:
            // a folder asking for it meanwhile would otherwise read the old
            // file, find the new message files and list them without their
            // flags. The caller (a folder giving its index back) may still
            // hold the index, so its destructor is no place for this write.
            r.loading.insert(key);
        }
    }
    if (!released)
        return;
    try {
        // Also when nothing is left to write: a write the writer thread has
        // under way is waited for (synchronize takes the directory lock).
        if (released->exists())
            released->synchronize();
    } catch (const std::exception &e) {
        ZLog("Could not write message index to '%@': %@", released->indexFile()->path(), QString::fromUtf8(e.what()));
    }
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.loading.remove(key);
    }
    r.loaded.notify_all();
}

namespace {

void writeRegisteredIndices()
{
    std::lock_guard<std::mutex> pass(s_passLock);
    QList<ZMessageIndex::Ref> snapshot;
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        snapshot = registry().indices.values();
    }
    for (const ZMessageIndex::Ref &index : snapshot) {
        if (s_syncThreadAborted)
            break;
        // A large index written a moment ago waits (the writer comes back
        // shortly): its writes hold the directory, and appends wait for it.
        if (!index->isWriteDue()) {
            scheduleWrite();
            continue;
        }
        // One index that cannot be written does not keep the others back.
        try {
            index->synchronize();
        } catch (const ZException &e) {
            ZLog("Exception raised in +[ZMessageIndex synchronizeMessageIndices].  Ignored.  Exception: %@",
                 e.description());
        } catch (const std::exception &e) {
            ZLog("Exception raised in +[ZMessageIndex synchronizeMessageIndices].  Ignored.  Exception: %@",
                 QString::fromUtf8(e.what()));
        }
    }
}

} // namespace

void ZMessageIndex::synchronizeMessageIndices()
{
    writeRegisteredIndices();
}

void ZMessageIndex::synchronizeAtExit()
{
    // The program calls this before static destruction when it quits; the
    // exit hook is the fallback for any other exit.
    Writer &w = writer();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        w.stop = true;
    }
    w.wake.notify_all();
    if (w.thread.joinable() && w.thread.get_id() != std::this_thread::get_id()) {
        // A write under way finishes its index, then the loop stops.
        s_syncThreadAborted = true;
        w.thread.join();
    }
    s_syncThreadAborted = false;
    synchronizeMessageIndices();
    ::sync();
}

void ZMessageIndex::addFolder(const std::shared_ptr<ZMessageIndexObserver> &folder)
{
    _folders.add(folder);
}

void ZMessageIndex::removeFolder(const ZMessageIndexObserver *folder)
{
    _folders.remove(folder);
}

void ZMessageIndex::notifyFolders(Callback callback, const ZIndexElements &elements)
{
    const auto folders = _folders.snapshot();
    static const char *const names[] = {"messageIndex:didAddElements:", "messageIndex:didExpungeElements:",
                                        "messageIndex:didChangeFlags:", "messageIndex:didChangeCharset:"};
    for (const auto &folder : folders) {
        try {
            switch (callback) {
            case Callback::Add:
                folder->messageIndexDidAddElements(*this, elements);
                break;
            case Callback::Expunge:
                folder->messageIndexDidExpungeElements(*this, elements);
                break;
            case Callback::Flags:
                folder->messageIndexDidChangeFlags(*this, elements);
                break;
            case Callback::Charset:
                folder->messageIndexDidChangeCharset(*this, elements);
                break;
            }
        } catch (const std::exception &e) {
            auto *object = dynamic_cast<ZObject *>(folder.get());
            const QString reason = dynamic_cast<const ZException *>(&e)
                                       ? static_cast<const ZException &>(e).description()
                                       : QString::fromUtf8(e.what());
            ZLog("Exception raised during invoking -[%@ %@].  Ignored.  Exception: %@",
                 object ? object->className() : QStringLiteral("?"), QString::fromLatin1(names[int(callback)]),
                 reason);
        }
    }
}

// Under _elementsLock: the list differs from the file; the writer writes it
// shortly.
void ZMessageIndex::noteModified()
{
    _modified = true;
    scheduleWrite();
}
