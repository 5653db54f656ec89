// ZOEditorDocument, continued: Send and Send Later. The checks run one
// after the other as window-modal sheets (account online, required headers,
// the message prepared, charsets that warn); then the window hides and the
// send job (or the copy into the queue folder) runs with the composer as the
// job's sender. Success deletes the stored draft by its Message-ID, flags
// the answered or forwarded messages in one command and closes the composer;
// a failure shows the window again with the reason.
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZAccountCommandFactory.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/app/ZProgressPanel.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/byid/ZMessageWithIDCommands.h"
#include "Ostrel/commands/message/ZMessageStatusCommands.h"
#include "Ostrel/commands/message/ZMessageTransferCommands.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/desktop/encodings/ZEncoding.h"
#include "Ostrel/desktop/encodings/ZEncodingManager.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotification.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMimeParameterList.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

// Hears the events of the composer's jobs on the job's thread and hands
// them to the main thread, in the order they came; a composer gone by then
// is left alone. The composer owns it, and the job holds it weakly: a freed
// composer is no job's sender any more.
class ZOEditorJobSender : public ZObject,
                          public ZJobDidEndObserver,
                          public ZJobDidCancelObserver,
                          public ZJobExceptionDidOccurObserver {
    Z_OBJECT(ZOEditorJobSender)
public:
    ZOEditorJobSender() = default;
    // The sender is attached to each job before it is posted, so the composer pointer must be set
    // from the start. It is a QPointer and turns null by itself when the composer is destroyed.
    explicit ZOEditorJobSender(ZOEditorDocument *composer) : m_composer(composer) {}

    // The three observers map onto one call. A plain end and a cancel carry an invalid QVariant,
    // and jobDidFinish tells an exception from an end by that validity.
    void jobDidEnd(const ZNotification &n) override { hop(n, false, QVariant()); }
    void jobDidCancel(const ZNotification &n) override { hop(n, true, QVariant()); }
    void jobExceptionDidOccur(const ZNotification &n) override
    {
        QVariant exception = n.userInfo().value(ZJobExceptionKey);
        // Without an exception in the notification, an empty ZException keeps the variant valid.
        // jobDidFinish then still records the failure, but shows no alert because the name is
        // empty.
        if (!exception.isValid()) exception = QVariant::fromValue(ZException());
        hop(n, false, exception);
    }

private:
    // The lambda holds the job strongly, so the job is still there when the main thread compares
    // it with _job. It holds this object weakly, so a waiting event does not prolong its life.
    void hop(const ZNotification &n, bool cancelled, const QVariant &exception)
    {
        // An event whose object is not a job, or one that comes after the application object is
        // gone, is dropped.
        const auto job = std::dynamic_pointer_cast<ZJob>(n.object());
        if (!job || !qApp) return;
        // The composer owns this object and frees it on the main thread:
        // whether it is still there is asked there.
        const std::weak_ptr<ZObject> weak = sharedSelf();
        // The call is queued whatever thread it comes from, so jobDidFinish cannot run inside
        // postJob. The code that posts a job relies on this, as it fills in _job and m_jobDone
        // after postJob has returned.
        QMetaObject::invokeMethod(
            qApp,
            [weak, job, cancelled, exception] {
                const auto self = std::static_pointer_cast<ZOEditorJobSender>(weak.lock());
                if (self && self->m_composer) self->m_composer->jobDidFinish(job, cancelled, exception);
            },
            Qt::QueuedConnection);
    }

    QPointer<ZOEditorDocument> m_composer; // read on the main thread only
};

Z_DEFINE_CLASS(ZOEditorJobSender, ZObject, 0) {}

namespace {

QString commandText(const char *text)
{
    return ZLocalizedString("Command", text);
}

QString editorText(const char *text)
{
    return ZLocalizedString("MessageEditor", text);
}

// "reply-to" is asked for as "Reply-To".
QString capitalizedHeaderName(const QString &name)
{
    // Empty pieces are kept by the split, so doubled hyphens survive the join. "REPLY-TO" becomes
    // "Reply" and "To", then "Reply-To"; "cc" becomes "Cc".
    QStringList words = name.split(QLatin1Char('-'));
    for (QString &word : words)
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char('-'));
}

// runStoreCommand uses this to choose between a posted job and a direct call. A null folder counts
// as not IMAP.
bool isIMAPFolder(const std::shared_ptr<ZFolder> &folder)
{
    return folder && std::dynamic_pointer_cast<ZIMAPAccount>(ostrel::account(*folder));
}

// The type is a set of bits, so a folder that has other bits set as well still qualifies. Null is
// accepted and gives false.
bool holdsMessages(const std::shared_ptr<ZFolder> &folder)
{
    return folder && folder->exists() && (folder->type() & ZFolder::HoldsMessages);
}

// The charset parameters of the message's text parts, in order.
void collectTextCharsets(ZPart &part, QStringList *charsets, int depth = 0)
{
    // The message itself is depth 0, so parts nested more than 32 levels down are left out and the
    // recursion stays bounded.
    if (depth > 32) return;
    const auto type = part.contentType();
    // A multipart adds nothing of its own, just what its children add. If its content is not a
    // ZMultipart there are no children to walk.
    if (type && type->isMediaType(QStringLiteral("multipart"))) {
        const auto multipart = zObject<ZMultipart>(part.contentObject());
        if (!multipart) return;
        for (qint64 i = 0; i < multipart->numberOfBodyParts(); ++i)
            if (const auto body = multipart->bodyPartAtIndex(i)) collectTextCharsets(*body, charsets, depth + 1);
        return;
    }
    // A part without a content type passes this test too, but has no charset to offer and so adds
    // nothing. Other media types, such as images, are skipped.
    if (!type || type->isMediaType(QStringLiteral("text"))) {
        const QString charset = type ? type->parameterForName(ZStrCharset) : QString();
        if (!charset.isEmpty()) *charsets << charset;
    }
}

} // namespace

// Send goes through this stored function, while sendMessageLater calls sendChain directly. The
// function takes the composer as its argument and so captures nothing that could outlive it.
void ZOEditorDocument::installSending()
{
    setSender([](ZOEditorDocument *composer) { composer->sendChain(false); });
}

void ZOEditorDocument::sendMessageLater(QObject *)
{
    // The queue folder is taken from the account, so without an attached account there is nowhere
    // to put the message.
    if (!_account || m_detached) {
        QApplication::beep();
        return;
    }
    sendChain(true);
}

// Each check takes a continuation and calls it with true to go on. Since a step must exist before
// an earlier one can capture it, the steps are defined here from last to first; they run as
// checkOnline, checkHeaders, prepareMessageToSend, checkEncoding, then postSendJob or
// queueMessage. The sheets do not block, so sendChain usually returns long before the message is
// on its way.
void ZOEditorDocument::sendChain(bool later)
{
    // _job also holds the copy, move and delete jobs of runStoreCommand, so m_sendingJob is needed
    // to recognise a send.
    if (!later && _job && m_sendingJob) {
        ZLog("Sending '%@'...", m_sendingMessageID);
        QApplication::beep();
        return;
    }
    // The composer can be closed while a sheet is open or a job runs, so each continuation tests
    // this pointer before it touches the composer.
    QPointer<ZOEditorDocument> self(this);
    const auto afterPreparing = [self, later](bool prepared) {
        if (!self) return;
        if (!prepared) {
            self->_messageToSend.reset();
            return;
        }
        self->checkEncoding([self, later](bool ok) {
            if (!self) return;
            if (!ok) {
                // The prepared message is dropped when the user backs out, so the next attempt
                // prepares it again from the text as it is then.
                self->_messageToSend.reset();
                return;
            }
            // From here on no question is asked. A failure reaches didSendMessage(false), which
            // brings the window back.
            self->setIsVisible(false);
            const Step sent = [self](bool done) {
                if (self) self->didSendMessage(done);
            };
            if (later)
                self->queueMessage(sent);
            else
                self->postSendJob(sent);
        });
    };
    // The headers are checked before the message is built, so a cancel at this point leaves
    // nothing to undo.
    const auto afterHeaders = [self, afterPreparing](bool ok) {
        if (self && ok) self->prepareMessageToSend(afterPreparing);
    };
    const auto afterOnline = [self, afterHeaders](bool ok) {
        if (self && ok) self->checkHeaders(afterHeaders);
    };
    // Send Later works on folders and does not send through the account now, so the account may be
    // offline and the online check is skipped.
    if (later)
        afterOnline(true);
    else
        checkOnline(afterOnline);
}

// --- Sheets and alerts.

void ZOEditorDocument::showSheet(const QString &title, const QString &text, const QStringList &buttons,
                                 std::function<void(int)> answer)
{
    // The sheet is modal to the composer's window, so that window has to exist and be on screen
    // first, even if it was hidden.
    if (!m_window) makeWindow();
    setIsVisible(true);
    auto *sheet = new QMessageBox(m_window);
    sheet->setObjectName(QStringLiteral("sendSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setIcon(QMessageBox::Warning);
    sheet->setTextFormat(Qt::PlainText);
    sheet->setText(title);
    sheet->setInformativeText(text);
    QList<QPushButton *> pushButtons;
    for (const QString &label : buttons) {
        // The order of the labels has a meaning: the first is the accepting default and the last
        // answers Escape. The list must not be empty, because first() and last() are taken below;
        // with a single label both roles fall on the same button.
        auto *button = sheet->addButton(label, pushButtons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setObjectName(label);
        pushButtons << button;
    }
    sheet->setDefaultButton(pushButtons.first());
    sheet->setEscapeButton(pushButtons.last());
    // With the composer as context, the connection ends when the composer is destroyed and the
    // answer is not called. The answer gets the index of the label, for example 0, 1 or 2 for a
    // sheet with three buttons, and -1 when no button was clicked.
    connect(sheet, &QMessageBox::finished, this, [sheet, pushButtons, answer = std::move(answer)](int) {
        const int chosen = int(pushButtons.indexOf(qobject_cast<QPushButton *>(sheet->clickedButton())));
        // The sheet is still emitting its signal here, so it is deleted from the event loop and
        // not on the spot. It stays valid while the answer opens the next sheet.
        sheet->deleteLater();
        answer(chosen);
    });
    sheet->open();
}

// Unlike showSheet, this leaves a hidden window hidden: the alert gets the window as parent if
// that is visible and stands alone otherwise. It returns at once and reports no answer, so callers
// go on to their own done(false).
void ZOEditorDocument::showAlert(const QString &title, const QString &text)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton,
                                  m_window && m_window->isVisible() ? m_window.data() : nullptr);
    alert->setObjectName(QStringLiteral("sendAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(text);
    alert->addButton(ZLocalizedString("Common", "OK"), QMessageBox::AcceptRole)->setObjectName(QStringLiteral("OK"));
    alert->open();
}

// --- The checks.

void ZOEditorDocument::checkOnline(Step done)
{
    // A missing account passes here on purpose of order: prepareMessageToSend tests for it later
    // and explains it to the user.
    if (!_account || _account->isOnline()) {
        done(true);
        return;
    }
    QPointer<ZOEditorDocument> self(this);
    showSheet(zFormat(ZLocalizedString("Localizable", "The account \"%@\" is currently offline."), _account->name()),
              ZLocalizedString("Localizable",
                               "You can allow this, or you can take this account online from here, or you can cancel this."),
              {ZLocalizedString("Localizable", "Allow this"), ZLocalizedString("Localizable", "Online"),
               ZLocalizedString("Common", "Cancel")},
              [self, done](int chosen) {
                  // Cancel (2) or no button (-1) ends the chain without calling done, which is
                  // enough because no message has been prepared yet. Button 0 goes on with the
                  // account offline, button 1 switches it online first.
                  if (!self || chosen < 0 || chosen == 2) return;
                  if (chosen == 1 && self->_account) {
                      self->_account->setOnline(true);
                      if (self->_account->isModified()) ZAccountManager::sharedAccountManager()->saveChanges();
                  }
                  done(true);
              });
}

void ZOEditorDocument::checkHeaders(Step done)
{
    static const QHash<QString, qint64> tags = {{QStringLiteral("to"), OSTHeaderView::ToTag},
                                                {QStringLiteral("cc"), OSTHeaderView::CcTag},
                                                {QStringLiteral("bcc"), OSTHeaderView::BccTag},
                                                {QStringLiteral("reply-to"), OSTHeaderView::ReplyToTag},
                                                {QStringLiteral("subject"), OSTHeaderView::SubjectTag}};
    // A required header counts as missing when its row is empty, when there is no header view, or
    // when the header has no row in the table above.
    QStringList missing;
    for (const QString &required : ZComposeProperty::sharedProperty()->headersRequiredForSending()) {
        const QString name = capitalizedHeaderName(required);
        // The table has lower-case keys, so a setting of "REPLY-TO" is found as "reply-to". The
        // result 0 stands for a header without a row.
        const qint64 tag = tags.value(name.toLower(), 0);
        if (tag && _headerView && !_headerView->valueForHeaderWithTag(tag).isEmpty()) continue;
        missing << ZLocalizedString("MessageEditor", name.toUtf8().constData());
    }
    if (missing.isEmpty()) {
        done(true);
        return;
    }
    showSheet(editorText("Are you sure you want to send this message?"),
              zFormat(editorText("This message doesn't have the following header(s): %@. Are you sure you want to send it?"),
                      missing.join(QStringLiteral(", "))),
              {editorText("Send anyway"), ZLocalizedString("Common", "Cancel")},
              [done](int chosen) { done(chosen == 0); });
}

void ZOEditorDocument::prepareMessageToSend(Step done)
{
    // A missing account, a character that the charset cannot hold and an exception while building
    // the message all end up in this one text, and so in the same sheet and done(false).
    QString error;
    if (!_account || m_detached) {
        error = editorText("The mail account is not set up. It is necessary to create a mail account before saving.");
    } else {
        const auto compose = ZComposeProperty::sharedProperty();
        // The replacements come before the search for characters that cannot be converted. A
        // replaced character is then no reason to refuse the message, and the message is built
        // from the replaced text.
        if (compose->replacesNBSPWithSpace()) replaceNoBreakSpaceWithSpace();
        if (compose->replacesFullwidthTildeWithWaveDash()) replaceFullwidthTildeWithWaveDash();
        if (!findNonConvertibleCharacter(&error)) {
            // Which object is taken matters later: queueMessage compares _messageToSend with
            // _message to choose between moving the stored draft and copying a new message.
            try {
                // An unchanged stored draft goes as it is, its Message-ID kept.
                _messageToSend = !isDocumentEdited() && messageEntityExists(false) ? _message : updatedMessage();
            } catch (const ZException &e) {
                error = e.reason();
            }
        }
    }
    if (error.isEmpty()) {
        done(true);
        return;
    }
    _messageToSend.reset();
    showSheet(editorText("Cannot send this message."), error, {ZLocalizedString("Common", "OK")},
              [done](int) { done(false); });
}

void ZOEditorDocument::checkEncoding(Step done)
{
    // An explicitly set charset needs no warning about an automatic choice. A missing message is
    // let through, since postSendJob reports that itself.
    if (!_charset.isEmpty() || !_messageToSend) {
        done(true);
        return;
    }
    QString text;
    try {
        ZEncodingManager &manager = ZEncodingManager::sharedEncodingManager();
        // The subject is looked at first, and the body just when the subject gives no warning, so
        // the user gets at most one encoding question for each attempt.
        const auto subjectEncoding = manager.preferredEncodingWithString(_messageToSend->subject());
        if (subjectEncoding && subjectEncoding->warns()) {
            text = zFormat(editorText("The subject uses the encoding \"%@\"."), subjectEncoding->localizedName());
        } else {
            QStringList charsets;
            collectTextCharsets(*_messageToSend, &charsets);
            // The first charset that warns supplies the text. With three text parts of which the
            // second and third warn, the second is named.
            for (const QString &charset : std::as_const(charsets)) {
                const auto encoding = manager.encodingWithMimeCharset(charset);
                if (encoding && encoding->warns()) {
                    text = zFormat(editorText("The message body uses the encoding \"%@\"."), encoding->localizedName());
                    break;
                }
            }
        }
    } catch (const ZException &e) {
        // A failure while looking for warnings does not hold up the message: the text stays empty
        // and the chain goes on.
        ZLog("%@", e.reason());
    }
    if (text.isEmpty()) {
        done(true);
        return;
    }
    showSheet(editorText("Are you sure you want to send this message?"), text,
              {editorText("Send anyway"), ZLocalizedString("Common", "Cancel")},
              [done](int chosen) { done(chosen == 0); });
}

// --- Sending and queueing.

void ZOEditorDocument::postSendJob(Step done)
{
    // When the job is accepted, done is not called here but kept in m_jobDone until jobDidFinish
    // hears the end of the job. When there is no command or the job is refused, done(false) is
    // called at once.
    const auto factory = ZAccountCommandFactory::sharedFactory();
    ZAppController *controller = ostrel::appController();
    const std::shared_ptr<ZCommand> command =
        factory && _messageToSend ? factory->sendMessagesCommand(_account, {_messageToSend}) : nullptr;
    if (!command || !controller) {
        showAlert(commandText("Unexpected error occurred."), editorText("There is no way to send this message."));
        done(false);
        return;
    }
    QString messageID;
    // The Message-ID serves the log lines here and in sendChain. If it cannot be read it stays
    // empty and the message is sent all the same.
    try {
        messageID = _messageToSend->messageID();
    } catch (const ZException &) {
    }
    const auto job = ZCommand::jobWithCommand(command);
    // The job does not keep its sender alive, so the composer holds it in a member. It is made
    // once and shared with the jobs of runStoreCommand.
    if (!m_jobSender) m_jobSender = std::make_shared<ZOEditorJobSender>(this);
    // The sender is set before posting, because the job may start, and even end, on its own thread
    // before postJob returns.
    job->setSender(m_jobSender);
    if (!controller->postJob(job, zFormat("[%@] %@", _account->name(), commandText("Sending messages...")))) {
        // An equal send waits or runs: say so rather than drop the click.
        job->setSender(nullptr);
        ZLog("Sending '%@' was refused: the same message is being sent.", messageID);
        showAlert(editorText("Cannot send this message."),
                  editorText("The same message is already waiting to be sent."));
        done(false);
        return;
    }
    ZLog("Sending '%@'...", messageID);
    // This state is set after the job is accepted, so a refused job leaves an earlier job's state
    // alone. Events of the new job wait in the main thread's queue until this method has returned.
    _job = job;
    m_jobDone = std::move(done);
    m_sendingJob = true;
    m_sendingMessageID = messageID;
    if (ZMiscProperty::sharedProperty()->displaysProgressAutomatically())
        ZProgressPanel::sharedProgressPanel()->show(ZProgressPanel::Placement::Front);
}

// A command that touches an IMAP folder runs as a job and done follows from jobDidFinish; others
// run here, and done is called before the return. True therefore means "accepted" for a job and
// "finished" for a direct call. Callers should put their follow-up work into done and not behind
// the call.
bool ZOEditorDocument::runStoreCommand(const std::shared_ptr<ZCommand> &command, const QString &title, Step done)
{
    // The kinds of command name their folders through different methods, so each cast that fits
    // contributes its own test. Moving a draft from a local folder into an IMAP one is remote
    // because of the target alone.
    const auto toFolder = std::dynamic_pointer_cast<ZMessageTransferCommand>(command);
    const auto byID = std::dynamic_pointer_cast<ZMessageWithIDCommand>(command);
    const auto move = std::dynamic_pointer_cast<ZMessageMoveWithIDCommand>(command);
    const bool remote = (toFolder && isIMAPFolder(toFolder->toFolder())) || (byID && isIMAPFolder(byID->folder()))
                     || (move && isIMAPFolder(move->toFolder()));
    if (remote) {
        ZAppController *controller = ostrel::appController();
        const auto job = ZCommand::jobWithCommand(command);
        if (!m_jobSender) m_jobSender = std::make_shared<ZOEditorJobSender>(this);
        job->setSender(m_jobSender);
        // A refused job shows no alert; the caller learns of it through done(false).
        if (!controller || !controller->postJob(job, title)) {
            job->setSender(nullptr);
            done(false);
            return false;
        }
        _job = job;
        m_jobDone = std::move(done);
        // This lets sendChain accept a new send during a store job, and makes jobDidFinish take
        // the error title from the command instead of naming a failed send.
        m_sendingJob = false;
        return true;
    }
    try {
        // A local command runs on the calling thread, so its exception arrives here and not
        // through the job sender. It gets the same kind of alert as a failed job.
        command->invoke();
    } catch (const ZException &e) {
        const QString errorTitle = command->errorTitle();
        showAlert(errorTitle.isEmpty() ? commandText("Unexpected error occurred.") : errorTitle, e.reason());
        done(false);
        return false;
    }
    done(true);
    return true;
}

void ZOEditorDocument::queueMessage(Step done)
{
    const std::shared_ptr<ZFolder> queue = _account ? _account->localQueueFolder() : nullptr;
    QString error;
    try {
        // The folder is created just when it does not exist yet or cannot hold messages. With no
        // queue folder at all there is no name to show, so the text gets an empty one.
        if (!queue)
            error = zFormat(commandText("Cannot create the folder with the name \"%@\"."), QString());
        else if (!holdsMessages(queue) && !queue->createWithType(ZFolder::HoldsMessages))
            error = zFormat(commandText("Cannot create the folder with the name \"%@\"."),
                            _account->displayNameForFolder(*queue));
    } catch (const ZException &e) {
        error = e.reason();
    }
    if (!error.isEmpty()) {
        showAlert(commandText("Unexpected error occurred."), error);
        done(false);
        return;
    }
    // The same object means an unchanged stored draft, which is moved by its Message-ID. Anything
    // else is a newly built message and is copied in; the older stored draft is then removed by
    // deleteStoredMessage.
    if (_messageToSend && _messageToSend == _message && _folder) {
        runStoreCommand(std::make_shared<ZMessageMoveWithIDCommand>(QStringList{_message->messageID()},
                                                                    ZFolder::folderWithFolder(*_folder), queue),
                        commandText("Moving messages..."), std::move(done));
    } else {
        runStoreCommand(std::make_shared<ZMessageCopyCommand>(ZMessageList{_messageToSend}, ZFolderList(), queue),
                        commandText("Copying messages..."), std::move(done));
    }
}

void ZOEditorDocument::didSendMessage(bool ok)
{
    // The message is dropped after success and failure alike, so a second attempt builds it again.
    _messageToSend.reset();
    if (!ok) {
        setIsVisible(true);
        return;
    }
    QPointer<ZOEditorDocument> self(this);
    // The result of the deletion is ignored: the message is already sent or queued, and a draft
    // left behind must not keep the composer open. Flagging comes before close because it reads
    // the composer's lists.
    deleteStoredMessage([self](bool) {
        if (!self) return;
        self->flagSourceMessages();
        self->close();
    });
}

void ZOEditorDocument::deleteStoredMessage(Step done, bool immediately)
{
    QString messageID;
    try {
        // With nothing stored there is nothing to delete, which counts as success. A message
        // flagged "Template" is kept, so it can be used again after sending.
        if (!_message || !_folder || !holdsMessages(_folder) || _message->containsUserFlag(QStringLiteral("Template"))) {
            done(true);
            return;
        }
        messageID = _message->messageID();
    } catch (const ZException &e) {
        // A message that has already been removed is what the caller wants: the Message-ID stays
        // empty and the next test reports success. Other exceptions are shown and give false.
        if (!zb::isName(e, ZMessageRemovedException)) {
            showAlert(commandText("Unexpected error occurred."), e.reason());
            done(false);
            return;
        }
    }
    if (messageID.isEmpty()) {
        done(true);
        return;
    }
    runStoreCommand(std::make_shared<ZMessageDeleteWithIDCommand>(QStringList{messageID},
                                                                  ZFolder::folderWithFolder(*_folder), immediately),
                    commandText("Deleting messages..."), std::move(done));
}

void ZOEditorDocument::flagSourceMessages()
{
    std::shared_ptr<ZFlags> flags;
    if (_documentType == Reply)
        flags = ZFlags::flagsWithSystemFlags(ZFlags::Answered);
    else if (_documentType == Forward)
        flags = ZFlags::flagsWithUserFlag(QStringLiteral("Forwarded"));
    // The lists are emptied before any test, so a second call finds no messages and posts nothing.
    // A composer that is neither a reply nor a forward stops below, without flags.
    const ZMessageList messages = _originalMessages;
    _originalMessages.clear();
    _originalFolders.clear();
    if (!flags || messages.isEmpty()) return;
    ZFolderList folders;
    QStringList seen;
    // Folders are collected once each by full name, while the messages are passed on complete.
    // Three messages, two from one folder and one from another, give a list of two folders.
    for (const auto &message : messages) {
        const auto folder = message ? message->folder() : nullptr;
        if (!folder || seen.contains(folder->fullName())) continue;
        seen << folder->fullName();
        if (const auto fresh = ZFolder::folderWithFolder(*folder)) folders << fresh;
    }
    const auto command = std::make_shared<ZMessageFlagsChangeCommand>(messages, folders, flags, nullptr);
    // The job gets no sender, since the composer closes right afterwards and does not wait for the
    // result.
    if (ZAppController *controller = ostrel::appController())
        controller->postJob(ZCommand::jobWithCommand(command), commandText("Updating message status..."));
}

// --- Job events, on the main thread.

void ZOEditorDocument::jobDidFinish(const std::shared_ptr<ZJob> &job, bool cancelled, const QVariant &exception)
{
    const auto command = std::dynamic_pointer_cast<ZCommand>(job->target());
    // An event belongs to this composer's current work just when its job is _job. Others are
    // logged and must not touch the state, or they would end the wrong continuation.
    if (job != _job) {
        ZLog("*** Unknown %@ (%@)", job->description(), command ? command->className() : QString());
        return;
    }
    if (exception.isValid()) {
        // The end of the job follows.
        _occursException = true;
        const ZException e = exception.value<ZException>();
        // An abort by the user and the empty exception made by the job sender need no alert.
        // _occursException is already set, so the end of the job still counts as a failure.
        if (e.name().isEmpty() || zb::isName(e, ZUserAbortException)) return;
        const QString title = m_sendingJob
            ? zFormat("[%@] %@", _account ? _account->name() : QString(),
                      zFormat(commandText("Error occurred while sending the message \"%@\"."), displayName()))
            : (command ? command->errorTitle() : commandText("Unexpected error occurred."));
        showAlert(title, e.reason());
        return;
    }
    // An aborted job that never started ends without its command knowing.
    const bool success = !cancelled && command && !command->hasAborted() && !job->hasAborted() && !_occursException;
    // All job state is cleared before the continuation runs, because that may start another job at
    // once: after a send, didSendMessage deletes the draft, and runStoreCommand then sets _job and
    // m_jobDone anew.
    job->setSender(nullptr);
    _job.reset();
    _occursException = false;
    m_sendingJob = false;
    // The continuation is moved into a local so that it stays alive while it runs, even if it
    // stores a new one in the member. A moved-from std::function has no specified content, hence
    // the explicit null.
    Step done = std::move(m_jobDone);
    m_jobDone = nullptr;
    if (done) done(success);
}
