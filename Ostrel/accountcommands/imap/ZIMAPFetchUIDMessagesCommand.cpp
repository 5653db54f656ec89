/*
 * Downloads message bodies of one IMAP folder into the files of its local mirror, one message
 * after another. doInvoke pairs each mirrored message with the server message of the same UID and
 * hands both to fetch, which writes a temporary file and renames it into place. While it runs, the
 * connection's response stream reports literal bytes back to the command through
 * streamDidReadLiteralOfLength, and the size, process, subtotal and total counters turn them into
 * progress. Two scope guards detach the delegate and close the mirror, also when an exception
 * passes through.
 */
#include "Ostrel/accountcommands/imap/ZIMAPFetchUIDMessagesCommand.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Ostrel/accountcommands/imap/ZIMAPMessageCommandArguments.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZIMAPFetchUIDMessagesCommand, ZIMAPAccountCommand, 0) {}

namespace {

constexpr char fetchOperation[] = "ZIMAPFetchUIDMessagesCommand::fetch";

using namespace ZIMAPMessageCommandArguments;

// A message's size; 0 when it cannot be read (removed meanwhile).
quint64 sizeOf(ZMessage &message)
{
    try {
        // A negative size counts as 0, since a plain cast to quint64 would turn -1 into a huge
        // total.
        return quint64(std::max<qint64>(message.size(), 0));
    } catch (const ZException &) {
        return 0;
    }
}

// True when a file stands at the path that holds the body: any file, but
// an empty one only when the message itself is empty (an empty file is
// what an interrupted download of old left behind).
bool hasBodyFile(const QString &path, ZOLocalMessage &message)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    // A 0 byte file passes for a message of size 0 and fails for one of size 500. sizeOf also
    // gives 0 for an unreadable size, so the empty file then counts as the body.
    return status.st_size != 0 || sizeOf(message) == 0;
}

// A file that is already gone is no failure; other errors are logged, not raised, so this can run
// inside a scope guard.
void removeLogged(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        ZLog("%@: %@", QString::fromLatin1(fetchOperation),
             QStringLiteral("Cannot remove '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

// The response stream of the folder's connection, when it has one.
std::shared_ptr<ZIMAPResponseInputStream> responseStreamOf(ZIMAPFolder &folder)
{
    const std::shared_ptr<ZIMAPProtocol> protocol = folder.checkedProtocol();
    return protocol ? std::dynamic_pointer_cast<ZIMAPResponseInputStream>(protocol->responseInputStream()) : nullptr;
}

} // namespace

ZIMAPFetchUIDMessagesCommand::ZIMAPFetchUIDMessagesCommand(std::shared_ptr<ZObject> account,
                                                           const QString &folderName,
                                                           const std::shared_ptr<const ZSequenceSet> &UIDs)
    : ZIMAPAccountCommand(std::move(account)), _fullName(folderName), _UIDSet(copyOfSet(UIDs))
{
}

QString ZIMAPFetchUIDMessagesCommand::errorTitle() const
{
    const auto account = IMAPAccount();
    return zFormat(ZLocalizedString("Command", "Error occurred while loading messages in the folder \"%@\"."),
                   account ? account->displayNameForFolderNamed(_fullName) : _fullName);
}

bool ZIMAPFetchUIDMessagesCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *fetch = dynamic_cast<const ZIMAPFetchUIDMessagesCommand *>(&other);
    return fetch && fetch->_fullName == _fullName && sameSet(fetch->_UIDSet, _UIDSet);
}

// Called by the stream while a body arrives: the length replaces the current message's process
// count, which doInvoke puts back to 0 after each message.
void ZIMAPFetchUIDMessagesCommand::streamDidReadLiteralOfLength(ZIMAPResponseInputStream &, quint64 length,
                                                                quint64)
{
    setProcess(length);
    notifyStatusDidChange();
}

bool ZIMAPFetchUIDMessagesCommand::hasBody(ZOLocalMessage &mirrored, bool toTemporary)
{
    const QString target = toTemporary ? mirrored.temporaryPath() : mirrored.path();
    return !target.isEmpty() && hasBodyFile(target, mirrored);
}

void ZIMAPFetchUIDMessagesCommand::fetch(const std::shared_ptr<ZOLocalMessage> &mirrored,
                                         const std::shared_ptr<ZIMAPMessage> &onServer, bool toTemporary)
{
    if (!mirrored || !onServer || onServer->isExpunged())
        return;
    const QString target = toTemporary ? mirrored->temporaryPath() : mirrored->path();
    if (target.isEmpty() || hasBodyFile(target, *mirrored))
        return;
    // Written whole beside the target and synced before it takes the name:
    // a dropped connection leaves the target as it was.
    const QString temporary = ostrel::writeMessageToTemporaryFile(*onServer, QFileInfo(target).absolutePath());
    // Armed once the temporary file exists, so a failing flush or rename does not leave it in the
    // mirror's directory.
    auto removeTemporary = qScopeGuard([&temporary] { removeLogged(temporary); });
    onServer->flushCache();
    // Same directory, hence same file system: rename swaps the name in one step and replaces an
    // empty leftover at the target.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
        ZException::raise(NSGenericException, "Cannot write '%@': %s", target, std::strerror(errno));
    // The temporary name is gone after the rename, so there is nothing left for the guard to
    // remove.
    removeTemporary.dismiss();
    int failure = 0;
    if (!zSyncParentDirectory(target, &failure))
        ZLog("%@: %@", QString::fromLatin1(fetchOperation),
             QStringLiteral("Cannot sync the folder of '%1': %2").arg(target, QString::fromLocal8Bit(std::strerror(failure))));
    // Expunged while its body arrived: nothing may be left under its name.
    if (mirrored->isExpunged())
        removeLogged(target);
    else
        mirrored->flushCache();
}

void ZIMAPFetchUIDMessagesCommand::doInvoke()
{
    const auto account = IMAPAccount();
    if (hasAborted() || !account)
        return;
    const auto settings = account->IMAPProperty();
    // Read once before the frame, so one run writes all its files under the same kind of path;
    // without settings that is path(), not temporaryPath().
    const bool toTemporary = settings && settings->cachePolicy() == 2;
    ZIMAPCommandFrame frame(*this, _fullName);
    frame.run([this, toTemporary](ZIMAPCommandFrame &frame) {
        const std::shared_ptr<ZStore> local = frame.account()->localStore();
        const auto mirror = local ? std::dynamic_pointer_cast<ZOLocalFolder>(local->folderForName(_fullName)) : nullptr;
        if (!mirror)
            throw ZException(ZFolderNotFoundException,
                             zFormat(ZLocalizedString("Command", "The folder \"%@\" does not exist."), _fullName));
        const std::shared_ptr<ZIMAPFolder> server = frame.serverFolderForUIDs(_fullName);
        mirror->openWithMode(ZFolder::ReadWrite);
        // Declared before clearProgress and so run after it. The ZException is caught here because
        // an exception leaving a scope guard's destructor ends the process.
        auto closeMirror = qScopeGuard([&mirror] {
            try {
                mirror->close(false);
            } catch (const ZException &e) {
                ZLog("%@: %@", QStringLiteral("-[ZIMAPFetchUIDMessagesCommand doInvoke]"), e);
            }
        });
        // A missing result for the UID set is taken as no messages, and the run then ends without
        // touching the counters or the stream.
        const ZMessageList messages = _UIDSet ? mirror->messagesWithUIDSet(_UIDSet).value_or(ZMessageList())
                                              : mirror->messages();
        if (messages.isEmpty())
            return;
        quint64 total = 0;
        for (const auto &message : messages)
            total += sizeOf(*message);
        setSubtotal(0);
        setTotal(total);
        const std::shared_ptr<ZIMAPResponseInputStream> stream = responseStreamOf(*server);
        // A connection without such a stream still loads the bodies; only the byte progress within
        // a message is lacking.
        if (stream) {
            stream->setDelegate(sharedSelf());
            stream->setMonitorIncrements(progressIncrements());
        }
        // The connection outlives this command in the pool.
        auto clearProgress = qScopeGuard([this, &stream] {
            if (stream) {
                stream->setDelegate(nullptr);
                stream->setMonitorIncrements(0);
            }
            resetProgressCounters();
            notifyStatusDidChange();
        });
        const QString format = ZLocalizedString("Command", "Loading messages in \"%@\" (%lu/%lu,  %@ KB)...");
        const QString shown = frame.account()->fullDisplayNameForFolderNamed(_fullName);
        const quint64 count = quint64(messages.size());
        for (quint64 i = 0; i < count; ++i) {
            const auto mirrored = std::dynamic_pointer_cast<ZOLocalMessage>(messages.at(qsizetype(i)));
            // A negative UID marks a message made offline, which the server cannot be asked for.
            if (!mirrored || mirrored->UID() < 0)
                continue;
            const quint64 size = sizeOf(*mirrored);
            setSize(size);
            notifyStatusDidChangeWithFormat(format, shown, i + 1, count,
                                            QString::asprintf("%01.1f", double(size) / 1024.0));
            try {
                fetch(mirrored, server->messageWithUID(mirrored->UID()), toTemporary);
            } catch (const ZException &e) {
                // A message the server removed meanwhile is passed over and still counted in the
                // subtotal; any other exception ends the loop.
                if (!zb::isName(e, ZMessageRemovedException))
                    throw;
            }
            // The finished message moves from process to subtotal. With sizes 2048 and 1024 the
            // total is 3072; after the first message subtotal is 2048 and process 0, after the
            // second subtotal is 3072.
            setProcess(0);
            setSubtotal(subtotal() + size);
            setSize(0);
        }
    });
}
