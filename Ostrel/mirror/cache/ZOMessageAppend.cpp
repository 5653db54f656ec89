#include "Ostrel/mirror/cache/ZOMessageAppend.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Ostrel/mirror/cache/ZOAppendPrefetch.h"
#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileHandle.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLock.h"
#include "Platform/core/ZLog.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

namespace {

// Messages of one append are written in batches of at most this many, and
// of at most this many bytes the server announced (at least one message).
constexpr qsizetype appendBatchCount = 256;
constexpr qint64 appendBatchBytes = 16 * 1024 * 1024;

// How many messages from first (before end) make one batch of bounded
// bytes: the fetched bodies are held until written.
qsizetype batchLength(const ZMessageList &messages, qsizetype first, qsizetype end)
{
    qsizetype count = 0;
    qint64 bytes = 0;
    for (; first + count < end; ++count) {
        const qint64 size = ostrel::knownServerSize(messages.at(first + count).get());
        if (count > 0 && bytes + size > appendBatchBytes)
            break;
        bytes += size;
    }
    return count;
}

QByteArray fileNameOf(const QString &path)
{
    return QFile::encodeName(QFileInfo(path).fileName());
}

std::exception_ptr cannotWrite(const QString &path, int error)
{
    return std::make_exception_ptr(
        ZException::withFormat(NSGenericException, "Cannot write '%@': %s", path, std::strerror(error)));
}

// A message file written under its hidden temporary name: removed when it
// goes before it is named. Once named the file stays open, for its times.
class ZPendingFile {
public:
    ZPendingFile() = default;
    ZPendingFile(ZPendingFile &&other) noexcept
        : _temporary(std::exchange(other._temporary, QString())), _handle(std::move(other._handle))
    {
    }
    ZPendingFile &operator=(ZPendingFile &&) = delete;
    ~ZPendingFile() { removeTemporary(); }

    void write(ZMessage &message, const QByteArray &bytes, const QString &directory)
    {
        _temporary = ostrel::writeUnsyncedTemporaryFile(message, bytes, directory, &_handle);
    }
    bool isWritten() const { return _handle != nullptr; }
    const QString &temporary() const { return _temporary; }
    int fileDescriptor() const { return _handle->fileDescriptor(); }
    void removeTemporary()
    {
        if (!_temporary.isNull())
            ::unlink(QFile::encodeName(_temporary).constData());
        _temporary = QString();
    }
    // The file has its final name: the temporary one is gone.
    void forgetTemporary() { _temporary = QString(); }

private:
    QString _temporary;
    std::shared_ptr<ZFileHandle> _handle;
};

// What the element says of its message's file: its name (a message without
// UID of the session), the file's time and size, and the header block as
// the file has it (a message written as it was read may end its lines with
// LF alone).
void describeFile(ZOCacheElement &element, const QString &path, int fd, const QByteArray &bytes, bool named,
                  qint64 temporaryUid)
{
    if (named) {
        element.setFileName(fileNameOf(path));
        if (temporaryUid >= 0)
            element.setTemporaryUid(temporaryUid);
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        element.setLastModifiedTimeInterval(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
        if (element.size() == 0)
            element.setSize(quint32(qBound<qint64>(0, qint64(st.st_size), 0xffffffffLL)));
    } else {
        ZLog("%@: %@", QString::fromLatin1(ostrel::messageAppendOperation),
             QString::fromLocal8Bit(std::strerror(errno)));
    }
    const qint64 headerSize =
        bytes.isNull() ? ostrel::measureHeaderSize(path) : ostrel::measureHeaderSizeOfBytes(bytes);
    element.setHeaderSize(headerSize >= 0 && headerSize < qint64(ZOCacheElement::unknownHeaderSize)
                              ? quint32(headerSize)
                              : ZOCacheElement::unknownHeaderSize);
}

} // namespace

struct ZOMessageAppend::Entry {
    std::shared_ptr<ZMessage> message;
    std::shared_ptr<ZOCacheElement> element; // null: skipped
    qint64 uid = -1;
    qint64 temporaryUid = -1;
    QByteArray bytes; // fetched in the batch; null: the message writes itself
    ZPendingFile file;
    QString path; // the final name, once given
};

ZOMessageAppend::ZOMessageAppend(const QString &directory, ZLock &lock, ZOMessageFileNames &names, Options options)
    : _directory(directory), _lock(lock), _names(names), _options(std::move(options))
{
    std::lock_guard<ZLock> guard(_lock);
    _names.beginAppend();
}

ZOMessageAppend::~ZOMessageAppend()
{
    if (_finished)
        return;
    std::lock_guard<ZLock> guard(_lock);
    finish();
}

void ZOMessageAppend::finish()
{
    for (const QByteArray &name : std::as_const(_claimed))
        _names.release(name);
    _claimed.clear();
    _names.endAppend();
    _finished = true;
}

std::exception_ptr ZOMessageAppend::write(const ZMessageList &messages)
{
    for (qsizetype first = 0; first < messages.size() && !_failure;) {
        const qsizetype end = first + std::min<qsizetype>(appendBatchCount, messages.size() - first);
        ostrel::prefetchSummaries(messages.mid(first, end - first));
        while (first < end && !_failure) {
            const qsizetype count = batchLength(messages, first, end);
            writeBatch(messages, first, count);
            first += count;
        }
    }
    return _failure;
}

// One batch, its summaries fetched already. The elements of the messages
// before a failure join what was written all the same (a failed directory
// sync drops the whole batch).
void ZOMessageAppend::writeBatch(const ZMessageList &messages, qsizetype first, qsizetype count)
{
    Entries entries = makeEntries(messages, first, count);
    fetchBodies(entries);
    writeFiles(entries);
    syncFiles(entries);
    nameFiles(entries);
    if (syncNames(entries))
        collect(entries);
}

// Runs one message's step: a message that left its folder meanwhile is
// skipped; any other failure becomes the append's.
template <typename Step> ZOMessageAppend::Outcome ZOMessageAppend::attempt(Step &&step)
{
    try {
        step();
        return Outcome::Done;
    } catch (const ZException &e) {
        if (e.name() == ZMessageRemovedException)
            return Outcome::Skipped;
        _failure = std::current_exception();
    } catch (...) {
        _failure = std::current_exception();
    }
    return Outcome::Failed;
}

ZOMessageAppend::Entries ZOMessageAppend::makeEntries(const ZMessageList &messages, qsizetype first,
                                                      qsizetype count)
{
    Entries entries;
    entries.reserve(size_t(count));
    for (qsizetype i = first; i < first + count && !_failure; ++i) {
        const auto &message = messages.at(i);
        if (!message)
            continue;
        attempt([&] {
            Entry entry;
            entry.message = message;
            entry.element = ZOCacheElement::elementWithMessage(message);
            entry.uid = ostrel::uidInSession(*message, _options.session);
            entry.temporaryUid = _options.firstTemporaryUid >= 0 ? _options.firstTemporaryUid + i : -1;
            if (entry.uid >= 0)
                entry.element->setUid(entry.uid);
            entries.push_back(std::move(entry));
        });
    }
    return entries;
}

bool ZOMessageAppend::needsFile(const Entry &entry) const
{
    return entry.uid < 0 || _options.bodies == ZOBodies::Cached;
}

void ZOMessageAppend::fetchBodies(Entries &entries) const
{
    QList<ZIMAPMessage *> fetched;
    for (const Entry &entry : entries)
        if (needsFile(entry))
            if (auto *imap = dynamic_cast<ZIMAPMessage *>(entry.message.get()))
                fetched.append(imap);
    const QHash<ZIMAPMessage *, QByteArray> bytes = ostrel::prefetchBodies(fetched);
    for (Entry &entry : entries)
        if (needsFile(entry))
            entry.bytes = bytes.value(dynamic_cast<ZIMAPMessage *>(entry.message.get()));
}

// Every file written, none synced yet. A failure drops the entries from
// the failed one on.
void ZOMessageAppend::writeFiles(Entries &entries)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry &entry = entries[i];
        if (!needsFile(entry))
            continue;
        const Outcome outcome = attempt([&] { entry.file.write(*entry.message, entry.bytes, _directory); });
        if (outcome == Outcome::Skipped)
            entry.element.reset();
        if (outcome == Outcome::Failed) {
            entries.resize(i);
            return;
        }
    }
}

void ZOMessageAppend::syncFiles(Entries &entries)
{
    // Writeback of every file starts before the first waits for its own: the
    // later syncs then find their data on disk and their names in a journal
    // already committed, instead of each committing one of its own.
    for (const Entry &entry : entries)
        if (entry.file.isWritten())
            ::sync_file_range(entry.file.fileDescriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        int error = 0;
        if (!entry.file.isWritten() || zSyncFileDescriptor(entry.file.fileDescriptor(), &error))
            continue;
        _failure = cannotWrite(entry.file.temporary(), error);
        entries.resize(i); // their hidden files go with them
        return;
    }
}

// Each file gets its final name under the lock.
void ZOMessageAppend::nameFiles(Entries &entries)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry &entry = entries[i];
        if (!entry.file.isWritten())
            continue;
        const Outcome outcome = attempt([&] {
            std::lock_guard<ZLock> guard(_lock);
            entry.path = _names.claim(entry.file.temporary(), entry.uid, _counter);
            _claimed.append(fileNameOf(entry.path));
        });
        if (outcome != Outcome::Done) {
            entries.resize(i);
            return;
        }
        entry.file.forgetTemporary();
    }
}

// One sync of the directory for all the names of the batch. When it fails
// no name of the batch is acknowledged (it might not survive a power cut):
// the files go, and the failure is the append's.
bool ZOMessageAppend::syncNames(Entries &entries)
{
    const bool named = std::any_of(entries.begin(), entries.end(), [](const Entry &e) { return !e.path.isNull(); });
    int error = 0;
    if (!named || zSyncDirectory(_directory, &error))
        return true;
    {
        std::lock_guard<ZLock> guard(_lock);
        for (const Entry &entry : entries)
            if (!entry.path.isNull()) {
                const QByteArray name = fileNameOf(entry.path);
                _names.release(name);
                _claimed.removeOne(name);
                QFile::remove(entry.path);
            }
    }
    _failure = cannotWrite(_directory, error);
    return false;
}

void ZOMessageAppend::collect(Entries &entries)
{
    for (Entry &entry : entries) {
        if (!entry.element)
            continue;
        if (!entry.path.isNull())
            describeFile(*entry.element, entry.path, entry.file.fileDescriptor(), entry.bytes, entry.uid < 0,
                         entry.temporaryUid);
        _written.append(entry.element);
    }
}
