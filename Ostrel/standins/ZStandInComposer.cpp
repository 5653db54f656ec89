/*
 * Records composer requests instead of opening anything. The request methods turn their arguments
 * into a short phrase, and note adds the account, keeps the line in m_requests and logs it. The
 * messages are ignored, except that a forward as attachments gives their number.
 * beginSheetForMessage also owes its caller an end callback.
 */
#include "Ostrel/standins/ZStandInComposer.h"

#include "Ostrel/accounts/ZMailAccount.h"
#include "Platform/core/ZLog.h"

#include <QCoreApplication>
#include <QTimer>

// For "a reply" and an account named Work the line is "a reply (Work)"; with a null account it is
// "a reply (default account)".
void ZStandInComposer::note(const QString &what, const std::shared_ptr<ZMailAccount> &account)
{
    const QString line = what + QStringLiteral(" (") + (account ? account->name() : QStringLiteral("default account"))
                       + QStringLiteral(")");
    m_requests << line;
    ZLog("There is no composer yet: %@ was not opened", line);
}

void ZStandInComposer::newMessageWithAccount(const std::shared_ptr<ZMailAccount> &account)
{
    note(QStringLiteral("a new message"), account);
}

void ZStandInComposer::replyMessage(const std::shared_ptr<ZMessage> &, bool toAll,
                                    const std::shared_ptr<ZMailAccount> &account)
{
    note(toAll ? QStringLiteral("a reply to all") : QStringLiteral("a reply"), account);
}

void ZStandInComposer::forwardMessageAsInline(const std::shared_ptr<ZMessage> &,
                                              const std::shared_ptr<ZMailAccount> &account)
{
    note(QStringLiteral("an inline forward"), account);
}

void ZStandInComposer::forwardMessagesAsAttachment(const QList<std::shared_ptr<ZMessage>> &messages,
                                                   const std::shared_ptr<ZMailAccount> &account)
{
    note(QStringLiteral("a forward of %1 messages as attachments").arg(messages.size()), account);
}

void ZStandInComposer::resendMessage(const std::shared_ptr<ZMessage> &, const std::shared_ptr<ZMailAccount> &account)
{
    note(QStringLiteral("a message sent again"), account);
}

void ZStandInComposer::editMessage(const std::shared_ptr<ZMessage> &, const std::shared_ptr<ZMailAccount> &account)
{
    note(QStringLiteral("a message to edit"), account);
}

// The zero timer runs didEnd(0) from the event loop, so the caller can finish its own work first.
// The callback is moved into the timer's lambda because the parameter is gone by then; an empty
// one is skipped.
void ZStandInComposer::beginSheetForMessage(const std::shared_ptr<ZMessage> &,
                                            const std::shared_ptr<ZMailAccount> &account, QWidget *, DidEnd didEnd)
{
    note(QStringLiteral("the redirect panel"), account);
    // Ends as a cancelled sheet would: later, never inside the caller.
    if (didEnd)
        QTimer::singleShot(0, qApp, [didEnd = std::move(didEnd)] { didEnd(0); });
}
