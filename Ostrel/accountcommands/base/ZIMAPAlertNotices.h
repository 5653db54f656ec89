#pragma once
// ZIMAPAlertNotices: tells the user of an IMAP server's ALERT outside the
// windows (the command that read it has logged it already): one bounce of
// the application's icon, for information, and one desktop notice named
// "IMAP Alert", titled with the account's name and described by
// "[ALERT] <text>", the text plain, never a format. The program installs one
// as ZIMAPAccountCommand's alert notices; it answers that callback.
//
// Any thread (the command's, which read the alert); the notification
// manager queues the bounce for the main thread.

#include <QString>
#include <memory>

class ZNotificationManager;

class ZIMAPAlertNotices {
public:
    // Null: the shared notification manager, asked for each alert.
    explicit ZIMAPAlertNotices(std::shared_ptr<ZNotificationManager> manager = nullptr);

    void operator()(const QString &accountName, const QString &text) const;

private:
    std::shared_ptr<ZNotificationManager> m_manager;
};
