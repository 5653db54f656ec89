#pragma once
// ZComposerDocuments: how the windows ask for a composer: a new message, a
// reply, a forward (inline or as attachments), a message sent again, a
// message (a draft, a template) edited. The document controller of the
// composer answers these; until it exists the program installs a stand-in
// that logs what would have opened. A reply and an inline forward read the
// text to quote from the quote pasteboard, which the caller fills first.
// An account may be null: the default account then.
//
// Main thread only. The shared instance is installed by the program's
// wiring (or a test); none installed: the requests are dropped.

#include <QList>
#include <memory>

class ZMailAccount;
class ZMessage;

class ZComposerDocuments {
public:
    virtual ~ZComposerDocuments();

    virtual void newMessageWithAccount(const std::shared_ptr<ZMailAccount> &account) = 0;
    virtual void replyMessage(const std::shared_ptr<ZMessage> &message, bool toAll,
                              const std::shared_ptr<ZMailAccount> &account) = 0;
    virtual void forwardMessageAsInline(const std::shared_ptr<ZMessage> &message,
                                        const std::shared_ptr<ZMailAccount> &account) = 0;
    virtual void forwardMessagesAsAttachment(const QList<std::shared_ptr<ZMessage>> &messages,
                                             const std::shared_ptr<ZMailAccount> &account) = 0;
    virtual void resendMessage(const std::shared_ptr<ZMessage> &message,
                               const std::shared_ptr<ZMailAccount> &account) = 0;
    virtual void editMessage(const std::shared_ptr<ZMessage> &message,
                             const std::shared_ptr<ZMailAccount> &account) = 0;

    static std::shared_ptr<ZComposerDocuments> sharedComposer();
    static void setSharedComposer(std::shared_ptr<ZComposerDocuments> composer);
};
