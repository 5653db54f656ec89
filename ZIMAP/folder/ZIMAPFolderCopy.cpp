// Copying messages out of an open ZIMAPFolder: COPY within the store, with
// the UIDs the copies received; appending to a folder of another store.
#include "ZIMAP/folder/ZIMAPFolder.h"

#include "Platform/core/ZException.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPMessageTable.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"

// Copies or moves messages from an open folder to another one and turns a refused command into a
// folder-not-found failure when the target is the reason. The message-based copy falls back to the
// base class for a target outside this store, while the UID-based calls share one check that
// raises instead. When a command fails with a ZException, raiseWhenMissing gets the first chance
// to raise the more exact failure; if it returns, the original is rethrown. A move also uses the
// expunge state and the message table, because moved messages leave this folder.
void ZIMAPFolder::raiseWhenMissing(const ZException &failure, ZFolder &folder)
{
    // Any other failure returns at once, so the caller's own throw passes it on unchanged.
    if (!zb::isName(failure, ZProtocolCommandFailedException))
        return;
    // The code stands in the server's line, not in the reason after it.
    QString text = zm::protocolResponseString(failure);
    if (text.isNull())
        text = failure.reason();
    if (text.contains(QStringLiteral("TRYCREATE")))
        zm::raiseFolderNotFoundException(folder);
    // Asking the type raises for a mailbox that does not exist.
    if (!(folder.type() & HoldsMessages))
        zm::raiseFolderNotFoundException(folder);
}

void ZIMAPFolder::copyMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &destination)
{
    copyMessages(messages, destination, nullptr);
}

void ZIMAPFolder::copyMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &destination,
                               std::shared_ptr<ZIMAPCopyUID> *copyUID)
{
    // Cleared before the checks, so a result from an earlier call cannot survive; it also stays
    // empty when the base class does the copying.
    if (copyUID)
        copyUID->reset();
    if (!destination)
        ZException::raise(NSInvalidArgumentException, "Cannot copy messages to nil folder");
    checkOpened();
    const auto target = std::dynamic_pointer_cast<ZIMAPFolder>(destination);
    // Without the test for a null store, two folders that both have none would compare as
    // belonging together.
    if (!target || !store() || target->store() != store()) {
        ZFolder::copyMessages(messages, destination);
        return;
    }
    const QString set = sequenceSetTextForMessages(messages);
    if (set.isEmpty())
        return;
    try {
        protocol()->copy(set, target->fullName(), ZIMAPNumbering::Sequence, copyUID);
    } catch (const ZException &e) {
        raiseWhenMissing(e, *target);
        throw;
    }
}

// There is no fallback for a foreign store here: a UID set carries no message objects that could
// be appended elsewhere. The verb only fills the error text.
std::shared_ptr<ZIMAPFolder> ZIMAPFolder::UIDTransferTarget(const std::shared_ptr<ZFolder> &destination,
                                                            std::shared_ptr<ZIMAPCopyUID> *copyUID, const char *verb)
{
    if (copyUID)
        copyUID->reset();
    if (!destination)
        ZException::raise(NSInvalidArgumentException, "Cannot %s messages to nil folder", verb);
    checkOpened();
    auto target = std::dynamic_pointer_cast<ZIMAPFolder>(destination);
    if (!target || target->store() != store())
        ZException::raise(NSInvalidArgumentException, "Cannot %s by UID to another store's folder", verb);
    return target;
}

void ZIMAPFolder::copyUIDs(const ZSequenceSet &UIDs, const std::shared_ptr<ZFolder> &destination,
                           std::shared_ptr<ZIMAPCopyUID> *copyUID)
{
    const std::shared_ptr<ZIMAPFolder> target = UIDTransferTarget(destination, copyUID, "copy");
    if (UIDs.isEmpty())
        return;
    try {
        protocol()->copy(UIDs.descriptionWithoutReverseRanges(), target->fullName(), ZIMAPNumbering::UID, copyUID);
    } catch (const ZException &e) {
        raiseWhenMissing(e, *target);
        throw;
    }
}

bool ZIMAPFolder::moveUIDs(const ZSequenceSet &UIDs, const std::shared_ptr<ZFolder> &destination,
                           std::shared_ptr<ZIMAPCopyUID> *copyUID)
{
    const std::shared_ptr<ZIMAPFolder> target = UIDTransferTarget(destination, copyUID, "move");
    const std::shared_ptr<ZIMAPProtocol> p = protocol();
    // False means that no command was sent. This is tested before the empty set, so an empty set
    // gives true only where MOVE is supported.
    if (!p->supportsMOVE())
        return false;
    if (UIDs.isEmpty())
        return true;
    // While this is set, handleSelectedResponse does not announce single EXPUNGE responses;
    // finishExpunge reports the removed messages together.
    _doingExpunge = true;
    try {
        p->move(UIDs.descriptionWithoutReverseRanges(), target->fullName(), ZIMAPNumbering::UID, copyUID);
    } catch (const ZException &e) {
        _doingExpunge = false;
        _table->clearInvalidExpungeResponse();
        raiseWhenMissing(e, *target);
        throw;
    } catch (...) {
        // The flag has to drop on this path too, or later EXPUNGE responses would be handled
        // without telling the observers.
        _doingExpunge = false;
        _table->clearInvalidExpungeResponse();
        throw;
    }
    _doingExpunge = false;
    finishExpunge();
    return true;
}
