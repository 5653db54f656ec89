// ZOEditorDocument, continued: Save and Save as Template, discarding, the
// progress sheet and the small account and image actions.
//
// A save builds the message, appends it to the account's drafts folder and
// only then deletes the copy stored before (by its Message-ID), so a failure
// at any step leaves at least one stored copy. Folders of IMAP accounts are
// written by jobs whose sender is the composer; their events reach it on the
// main thread (ZOEditorJobSender). A saved composer edits the stored copy: a
// later save replaces it and a send deletes it.
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"

#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/commands/message/ZMessageTransferCommands.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"

#include <QAction>
#include <QApplication>
#include <QProgressDialog>

namespace {

QString savingText(const char *text)
{
    return ZLocalizedString("MessageEditor", text);
}

bool holdsMessagesNow(const std::shared_ptr<ZFolder> &folder)
{
    return folder && folder->exists() && (folder->type() & ZFolder::HoldsMessages);
}

// The folder belongs to an IMAP account that is online.
bool isOnlineIMAPFolder(const std::shared_ptr<ZFolder> &folder)
{
    if (!folder) return false;
    const auto account = std::dynamic_pointer_cast<ZIMAPAccount>(ostrel::account(*folder));
    return account && account->isOnline();
}

} // namespace

void ZOEditorDocument::installSaving()
{
    setDraftSaver([](ZOEditorDocument *composer, std::function<void(bool)> done) {
        composer->saveMessageAs(SaveDraft, std::move(done));
    });
}

// --- Saving.

void ZOEditorDocument::saveDocumentAsTemplate(QObject *)
{
    if (!hasDraftSaver() || !_account || m_detached) {
        QApplication::beep();
        return;
    }
    QPointer<ZOEditorDocument> self(this);
    saveMessageAs(SaveTemplate, [self](bool saved) {
        if (saved && self) self->close();
    });
}

void ZOEditorDocument::saveMessageAs(SaveKind kind, std::function<void(bool)> done)
{
    if (_job) {
        // One store at a time: a second would take the first one's answer.
        QApplication::beep();
        if (done) done(false);
        return;
    }
    QString error;
    std::shared_ptr<ZMessage> built;
    std::shared_ptr<ZFolder> target;
    if (!_account || m_detached) {
        error = savingText("The mail account is not set up. It is necessary to create a mail account before saving.");
    } else {
        const auto compose = ZComposeProperty::sharedProperty();
        if (compose->replacesNBSPWithSpace()) replaceNoBreakSpaceWithSpace();
        if (compose->replacesFullwidthTildeWithWaveDash()) replaceFullwidthTildeWithWaveDash();
        if (!findNonConvertibleCharacter(&error)) {
            try {
                built = updatedMessage();
                if (kind == SaveTemplate) {
                    built->removeSystemFlags(ZFlags::Draft);
                    built->addUserFlag(QStringLiteral("Template"));
                }
                target = _account->localDraftFolder();
                if (!target)
                    error = zFormat(ZLocalizedString("Command", "Cannot create the folder with the name \"%@\"."),
                                    QString());
                else if (!holdsMessagesNow(target) && !target->createWithType(ZFolder::HoldsMessages))
                    error = zFormat(ZLocalizedString("Command", "Cannot create the folder with the name \"%@\"."),
                                    _account->displayNameForFolder(*target));
            } catch (const ZException &e) {
                error = e.reason();
            }
        }
    }
    if (!error.isEmpty()) {
        showSheet(savingText("Cannot save this message."), error, {ZLocalizedString("Common", "OK")},
                  [done = std::move(done)](int) {
                      if (done) done(false);
                  });
        return;
    }
    if (isOnlineIMAPFolder(target) || isOnlineIMAPFolder(_folder))
        showProgressSheet(zFormat(savingText("Saving message to \"%@\"..."), _account->displayNameForFolder(*target)));
    QPointer<ZOEditorDocument> self(this);
    const auto command = std::make_shared<ZMessageCopyCommand>(ZMessageList{built}, ZFolderList(), target);
    runStoreCommand(command, ZLocalizedString("Command", "Copying messages..."),
                    [self, built, target, done = std::move(done)](bool appended) {
                        if (!self) return;
                        if (!appended) {
                            self->hideProgressSheet();
                            if (done) done(false);
                            return;
                        }
                        // The copy stored before goes only now that the new one is in.
                        self->deleteStoredMessage([self, built, target, done](bool deleted) {
                            if (!self) return;
                            if (deleted) self->didSaveMessage(built, target);
                            self->hideProgressSheet();
                            if (done) done(deleted);
                        });
                    });
}

void ZOEditorDocument::didSaveMessage(const std::shared_ptr<ZMessage> &stored, const std::shared_ptr<ZFolder> &folder)
{
    updateChangeCount(ChangeCleared);
    undoDocument()->clearUndoRedoStacks();
    // Flagged once: a later send of this composer flags nothing more.
    flagSourceMessages();
    _message = stored;
    _headers.reset(); // the stored copy's headers from now on
    _folder = folder;
}

// --- Discarding.

void ZOEditorDocument::deleteMessage(QObject *)
{
    // A message in the Trash already goes for good.
    std::shared_ptr<ZFolder> trash;
    try {
        trash = _account ? _account->localTrashFolder() : nullptr;
        if (_folder && trash && _folder->isDescendantOfFolder(*trash)) {
            discardMessage(true);
            return;
        }
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("-[ZOEditorDocument deleteMessage:]"), e.reason());
    }
    discardMessage(false);
}

void ZOEditorDocument::deleteMessageImmediately(QObject *)
{
    discardMessage(true);
}

void ZOEditorDocument::discardMessage(bool immediately)
{
    const auto misc = ZMiscProperty::sharedProperty();
    const bool warns =
        immediately ? misc->showsWarningBeforeDeletingMessages() : misc->showsWarningBeforeMovingMessagesToTrash();
    if (!isDocumentEdited()) {
        if (!messageEntityExists(false)) {
            close();
            return;
        }
        if (!warns) {
            discardAnswered(immediately);
            return;
        }
    }
    QPointer<ZOEditorDocument> self(this);
    showSheet(ZLocalizedString("Localizable", "Are you sure you want to delete this message?"),
              ZLocalizedString("Localizable", immediately
                                                  ? "This message is permanently deleted. This action cannot be undone."
                                                  : "The already saved message is moved to the Trash."),
              {ZLocalizedString("Common", "OK"), ZLocalizedString("Common", "Cancel")},
              [self, immediately](int chosen) {
                  if (self && chosen == 0) self->discardAnswered(immediately);
              });
}

void ZOEditorDocument::discardAnswered(bool immediately)
{
    if (!messageEntityExists(false)) {
        close();
        return;
    }
    setIsVisible(false);
    QPointer<ZOEditorDocument> self(this);
    deleteStoredMessage(
        [self](bool deleted) {
            if (!self) return;
            if (deleted)
                self->close();
            else
                self->setIsVisible(true);
        },
        immediately);
}

// --- The progress sheet.

void ZOEditorDocument::showProgressSheet(const QString &status)
{
    if (m_progressSheet && m_progressSheet->isVisible()) return;
    if (!m_window) makeWindow();
    if (!m_window) return;
    if (!isVisible()) {
        setIsVisible(true);
        m_window->raise();
        m_window->activateWindow();
    }
    if (!m_progressSheet) {
        auto *sheet = new QProgressDialog(m_window);
        sheet->setObjectName(QStringLiteral("progressSheet"));
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setCancelButtonText(ZLocalizedString("Common", "Cancel"));
        sheet->setRange(0, 0); // a busy indicator
        sheet->setMinimumDuration(0);
        sheet->setAutoClose(false);
        sheet->setAutoReset(false);
        connect(sheet, &QProgressDialog::canceled, this, &ZOEditorDocument::progressCancelButtonClicked);
        m_progressSheet = sheet;
    }
    m_progressSheet->setLabelText(status);
    m_progressSheet->setAccessibleDescription(status);
    m_progressSheet->open();
}

void ZOEditorDocument::hideProgressSheet()
{
    if (m_progressSheet && m_progressSheet->isVisible()) m_progressSheet->hide();
}

void ZOEditorDocument::progressCancelButtonClicked()
{
    if (_messagesToLoad && !_messagesToLoad->isEmpty()) {
        // The loader's notices end the download and its sheet.
        const auto loading = *_messagesToLoad;
        for (const auto &message : loading) ZOMessageLoader::sharedMessageLoader()->cancelLoadingMessage(message);
        return;
    }
    if (const std::shared_ptr<ZJob> job = _job) {
        // A job still waiting is taken away (its cancel ends the step); a
        // running one is stopped, and its end reports the failure.
        if (!ZJobCenter::defaultCenter()->removeJob(job)) job->abort();
        return;
    }
    hideProgressSheet();
}

// --- Small actions.

bool ZOEditorDocument::showsImageContents() const
{
    return _textView ? _textView->showsImageContents() : m_showsImageContents;
}

void ZOEditorDocument::toggleImageContentsShown(QObject *)
{
    m_showsImageContents = !showsImageContents();
    if (_textView) _textView->setShowsImageContents(m_showsImageContents);
}

void ZOEditorDocument::toggleAllAccountsOnline(QObject *sender)
{
    const auto *item = qobject_cast<const QAction *>(sender);
    const bool online = item ? ostrel::menuItemTag(item) == 1 : !(_account && _account->isOnline());
    ZAccountActions::setAllMailAccountsOnline(online);
}

void ZOEditorDocument::toggleAccountsOnline(QObject *)
{
    if (!_account || m_detached) {
        QApplication::beep();
        return;
    }
    _account->setOnline(!_account->isOnline());
    if (_account->isModified()) ZAccountManager::sharedAccountManager()->saveChanges();
}
