/*
 * Wraps a command's server work in the borrowing, connecting and returning of a store. run fills
 * m_account and m_store and then calls the work with the frame itself, so serverFolder and
 * serverFolderForUIDs, which dereference both, must be called from inside that work. A failure of
 * the work is caught, reworded and held until the lease's scope has ended. Failures raised while
 * the lease is being made are outside that catch and go straight up.
 */
#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"

#include "Ostrel/accountcommands/base/ZIMAPCommandErrors.h"
#include "Ostrel/accountcommands/base/ZIMAPServerFolderName.h"
#include "Ostrel/accountcommands/base/ZIMAPStoreLease.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <exception>

ZIMAPCommandFrame::ZIMAPCommandFrame(ZIMAPAccountCommand &command, QString folderName)
    : m_command(command), m_folderName(std::move(folderName))
{
}

bool ZIMAPCommandFrame::run(const Work &work)
{
    if (m_command.hasAborted())
        return false;
    m_account = m_command.IMAPAccount();
    if (!m_account)
        return false;
    std::exception_ptr failure;
    {
        ZIMAPStoreLease lease(m_command);
        if (!lease.store())
            return false;
        m_store = lease.store();
        try {
            m_command.notifyStatusDidChangeWithFormat(
                ZLocalizedString("Command", "Connecting to the server \"%@\"..."), m_store->hostName());
            if (!m_store->isConnected())
                m_store->connect();
            work(*this);
        } catch (const ZException &e) {
            failure = std::make_exception_ptr(ZIMAPCommandFailure(e, m_account.get(), m_folderName));
        } catch (...) {
            // Exceptions of other types keep their type and text; they too wait until the store is
            // given back.
            failure = std::current_exception();
        }
        // The frame's own reference goes first, so that it does not hold on to the store after the
        // lease has given it back.
        m_store.reset();
        // The lease gives the store back here, before the failure goes up:
        // a caller that retries finds it in the pool.
    }
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

std::shared_ptr<ZIMAPFolder> ZIMAPCommandFrame::serverFolder(const QString &mirrorName)
{
    m_command.notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Opening \"%@\"..."),
                                              m_account->fullDisplayNameForFolderNamed(mirrorName));
    quint8 delimiter = ZIMAPFolder::unknownSeparator;
    const QString name = ZIMAPServerFolderName(*m_store, mirrorName, &delimiter);
    // The text here holds the raw mirror name; when the frame was given a folder name, run
    // replaces it with one that shows that folder's display name.
    if (name.isNull())
        throw ZException(ZFolderNotFoundException,
                         zFormat(ZLocalizedString("Command", "The folder \"%@\" does not exist."), mirrorName));
    // Reusing the selected folder keeps its open state, which lets serverFolderForUIDs skip the
    // open and the comparison.
    if (const std::shared_ptr<ZIMAPFolder> selected = m_store->selectedFolder(); selected && selected->fullName() == name)
        return selected;
    return m_store->folderForName(name, delimiter);
}

std::shared_ptr<ZIMAPFolder> ZIMAPCommandFrame::serverFolderForUIDs(const QString &mirrorName)
{
    const std::shared_ptr<ZIMAPFolder> folder = serverFolder(mirrorName);
    if (folder->isOpened())
        return folder;
    folder->openWithMode(ZFolder::ReadWrite);
    if (UIDValidityMatches(mirrorName, *folder))
        return folder;
    try {
        folder->close(false);
    } catch (const ZException &e) {
        // The mismatch is what the user must learn of; the close is logged.
        ZLog("%@: %@", QStringLiteral("-[ZIMAPAccountCommand closeFolder]"), e);
    }
    throw ZException(ZIMAPUIDValidityMismatchException, QStringLiteral("UIDVALIDITY mismatch"));
}

bool ZIMAPCommandFrame::UIDValidityMatches(const QString &mirrorName, ZIMAPFolder &folder) const
{
    const std::shared_ptr<ZStore> mirror = m_account->localStore();
    const std::shared_ptr<ZFolder> mirrored = mirror ? mirror->folderForName(mirrorName) : nullptr;
    const std::shared_ptr<ZFolderProperty> property = mirrored ? mirrored->property() : nullptr;
    // Stays at -1 if the mirror store, the folder or its property is missing, and a negative value
    // matches anything: -1 accepts whatever the server says, a recorded 7 accepts 7 and refuses 8.
    const qint64 recorded = property ? ostrel::UIDValidity(*property) : -1;
    // A folder never brought up to date has recorded nothing: its mirror
    // holds no UID of the server yet.
    return recorded < 0 || folder.UIDValidity() == recorded;
}
