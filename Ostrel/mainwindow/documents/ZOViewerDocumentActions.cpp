// ZOViewerDocument: the menu and toolbar actions, always for the one
// message of the window. Most turn the message into a command posted as a
// job; its effect comes back through the folder's notifications.
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"

#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/manual/ZFindReplyCommand.h"
#include "Ostrel/commands/manual/ZManualRuleCommand.h"
#include "Ostrel/commands/message/ZMessageStatusCommands.h"
#include "Ostrel/commands/message/ZMessageTransferCommands.h"
#include "Ostrel/commands/surgery/ZMessageSurgeryCommands.h"
#include "Ostrel/composer/ZComposerDocuments.h"
#include "Ostrel/composer/ZRedirectPanel.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/messagetext/text/ZQuotePasteboard.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/extensions/ZWindowExtensions.h"
#include "ZAppKit/preferences/ZPreferencePane.h"
#include "ZAppKit/preferences/ZPreferencesController.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {

// These texts are what is stored on a message as user flags, so changing one leaves messages
// flagged under the old text unrecognised by hasUserFlag and by the toggles below.
const QString forwardedFlag = QStringLiteral("Forwarded");
const QString redirectedFlag = QStringLiteral("Redirected");
const QString junkFlag = QStringLiteral("Junk");
const QString templateFlag = QStringLiteral("Template");
const QString receptionFlag = QStringLiteral("ReceptionReservation");
const QString deletionFlag = QStringLiteral("DeletionReservation");

constexpr double zoomStep = 0.25;
constexpr double minZoom = 0.5;
constexpr double maxZoom = 2.0;

void beep()
{
    QApplication::beep();
}

// Tells a message that vanished during an action from a real failure. The composing actions end
// quietly on the first and let every other exception travel on.
bool isRemovedException(const ZException &e)
{
    return zb::isName(e, ZMessageRemovedException);
}

} // namespace

// --- Helpers

bool ZOViewerDocument::hasDefaultAccount() const
{
    // Also false while there is no account manager at all, so the composing actions beep in that
    // case instead of reaching for a composer.
    const auto manager = ZAccountManager::sharedAccountManager();
    return manager && manager->defaultMailAccount();
}

// Without a folder the answer is false, so a viewer that has let go of its folder is treated like
// one on a local folder.
bool ZOViewerDocument::isFolderRemote() const
{
    return _folder && ostrel::isRemote(*_folder);
}

// The commands posted as jobs get the folder object that folderWithFolder returns for the viewer's
// folder, not _folder itself. The list holds one folder or is empty, and it is empty both without
// a folder and when none comes back.
QList<std::shared_ptr<ZFolder>> ZOViewerDocument::folderList() const
{
    if (!_folder)
        return {};
    if (const auto fresh = ZFolder::folderWithFolder(*_folder))
        return {fresh};
    return {};
}

// The common way out for the actions that run as jobs. The title is the untranslated text: it is
// looked up in the "Command" table for the job and goes into the log as it stands when there is no
// application controller, in which case the command is dropped.
void ZOViewerDocument::postMessageCommand(const std::shared_ptr<ZCommand> &command, const char *title)
{
    if (ZAppController *controller = ostrel::appController())
        controller->postJob(ZCommand::jobWithCommand(command), ZLocalizedString("Command", title));
    else
        ZLog("%@: no application controller to post to", QString::fromLatin1(title));
}

void ZOViewerDocument::setFlags(quint32 systemFlags, const QStringList &userFlags, bool add)
{
    // A viewer whose message went has nothing to change.
    if (!_message)
        return;
    // One set of flags serves both directions: the command takes the flags to add first and those
    // to remove second, and the side not wanted is null.
    const auto flags = ZFlags::flagsWithSystemFlags(systemFlags, userFlags);
    postMessageCommand(std::make_shared<ZMessageFlagsChangeCommand>(ZMessageList{_message}, folderList(),
                                                                    add ? flags : nullptr, add ? nullptr : flags),
                       "Updating message status...");
}

// Several flags are switched as one. They are removed only if the message holds all of them; if
// even one is lacking, all are added. With the reception flag set and the deletion flag not, holds
// ends false and both are added; the next call finds both and removes both.
void ZOViewerDocument::toggleFlags(quint32 systemFlags, const QStringList &userFlags)
{
    const std::optional<quint32> flags = this->systemFlags();
    // With systemFlags 0 the mask test is 0 == 0 and passes, so the user flags alone decide.
    // Without a message, or once it was removed, flags is empty and holds is false; setFlags then
    // does its own check for a message.
    bool holds = flags.has_value() && (*flags & systemFlags) == systemFlags;
    for (const QString &flag : userFlags)
        holds = holds && hasUserFlag(flag);
    setFlags(systemFlags, userFlags, !holds);
}

// --- Display (the pane shows the message again on a change)

void ZOViewerDocument::toggleImageContentsShown(QObject *)
{
    // The pane keeps the state and the document has no copy, so this toggle and the four after it
    // read the present value from the pane each time they flip it.
    m_pane->setShowsImageContents(!m_pane->showsImageContents());
}

void ZOViewerDocument::toggleHTMLContentsShown(QObject *)
{
    m_pane->setShowsHTML(!m_pane->showsHTML());
}

void ZOViewerDocument::toggleContentDisplayType(QObject *)
{
    m_pane->setShowsRawSource(!m_pane->showsRawSource());
}

void ZOViewerDocument::toggleHeaderDisplayType(QObject *)
{
    m_pane->setShowsAllHeaders(!m_pane->showsAllHeaders());
}

void ZOViewerDocument::toggleRemoteImagesShown(QObject *)
{
    m_pane->setLoadsRemoteURLs(!m_pane->loadsRemoteURLs());
}

// One scale for text and web parts alike: the message view's text size
// multiplier, which its text views and web views follow.
void ZOViewerDocument::actualSize(QObject *)
{
    if (ZOMessageView *view = messageView())
        view->setTextSizeMultiplier(1.0);
}

void ZOViewerDocument::zoomIn(QObject *)
{
    // Clamped rather than refused: at 2.0 another step in gives 2.25, which qMin brings back to
    // 2.0.
    if (ZOMessageView *view = messageView())
        view->setTextSizeMultiplier(qMin(view->textSizeMultiplier() + zoomStep, maxZoom));
}

void ZOViewerDocument::zoomOut(QObject *)
{
    if (ZOMessageView *view = messageView())
        view->setTextSizeMultiplier(qMax(view->textSizeMultiplier() - zoomStep, minZoom));
}

// These items only show a state.
void ZOViewerDocument::toggleWordWrap(QObject *) {}
void ZOViewerDocument::toggleRequestingMDN(QObject *) {}
void ZOViewerDocument::setPriority(QObject *) {}

void ZOViewerDocument::scrollMessageViewerPageDown(QObject *)
{
    scrollByPages(1);
}

void ZOViewerDocument::scrollMessageViewerPageUp(QObject *)
{
    scrollByPages(-1);
}

void ZOViewerDocument::scrollMessageViewerLineDown(QObject *)
{
    // Goes through the scroll bar's own single step, so the distance is the bar's singleStep and
    // the ends of the range are respected.
    if (QScrollArea *area = m_pane->scrollArea())
        area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void ZOViewerDocument::scrollMessageViewerLineUp(QObject *)
{
    if (QScrollArea *area = m_pane->scrollArea())
        area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
}

void ZOViewerDocument::setCorrectedCharset(QObject *sender)
{
    // The charset travels in the menu item's data. A sender that is not a QAction leaves it empty,
    // and the command is still made and run with that.
    const auto *item = qobject_cast<QAction *>(sender);
    const QString charset = item ? item->data().toString() : QString();
    ZMessageList messages;
    if (_message)
        messages << _message;
    // This command is given _folder itself, unlike the posted ones, which take their folder from
    // folderList().
    ZFolderList folders;
    if (_folder)
        folders << _folder;
    // Runs here and now: the new charset comes back as the folder's
    // notification, which shows the message again.
    auto command = std::make_shared<ZMessageCharsetChangeCommand>(messages, folders, charset);
    // Because the command runs inside this call, its failure can be caught here and shown on the
    // window as a sheet. The posted commands run later, outside any such handler.
    try {
        command->invoke();
    } catch (const ZException &e) {
        showAlertSheet(ZLocalizedString("Command", "Error occurred while updating text encodings."), e.reason());
    }
}

// --- Accounts

void ZOViewerDocument::toggleAccountsOnline(QObject *)
{
    const auto mail = account();
    if (!mail)
        return;
    // Saving comes after the switch and only if the account then reports a change, so a switch
    // that leaves it unmodified writes nothing.
    mail->setOnline(!mail->isOnline());
    if (mail->isModified())
        if (const auto manager = ZAccountManager::sharedAccountManager())
            manager->saveChanges();
}

// --- Composing

void ZOViewerDocument::newDocument(QObject *)
{
    if (!hasDefaultAccount()) {
        beep();
        return;
    }
    // Without a folder the composer gets a null account, although a default account is known to
    // exist by now.
    if (const auto composer = ZComposerDocuments::sharedComposer())
        composer->newMessageWithAccount(_folder ? ostrel::mailAccount(*_folder) : nullptr);
}

void ZOViewerDocument::replyDocument(QObject *)
{
    replyDocumentToAll(false);
}

void ZOViewerDocument::replyToAllDocument(QObject *)
{
    replyDocumentToAll(true);
}

// Shared by both replies. The quotation is put on the quote pasteboard first and the composer is
// asked afterwards; each path through the branch sets or requests the pasteboard's content before
// that call.
void ZOViewerDocument::replyDocumentToAll(bool toAll)
{
    // A copy of the pointer keeps the message alive and the same through the whole method, even if
    // the viewer moves to another message or lets this one go during the calls below.
    const std::shared_ptr<ZMessage> message = _message;
    if (!hasDefaultAccount() || !message) {
        beep();
        return;
    }
    try {
        // Drafts and templates are not answered. The check sits inside the try because reading a
        // message that has been removed can throw.
        if (message->containsSystemFlags(ZFlags::Draft) || message->containsUserFlag(templateFlag)) {
            beep();
            return;
        }
        bool online = false;
        // When the loader says the message still has to be loaded, there is no text to quote yet,
        // so an empty text is set in place of a quotation instead of quoting what the view happens
        // to show.
        if (ZOMessageLoader::sharedMessageLoader()->shouldLoadMessage(message, &online)) {
            auto *empty = new QMimeData;
            empty->setText(QString());
            ostrel::ZQuotePasteboard::quotePasteboard().setContents(empty);
        } else {
            placeTextToQuotePasteboardForReply(true);
        }
        if (const auto composer = ZComposerDocuments::sharedComposer())
            composer->replyMessage(message, toAll, ostrel::mailAccount(message));
    } catch (const ZException &e) {
        if (!isRemovedException(e)) throw;
    }
}

void ZOViewerDocument::forwardDocument(QObject *sender)
{
    forwardMessageAsInline(sender);
}

// Works like replyDocumentToAll, with two differences: the quotation is prepared for forwarding
// (false), and drafts and templates are let through.
void ZOViewerDocument::forwardMessageAsInline(QObject *)
{
    const std::shared_ptr<ZMessage> message = _message;
    if (!hasDefaultAccount() || !message) {
        beep();
        return;
    }
    try {
        bool online = false;
        if (ZOMessageLoader::sharedMessageLoader()->shouldLoadMessage(message, &online)) {
            auto *empty = new QMimeData;
            empty->setText(QString());
            ostrel::ZQuotePasteboard::quotePasteboard().setContents(empty);
        } else {
            placeTextToQuotePasteboardForReply(false);
        }
        if (const auto composer = ZComposerDocuments::sharedComposer())
            composer->forwardMessageAsInline(message, ostrel::mailAccount(message));
    } catch (const ZException &e) {
        if (!isRemovedException(e)) throw;
    }
}

void ZOViewerDocument::forwardMessageAsAttachment(QObject *)
{
    if (!hasDefaultAccount() || !_message) {
        beep();
        return;
    }
    try {
        if (const auto composer = ZComposerDocuments::sharedComposer())
            composer->forwardMessagesAsAttachment({_message}, ostrel::mailAccount(_message));
    } catch (const ZException &e) {
        if (!isRemovedException(e)) throw;
    }
}

void ZOViewerDocument::sendAgain(QObject *)
{
    if (!hasDefaultAccount() || !_message) {
        beep();
        return;
    }
    try {
        if (_message->containsSystemFlags(ZFlags::Draft) || _message->containsUserFlag(templateFlag)) {
            beep();
            return;
        }
        // The sending account comes from mailAccountForResend, not from mailAccount as in the
        // other composing actions.
        if (const auto composer = ZComposerDocuments::sharedComposer())
            composer->resendMessage(_message, ostrel::mailAccountForResend(_message));
    } catch (const ZException &e) {
        if (!isRemovedException(e)) throw;
    }
}

void ZOViewerDocument::redirect(QObject *)
{
    const auto panel = ZRedirectPanel::redirectPanel();
    if (!hasDefaultAccount() || !_message || !panel) {
        beep();
        return;
    }
    // The account is looked up before the sheet opens, so a message that was removed meanwhile
    // ends the action without a sheet.
    std::shared_ptr<ZMailAccount> from;
    try {
        from = ostrel::mailAccount(_message);
    } catch (const ZException &e) {
        if (!isRemovedException(e)) throw;
        return;
    }
    // The sheet ends later, when the viewer may be closed or show another message. The guard
    // notices the first, and the weak pointer allows the comparison without keeping the message
    // alive for as long as the sheet is up.
    const QPointer<ZOViewerDocument> guard(this);
    const std::weak_ptr<ZMessage> redirected = _message;
    panel->beginSheetForMessage(_message, from, m_window, [guard, panel, redirected](int code) {
        // Any other code means the sheet ended without sending: nothing is sent and no flag
        // changes.
        if (code != ZRedirectPanel::sendCode)
            return;
        const auto send = ZMessageViewerController::messageSender();
        // Marked only once the send road took the messages.
        if (!send || !send(panel->redirectMessages(), panel->account()))
            return;
        // The mail goes out even if the viewer has gone; only the flag depends on it. It is set if
        // the viewer still shows the redirected message, so a message it moved on to is not marked
        // by mistake. If both pointers are null they compare equal, and setFlags returns at its
        // own check.
        if (guard && guard->_message == redirected.lock())
            guard->setFlags(0, {redirectedFlag}, true);
    });
}

// --- Message state

void ZOViewerDocument::toggleMessageSeen(QObject *)
{
    if (!_message) return beep();
    toggleFlags(ZFlags::Seen, {});
}

void ZOViewerDocument::toggleMessageAnswered(QObject *)
{
    if (!_message) return beep();
    toggleFlags(ZFlags::Answered, {});
}

void ZOViewerDocument::toggleMessageFlagged(QObject *)
{
    if (!_message) return beep();
    toggleFlags(ZFlags::Flagged, {});
}

void ZOViewerDocument::toggleMessageForwarded(QObject *)
{
    if (!_message) return beep();
    toggleFlags(0, {forwardedFlag});
}

void ZOViewerDocument::toggleMessageRedirected(QObject *)
{
    if (!_message) return beep();
    toggleFlags(0, {redirectedFlag});
}

// Decided by the user flag on the message, then handed to the same two methods that the separate
// menu commands use, so both ways post the same ZJunkCommand.
void ZOViewerDocument::toggleMessageJunk(QObject *sender)
{
    if (!_message) return beep();
    if (hasUserFlag(junkFlag))
        markAsNotJunk(sender);
    else
        markAsJunk(sender);
}

// The action code is passed to ZJunkCommand unchanged; the three callers below differ in nothing
// but this number.
void ZOViewerDocument::markAsJunkWithAction(quint64 action)
{
    if (!_message) return beep();
    postMessageCommand(std::make_shared<ZJunkCommand>(ZMessageList{_message}, folderList(), action),
                       "Updating junk status...");
}

void ZOViewerDocument::markAsJunk(QObject *)
{
    markAsJunkWithAction(3);
}

void ZOViewerDocument::markAsNotJunk(QObject *)
{
    markAsJunkWithAction(1);
}

void ZOViewerDocument::recheckJunkStatus(QObject *)
{
    markAsJunkWithAction(4);
}

void ZOViewerDocument::setLabel(QObject *sender)
{
    if (!_message) return beep();
    const auto *item = qobject_cast<QAction *>(sender);
    // The label is the tag of the chosen menu item. A sender that is not a QAction counts as label
    // 0.
    const qint64 label = item ? ostrel::menuItemTag(item) : 0;
    postMessageCommand(std::make_shared<ZMessageLabelChangeCommand>(ZMessageList{_message}, folderList(), label),
                       "Updating labels...");
}

void ZOViewerDocument::showReply(QObject *)
{
    // systemFlags() is empty without a message and for a removed one, so this single test covers
    // both cases as well as a message that was never answered.
    const std::optional<quint32> flags = systemFlags();
    if (!flags || !(*flags & ZFlags::Answered)) return beep();
    postMessageCommand(std::make_shared<ZFindReplyCommand>(ZMessageList{_message}, folderList()),
                       "Finding a reply...");
}

void ZOViewerDocument::toggleReceptionAndDeletionReservation(QObject *)
{
    // Both flags go through one toggleFlags call, so they end up in the same state even if they
    // differed before. Without a message this and the next two actions do nothing and do not beep.
    toggleFlags(0, {receptionFlag, deletionFlag});
}

void ZOViewerDocument::toggleReceptionReservation(QObject *)
{
    toggleFlags(0, {receptionFlag});
}

void ZOViewerDocument::toggleDeletionReservation(QObject *)
{
    toggleFlags(0, {deletionFlag});
}

// --- Deleting, rules and other commands

void ZOViewerDocument::deleteMessage(QObject *)
{
    // A folder is required as well as a message, because the checks below and the delete command
    // depend on it.
    if (!_message || !_folder) return beep();
    const auto misc = ZMiscProperty::sharedProperty();
    QString warning;
    // The warning text doubles as the switch: left empty, there is no question. A remote folder
    // leaves it empty whatever the settings say.
    if (!isFolderRemote()) {
        if (misc->showsWarningBeforeDeletingMessages() && ostrel::isDescendantOfTrash(*_folder))
            warning = ZLocalizedString("Viewer", "This message is permanently deleted. This action cannot be undone.");
        else if (misc->showsWarningBeforeMovingMessagesToTrash())
            warning = ZLocalizedString("Viewer", "This message is moved to the Trash.");
    }
    // The document is the timer's context object, so the pending call is dropped if the document
    // is destroyed first.
    if (warning.isEmpty()) {
        // After the event that asked for it has been handled.
        QTimer::singleShot(0, this, [this] { doDeleteMessage(false); });
        return;
    }
    if (ZSystemAlert::displayAlert(ZLocalizedString("Viewer", "Are you sure you want to delete this message?"), warning,
                                   ZLocalizedString("Common", "OK"), ZLocalizedString("Common", "Cancel"), QString())
        == ZSystemAlert::Response::Default)
        doDeleteMessage(false);
}

// Follows deleteMessage, but there is no move to the Trash to warn of, so only the setting for
// permanent deletion is asked, wherever the folder lies.
void ZOViewerDocument::deleteMessageImmediately(QObject *)
{
    if (!_message || !_folder) return beep();
    QString warning;
    if (!isFolderRemote() && ZMiscProperty::sharedProperty()->showsWarningBeforeDeletingMessages())
        warning = ZLocalizedString("Viewer", "This message is permanently deleted. This action cannot be undone.");
    if (warning.isEmpty()) {
        QTimer::singleShot(0, this, [this] { doDeleteMessage(true); });
        return;
    }
    if (ZSystemAlert::displayAlert(ZLocalizedString("Viewer", "Are you sure you want to delete this message?"), warning,
                                   ZLocalizedString("Common", "OK"), ZLocalizedString("Common", "Cancel"), QString())
        == ZSystemAlert::Response::Default)
        doDeleteMessage(true);
}

// Reached from a timer or after an alert, so the state seen when the user asked may be out of
// date. That is why closing and the message are checked again here.
void ZOViewerDocument::doDeleteMessage(bool immediately)
{
    if (isClosed())
        return;
    // Read before the command is posted, while the folder is still the one the message was deleted
    // from.
    const bool remote = isFolderRemote();
    if (_message) {
        postMessageCommand(std::make_shared<ZMessageDeleteCommand>(ZMessageList{_message}, folderList(), immediately),
                           "Updating message status...");
        // The removal notice decides whether the viewer closes or moves on.
        if (!remote)
            return;
    }
    // Reached for a remote folder, where the viewer does not wait for the removal notice, and when
    // the message had already gone before the deletion could start.
    close();
}

// An invalid variant means that no particular rule was chosen, which is what applyRules passes;
// applyRule passes the rule kept in the menu item's data.
void ZOViewerDocument::applyRuleObject(const QVariant &rule)
{
    if (!_message) return beep();
    postMessageCommand(std::make_shared<ZManualRuleCommand>(ZMessageList{_message}, folderList(), zObject<ZRule>(rule)),
                       "Applying rules to messages...");
}

void ZOViewerDocument::applyRules(QObject *)
{
    applyRuleObject(QVariant());
}

void ZOViewerDocument::applyRule(QObject *sender)
{
    const auto *item = qobject_cast<QAction *>(sender);
    applyRuleObject(item ? item->data() : QVariant());
}

// The pane identifier and the flag must agree, since the flag picks the method that is called on
// that pane. If the pane cannot be selected the action beeps, and the preferences window stays
// open because it was shown first.
void ZOViewerDocument::createRuleOrFilter(const QString &pane, bool rule)
{
    ZPreferencesController *preferences = ZPreferencesController::sharedPreferencesController();
    preferences->showWindow();
    if (!preferences->selectPaneWithIdentifier(pane))
        return beep();
    // The rules and filters panes live outside the program: they are asked
    // by name, with the message as their argument.
    auto *selected = dynamic_cast<QObject *>(preferences->selectedPane());
    // The name is resolved at run time: the pane must offer an invokable method of exactly this
    // name taking one QVariant. If it does not, or the pane is no QObject, invoking fails and only
    // a log line tells of it.
    const char *method = rule ? "createNewRuleWithMessage" : "createNewFilterWithMessage";
    if (!selected || !QMetaObject::invokeMethod(selected, method, Q_ARG(QVariant, zVariant(_message))))
        ZLog("%@: the pane %@ cannot make one from a message", QString::fromLatin1(method), pane);
}

void ZOViewerDocument::createRule(QObject *)
{
    createRuleOrFilter(QStringLiteral("com.pellwick.Ostrel.Rules"), true);
}

void ZOViewerDocument::createFilter(QObject *)
{
    createRuleOrFilter(QStringLiteral("com.pellwick.Ostrel.Filters"), false);
}

// The panel is opened without blocking, so the work happens in the finished handler. The command
// is made for the message the viewer shows at that moment, not for the one shown when the panel
// opened.
void ZOViewerDocument::saveAttachments(QObject *)
{
    auto *panel = new QFileDialog(m_window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    zak::ZAK_setCanCreateDirectories(panel, true);
    panel->setLabelText(QFileDialog::Accept, ZLocalizedString("SavePanel", "Save"));
    panel->setWindowModality(Qt::WindowModal);
    const QPointer<ZOViewerDocument> guard(this);
    // The panel is the connection's context, so the handler cannot run once the panel is
    // destroyed; the guard covers the document, which may go before the panel does.
    connect(panel, &QFileDialog::finished, panel, [guard, panel](int code) {
        if (!guard || code != QDialog::Accepted || !guard->_message)
            return;
        const QStringList chosen = panel->selectedFiles();
        // With nothing selected, the directory the panel is showing is taken.
        const QString directory = chosen.isEmpty() ? panel->directory().absolutePath() : chosen.first();
        guard->postMessageCommand(
            std::make_shared<ZAttachmentSaveCommand>(ZMessageList{guard->_message}, guard->folderList(), directory),
            "Saving attachments...");
    });
    panel->open();
}

namespace {

// Holds the one chooser shared by all viewers. As a static inside a function it is built on first
// use, so it can be set at any point of start-up; until then it is an empty function, which
// extractMessages tests for.
ZOViewerDocument::FolderChooser &folderChooser()
{
    static ZOViewerDocument::FolderChooser chooser;
    return chooser;
}

} // namespace

void ZOViewerDocument::setFolderChooser(FolderChooser chooser)
{
    folderChooser() = std::move(chooser);
}

void ZOViewerDocument::extractMessages(QObject *)
{
    const FolderChooser &chooser = folderChooser();
    if (!chooser) return beep();
    const QPointer<ZOViewerDocument> guard(this);
    // The answer may come after the viewer closed or lost its message, so everything is checked
    // again on arrival. Code 1 without a folder counts as no choice.
    chooser(m_window, _folder, [guard](int code, std::shared_ptr<ZFolder> chosen) {
        if (!guard || code != 1 || !guard->_message || !chosen)
            return;
        guard->postMessageCommand(
            std::make_shared<ZMessageExtractCommand>(ZMessageList{guard->_message}, guard->folderList(), chosen),
            "Extracting messages...");
    });
}
