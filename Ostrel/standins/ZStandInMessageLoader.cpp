/*
 * Downloads a mirrored IMAP message from the server into its local file. shouldLoadMessage tells
 * whether there is something to fetch, and loadMessage does it with a ZStandInIMAPServerCommand.
 * The running command is kept in _loading, guarded by _mutex, so that cancelLoadingMessage can
 * find and abort it from another thread.
 */
#include "Ostrel/standins/ZStandInMessageLoader.h"

#include <QFile>
#include <QSaveFile>

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/standins/ZStandInIMAPRoadServices.h"
#include "Platform/core/ZException.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/store/ZFolderNames.h"

namespace {
// Null when the message has no folder or its account is not an IMAP one.
std::shared_ptr<ZIMAPAccount> loaderAccountOf(const ZMessage &message)
{
    const std::shared_ptr<ZFolder> folder = message.folder();
    return folder ? std::dynamic_pointer_cast<ZIMAPAccount>(ostrel::account(*folder)) : nullptr;
}
} // namespace

bool ZStandInMessageLoader::shouldLoadMessage(const std::shared_ptr<ZMessage> &message, bool *isOnline)
{
    const auto mirrored = std::dynamic_pointer_cast<ZOLocalMessage>(message);
    // Worth loading only with a UID of 0 or more, no file at the path yet and a size other than 0.
    if (!mirrored || mirrored->UID() < 0 || QFile::exists(mirrored->path()) || mirrored->size() == 0)
        return false;
    const auto account = loaderAccountOf(*mirrored);
    if (!account)
        return false;
    // Written only when the answer is true; otherwise the caller's variable keeps its value.
    if (isOnline)
        *isOnline = account->isOnline();
    return true;
}

void ZStandInMessageLoader::loadMessage(const std::shared_ptr<ZMessage> &message)
{
    const auto mirrored = std::dynamic_pointer_cast<ZOLocalMessage>(message);
    const auto account = mirrored ? loaderAccountOf(*mirrored) : nullptr;
    if (!account)
        return;
    // Read now and copied into the step, which then does not touch the message object.
    const QString folderName = mirrored->folder()->fullName();
    const qint64 uid = mirrored->UID();
    const QString path = mirrored->path();
    auto command = std::make_shared<ZStandInIMAPServerCommand>(
        account, folderName, true, [=](ZStandInIMAPServerCommand &, ZIMAPStore *store) {
            const auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(store->folderForName(folderName));
            folder->openWithMode(ZFolder::ReadOnly);
            QByteArray bytes;
            try {
                const auto found = folder->messageWithUID(uid);
                // Throwing here keeps a vanished message from leaving an empty file behind.
                if (!found)
                    throw ZException(ZMessageRemovedException, QStringLiteral("The message is gone from the server"));
                auto out = std::make_shared<ZDataOutputStream>();
                found->writeToStream(out);
                bytes = out->data();
            } catch (...) {
                // The folder is closed on failure too, before the command hands the store back.
                folder->close(false);
                throw;
            }
            folder->close(false);
            // QSaveFile puts the file in place only on commit. A partial file at this path would
            // make shouldLoadMessage treat the message as loaded.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                throw ZException(NSGenericException, QStringLiteral("Cannot write %1").arg(path));
        });
    command->setRaisesUserAbortException(true);
    {
        std::lock_guard guard(_mutex);
        // Entered before invoke, so a cancel can find the command as soon as it starts.
        _loading.insert(message.get(), command);
    }
    try {
        command->invoke();
    } catch (...) {
        std::lock_guard guard(_mutex);
        // Removed on failure as well, since the key is a bare address that a later message could
        // reuse.
        _loading.remove(message.get());
        throw;
    }
    {
        std::lock_guard guard(_mutex);
        _loading.remove(message.get());
    }
    // Reached only after a successful load, when the file is in place.
    mirrored->flushCache();
}

void ZStandInMessageLoader::cancelLoadingMessage(const std::shared_ptr<ZMessage> &message)
{
    std::shared_ptr<ZCommand> command;
    {
        std::lock_guard guard(_mutex);
        // The copied pointer keeps the command alive if the load ends meanwhile, and abort runs
        // without the mutex held. With no load under way it is null.
        command = _loading.value(message.get());
    }
    if (command)
        command->abort();
}
