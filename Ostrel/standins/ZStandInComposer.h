#pragma once
// ZStandInComposer: the composer's document controller and redirect panel
// until the composer lands. Each request is logged ("There is no composer
// yet: ...", the kind of request and the account's name, no mail text) and
// nothing opens; the redirect sheet ends at once, on the next pass of the
// loop, as cancelled, so nothing is sent and no message is marked. It reads
// and writes nothing. Main thread only.

#include "Ostrel/composer/ZComposerDocuments.h"
#include "Ostrel/composer/ZRedirectPanel.h"

#include <QStringList>

class ZStandInComposer : public ZComposerDocuments, public ZRedirectPanel {
public:
    void newMessageWithAccount(const std::shared_ptr<ZMailAccount> &account) override;
    void replyMessage(const std::shared_ptr<ZMessage> &message, bool toAll,
                      const std::shared_ptr<ZMailAccount> &account) override;
    void forwardMessageAsInline(const std::shared_ptr<ZMessage> &message,
                                const std::shared_ptr<ZMailAccount> &account) override;
    void forwardMessagesAsAttachment(const QList<std::shared_ptr<ZMessage>> &messages,
                                     const std::shared_ptr<ZMailAccount> &account) override;
    void resendMessage(const std::shared_ptr<ZMessage> &message,
                       const std::shared_ptr<ZMailAccount> &account) override;
    void editMessage(const std::shared_ptr<ZMessage> &message,
                     const std::shared_ptr<ZMailAccount> &account) override;

    void beginSheetForMessage(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account,
                              QWidget *window, DidEnd didEnd) override;
    QList<std::shared_ptr<ZMessage>> redirectMessages() const override { return {}; }
    std::shared_ptr<ZMailAccount> account() const override { return nullptr; }

    // What was asked, one line per request, as logged (tests read it).
    const QStringList &requests() const { return m_requests; }

private:
    void note(const QString &what, const std::shared_ptr<ZMailAccount> &account);
    QStringList m_requests;
};
