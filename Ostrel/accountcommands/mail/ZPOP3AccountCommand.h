#pragma once
// ZPOP3AccountCommand: the family of the commands on a POP3 account's
// server (the mail check and the Remote folder's update). It holds what
// both do with a message they download: the junk test, the incoming rules,
// the append to the local Inbox; and what both tell afterwards: the
// filter report and the new-mail notice. Job admission reads its family's
// bit (ZCommandFamily::POP3Account).
//
// A downloaded message's UID counts as received even when a rule moved it
// elsewhere: the message arrived, and must not be downloaded again.
//
// Runs on one job thread; abort() (ZMailAccountCommand) aborts the POP3
// store from any thread. The notice goes through the notification manager,
// which performs it on the main thread.

#include <QList>
#include <exception>
#include <memory>

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "ZMessage/store/ZFolder.h"

class ZDate;
class ZException;
class ZJunkSortManager;
class ZNotificationManager;
class ZRuleManager;

class ZPOP3AccountCommand : public ZMailAccountCommand {
    Z_OBJECT(ZPOP3AccountCommand)
public:
    explicit ZPOP3AccountCommand(std::shared_ptr<ZObject> account);
    ZCommandScope commandScope() const override;

    // The report of what the download filters kept on the server (not
    // received) or deleted there (deleted), a message of the account; null
    // when both lists are empty. The messages go in as header-only copies;
    // the servers' texts stay in its body.
    std::shared_ptr<ZMessage> filterResultMessageWithNonReceived(const ZMessageList &nonReceived,
                                                                 const ZMessageList &deleted);
    // The new-mail notice of the account's receiving settings: sound, badge,
    // bounce and the desktop notice "New Messages".
    void postNewMessagesNotificationWithNewCount(quint64 count, const ZDate &checkDate);

    // Replace the shared managers (tests); null: the shared ones.
    static void setNotificationManager(std::shared_ptr<ZNotificationManager> manager);
    static void setJunkSortManager(std::shared_ptr<ZJunkSortManager> manager);

protected:
    // A message removed meanwhile (ZMessageRemovedException).
    static bool isRemovedMessage(const ZException &e);
    // Keeps the first failure in held; a later one is logged as "%@: %@"
    // with the method's name.
    static void holdFailure(std::exception_ptr &held, std::exception_ptr failure, const QString &method);
    // The size, 0 when unknown.
    static quint64 sizeOfMessage(ZMessage &message);

    // What happened to a downloaded message.
    enum class Arrival { Expunged, New, Junk };

    // The junk engine when new mail of the account is judged; null else.
    std::shared_ptr<ZJunkSortManager> junkEngine() const;
    // The body fetched, then the junk test (engine not null), the incoming
    // rules and, unless a rule took the message away or deleted it, the
    // append to the Inbox. The counters move past the message.
    Arrival receiveMessage(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZFolder> &inbox,
                           const std::shared_ptr<ZJunkSortManager> &junk, const std::shared_ptr<ZRuleManager> &rules);
    // The report filed into the Inbox like new mail (the incoming rules
    // first); nothing without one.
    void fileFilterReport(const ZMessageList &nonReceived, const ZMessageList &deleted,
                          const std::shared_ptr<ZFolder> &inbox);
    // The notice when the counts call for one (the junk count too when the
    // junk settings count junk).
    void postNoticeForCounts(quint64 newCount, quint64 junkCount, const ZDate &checkDate);
};
