/*
 * Clears what the mirror holds of one IMAP folder, either the body files alone or the message
 * records as a whole. A run takes a store lease first, then opens the mirror folder, walks its
 * messages and either unlinks files one by one or gathers the messages, to be flagged and expunged
 * together after the walk. The mirror folder is closed again on both the normal and the failing
 * way out. A ZFolderNotFoundException ends the run as success; other exceptions reach the caller.
 */
#include "Ostrel/accountcommands/imap/ZIMAPEmptyCacheCommand.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "Ostrel/accountcommands/base/ZIMAPStoreLease.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZIMAPEmptyCacheCommand, ZIMAPAccountCommand, 0) {}

namespace {
constexpr char emptyOperation[] = "-[ZIMAPEmptyCacheCommand doInvoke]";
} // namespace

ZIMAPEmptyCacheCommand::ZIMAPEmptyCacheCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                                               bool cachedFilesOnly)
    : ZIMAPAccountCommand(std::move(account)), _fullName(folderName), _cachedFilesOnly(cachedFilesOnly)
{
}

QString ZIMAPEmptyCacheCommand::errorTitle() const
{
    const auto account = IMAPAccount();
    return zFormat(ZLocalizedString("Command", "Error occurred while emptying the cache in the folder \"%@\"."),
                   account ? account->displayNameForFolderNamed(_fullName) : _fullName);
}

bool ZIMAPEmptyCacheCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *empty = dynamic_cast<const ZIMAPEmptyCacheCommand *>(&other);
    return empty && empty->_fullName == _fullName && empty->_cachedFilesOnly == _cachedFilesOnly;
}

void ZIMAPEmptyCacheCommand::doInvoke()
{
    const auto account = IMAPAccount();
    if (hasAborted() || !account)
        return;
    // Held for the folder's name only: no update or fetch of it meanwhile.
    ZIMAPStoreLease lease(*this);
    // Without a store the run ends here with no error and the mirror is left untouched.
    if (!lease.store())
        return;
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Emptying cache in \"%@\"..."),
                                    account->fullDisplayNameForFolderNamed(_fullName));
    try {
        const std::shared_ptr<ZStore> local = account->localStore();
        const auto mirror = local ? std::dynamic_pointer_cast<ZOLocalFolder>(local->folderForName(_fullName)) : nullptr;
        if (!mirror || !mirror->exists())
            return;
        mirror->openWithMode(ZFolder::ReadWrite);
        try {
            ZMessageList fetched;
            for (const auto &message : mirror->messages()) {
                const auto mirrored = std::dynamic_pointer_cast<ZOLocalMessage>(message);
                // Made offline: the replay still needs it.
                if (!mirrored || mirrored->UID() < 0)
                    continue;
                if (!_cachedFilesOnly) {
                    fetched << message;
                    continue;
                }
                const QString path = mirrored->path();
                // A file already gone (ENOENT) counts as removed, so the message's cache is
                // flushed then too. Any other failure is logged and the walk goes on, with that
                // message's cache kept.
                if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
                    ZLog("%@: %@", QString::fromLatin1(emptyOperation),
                         QStringLiteral("Cannot remove '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
                else
                    mirrored->flushCache();
            }
            // Flagged Deleted before the expunge, in a single pass for the whole list; with only
            // the files asked for, the list is empty and no record changes.
            if (!fetched.isEmpty()) {
                mirror->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), fetched);
                mirror->expungeMessages(fetched);
            }
        } catch (...) {
            // A ZException from close is only logged, so the rethrow below still carries the
            // failure that stopped the work.
            try {
                mirror->close(false);
            } catch (const ZException &e) {
                ZLog("%@: %@", QString::fromLatin1(emptyOperation), e);
            }
            throw;
        }
        // Outside the inner try, so a failing close is not answered with a second close.
        mirror->close(false);
    } catch (const ZException &e) {
        if (!zb::isName(e, ZFolderNotFoundException))
            throw;
    }
}
