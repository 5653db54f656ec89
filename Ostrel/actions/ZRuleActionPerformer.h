#pragma once
// ZRuleActionPerformer: what the rule actions do when their rule fires (the
// program's ZActionPerformer). Rules act unattended in the middle of a mail
// check, a send or a manual run, on that command's job thread, so every
// action must work on every kind of account, online or offline, and no
// stranger's mail may make it write files at will, start programs or loop:
//
// - The message guard: a nil or expunged message, or one marked Deleted,
//   is left alone by every action that works on a message (the delete
//   action still takes a message marked Deleted).
// - Flags, labels, junk: an IMAP server message (a mail check's) changes on
//   the server over the open folder; an IMAP mirror message through the
//   IMAP road (the server by UID, then the mirror, or the offline cache);
//   any other message itself. The junk engine learns first when it is
//   available and junk sorting is on.
// - Move, copy, extract, delete: the message commands' own per-account
//   steps, run inline as subcommands of the applying command; the plain
//   server forms for a server message; own steps only for a message in no
//   folder and a message still on a POP3 server (a download's). The target
//   is looked up by account identifier and full name when the action runs;
//   a target that is gone makes the action a no-op, logged once.
// - Notices: sounds, badges and attention go to the notification manager;
//   desktop notices are counted per action and thread and posted once (on
//   the main thread when it is next idle, from a job thread when it ends).
// - Redirect: resent messages (ZResentMessageBuilder) handed to the message
//   sender on the main thread, which only posts the send; refused, logged,
//   for a message whose Resent-From is one of the account's own addresses,
//   one that carries 5 Resent- blocks, or the 21st rule redirect in an hour.
// - Saving attachments: the attachment save's safe names and modes (last
//   path component, made safe, created exclusively, 0600), at most 100
//   files and 100 MB a message, only inside the folder's real path.
// - Running a program: the user-program check (this user's, not writable
//   by group or others), then the file itself with no shell, no arguments,
//   empty standard input, killed after 30 s; the outcome is logged.
//
// Failures of the server, cache and folder steps raise: the rule manager
// logs them and ends that rule's actions (no delete after a failed copy),
// and the next rule runs. File and program failures are logged, not raised.
//
// Any thread (the applying command's). The redirect limit and the notice
// queues keep their own state; no lock is held while calling out.

#include <QDateTime>
#include <QList>
#include <functional>
#include <memory>
#include <mutex>

#include "Ostrel/rules/model/ZActionPerformer.h"

class ZCommand;
class ZFolder;
class ZMailAccount;
class ZNotificationManager;

class ZRuleActionPerformer : public ZActionPerformer {
public:
    static constexpr qint64 maxSavedFiles = 100;
    static constexpr qint64 maxSavedBytes = 100LL * 1024 * 1024;
    static constexpr int programTimeLimitMs = 30 * 1000;
    static constexpr qint64 maxResentBlocks = 5;
    static constexpr qint64 maxRedirectsPerHour = 20;

    // Posts the send of the messages with the account (null: the default
    // mail account); runs on the main thread, answers whether it posted.
    using MessageSender = std::function<bool(const QList<std::shared_ptr<ZMessage>> &,
                                             std::shared_ptr<ZMailAccount>)>;

    struct Options {
        // Null: the shared notification manager.
        std::shared_ptr<ZNotificationManager> notices;
        int programTimeLimitMs = ZRuleActionPerformer::programTimeLimitMs;
    };

    ZRuleActionPerformer();
    explicit ZRuleActionPerformer(Options options);
    ~ZRuleActionPerformer() override;

    void performAction(const ZRuleAction &action, const std::shared_ptr<ZMessage> &message) override;

    // The program's sender (the account actions' send); null: a redirect
    // is logged and nothing is sent.
    static void setMessageSender(MessageSender sender);

    // The notification manager the notices go to.
    std::shared_ptr<ZNotificationManager> notices() const;
    int timeLimitMs() const { return _options.programTimeLimitMs; }
    // Counts a rule redirect now unless 20 went out in the last hour;
    // false when this one is refused.
    bool admitRedirect();

private:
    Options _options;
    std::mutex _redirectLock;
    QList<QDateTime> _recentRedirects; // guarded by _redirectLock
};
