// ZMboxFolder: appending, rewriting the file and expunging.
#include "ZMbox/folder/ZMboxFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileHandle.h"
#include "ZBasic/files/ZFile.h"
#include "ZMbox/file/ZMboxFileLock.h"
#include "ZMbox/file/ZMboxRewriter.h"
#include "ZMbox/file/ZMboxWriter.h"
#include "ZMbox/folder/ZMboxMessage.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolderNames.h"

QByteArray ZMboxFolder::fromLineOfMessage(ZMessage &message)
{
    // A message that came from an mbox keeps its From line byte for byte, so a rewrite does not
    // alter the sender or date noted there.
    if (const auto mbox = dynamic_cast<ZMboxMessage *>(&message); mbox && !mbox->fromLine().isNull())
        return mbox->fromLine();
    const ZInetAddressList from = message.fromAddresses();
    // Without a usable sender the address stays null, and without a sent time the date stays
    // unset; the writer fills in for both.
    const QByteArray addrSpec = from.isEmpty() || !from.first() ? QByteArray() : from.first()->encodedAddrSpec();
    double seconds = 0;
    qint64 offset = 0;
    std::optional<ZDate> date;
    if (message.getSentTimeIntervalSince1970(&seconds, &offset))
        date = ZDate::withTimeIntervalSince1970(seconds);
    // The offset goes along so that the line can show the time in the sender's own zone.
    return ZMboxWriter::fromLine(addrSpec, date, offset);
}

void ZMboxFolder::raiseSaveFailure(const ZException &cause)
{
    // These two already say what callers need and pass unchanged; any other failure is wrapped as
    // a save failure with its reason and user info.
    if (cause.name() == ZFolderNotFoundException || cause.name() == ZMessagingException)
        cause.raise();
    zRaiseMboxSaveFailure(cause.reason(), cause.userInfo());
}

namespace {

// Whether what the file holds before offset ends in a line end (an empty
// file does); true when that cannot be read (a handle for writing only).
bool endsWithLineEnd(ZFileHandle &handle, quint64 offset)
{
    if (offset == 0)
        return true;
    char last = '\n';
    // At offset 58 this reads byte 57. pread leaves the file position alone, so the write that
    // follows still goes to the end the caller sought.
    const ssize_t n = ::pread(handle.fileDescriptor(), &last, 1, off_t(offset - 1));
    return n != 1 || last == '\n' || last == '\r';
}

// Cuts the file back to offset after a failed write; answers the failure to
// raise (a cut that fails too is told with it).
ZException cutBack(ZFileHandle &handle, quint64 offset, const ZException &failure)
{
    try {
        handle.truncateFileAtOffset(offset);
        return failure;
    } catch (const ZException &e) {
        // The name and user info stay those of the first failure; only the reason grows by the
        // second one.
        return ZException(failure.name(), failure.reason() + QLatin1String("; ") + e.reason(), failure.userInfo());
    }
}

} // namespace

// Appends to the open file, or opens and locks it for this call. A failure is kept in a variable
// instead of thrown, so that syncing, notifying, unlocking and closing still happen before it is
// raised at the end. Messages written whole before a failing one stay: if the third of five fails,
// two are in the file and are announced, and the call still raises.
void ZMboxFolder::appendMessages(const ZMessageList &messages)
{
    if (messages.isEmpty())
        return;
    std::shared_ptr<ZFileHandle> handle = _fileHandle;
    const bool openedHere = !handle;
    if (openedHere) {
        handle = openLocked(Fallback::Writing);
        if (!handle) {
            // Saved first, because type() may make system calls that change errno.
            const int failure = errno;
            type(); // a missing file is ZFolderNotFoundException
            zRaiseMboxSaveFailure(QString::fromLocal8Bit(std::strerror(failure)));
        }
    }
    std::optional<ZException> failure;
    quint64 offset = 0;
    try {
        offset = handle->seekToEndOfFile();
    } catch (const ZException &e) {
        failure = e;
    }
    if (failure) {
        try {
            // A missing file counts for more than the failure it caused, so type() gets the chance
            // to replace the error.
            type();
        } catch (const ZException &e) {
            failure = e;
        }
    }
    // Stays at the old end of the file for taking the whole batch back, while offset moves on with
    // each message.
    const quint64 start = offset;
    // A last line without its line end would take the next From line into
    // itself, and the new message into the one before: the line end first.
    bool lineEndFirst = !failure && !endsWithLineEnd(*handle, offset);
    const auto folder = self();
    QList<std::shared_ptr<ZMboxMessage>> appended;
    bool cut = false;
    for (qsizetype i = 0; !failure && i < messages.size(); ++i) {
        const auto &each = messages.at(i);
        if (!each)
            continue;
        QByteArray fromLine, data;
        try {
            auto mbox = std::dynamic_pointer_cast<ZMboxMessage>(each);
            // Number 0 is a placeholder: this copy only supplies bytes, and the message that joins
            // the folder is made after the write.
            if (!mbox)
                mbox = std::make_shared<ZMboxMessage>(each, folder, 0);
            // Must come before the bytes are taken, or flags changed in memory would be missing
            // from the written Status header.
            mbox->updateStatusHeader();
            fromLine = fromLineOfMessage(*mbox);
            data = mbox->rfc822Data();
            // The bytes are in data now, so a message from a file can drop its parts; a fresh copy
            // has no header offset and keeps them.
            mbox->flushCache();
        } catch (const ZException &e) {
            try {
                type();
            } catch (const ZException &missing) {
                failure = missing;
                break;
            }
            // A message expunged in its own folder is skipped and the rest still go in.
            if (e.name() == ZMessageRemovedException)
                continue;
            failure = e;
            break;
        }
        QByteArray buffer;
        if (lineEndFirst)
            buffer.append('\n');
        // offset is where the first byte of the buffer lands in the file, including a line end put
        // in front.
        const ZMboxEntry entry = ZMboxWriter::appendMessage(buffer, offset, fromLine, data);
        try {
            handle->writeData(buffer);
        } catch (const ZException &e) {
            // Half a message would read as a message at the next open.
            failure = cutBack(*handle, offset, e);
            // Makes the sync below run even when no message was written, so that the shortened
            // file reaches the disk too.
            cut = true;
            try {
                type();
            } catch (const ZException &missing) {
                failure = missing;
            }
            break;
        }
        // Cleared after a successful write, not earlier: a skipped message leaves the line end due
        // for the next one.
        lineEndFirst = false;
        offset += quint64(buffer.size());
        // With 3 messages in the folder and none appended yet, the first new one gets 3 + 0 + 1 =
        // 4.
        auto message = std::make_shared<ZMboxMessage>(folder, _messages.size() + appended.size() + 1,
                                                      entry.fromLine, entry.headerOffset, entry.contentOffset);
        // Adds the end offset, which the constructor does not take.
        message->setLocation(entry);
        appended.append(std::move(message));
    }
    if (!appended.isEmpty() || cut) {
        // An export is reported done only once it would survive a power loss.
        try {
            handle->synchronizeFile();
        } catch (const ZException &e) {
            // Without the sync no message of the batch counts as saved, so the file goes back to
            // its length before the call and the list is emptied, which also suppresses the
            // notification.
            failure = cutBack(*handle, start, e);
            appended.clear();
        }
    }
    if (!appended.isEmpty()) {
        // Added before observers are told, so that they find the new messages in the folder. A
        // closed folder keeps no list and just notifies.
        if (_isOpened)
            _messages.append(appended);
        notifyMessageCountObserversOfName(ZFolderDidAddMessagesNotification,
                                          ZMessageList(appended.begin(), appended.end()));
    }
    if (openedHere) {
        // Needs the descriptor, so it comes before the close.
        zmbox::unlockFile(handle->fileDescriptor());
        try {
            handle->closeFile();
        } catch (const ZException &) {
            // The messages are written and synced; a failed close loses nothing.
        }
    }
    if (failure)
        raiseSaveFailure(*failure);
}

// Writes the messages to a new file, commits it, and only then switches the handle and the
// offsets. Raising before the commit leaves the handle and the offsets as they were, so the
// messages go on reading from the old file.
void ZMboxFolder::synchronizeMessages()
{
    ZMboxRewriter rewriter(_file->path());
    // The new places are collected here and not set at once, because messages still to be written
    // are read from the old file at their old offsets.
    QList<std::pair<std::shared_ptr<ZMboxMessage>, ZMboxEntry>> written;
    for (const auto &message : std::as_const(_messages)) {
        QByteArray fromLine, data;
        try {
            fromLine = fromLineOfMessage(*message);
            data = message->rfc822Data();
            // Flags changed since survive the drop: they are put back
            // into the Status header when it is read again.
            message->flushCache();
        } catch (const ZException &e) {
            if (e.name() == ZMessageRemovedException)
                continue;
            raiseSaveFailure(e);
        }
        written.append({message, rewriter.writeMessage(fromLine, data)});
    }
    const auto handle = rewriter.commit();
    // The messages now read from the new file, which holds the lock.
    auto old = _fileHandle;
    _fileHandle = handle;
    if (old) {
        try {
            old->closeFile();
        } catch (const ZException &) {
            // The old file is gone from its name; nothing is lost.
        }
    }
    // Handle and offsets belong together: no message may be read between the switch above and this
    // loop, or it would look in the new file at an old place.
    for (const auto &[message, entry] : written)
        message->setLocation(entry);
}

ZMessageList ZMboxFolder::removeExpunged(const ZMessageList &result)
{
    // Nothing to remove means no rewrite, and pending flag changes stay marked as modified.
    if (result.isEmpty())
        return result;
    _messages.removeIf([](const std::shared_ptr<ZMboxMessage> &m) { return m->isExpunged(); });
    // Numbers are index + 1 again: with 1 and 3 of three removed, message 2 becomes number 1.
    // expungeMessages relies on this to find a message by its number.
    for (qsizetype i = 0; i < _messages.size(); ++i)
        _messages[i]->setMessageNumber(i + 1);
    if (_doExpungeNotification)
        notifyMessageCountObserversOfName(ZFolderDidRemoveMessagesNotification, result);
    synchronizeMessages();
    // Reached only when the rewrite did not raise; the flags are then in the file.
    _modified = false;
    return result;
}

namespace {

void checkExpungeAllowed(bool opened, qint64 mode)
{
    // Checked before the mode, so a closed folder is reported as closed whatever its mode says.
    if (!opened)
        throw ZException(NSInternalInconsistencyException,
                         QStringLiteral("This operation is not allowed on a closed folder"));
    if (mode != ZFolder::ReadWrite)
        throw ZException(NSInternalInconsistencyException, QStringLiteral("Cannot expunge read-only folder"));
}

bool isDeleted(ZMessage &message)
{
    // flags() raises for an expunged message, so callers test isExpunged first.
    const auto flags = message.flags();
    return flags && flags->containsSystemFlags(ZFlags::Deleted);
}

} // namespace

ZMessageList ZMboxFolder::expunge()
{
    checkExpungeAllowed(_isOpened, mode());
    ZMessageList result;
    for (const auto &message : std::as_const(_messages)) {
        // Messages marked expunged earlier join the result without a look at their flags, which
        // would raise.
        if (!message->isExpunged()) {
            if (!isDeleted(*message))
                continue;
            message->setExpunged(true);
        }
        result.append(message);
    }
    return removeExpunged(result);
}

ZMessageList ZMboxFolder::expungeMessages(const ZMessageList &messages)
{
    // The complete list in folder order is the same as a full expunge, which also returns messages
    // already marked expunged; the path below skips those.
    if (messages.size() == _messages.size()
        && std::equal(messages.begin(), messages.end(), _messages.begin()))
        return expunge();
    checkExpungeAllowed(_isOpened, mode());
    ZMessageList sorted = messages;
    // Puts the result in folder order whatever order the caller used. Null entries count as 0,
    // sort to the front and are skipped below.
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return (a ? a->messageNumber() : 0) < (b ? b->messageNumber() : 0);
    });
    ZMessageList result;
    for (const auto &message : std::as_const(sorted)) {
        // Also drops duplicates: the first occurrence marks the message, so the second is found
        // expunged.
        if (!message || message->isExpunged())
            continue;
        const qint64 index = message->messageNumber() - 1;
        // Number 2 is looked up at index 1 and must be this very object, so a message of another
        // folder with the same number is ignored. The range test has to come before at().
        if (index < 0 || index >= _messages.size() || _messages.at(index) != message || !isDeleted(*message))
            continue;
        message->setExpunged(true);
        result.append(message);
    }
    return removeExpunged(result);
}
