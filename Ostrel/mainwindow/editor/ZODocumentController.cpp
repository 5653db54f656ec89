/*
 * Turns requests for a new message, reply, forward, resend or edit into shown composers, and
 * tracks which Message-IDs those composers hold. The composer methods get a document from a
 * ZOEditorDocument factory and pass it to present, which connects its closing signals, shows it
 * and rebuilds the ID set; edit looks for a matching open composer first. The ZComposerDocuments
 * overrides call the same methods and drop the returned pointer. The main thread writes the set
 * and other threads read it, so both sides go through one mutex and normalise IDs the same way.
 */
#include "Ostrel/mainwindow/editor/ZODocumentController.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/mainwindow/editor/ZOEditorScripting.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZThread.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSet>
#include <mutex>
#include <optional>

namespace {

std::mutex s_openIDsMutex;
QSet<QString> s_openComposerIDs; // guarded by s_openIDsMutex

// Makes the bracketed and bare forms compare equal: "< a@b >" and "a@b" both give "a@b". Brackets
// are taken off only as a pair, so "<a@b" stays as it is; null, blank and "<>" give an empty
// string, which callers treat as no ID.
QString normalisedComposerMessageID(const QString &messageID)
{
    QString id = messageID.trimmed();
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>'))) id = id.mid(1, id.size() - 2).trimmed();
    return id;
}

// The message's Message-ID; null when it has none or was removed.
QString composerMessageIDOf(const std::shared_ptr<ZMessage> &message)
{
    if (!message) return QString();
    try {
        return normalisedComposerMessageID(message->messageID());
    } catch (const ZException &e) {
        // Only removal counts as having no ID; any other exception goes on to the caller.
        if (zb::isName(e, ZMessageRemovedException)) return QString();
        throw;
    }
}

} // namespace

std::shared_ptr<ZODocumentController> ZODocumentController::sharedDocumentController()
{
    zAssertMainThread("ZODocumentController::sharedDocumentController");
    // Plain new, because the constructor is private and std::make_shared could not reach it.
    static const std::shared_ptr<ZODocumentController> shared(new ZODocumentController);
    return shared;
}

ZODocumentController::ZODocumentController() = default;
ZODocumentController::~ZODocumentController() = default;

void ZODocumentController::setCurrentMailAccountProvider(std::function<std::shared_ptr<ZMailAccount>()> provider)
{
    m_currentMailAccount = std::move(provider);
}

ZOEditorDocument *ZODocumentController::present(ZOEditorDocument *composer)
{
    // A factory's null passes straight through, so the callers hand over its result unchecked.
    if (!composer) return nullptr;
    // Destruction is watched as well as closing, so a composer deleted without being closed still
    // triggers a rebuild.
    connect(composer, &QObject::destroyed, this, [this] { noteOpenMessageIDs(); });
    connect(composer, &ZDocument::documentWillClose, this, [this] { noteOpenMessageIDs(); });
    composer->makeWindow();
    composer->showWindows();
    noteOpenMessageIDs();
    return composer;
}

// Rebuilds the set from the open composers instead of adding or removing one ID. Two composers
// with the same ID therefore need no counting: when one goes, the other still supplies it. If
// reading an ID throws, the old set stays, since it is replaced last.
void ZODocumentController::noteOpenMessageIDs()
{
    QSet<QString> ids;
    for (ZOEditorDocument *composer : ZOEditorDocument::documents()) {
        const QString id = composerMessageIDOf(composer->message());
        if (!id.isEmpty()) ids.insert(id);
    }
    // Taken only for the swap, so a reader on another thread never waits while messages are being
    // read.
    std::lock_guard guard(s_openIDsMutex);
    s_openComposerIDs = std::move(ids);
}

// Reads only the guarded copy, never the documents themselves, so the answer is as of the last
// noteOpenMessageIDs.
bool ZODocumentController::isMessageIDOpenInComposer(const QString &messageID)
{
    const QString id = normalisedComposerMessageID(messageID);
    if (id.isEmpty()) return false;
    std::lock_guard guard(s_openIDsMutex);
    return s_openComposerIDs.contains(id);
}

ZOEditorDocument *ZODocumentController::newMessage(const std::shared_ptr<ZMailAccount> &account)
{
    return present(ZOEditorDocument::withMessage(nullptr, account));
}

ZOEditorDocument *ZODocumentController::reply(const std::shared_ptr<ZMessage> &message, bool toAll,
                                              const std::shared_ptr<ZMailAccount> &account)
{
    return present(ZOEditorDocument::asReply(message, toAll, account));
}

ZOEditorDocument *ZODocumentController::forwardInline(const std::shared_ptr<ZMessage> &message,
                                                      const std::shared_ptr<ZMailAccount> &account)
{
    // Checked here because the message is wrapped in a list, where a null would count as one
    // element.
    if (!message) return nullptr;
    return present(ZOEditorDocument::asForward({message}, ZOEditorDocument::Inline, account));
}

ZOEditorDocument *ZODocumentController::forwardAsAttachments(const QList<std::shared_ptr<ZMessage>> &messages,
                                                             const std::shared_ptr<ZMailAccount> &account)
{
    return present(ZOEditorDocument::asForward(messages, ZOEditorDocument::AsAttachment, account));
}

ZOEditorDocument *ZODocumentController::resend(const std::shared_ptr<ZMessage> &message,
                                               const std::shared_ptr<ZMailAccount> &account)
{
    return present(ZOEditorDocument::asResend(message, account));
}

ZOEditorDocument *ZODocumentController::edit(const std::shared_ptr<ZMessage> &message,
                                             const std::shared_ptr<ZMailAccount> &given)
{
    zAssertMainThread("-[ZODocumentController editMessage:withAccount:]");
    if (!message) return nullptr;
    // Settled before the search below, so a call without an account can match a composer of the
    // default account.
    const std::shared_ptr<ZMailAccount> account =
        given ? given : ZAccountManager::sharedAccountManager()->defaultMailAccount();
    QString messageID;
    try {
        messageID = normalisedComposerMessageID(message->messageID());
    } catch (const ZException &e) {
        // A removed message ends the edit here, whereas composerMessageIDOf would give a null ID
        // and a composer would still be opened.
        if (zb::isName(e, ZMessageRemovedException)) return nullptr;
        throw;
    }
    // The same stored message in a composer of the same account and folder.
    if (!messageID.isEmpty())
        for (ZOEditorDocument *composer : ZOEditorDocument::documents())
            if (composerMessageIDOf(composer->message()) == messageID && composer->account() == account
                && composer->folder() == message->folder()) {
                // Not through present: this composer's signals are already connected, and a second
                // pass would connect them twice.
                composer->makeWindow();
                composer->showWindows();
                return composer;
            }
    // A message without an ID comes straight here, so it is never matched with an open composer.
    return present(ZOEditorDocument::withMessage(message, account));
}

void ZODocumentController::newMessageWithAccount(const std::shared_ptr<ZMailAccount> &account)
{
    newMessage(account);
}

void ZODocumentController::replyMessage(const std::shared_ptr<ZMessage> &message, bool toAll,
                                        const std::shared_ptr<ZMailAccount> &account)
{
    reply(message, toAll, account);
}

void ZODocumentController::forwardMessageAsInline(const std::shared_ptr<ZMessage> &message,
                                                  const std::shared_ptr<ZMailAccount> &account)
{
    forwardInline(message, account);
}

void ZODocumentController::forwardMessagesAsAttachment(const QList<std::shared_ptr<ZMessage>> &messages,
                                                       const std::shared_ptr<ZMailAccount> &account)
{
    forwardAsAttachments(messages, account);
}

void ZODocumentController::resendMessage(const std::shared_ptr<ZMessage> &message,
                                         const std::shared_ptr<ZMailAccount> &account)
{
    resend(message, account);
}

void ZODocumentController::editMessage(const std::shared_ptr<ZMessage> &message,
                                       const std::shared_ptr<ZMailAccount> &account)
{
    edit(message, account);
}

ZOViewerDocument *ZODocumentController::openMessage(const std::shared_ptr<ZMessage> &message, bool display)
{
    return ZOViewerDocument::openMessage(message, display);
}

// Walks the live documents, since the guarded set holds no pointers. Unlike edit, it compares
// neither account nor folder.
ZOEditorDocument *ZODocumentController::editorDocumentForMessageID(const QString &messageID) const
{
    const QString id = normalisedComposerMessageID(messageID);
    if (id.isEmpty()) return nullptr;
    for (ZOEditorDocument *composer : ZOEditorDocument::documents())
        if (composerMessageIDOf(composer->message()) == id) return composer;
    return nullptr;
}

ZOViewerDocument *ZODocumentController::viewerDocumentForMessageID(const QString &messageID) const
{
    return ZOViewerDocument::viewerDocumentForMessageID(messageID);
}

QStringList ZODocumentController::messageEditors() const
{
    // The order scripts address composers in (ZOEditorScripting).
    QStringList names;
    for (ZOEditorDocument *composer : ZOEditorScripting::messageEditors())
        names << composer->displayName();
    return names;
}

bool ZODocumentController::reviewUnsavedDocuments()
{
    zAssertMainThread("ZODocumentController::reviewUnsavedDocuments");
    // Guarded pointers, because the event loop run for one composer can delete others still
    // waiting in the list.
    QList<QPointer<ZOEditorDocument>> composers;
    // Walked from the end: editors A, B, C are asked as C, B, A.
    const QList<ZOEditorDocument *> all = ZOEditorDocument::editors();
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        composers << *it;
    for (const QPointer<ZOEditorDocument> &composer : std::as_const(composers)) {
        // Tested at the composer's turn, not when the list is built, since its state may change
        // while earlier sheets are up.
        if (!composer || composer->isClosed() || !composer->isDocumentEdited()) continue;
        QEventLoop loop;
        // Empty until answered, which tells an answer given inside canClose from one still to
        // come.
        auto answer = std::make_shared<std::optional<bool>>();
        // A composer that goes while its sheet is up answers nothing: no quit.
        connect(composer, &QObject::destroyed, &loop, &QEventLoop::quit);
        composer->canClose([answer, &loop](bool closes) {
            *answer = closes;
            loop.quit();
        });
        // If canClose answered at once, its quit came before exec and had no effect, so running
        // the loop now would wait for an answer already given.
        if (!answer->has_value()) loop.exec();
        // No answer counts as a refusal, the same as false.
        if (!answer->value_or(false)) return false;
        if (composer) composer->close();
    }
    return true;
}

void ZODocumentController::newDocument(QObject *)
{
    if (!ZAccountManager::sharedAccountManager()->defaultMailAccount()) {
        QApplication::beep();
        return;
    }
    // With one of the program's windows active, or no provider set, the account is left null for
    // the composer to settle; the provider is asked only otherwise.
    if (QApplication::activeWindow() || !m_currentMailAccount) {
        newMessage(nullptr);
        return;
    }
    const std::shared_ptr<ZMailAccount> account = m_currentMailAccount();
    newMessage(account);
}

bool ZODocumentController::validateMenuItem(ZMenuItem &item)
{
    // The same condition newDocument checks before it beeps; items with other actions are always
    // enabled.
    if (item.action == QLatin1String("newDocument:"))
        return bool(ZAccountManager::sharedAccountManager()->defaultMailAccount());
    return true;
}
