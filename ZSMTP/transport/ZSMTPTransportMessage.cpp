// Sending a message of the model: its envelope and the copy that goes out.
#include "ZSMTP/transport/ZSMTPTransport.h"

#include "Platform/runtime/ZObject.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZSMTP/transport/ZSMTPEnvelope.h"
#include "ZSMTP/transport/ZSMTPPartSource.h"

namespace {
// The addresses with every group replaced by an empty group of the same
// name, those moved to the end; empty when no group has members (nothing to
// hide). Rewriting a field rewrites every field of its name, so a resent
// message's earlier blocks are touched only when a group must be emptied.
ZInetAddressList withEmptiedGroups(const ZInetAddressList &addresses)
{
    ZInetAddressList mailboxes, groups;
    bool hidesMembers = false;
    for (const auto &address : addresses) {
        if (address && address->isGroup()) {
            hidesMembers = hidesMembers || !address->mailboxes().isEmpty();
            groups << ZInetAddress::initGroupWithMailboxes({}, address->encodedDisplayName(),
                                                           QString());
        } else {
            mailboxes << address;
        }
    }
    return hidesMembers ? mailboxes + groups : ZInetAddressList();
}
} // namespace

std::shared_ptr<ZMessage> ZSMTPTransport::sendingMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!message) return message;
    const bool resent = message->isResent();
    const ZMessage::RecipientType types[] = {resent ? ZMessage::ResentTo : ZMessage::To,
                                             resent ? ZMessage::ResentCc : ZMessage::Cc,
                                             resent ? ZMessage::ResentBcc : ZMessage::Bcc};
    std::shared_ptr<ZMessage> copy;
    for (const ZMessage::RecipientType type : types) {
        const ZInetAddressList changed = withEmptiedGroups(message->recipientsForType(type));
        if (changed.isEmpty()) continue;
        // The caller's message keeps its group members.
        if (!copy) copy = ZMessage::messageWithMessage(message);
        copy->setRecipients(changed, type);
    }
    return copy ? copy : message;
}

void ZSMTPTransport::sendMessageToAddresses(const std::shared_ptr<ZMessage> &message,
                                            const ZInetAddressList &addresses)
{
    ZSMTPEnvelope envelope;
    envelope.message = zVariant(message);
    envelope.isResent = message && message->isResent();
    envelope.isMDN = message && message->isMDN();
    if (message)
        envelope.setSender(envelope.isResent ? message->resentFromAddresses()
                                             : message->fromAddresses());
    envelope.setAddresses(addresses);
    const ZSMTPPartSource source(sendingMessage(message));
    sendEnvelope(envelope, source);
}
