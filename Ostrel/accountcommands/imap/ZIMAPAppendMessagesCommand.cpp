/*
 * Uploads messages, or one stored literal, into a server folder and keeps what was sent and the
 * server's answer for reading afterwards. The message form opens closed source folders while it is
 * constructed and remembers them, so the run can read the messages and the destructor can undo the
 * opening. The run translates the folder name to the server's, creates the folder if that is
 * wanted and needed, then appends. The literal form opens no folders and leaves the list of
 * appended messages empty.
 */
#include "Ostrel/accountcommands/imap/ZIMAPAppendMessagesCommand.h"

#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Ostrel/accountcommands/base/ZIMAPServerFolderName.h"
#include "Ostrel/accountcommands/imap/ZIMAPMessageCommandArguments.h"
#include "Ostrel/accountcommands/imap/ZIMAPUIDMessageCommands.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZLiteral.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZIMAPAppendMessagesCommand, ZIMAPAccountCommand, 0) {}

using namespace ZIMAPMessageCommandArguments;

namespace {

constexpr char appendOperation[] = "-[ZIMAPAppendMessagesCommand doInvoke]";

// Keeps the order of first appearance: messages from folders A, A, B give A, B. Null messages and
// messages without a folder are passed over.
ZFolderList distinctFoldersOf(const ZMessageList &messages)
{
    ZFolderList folders;
    for (const auto &message : messages) {
        const std::shared_ptr<ZFolder> folder = message ? message->folder() : nullptr;
        if (folder && !folders.contains(folder))
            folders << folder;
    }
    return folders;
}

// Each folder has its own try, so one that fails to close is logged and the rest are still closed.
// The destructor depends on this too: an exception leaving it would end the program.
void closeLogged(const ZFolderList &folders, const char *operation)
{
    for (const auto &folder : folders) {
        try {
            if (folder->isOpened())
                folder->close(false);
        } catch (const ZException &e) {
            ZLog("%@: %@", QString::fromLatin1(operation), e);
        }
    }
}

// False for a message removed meanwhile (it answers nothing any more).
bool isStillThere(ZMessage &message)
{
    try {
        // The size itself is not used. The call is made because a removed message raises
        // ZMessageRemovedException here, which the handler below turns into false; any other
        // exception goes on to the caller.
        message.size();
        return !message.isExpunged();
    } catch (const ZException &e) {
        if (!zb::isName(e, ZMessageRemovedException))
            throw;
        return false;
    }
}

} // namespace

ZIMAPAppendMessagesCommand::ZIMAPAppendMessagesCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                                                       bool create, const ZMessageList &messages)
    : ZIMAPAppendMessagesCommand(std::move(account), folderName, create, messages, distinctFoldersOf(messages))
{
}

ZIMAPAppendMessagesCommand::ZIMAPAppendMessagesCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                                                       bool create, const ZMessageList &messages,
                                                       const ZFolderList &folders)
    : ZIMAPAccountCommand(std::move(account)),
      _fullName(folderName),
      _create(create),
      _hasLiteral(false),
      _messages(messages)
{
    try {
        for (const auto &folder : folders) {
            // A folder that is already open is not recorded, so the destructor leaves it open. The
            // others are recorded only after openWithMode returned, so a folder whose opening
            // raised is not in the list to be closed.
            if (folder && !folder->isOpened()) {
                folder->openWithMode(ZFolder::ReadWrite);
                _openedFolders << folder;
            }
        }
    } catch (...) {
        // No object will be left to close them.
        closeLogged(_openedFolders, "-[ZIMAPAppendMessagesCommand init]");
        throw;
    }
}

ZIMAPAppendMessagesCommand::ZIMAPAppendMessagesCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                                                       bool create, std::shared_ptr<ZLiteral> literal,
                                                       const std::shared_ptr<ZFlags> &flags,
                                                       const std::optional<ZDate> &date)
    : ZIMAPAccountCommand(std::move(account)),
      _fullName(folderName),
      _create(create),
      _hasLiteral(true),
      _literal(std::move(literal)),
      _flags(copyOfFlags(flags)),
      _date(date)
{
}

ZIMAPAppendMessagesCommand::~ZIMAPAppendMessagesCommand()
{
    // Only the folders opened here: others belong to whoever opened them.
    closeLogged(_openedFolders, "-[ZIMAPAppendMessagesCommand dealloc]");
}

QString ZIMAPAppendMessagesCommand::errorTitle() const
{
    // Without an account there is no display name to look up, and the title falls back to the full
    // name as given.
    const auto account = IMAPAccount();
    return zFormat(ZLocalizedString("Command", "Error occurred while copying messages to the folder \"%@\"."),
                   account ? account->displayNameForFolderNamed(_fullName) : _fullName);
}

bool ZIMAPAppendMessagesCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *append = dynamic_cast<const ZIMAPAppendMessagesCommand *>(&other);
    if (!append || append->_fullName != _fullName || append->_hasLiteral != _hasLiteral)
        return false;
    // Only the fields of the form in use are compared. The create flag takes no part in either
    // form.
    if (!_hasLiteral)
        return sameMessages(append->_messages, _messages);
    // Literals are compared by pointer, so two separate literals with the same bytes are not
    // equal. Two missing dates are equal; a missing date and a set one are not.
    return append->_literal == _literal && sameFlags(append->_flags, _flags) && append->_date == _date;
}

void ZIMAPAppendMessagesCommand::doInvoke()
{
    ZIMAPCommandFrame frame(*this, _fullName);
    frame.run([this](ZIMAPCommandFrame &frame) {
        const auto &account = frame.account();
        const auto &store = frame.store();
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Copying messages to \"%@\"..."),
                                        account->fullDisplayNameForFolderNamed(_fullName));
        const QString shownName = account->displayNameForFolderNamed(_fullName);
        // Starts as unknown and is passed by address to the name translation, because the
        // separator is needed again to get the folder from the store.
        quint8 delimiter = ZIMAPFolder::unknownSeparator;
        const QString serverName = ZIMAPServerFolderName(*store, _fullName, &delimiter);
        if (serverName.isNull())
            throw ZException(ZFolderNotFoundException,
                             zFormat(ZLocalizedString("Command", "The folder \"%@\" does not exist."), shownName));
        const std::shared_ptr<ZIMAPFolder> destination = store->folderForName(serverName, delimiter);
        bool created = false;
        // The type is asked for only when the folder exists. An existing folder whose type lacks
        // the HoldsMessages bit goes the same way as a missing one. Without the create flag
        // neither is checked here, and the append itself has to fail.
        if (_create && (!destination->exists() || !(destination->type() & ZFolder::HoldsMessages))) {
            // This stands before the try, so an error from the creation reaches the caller
            // unchanged, and created is true only after it succeeded.
            ZIMAPCreateFolderForMessages(*destination, shownName, QString::fromLatin1(appendOperation));
            created = true;
        }
        try {
            if (_hasLiteral) {
                // The three lists run in step, one entry each for the single literal. The return
                // leaves only this lambda, past the message form below.
                destination->appendLiterals({_literal}, {_flags}, {_date}, &_appendUID);
                return;
            }
            ZMessageList appending;
            // Checked right before the upload rather than at construction, since messages can go
            // away while the command waits. The order of the rest is kept.
            for (const auto &message : _messages)
                if (message && isStillThere(*message))
                    appending << message;
            // Emptied before the upload and filled only once it has returned, so a run that fails
            // here does not show the list of an earlier one.
            _appendedMessages.clear();
            destination->appendMessages(appending, &_appendUID);
            _appendedMessages = appending;
        } catch (const ZException &e) {
            // Made a moment ago and missing again: asking once more would
            // only go round in circles.
            if (created && zb::isName(e, ZFolderNotFoundException))
                throw ZException(NSGenericException,
                                 zFormat(ZLocalizedString("Command", "Cannot create the folder with the name \"%@\"."),
                                         shownName));
            throw;
        }
    });
}
