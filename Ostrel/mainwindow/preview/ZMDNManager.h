#pragma once
// ZMDNManager: the return receipts (message disposition notifications,
// RFC 3798) the viewer sends when a shown message asks for one and the user
// says so. It makes the receipt bar (a fresh one per call, laid out with
// layouts: a line naming where the receipt would go and the send button)
// and builds the receipt: a multipart/report of a human-readable text and
// a message/disposition-notification part saying the message was displayed,
// marked as a disposition notification so that it goes out with an empty
// envelope sender and no delivery-status request.
//
// One shared instance (a function-local static). Main thread only; the
// receipt is sent by a send command on a job thread after it was built.

#include <QByteArray>
#include <memory>

class QLabel;
class QPushButton;
class QWidget;
class ZMailAccount;
class ZMessage;

class ZMDNManager {
public:
    static ZMDNManager &sharedMDNManager();

    struct Bar {
        QWidget *view = nullptr;       // the caller's to own
        QLabel *label = nullptr;       // plain text: the request's address
        QPushButton *sendButton = nullptr;
    };
    // A new receipt bar, not parented.
    Bar makeMDNView() const;

    // The raw request: every Disposition-Notification-To field joined by
    // ", ", else the same of X-Confirm-Reading-To; empty when the message
    // asks for no receipt (or is null).
    static QByteArray requestedRecipient(const std::shared_ptr<ZMessage> &message);
    // Whether the message carries a receipt request field at all (either
    // name, whatever its value): what the "request receipt" item shows. No
    // for a null message or one whose headers cannot be read.
    static bool carriesReceiptRequest(const std::shared_ptr<ZMessage> &message);

    // The receipt for the message, from the account (null: the default mail
    // account), its headers complete; null when the message asks for none.
    // Raises NSInternalInconsistencyException "Default mail account not
    // found" when no account is given and there is no mail account.
    std::shared_ptr<ZMessage> MDNWithMessage(const std::shared_ptr<ZMessage> &message,
                                             std::shared_ptr<ZMailAccount> account) const;

private:
    ZMDNManager() = default;
};
