#pragma once
// ZResentMessageBuilder: builds the messages that redirect (resend) received
// mail to new recipients unchanged, each under a new block of Resent- fields
// naming the resender. It touches no window and keeps no state, so the
// redirect panel calls it on the main thread and the rules' redirect on
// the job thread that applies them.
//
// Each resent message is a detached copy of its source: flags Seen only; no
// Return-Path or Received (those belong to the delivery that brought it
// here); the new block first (Resent-Date now, Resent-From the sender,
// Resent-To, -Cc and -Bcc as given, each only when it has addresses, and a
// new Resent-Message-ID); then every other field of the source in its
// order, earlier Resent- blocks included, so a message that keeps coming
// back shows its history (RFC 5322 3.6.6 adds blocks at the top and keeps
// the old ones). Above an earlier block the new one holds all three
// recipient fields, an empty one as the empty group
// "undisclosed-recipients:;", so that where it ends is beyond doubt (the
// send takes its recipients from the first block alone). The sources are
// not changed.

#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

class ZInetAddress;
class ZMailAccount;
class ZMessage;

class ZResentMessageBuilder {
public:
    using Addresses = QList<std::shared_ptr<ZInetAddress>>;
    using Messages = QList<std::shared_ptr<ZMessage>>;

    // Recipients under "To", "Cc" and "Bcc" (a missing key counts as
    // empty). No result (nullopt) for no message list, or when all three are
    // empty; an empty list for an empty message list. No account: the
    // default mail account; no sender: the address of the account's sending
    // identity. A source removed from its folder meanwhile is left out;
    // other exceptions reach the caller.
    static std::optional<Messages> createRedirectMessages(const Messages *messages,
                                                          const QMap<QString, Addresses> &recipients,
                                                          std::shared_ptr<ZMailAccount> account,
                                                          std::shared_ptr<ZInetAddress> sender);

    // The number of Resent- blocks a message carries (its Resent-Date or
    // Resent-From fields, whichever are more).
    static qint64 resentBlockCount(ZMessage &message);
};
