#pragma once
// ZODocumentController: the one way to composers and viewer windows. The
// windows ask it (as ZComposerDocuments) for a new message, a reply, a
// forward, a message sent again or a stored message to edit; each opens a
// shown composer (ZOEditorDocument), none when the source message was
// removed. Editing a message already open in a composer of the same account
// and folder brings that composer forward. Viewer windows are found and
// opened through ZOViewerDocument.
//
// The send command asks, from its job thread, whether a Message-ID is open
// in a composer (isMessageIDOpenInComposer): the controller keeps a copy of
// the open composers' Message-IDs under a lock of its own for that, written
// on the main thread.
//
// Quitting asks each edited composer first (reviewUnsavedDocuments), front
// to back; Cancel in any stops the quit.
//
// Main thread only apart from isMessageIDOpenInComposer. Made once at launch
// (sharedDocumentController), never freed before the program ends.

#include "Ostrel/app/ZMenuItemValidator.h"
#include "Ostrel/composer/ZComposerDocuments.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class ZMailAccount;
class ZMessage;
class ZOEditorDocument;
class ZOViewerDocument;

class ZODocumentController : public QObject, public ZComposerDocuments, public ZMenuItemValidator {
    Q_OBJECT
public:
    static std::shared_ptr<ZODocumentController> sharedDocumentController();
    ~ZODocumentController() override;

    // The account New Message writes from when the program is not the
    // active one (the front main window's); none: the default mail account.
    void setCurrentMailAccountProvider(std::function<std::shared_ptr<ZMailAccount>()> provider);

    // Each opens a shown composer; null when a source message was removed
    // (or, for a stored message, when its Message-ID cannot be read).
    ZOEditorDocument *newMessage(const std::shared_ptr<ZMailAccount> &account);
    ZOEditorDocument *reply(const std::shared_ptr<ZMessage> &message, bool toAll,
                            const std::shared_ptr<ZMailAccount> &account);
    ZOEditorDocument *forwardInline(const std::shared_ptr<ZMessage> &message,
                                    const std::shared_ptr<ZMailAccount> &account);
    ZOEditorDocument *forwardAsAttachments(const QList<std::shared_ptr<ZMessage>> &messages,
                                           const std::shared_ptr<ZMailAccount> &account);
    ZOEditorDocument *resend(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account);
    ZOEditorDocument *edit(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account);

    // ZComposerDocuments.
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

    // The viewer of the message (found or made), shown when display.
    ZOViewerDocument *openMessage(const std::shared_ptr<ZMessage> &message, bool display = true);
    // The first composer (viewer) whose message has the Message-ID; null
    // for a null or empty one.
    ZOEditorDocument *editorDocumentForMessageID(const QString &messageID) const;
    ZOViewerDocument *viewerDocumentForMessageID(const QString &messageID) const;
    // Any thread.
    static bool isMessageIDOpenInComposer(const QString &messageID);

    // The open composers' names, front (the last set up) to back.
    QStringList messageEditors() const;
    // Asks every edited composer whether it may close, front to back,
    // serving the loop while a sheet is up; false at the first Cancel
    // (nothing more is asked, every composer stays). Composers answered
    // Don't Save close.
    bool reviewUnsavedDocuments();

    bool validateMenuItem(ZMenuItem &item) override;

public Q_SLOTS:
    // New Message: beeps without a mail account.
    void newDocument(QObject *sender);

private:
    ZODocumentController();
    ZOEditorDocument *present(ZOEditorDocument *composer);
    void noteOpenMessageIDs();

    std::function<std::shared_ptr<ZMailAccount>()> m_currentMailAccount;
};
