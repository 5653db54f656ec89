// ZMboxFolder: naming, opening and closing, reading messages, flags.
#include "ZMbox/folder/ZMboxFolder.h"

#include <QCoreApplication>
#include <algorithm>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileHandle.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZFile.h"
#include "ZMbox/file/ZMboxFileLock.h"
#include "ZMbox/file/ZMboxReader.h"
#include "ZMbox/file/ZMboxRewriter.h"
#include "ZMbox/file/ZMboxStatus.h"
#include "ZMbox/folder/ZMboxMessage.h"
#include "ZMbox/folder/ZMboxStore.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMutableFlags.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZMboxFolder, ZFolder, 0) {}

namespace {

const QString inboxName = QStringLiteral("INBOX");

[[noreturn]] void raiseMessaging(const char *text, const QString &argument)
{
    throw ZException(ZMessagingException, zFormat(ZLocalizedString("MboxFolder", text), argument));
}

} // namespace

ZMboxFolder::ZMboxFolder(const std::shared_ptr<ZStore> &store, const QString &path, bool inbox)
    : ZFolder(store), _file(ZFile::fileWithPath(path)), _isInbox(inbox)
{
}

ZMboxFolder::~ZMboxFolder()
{
    // The descriptor's close gives the lock back.
    if (_fileHandle) {
        // An exception leaving a destructor would end the program. Nothing is saved here: flag
        // changes reach the file through close(), and a folder destroyed while open drops them.
        try {
            _fileHandle->closeFile();
        } catch (const ZException &) {
            // Nothing to tell anyone while going away.
        }
    }
}

std::shared_ptr<ZMboxFolder> ZMboxFolder::self()
{
    // Works only while a shared_ptr owns the folder, so it cannot be called from the constructor
    // or the destructor.
    return std::static_pointer_cast<ZMboxFolder>(shared_from_this());
}

QString ZMboxFolder::name() const
{
    return _isInbox ? inboxName : _file->name();
}

QString ZMboxFolder::fullName() const
{
    if (_isInbox)
        return inboxName;
    // The cast gives null for a missing store as well as for one of another kind; both then fall
    // back to the file's full path.
    const auto mboxStore = std::dynamic_pointer_cast<ZMboxStore>(store());
    const QString root = mboxStore ? mboxStore->rootPath() : QString();
    if (root.isEmpty())
        return _file->path();
    const QString relative = _file->relativePathToFile(ZFile(root));
    return relative.isNull() ? _file->path() : relative;
}

bool ZMboxFolder::exists()
{
    return _file->exists();
}

quint64 ZMboxFolder::type()
{
    if (!_file->exists())
        zm::raiseFolderNotFoundException(*this);
    return _file->isDirectory() ? HoldsFolders : HoldsMessages;
}

std::shared_ptr<ZFlags> ZMboxFolder::permanentFlags()
{
    return ZFlags::flagsWithSystemFlags(zmbox::permanentSystemFlags);
}

// Subscription is not kept for mbox folders; the request is ignored.
void ZMboxFolder::setSubscribed(bool) {}

std::shared_ptr<ZFileHandle> ZMboxFolder::openLocked(Fallback fallback)
{
    // Each new try follows a rewrite that finished in between; a file that
    // keeps being replaced faster than it can be opened counts as held.
    constexpr int attempts = 16;
    // The lock belongs to the opened file, not to its path. If a rewrite renames a new file into
    // place between the open and the lock, this descriptor holds the old contents, and its lock
    // would keep nobody away from the new ones. So the path is compared after locking, and a
    // mismatch starts over.
    for (int attempt = 1;; ++attempt) {
        auto handle = _file->fileHandleForUpdating();
        if (!handle && fallback == Fallback::Reading)
            handle = _file->fileHandleForReading();
        else if (!handle && fallback == Fallback::Writing)
            handle = _file->fileHandleForWriting();
        if (!handle)
            return nullptr;
        const int fd = handle->fileDescriptor();
        const bool locked = zmbox::lockFile(fd);
        if (locked && zmbox::isFileAtPath(fd, _file->path()))
            return handle;
        if (locked)
            zmbox::unlockFile(fd);
        try {
            handle->closeFile();
        } catch (const ZException &) {
            // Nothing was written through it.
        }
        // A refused lock raises at once, without waiting or retrying; only a file that was locked
        // but had been replaced is tried again, up to 16 times in all.
        if (!locked || attempt == attempts)
            throw ZException(ZMessagingException,
                             ZLocalizedString("MboxFolder", "The lock of the folder cannot be acquired."));
    }
}

void ZMboxFolder::releaseHandle()
{
    if (!_fileHandle)
        return;
    // A failed unlock is only logged, because the close that follows gives the lock back too. The
    // handle is dropped in every case, so calling this twice does no harm.
    if (!zmbox::unlockFile(_fileHandle->fileDescriptor()))
        ZLog("Unable to release lock");
    try {
        _fileHandle->closeFile();
    } catch (const ZException &) {
        // A failed close leaves nothing to undo.
    }
    _fileHandle.reset();
}

void ZMboxFolder::openWithMode(qint64 mode)
{
    // Both privilege checks come before the old handle is released, so an open refused here leaves
    // a folder that was already open as it was.
    if (!_file->isReadable())
        raiseMessaging("You do not have read privileges of the folder \"%@\".", _file->path());
    if (mode == ReadWrite && !_file->isWritable())
        raiseMessaging("You do not have write privileges of the folder \"%@\".", _file->path());
    // Opening again starts from scratch: our own old lock would refuse us.
    releaseHandle();
    // Cleared before the lock is tried, so that a failure below leaves the folder counted as
    // closed.
    _isOpened = false;
    // A file we may only read is still imported, through a read-only handle.
    auto handle = openLocked(mode == ReadOnly ? Fallback::Reading : Fallback::None);
    if (!handle)
        zm::raiseFolderNotFoundException(*this);
    _fileHandle = handle;
    // Must follow openLocked: the clean-up requires that the caller holds the lock of the file at
    // this path.
    ZMboxRewriter::removeStaleTemporaries(_file->path());
    setMode(mode);
    _messages.clear();
    _modified = false;
    try {
        readMessages();
    } catch (const ZException &e) {
        // Undoes the half-made open: without the release, a folder that reports itself closed
        // would go on holding the lock. The error is raised again as ZMessagingException with its
        // reason and details, so callers see one kind for any ZException while reading.
        _messages.clear();
        releaseHandle();
        setMode(Closed);
        throw ZException(ZMessagingException, e.reason(), e.userInfo());
    }
    _isOpened = true;
    notifyConnectionObserversOfName(ZFolderDidOpenNotification);
}

void ZMboxFolder::openForStreaming(quint64 resumeOffset)
{
    if (!_file->isReadable())
        raiseMessaging("You do not have read privileges of the folder \"%@\".", _file->path());
    releaseHandle();
    _isOpened = false;
    _streamReader.reset();
    auto handle = openLocked(Fallback::Reading);
    if (!handle)
        zm::raiseFolderNotFoundException(*this);
    _fileHandle = handle;
    setMode(ReadOnly);
    _messages.clear();
    _modified = false;
    try {
        const int fd = _fileHandle->fileDescriptor();
        // One scan for the count the status shows; nothing of it is kept.
        qint64 count = 0;
        qint64 before = 0;
        quint64 end = 0;
        ZMboxReader counter(fd);
        ZMboxEntry entry;
        while (counter.nextMessage(entry)) {
            ++count;
            // Counts the messages that lie wholly before the resume point. With messages ending at
            // 100, 250 and 400 and a resumeOffset of 250, before becomes 2.
            if (entry.endOffset <= resumeOffset)
                ++before;
            end = entry.endOffset;
        }
        // The counting reader has reached the end, so a fresh one starts over and passes the
        // messages before the resume point. In the example above it skips two, _streamedOffset
        // becomes 250 and the next message gets number 3.
        _streamReader = std::make_unique<ZMboxReader>(fd);
        _streamedOffset = 0;
        for (qint64 skipped = 0; skipped < before && _streamReader->nextMessage(entry); ++skipped)
            _streamedOffset = entry.endOffset;
        _streamedCount = count;
        _streamedNumber = before;
        // The end of the last message found, but never less than the resume point, even if the
        // file now ends earlier.
        _streamedFileSize = std::max(end, resumeOffset);
    } catch (const ZException &e) {
        _streamReader.reset();
        releaseHandle();
        setMode(Closed);
        throw ZException(ZMessagingException, e.reason(), e.userInfo());
    }
    _isOpened = true;
    notifyConnectionObserversOfName(ZFolderDidOpenNotification);
}

ZMessageList ZMboxFolder::nextMessages(qsizetype count)
{
    ZMessageList window;
    if (!_isOpened || !_streamReader)
        return window;
    const auto folder = self();
    ZMboxEntry entry;
    // The size is tested first, so a full window does not read, and thereby lose, a message that
    // belongs to the next one.
    while (window.size() < count && _streamReader->nextMessage(entry)) {
        auto message = std::make_shared<ZMboxMessage>(folder, ++_streamedNumber, entry.fromLine, entry.headerOffset,
                                                      entry.contentOffset);
        // The constructor gets no end offset; the entry supplies it, and contentDataForMessage
        // needs it to know how far the body reaches.
        message->setLocation(entry);
        _streamedOffset = entry.endOffset;
        window.append(std::move(message));
    }
    return window;
}

void ZMboxFolder::readMessages()
{
    const auto folder = self();
    ZMboxReader reader(_fileHandle->fileDescriptor());
    ZMboxEntry entry;
    while (reader.nextMessage(entry)) {
        // Numbers follow the order in the file, so message n sits at index n - 1;
        // messageWithMessageNumber relies on this.
        auto message = std::make_shared<ZMboxMessage>(folder, _messages.size() + 1, entry.fromLine,
                                                      entry.headerOffset, entry.contentOffset);
        message->setLocation(entry);
        _messages.append(std::move(message));
    }
}

void ZMboxFolder::close(bool expunge)
{
    if (!_isOpened)
        return;
    std::optional<ZException> kept;
    // Only a folder opened for reading and writing is saved; flag changes made in any other mode
    // are dropped with the messages.
    if (mode() == ReadWrite) {
        _doExpungeNotification = false;
        try {
            // Saving comes before releaseHandle, while the file is still open and locked.
            // _modified is read after the expunge, so it reflects what the expunge left to write.
            if (expunge)
                this->expunge();
            if (_modified)
                synchronizeMessages();
        } catch (const ZException &e) {
            // A file that has gone has nothing left to save.
            if (_file->exists() && e.name() != ZFolderNotFoundException)
                kept = e;
        }
        _doExpungeNotification = true;
    }
    releaseHandle();
    _messages.clear();
    _streamReader.reset();
    _streamedCount = _streamedNumber = 0;
    _streamedOffset = _streamedFileSize = 0;
    _isOpened = false;
    _modified = false;
    setMode(Closed);
    notifyConnectionObserversOfName(ZFolderDidCloseNotification);
    if (kept)
        kept->raise();
}

qint64 ZMboxFolder::messageCount()
{
    if (!_isOpened)
        return -1;
    // While streaming _messages is empty, so the count comes from the scan made at opening.
    return _streamReader ? _streamedCount : _messages.size();
}

std::shared_ptr<ZMessage> ZMboxFolder::messageWithMessageNumber(qint64 number)
{
    if (number < 1 || number > _messages.size())
        return nullptr;
    return _messages.at(number - 1);
}

QByteArray ZMboxFolder::headerDataForMessage(const ZMboxMessage &message)
{
    // Empty but not null, which callers can tell apart from a null QByteArray.
    if (!_fileHandle)
        return QByteArray("");
    return ZMboxReader::headerData(_fileHandle->fileDescriptor(), message.headerOffset(),
                                   message.contentOffset());
}

QByteArray ZMboxFolder::contentDataForMessage(const ZMboxMessage &message)
{
    if (!_fileHandle)
        return QByteArray("");
    return ZMboxReader::contentData(_fileHandle->fileDescriptor(), message.contentOffset(),
                                    ZMboxReader::chunksForRange(message.contentOffset(), message.endOffset()));
}

QByteArray ZMboxFolder::linesDataForMessage(const ZMboxMessage &message)
{
    if (!_fileHandle)
        return QByteArray("");
    return ZMboxReader::contentData(_fileHandle->fileDescriptor(), message.headerOffset());
}

void ZMboxFolder::setFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    changeFlags(flags, messages, Change::Set);
}

void ZMboxFolder::addFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    changeFlags(flags, messages, Change::Add);
}

void ZMboxFolder::removeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    changeFlags(flags, messages, Change::Remove);
}

void ZMboxFolder::changeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages,
                              Change change)
{
    // Adding or removing no flags changes nothing, but Set goes on with null or empty flags, since
    // that is how a message's flags are cleared.
    if (messages.isEmpty() || (change != Change::Set && (!flags || flags->isEmpty())))
        return;
    bool changed = false;
    for (const auto &each : messages) {
        const auto message = std::dynamic_pointer_cast<ZMboxMessage>(each);
        if (!message || message->isExpunged())
            continue;
        try {
            const std::shared_ptr<ZFlags> current = message->flags();
            std::shared_ptr<ZFlags> next = flags;
            if (change == Change::Set) {
                // Compares the objects, not their contents: an equal set in another object still
                // counts as a change.
                if (current == flags)
                    continue;
            } else if (!current || current->isEmpty()) {
                // A message without flags has nothing to remove; for Add, next stays the given
                // flags, as there is nothing to merge them with.
                if (change == Change::Remove)
                    continue;
            } else {
                // Skips messages the change would leave alone, such as adding Seen where it is set
                // or removing Deleted where it is not, so their Status header stays untouched.
                if (change == Change::Add ? current->containsFlags(flags.get())
                                          : !current->intersectsFlags(flags.get()))
                    continue;
                // The change is made on a copy, so that anyone else holding the current flags
                // object does not see it change.
                const auto copy = current->mutableCopy();
                change == Change::Add ? copy->addFlags(flags.get()) : copy->removeFlags(flags.get());
                next = copy->copy();
            }
            message->takeFlags(next);
            message->updateStatusHeader();
            changed = true;
        } catch (const ZException &e) {
            // A message that has been removed is passed over and the rest still get their flags;
            // any other error ends the loop.
            if (e.name() != ZMessageRemovedException)
                throw;
        }
    }
    // Sent once, after the loop, and with the whole list given, including messages that were
    // skipped.
    if (changed)
        notifyMessageChangedObserversOfName(ZFolderDidChangeFlagsNotification, messages);
}
