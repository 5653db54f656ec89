#pragma once
// ZOSendMessagesCommand: sends mail for one mail account over SMTP. Made
// with messages, it sends exactly those (a composer's send, redirects,
// return receipts) and removes nothing anywhere; made without, it sends the
// account's queued messages whose sender belongs to it (or to no account)
// and removes each sent one from the Queue by Message-ID as soon as the
// server took it, before its copy is kept: a run cut short after that
// point (the program killed) never sends it twice.
//
// Each message is prepared first: a stored message must carry Draft and
// its body is fetched through the shared message loader (one with no
// recipient then stays where it is, logged); only the common
// header fields travel (a resent message keeps all of them); Date, From,
// Organization and X-Mailer are completed, and recipients lose their
// display names when the compose settings ask. The outgoing server is the
// application-wide default when one is set, else the account's own; a
// server that logs in to a receiving server first (POP before SMTP) gets
// that login, closed again, before the SMTP connection. After a message went
// out it loses Draft, passes the outgoing rules and, when the sending
// settings keep sent mail, is copied to the Outbox (an IMAP folder through
// the IMAP road, online or offline, created when missing; or a local
// folder). A resent message gets none of these steps, though from the
// Queue it is removed once sent like any other. The first failure
// ends the loop and is raised after the clean-up (the transport closed, the
// Queue's sent messages not removed yet removed and the Queue closed); what
// went before it stays done.
//
// Job admission reads its family's bit (ZCommandFamily::SendMessages).
// Runs on one job thread; abort() may come from any thread: it aborts the
// current store or transport and cancels a body fetch in progress. The
// message being fetched is read and written under _messageToLoadMutex,
// which is never held while the loader is called.

#include <QHash>
#include <QList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "ZBasic/streams/ZMonitorStream.h"
#include "ZMessage/store/ZFolder.h"

class ZInetAddress;
class ZMessage;
using ZInetAddressList = QList<std::shared_ptr<ZInetAddress>>;

class ZOSendMessagesCommand : public ZMailAccountCommand, public ZMonitorOutputStreamDelegate {
    Z_OBJECT(ZOSendMessagesCommand)
public:
    // Whether a composer window edits a message with this Message-ID; such a
    // queued message is neither sent nor removed. Null: none is open.
    using OpenEditorTest = std::function<bool(const QString &messageID)>;
    // The observer that hears each delivery of a run's transport (the
    // address history); null: none.
    using TransportObserver = std::function<std::shared_ptr<ZObject>()>;

    // The Queue form.
    explicit ZOSendMessagesCommand(std::shared_ptr<ZObject> account);
    // The given messages (a copy of the list); none: the Queue form.
    ZOSendMessagesCommand(std::shared_ptr<ZObject> account, std::optional<ZMessageList> messages);
    ~ZOSendMessagesCommand() override;

    static void setOpenEditorTest(OpenEditorTest test);
    static void setTransportObserver(TransportObserver observer);

    const std::optional<ZMessageList> &messages() const { return _messages; }
    // The prepared messages sent so far, resent ones included.
    const ZMessageList &sentMessages() const { return _sentMessages; }

    // The base equality, and the same messages (both the Queue form, or
    // lists of the same message objects).
    bool isEqual(const ZObject &other) const override;
    QString errorTitle() const override;
    ZCommandScope commandScope() const override;
    // Also cancels the body fetch in progress.
    void abort() override;

    // The SMTP protocol's progress while it writes message data.
    void streamDidWriteDataOfLength(ZStream *stream, quint64 length) override;

    // The preparation alone (tests): the messages to send, prepared.
    ZMessageList messagesToSendFromMessages(const ZMessageList &messages);

protected:
    void doInvoke() override;

private:
    bool shouldSendMessage(const std::shared_ptr<ZMessage> &message, const ZInetAddressList &accountAddresses);
    void loadMessage(const std::shared_ptr<ZMessage> &message);
    void setMessageToLoad(const std::shared_ptr<ZMessage> &message);
    void sendMessages(const ZMessageList &messages);
    void copyToOutbox(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZFolder> &outbox,
                      const std::shared_ptr<ZObject> &outboxAccount);
    // Deletes the stored copies of the sent messages from the folder, one
    // a Message-ID (else the very message the copy was made of).
    void deleteSentMessagesInFolder(const std::shared_ptr<ZFolder> &folder, const ZMessageList &sentMessages);

    const std::optional<ZMessageList> _messages;
    ZMessageList _sentMessages; // the command's thread only
    // A queued run's folder while it sends, and how many of the sent left
    // it already (the command's thread only).
    std::shared_ptr<ZFolder> _queue;
    qsizetype _sentLeftQueue = 0;
    // The stored message each prepared copy was made from (the command's
    // thread only): a queued message without Message-ID leaves the Queue by
    // identity once sent.
    QHash<const ZMessage *, std::shared_ptr<ZMessage>> _sources;
    mutable std::mutex _messageToLoadMutex;
    std::shared_ptr<ZMessage> _messageToLoad; // guarded by _messageToLoadMutex
};
