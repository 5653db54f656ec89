// Opening and closing a ZIMAPFolder, and noticing that the server or the
// connection closed it.
#include "ZIMAP/folder/ZIMAPFolder.h"

#include "Platform/core/ZException.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/mailbox/ZIMAPMailboxInfo.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZResponse.h"
#include "ZMessage/store/ZFolderNames.h"

void ZIMAPFolder::checkOpened() const
{
    if (_isOpened)
        return;
    // A cleanup() without a close() leaves _reallyClosed false, so a folder taken away by the
    // server or the connection raises the folder closed exception, while one closed through
    // close() raises the inconsistency below.
    if (!_reallyClosed)
        zm::raiseFolderClosedException(*this);
    ZException::raise(NSInternalInconsistencyException, "This operation not allowed on a closed folder");
}

void ZIMAPFolder::checkClosed() const
{
    if (_isOpened)
        ZException::raise(NSInternalInconsistencyException, "This operation not allowed on an open folder");
}

void ZIMAPFolder::openWithMode(qint64 mode)
{
    checkClosed();
    std::shared_ptr<ZIMAPProtocol> p = protocol();
    p->addHandler(sharedSelf());
    std::shared_ptr<ZIMAPMailboxInfo> info;
    try {
        info = mode == ReadOnly ? p->examine(_fullName) : p->select(_fullName);
    } catch (const ZException &e) {
        // This path leaves without cleanup(), so the handler added above has to be taken off here.
        p->removeHandler(this);
        if (zb::isName(e, ZProtocolCommandFailedException) || zb::isName(e, ZProtocolBadCommandException))
            if (!(type() & HoldsMessages))
                zm::raiseFolderNotFoundException(*this);
        throw;
    }
    // The server's answer sets the mode: a ReadWrite request answered as read-only ends up
    // ReadOnly.
    setMode(info->READ_ONLY() ? ReadOnly : ReadWrite);
    _isOpened = true;
    _reallyClosed = false;
    _availableFlags = info->FLAGS() ? info->FLAGS()->copy() : nullptr;
    _permanentFlags = info->PERMANENTFLAGS() ? info->PERMANENTFLAGS()->copy() : nullptr;
    _realTotal = info->EXISTS();
    _recent = info->RECENT();
    _UIDNext = info->UIDNEXT();
    _UIDValidity = info->UIDVALIDITY();

    std::shared_ptr<ZIMAPStore> owner = imapStore();
    const auto self = std::static_pointer_cast<ZIMAPFolder>(sharedSelf());
    // An IMAP connection has one selected mailbox, so selecting this one ended the previous
    // folder's selection. Its cleanup() may set the store's selected folder to null, which is why
    // this folder is stored afterwards.
    if (std::shared_ptr<ZIMAPFolder> previous = owner->selectedFolder(); previous && previous != self)
        previous->cleanup();
    owner->setSelectedFolder(self);
    notifyConnectionObserversOfName(ZFolderDidOpenNotification);
}

void ZIMAPFolder::close(bool expunge)
{
    if (!_isOpened && _reallyClosed)
        ZException::raise(NSInternalInconsistencyException, "This operation not allowed on a closed folder");
    // Set before the early return: the first close() after the server dropped the folder succeeds
    // quietly, and a second one raises.
    _reallyClosed = true;
    if (!_isOpened)
        return;
    const std::shared_ptr<ZObject> keep = sharedSelf();
    std::optional<ZException> held;
    try {
        std::shared_ptr<ZIMAPProtocol> p = protocol();
        if (expunge) {
            p->close();
        } else if (p->supportsUNSELECT()) {
            p->unselect();
        } else {
            // CLOSE would remove the \Deleted messages of a read-write
            // selection: make it read-only first.
            bool closes = true;
            if (mode() == ReadWrite) {
                try {
                    p->examine(_fullName);
                } catch (const ZException &e) {
                    // After a protocol failure the selection may still be read-write, so CLOSE is
                    // left out rather than risk an expunge that was not asked for.
                    if (!zm::isProtocolException(e))
                        throw;
                    closes = false;
                }
            }
            if (closes)
                p->close();
        }
    } catch (const ZException &e) {
        // Held back so that the local state is torn down even when the exchange with the server
        // fails; the caller still gets the exception at the end.
        held = e;
    }
    // A response handled during these commands may already have run cleanup().
    if (_isOpened)
        cleanup();
    if (held)
        throw *held;
}

void ZIMAPFolder::cleanup()
{
    const std::shared_ptr<ZObject> keep = sharedSelf();
    std::shared_ptr<ZIMAPStore> owner = imapStore();
    if (std::shared_ptr<ZIMAPProtocol> p = owner ? owner->imapProtocol() : nullptr)
        p->removeHandler(this);
    _availableFlags.reset();
    _permanentFlags.reset();
    _realTotal = _recent = _UIDNext = _UIDValidity = -1;
    _exists = false;
    // Remembered so that observers hear of the closing once, after the state already reads closed.
    // A cleanup() of a folder that is not open notifies nobody.
    const bool wasOpen = _isOpened;
    _isOpened = false;
    setMode(Closed);
    if (wasOpen)
        notifyConnectionObserversOfName(ZFolderDidCloseNotification);
    if (owner && owner->selectedFolder().get() == this)
        owner->setSelectedFolder(nullptr);
}

bool ZIMAPFolder::isOpened()
{
    if (_isOpened) {
        try {
            // This exchange may bring a BYE or show that the selection is gone;
            // protocolHandleResponse() then runs cleanup(), which is why _isOpened is read again
            // for the result.
            if (std::shared_ptr<ZIMAPStore> owner = imapStore())
                owner->keepAlive();
        } catch (const ZException &e) {
            if (!zm::isProtocolException(e))
                throw;
        }
    }
    return _isOpened;
}

void ZIMAPFolder::protocolHandleResponse(ZProtocol &, const std::shared_ptr<ZResponse> &response)
{
    std::shared_ptr<ZIMAPStore> owner = imapStore();
    std::shared_ptr<ZIMAPProtocol> p = owner ? owner->imapProtocol() : nullptr;
    if (response->isBye() || !p || p->selectedMailbox() != _fullName) {
        cleanup();
        return;
    }
}
