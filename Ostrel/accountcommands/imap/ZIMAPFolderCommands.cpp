/*
 * Creates, renames, deletes and subscribes folders on the IMAP server, and lists its folders with
 * the subscribed ones among them. Each doInvoke works inside the run of a ZIMAPCommandFrame, which
 * lends it a store; mirror names are turned into server names there before a ZIMAPFolder is asked
 * to act. Creating, renaming and deleting report a refusal by a bool and an error text, so those
 * commands look at the folder's state afterwards to choose the message they raise. The listing
 * command leaves its result in three members, set together at the end.
 */
#include "Ostrel/accountcommands/imap/ZIMAPFolderCommands.h"

#include "Ostrel/accountcommands/base/ZIMAPCommandErrors.h"
#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Ostrel/accountcommands/base/ZIMAPServerFolderName.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZIMAPCreateFolderCommand, ZIMAPAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPRenameFolderCommand, ZIMAPAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPSubscribeCommand, ZIMAPAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPDeleteFolderCommand, ZIMAPAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPGetSubscriptionsCommand, ZIMAPAccountCommand, 0) {}

namespace {

// Separates the levels of a mirror name. The server's own delimiter may differ, which is why names
// go through ZIMAPServerFolderName before use.
const QChar folderCommandSeparator = u'/';

QString folderCommandShownName(const ZIMAPAccountCommand &command, const QString &fullName)
{
    // Without an account there is no display name to ask for, and the full name is shown as it is.
    const auto account = command.IMAPAccount();
    return account ? account->displayNameForFolderNamed(fullName) : fullName;
}

QString folderCommandFullShownName(const ZIMAPAccountCommand &command, const QString &fullName)
{
    const auto account = command.IMAPAccount();
    return account ? account->fullDisplayNameForFolderNamed(fullName) : fullName;
}

// The format is both the key for the Command string table and the text with a single %@ for the
// argument, so callers pass it untranslated.
[[noreturn]] void folderCommandFail(const char *format, const QString &argument)
{
    throw ZException(NSGenericException, zFormat(ZLocalizedString("Command", format), argument));
}

// The server's own words when it gave some, else the text of ours.
[[noreturn]] void folderCommandFailWithText(const QString &serverText, const char *format, const QString &argument)
{
    if (!serverText.isEmpty())
        throw ZException(NSGenericException, zFormat(ZLocalizedString("Service", "%@ Protocol Error: %@"),
                                                     QStringLiteral("IMAP"), serverText));
    folderCommandFail(format, argument);
}

// The server folder of a mirror name, made afresh (no command goes out):
// the folder selected on the connection may be a stale object of the name.
std::shared_ptr<ZIMAPFolder> folderCommandServerFolder(ZIMAPStore &store, const QString &mirrorName)
{
    // Filled in by the name lookup and passed on to folderForName, so the new folder object is
    // made with the delimiter its name was built with.
    quint8 delimiter = ZIMAPFolder::unknownSeparator;
    const QString name = ZIMAPServerFolderName(store, mirrorName, &delimiter);
    if (name.isNull())
        throw ZException(ZFolderNotFoundException,
                         zFormat(ZLocalizedString("Command", "The folder \"%@\" does not exist."), mirrorName));
    return store.folderForName(name, delimiter);
}

bool folderCommandContains(const ZFolderList &folders, const ZFolder &folder)
{
    for (const auto &one : folders)
        if (one && one->isEqual(folder))
            return true;
    return false;
}

} // namespace

// --- Create

ZIMAPCreateFolderCommand::ZIMAPCreateFolderCommand(std::shared_ptr<ZObject> account, const QString &parentFullName,
                                                   const QString &name, quint64 type)
    : ZIMAPAccountCommand(std::move(account)), _parentFullName(parentFullName), _name(name), _type(type)
{
}

QString ZIMAPCreateFolderCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", "Error occurred while creating the folder \"%@\"."), _name);
}

bool ZIMAPCreateFolderCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *peer = dynamic_cast<const ZIMAPCreateFolderCommand *>(&other);
    // The same name under another parent, or with another type, is a different command.
    return peer && peer->_parentFullName == _parentFullName && peer->_name == _name && peer->_type == _type;
}

void ZIMAPCreateFolderCommand::doInvoke()
{
    // No folder name is given to the frame: the folder to be made does not exist yet.
    ZIMAPCommandFrame frame(*this);
    frame.run([this](ZIMAPCommandFrame &frame) {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Creating \"%@\"..."), _name);
        const char *heldSeparator = "The name \"%@\" cannot be used for a folder: it holds the separator \"%@\".";
        // Refused before the join: with the parent Work, a name of a/b would give Work/a/b and so
        // mean a folder two levels down. An empty name would give Work/.
        if (_name.isEmpty() || _name.contains(folderCommandSeparator))
            throw ZException(NSGenericException,
                             zFormat(ZLocalizedString("Command", heldSeparator), _name,
                                     QString(folderCommandSeparator)));
        // Parent Work and name Plans give Work/Plans; with an empty parent the folder is made at
        // the top as Plans.
        const QString fullName = _parentFullName.isEmpty() ? _name : _parentFullName + folderCommandSeparator + _name;
        // The parent is a folder of the mirror and maps: a name that does
        // not holds the server's delimiter, and would split into folders.
        quint8 delimiter = ZIMAPFolder::unknownSeparator;
        const QString serverName = ZIMAPServerFolderName(*frame.store(), fullName, &delimiter);
        // Where the server's delimiter is a dot, the name v1.2 ends here, and the message shows
        // the dot that the lookup put in delimiter.
        if (serverName.isNull())
            throw ZException(NSGenericException, zFormat(ZLocalizedString("Command", heldSeparator), _name,
                                                         QString(QChar(QLatin1Char(char(delimiter))))));
        const std::shared_ptr<ZIMAPFolder> folder = frame.store()->folderForName(serverName, delimiter);
        QString error;
        if (folder->createWithType(_type, &error))
            return;
        // After a refusal, the clash is named only when the folder there has every type bit asked
        // for. If messages and folders were asked for and it holds only messages, the server's
        // text or the general one is raised instead.
        if (folder->exists() && (folder->type() & _type) == _type)
            folderCommandFail("The folder with the name \"%@\" already exists.", _name);
        folderCommandFailWithText(error, "Cannot create the folder with the name \"%@\".", _name);
    });
}

// --- Rename

ZIMAPRenameFolderCommand::ZIMAPRenameFolderCommand(std::shared_ptr<ZObject> account, const QString &fullName,
                                                   const QString &newFullName)
    : ZIMAPAccountCommand(std::move(account)), _fullName(fullName), _newFullName(newFullName)
{
}

QString ZIMAPRenameFolderCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", "Error occurred while renaming the folder \"%@\"."),
                   folderCommandShownName(*this, _fullName));
}

bool ZIMAPRenameFolderCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *peer = dynamic_cast<const ZIMAPRenameFolderCommand *>(&other);
    return peer && peer->_fullName == _fullName && peer->_newFullName == _newFullName;
}

void ZIMAPRenameFolderCommand::doInvoke()
{
    ZIMAPCommandFrame frame(*this, _fullName);
    frame.run([this](ZIMAPCommandFrame &frame) {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Renaming \"%@\"..."),
                                        folderCommandFullShownName(*this, _fullName));
        ZIMAPStore &store = *frame.store();
        // Both names are mapped before the rename is tried, so one that cannot be mapped raises
        // ZFolderNotFoundException with the folder still under its old name.
        const std::shared_ptr<ZIMAPFolder> from = folderCommandServerFolder(store, _fullName);
        const std::shared_ptr<ZIMAPFolder> to = folderCommandServerFolder(store, _newFullName);
        QString error;
        if (from->renameTo(to, &error))
            return;
        // Both folders there after a refusal, and both holding messages, means the new name is
        // taken. If the target is only a parent of other folders, the server's text is used, or
        // the general one when it gave none.
        if (from->exists() && to->exists() && (from->type() & ZFolder::HoldsMessages)
            && (to->type() & ZFolder::HoldsMessages))
            folderCommandFail("The folder with the name \"%@\" already exists.",
                              folderCommandShownName(*this, _newFullName));
        folderCommandFailWithText(error, "Could not rename the folder \"%@\".",
                                  folderCommandShownName(*this, _fullName));
    });
}

// --- Subscribe

ZIMAPSubscribeCommand::ZIMAPSubscribeCommand(std::shared_ptr<ZObject> account, const QString &fullName,
                                             bool subscribed)
    : ZIMAPAccountCommand(std::move(account)), _fullName(fullName), _subscribed(subscribed)
{
}

QString ZIMAPSubscribeCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", _subscribed
                                                   ? "Error occurred while subscribing to the folder \"%@\"."
                                                   : "Error occurred while unsubscribing from the folder \"%@\"."),
                   folderCommandShownName(*this, _fullName));
}

bool ZIMAPSubscribeCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *peer = dynamic_cast<const ZIMAPSubscribeCommand *>(&other);
    // Subscribing to a folder and unsubscribing from it are unequal, so one does not pass for the
    // other.
    return peer && peer->_fullName == _fullName && peer->_subscribed == _subscribed;
}

void ZIMAPSubscribeCommand::doInvoke()
{
    ZIMAPCommandFrame frame(*this, _fullName);
    frame.run([this](ZIMAPCommandFrame &frame) {
        notifyStatusDidChangeWithFormat(
            ZLocalizedString("Command", _subscribed ? "Subscribing to \"%@\"..." : "Unsubscribing from \"%@\"..."),
            folderCommandFullShownName(*this, _fullName));
        folderCommandServerFolder(*frame.store(), _fullName)->setSubscribed(_subscribed);
    });
}

// --- Delete

ZIMAPDeleteFolderCommand::ZIMAPDeleteFolderCommand(std::shared_ptr<ZObject> account, const QString &fullName)
    : ZIMAPAccountCommand(std::move(account)), _fullName(fullName)
{
}

QString ZIMAPDeleteFolderCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", "Error occurred while deleting the folder \"%@\"."),
                   folderCommandShownName(*this, _fullName));
}

bool ZIMAPDeleteFolderCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *peer = dynamic_cast<const ZIMAPDeleteFolderCommand *>(&other);
    return peer && peer->_fullName == _fullName;
}

void ZIMAPDeleteFolderCommand::doInvoke()
{
    ZIMAPCommandFrame frame(*this, _fullName);
    // Around the whole of frame.run, so a folder missing already at the name lookup and one that
    // vanishes during the work end alike, as success.
    try {
        frame.run([this](ZIMAPCommandFrame &frame) {
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting \"%@\"..."),
                                            folderCommandFullShownName(*this, _fullName));
            const std::shared_ptr<ZIMAPFolder> folder = folderCommandServerFolder(*frame.store(), _fullName);
            // A delete can leave behind an entry that holds only folders, and another delete is
            // then tried on that entry. The count starts at 1, so with a limit of 3 at most three
            // deletes are made.
            for (int round = 1;; ++round) {
                QString error;
                const bool deleted = folder->deleteFolder(false, &error);
                // Asked before the result of the delete is looked at: a refused delete of a folder
                // that is gone counts as done.
                if (!folder->exists())
                    return;
                if (!deleted)
                    folderCommandFailWithText(error, "Could not delete the folder \"%@\".",
                                              folderCommandShownName(*this, _fullName));
                // A folder the server keeps only as the parent of others
                // stays; one kept as an empty folder-only entry goes again.
                if ((folder->type() & (ZFolder::HoldsMessages | ZFolder::HoldsFolders)) != ZFolder::HoldsFolders
                    || !folder->folders().isEmpty())
                    return;
                if (round >= ZIMAPMaxDeleteRounds)
                    folderCommandFail("The server still lists the folder \"%@\" after deleting it.",
                             folderCommandShownName(*this, _fullName));
                // An abort stops between two rounds, without an error and with the entry still on
                // the server.
                if (hasAborted())
                    return;
            }
        });
    } catch (const ZException &e) {
        // Gone is what was asked for.
        if (!zb::isName(e, ZFolderNotFoundException))
            throw;
    }
}

// --- Subscriptions

ZIMAPGetSubscriptionsCommand::ZIMAPGetSubscriptionsCommand(std::shared_ptr<ZObject> account)
    : ZIMAPAccountCommand(std::move(account))
{
}

QString ZIMAPGetSubscriptionsCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while getting subscription status.");
}

void ZIMAPGetSubscriptionsCommand::doInvoke()
{
    ZIMAPCommandFrame frame(*this);
    try {
        frame.run([this](ZIMAPCommandFrame &frame) {
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Getting subscription status..."));
            ZIMAPStore &store = *frame.store();
            const auto settings = frame.account()->IMAPProperty();
            // Without settings the prefix is a null string, which is empty too, so the listing
            // then starts at the default folder.
            const QString prefix = settings ? zb::ZB_stringByNormalizingPath(settings->serverPathPrefix()) : QString();
            const std::shared_ptr<ZFolder> root =
                prefix.isEmpty() ? store.defaultFolder()
                                 : std::static_pointer_cast<ZFolder>(folderCommandServerFolder(store, prefix));
            // In an IMAP list pattern * also matches across the hierarchy delimiter, so folders at
            // every depth below the root come back in one list.
            ZFolderList folders = root->foldersWithPattern(QStringLiteral("*"));
            ZFolderList subscribed = root->subscribedFoldersWithPattern(QStringLiteral("*"));
            // A prefix below which the server lists its folders leaves the
            // Inbox out, yet it is where new mail arrives.
            const std::shared_ptr<ZFolder> inbox = store.folderForName(QStringLiteral("INBOX"));
            // The list is searched first, so exists is asked only for an Inbox it lacks. With the
            // prefix Mail and a listing of Mail/a, the result is INBOX, Mail/a.
            if (inbox && !folderCommandContains(folders, *inbox) && inbox->exists()) {
                folders.prepend(inbox);
                // Subscription is settled separately: an added Inbox that is not subscribed joins
                // the folders only.
                if (!folderCommandContains(subscribed, *inbox) && inbox->isSubscribed())
                    subscribed.prepend(inbox);
            }
            // Assigned after the last question to the server, so a run that fails leaves the
            // results as they were before it.
            _defaultFolder = root;
            _folders = folders;
            _subscribedFolders = subscribed;
        });
    } catch (const ZException &e) {
        if (!zb::isName(e, ZFolderNotFoundException))
            throw;
        const auto folder = zObject<ZFolder>(e.userInfo().value(ZFolderKey));
        const QString name = folder ? folder->fullName() : QString();
        // A fresh exception carries the display name in its text but keeps name, user info and
        // call stack, so handlers that match on the name still work and the trace points to the
        // first raise.
        ZException named(e.name(),
                         zFormat(ZLocalizedString("Command", "The folder \"%@\" does not exist."),
                                 folderCommandShownName(*this, name)),
                         e.userInfo());
        named.setCallStackReturnAddresses(e.callStackReturnAddresses());
        throw named;
    }
}
