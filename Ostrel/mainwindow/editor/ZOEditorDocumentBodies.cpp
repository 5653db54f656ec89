// The composer's first text: the body of a reply, a forward (inline or as
// attachments) or a message sent again, made from its source messages once
// their bodies are on disk (the shared loader fetches missing ones in the
// background first), a template expanded, the signature found in the text
// or put in; and pasting as quotation.
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"

#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/commands/message/ZMessageStatusCommands.h"
#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "Ostrel/composer/templates/ZTemplateManager.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"
#include "Ostrel/messagetext/parts/ZTextPartContent.h"
#include "Ostrel/messagetext/text/ZQuotePasteboard.h"
#include "Ostrel/messagetext/text/ZQuoting.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZAppKit/extensions/ZPasteboardExtensions.h"
#include "ZAppKit/text/ZTextView.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZLocal/store/ZLocalMessage.h"
#include "ZMbox/folder/ZMboxMessage.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeader.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/store/ZFolder.h"
#include "ZPOP/store/ZPOP3Message.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace {

// The clipboard entry that pasteAsQuotation puts, unquoted, in front of the quoted text.
const QString replyHeaderPasteboardType = QStringLiteral("ZReplyHeaderPboardType");
// Bodies handed to the message as strings are joined with CR LF, while text held in a
// QTextDocument uses a bare LF; the two must not be mixed in one string.
const QString crlf = QStringLiteral("\r\n");

// Empty text gives false, so a caller that wants no break added to nothing has to test for
// emptiness itself, as initReplyMessage does before it appends a signature.
bool endsWithLineBreak(const QString &text)
{
    return text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'));
}

// These two exceptions make updateMessageText fall back to an empty text; it throws every other
// one on to its caller.
bool isAbortOrRemoved(const ZException &e)
{
    return zb::isName(e, ZMessageRemovedException) || zb::isName(e, ZUserAbortException);
}

QString messageIDOf(const std::shared_ptr<ZMessage> &message)
{
    return message ? message->messageID() : QString();
}

// The text a clipboard or the quote pasteboard offers, by the first type
// present: our own styled text, rich text (HTML), plain text; null for none.
std::unique_ptr<QTextDocument> textFromMimeData(const QMimeData *data)
{
    if (!data) return nullptr;
    auto document = std::make_unique<QTextDocument>();
    // The local type wins only if its value really converts to a fragment; anything else under
    // that name falls through to HTML and then to plain text.
    const QVariant local = zak::objectForType(data, ZAttributedStringPboardType);
    if (local.canConvert<QTextDocumentFragment>()) {
        QTextCursor(document.get()).insertFragment(local.value<QTextDocumentFragment>());
        return document;
    }
    if (data->hasHtml()) {
        document->setHtml(data->html());
        return document;
    }
    if (data->hasText()) {
        document->setPlainText(data->text());
        return document;
    }
    return nullptr;
}

// The text of a message that is one plain text part (no attachment) held
// as a string, with LF line ends: what the viewer shows of it, character
// for character, without making a view for it. Null for any other message.
QString plainBodyText(ZMessage &message)
{
    // Every refusal here returns a null string, not an empty one, because updateMessageText tests
    // isNull() to decide whether it must render the message in a view.
    const auto type = message.contentType();
    if (!type || !type->isMediaType(ZMediaTypeText) || !type->isSubType(QStringLiteral("plain"))) return QString();
    // Both signs are needed: a text part with a file name but an inline disposition still counts
    // as the body, and so does one marked as an attachment without a name.
    if (!message.fileName().isEmpty() && message.disposition().compare(u"attachment", Qt::CaseInsensitive) == 0)
        return QString();
    const QVariant object = message.contentObject();
    // The type is compared exactly, since a QVariant holding bytes would convert to a string
    // without any regard to the charset.
    if (object.metaType() != QMetaType::fromType<QString>()) return QString();
    QString text = object.toString();
    // The pair goes first. Were lone CRs replaced before it, "a\r\nb" would become "a\n\nb" and
    // gain an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Flowed needs both settings, wrapping and the flowed format; otherwise the result is 0.
// initReplyMessage uses the same value for the quoting and for the format parameter of the body,
// so the two agree.
qint64 quoteFormat()
{
    const auto compose = ZComposeProperty::sharedProperty();
    return compose->wraps() && compose->messageFormat() == ostrel::ZQuoteFormatFlowed ? ostrel::ZQuoteFormatFlowed : 0;
}

// The text as the lines a text document makes of it: CR LF, CR, LF, the
// paragraph separator and the frame marks each end a line, written "\n".
QString linesOfPlainText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // One character replaces one character, so after the CR LF pass the length no longer changes.
    for (QChar &c : text)
        if (c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0) || c == QChar(0xfdd1)) c = u'\n';
    return text;
}

QString quotedStringFrom(const QMimeData *data, qint64 format)
{
    // Plain text alone is quoted as it is: a document made of it would add
    // nothing but its lines, and is slow to make for a long text.
    if (data && data->hasText() && !data->hasHtml()
        && !zak::objectForType(data, ZAttributedStringPboardType).canConvert<QTextDocumentFragment>())
        return ostrel::quotedStringUsingFormat(ostrel::ZQuotedText{linesOfPlainText(data->text()), {}}, format, 1,
                                               ostrel::ZComposeTextSettings::fromComposeProperty());
    // HTML and our own styled text need a document to be turned into lines. With no usable type,
    // or null data, the result is a null string, which callers see as empty.
    const std::unique_ptr<QTextDocument> text = textFromMimeData(data);
    return text ? ostrel::quotedStringUsingFormat(text.get(), format, 1) : QString();
}

// The text keeps its characters and attachments and loses every other
// attribute: the composer writes plain text.
void makePlain(QTextDocument *text)
{
    // Without attachments one change of the whole text does.
    if (!text->toRawText().contains(QChar::ObjectReplacementCharacter)) {
        // With no object character in the text there is no attachment whose format has to survive,
        // so both formats can be reset over the whole selection.
        QTextCursor all(text);
        all.select(QTextCursor::Document);
        all.setBlockFormat(QTextBlockFormat());
        all.setCharFormat(QTextCharFormat());
        return;
    }
    // Ranges first: changing a format merges fragments under an iterator.
    QList<std::pair<int, int>> runs;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // An attachment is one object character whose char format carries the object itself.
            // Resetting that format would lose the attachment, so only runs without an object are
            // collected.
            if (fragment.isValid() && fragment.charFormat().objectType() == QTextFormat::NoObject)
                runs.append({fragment.position(), fragment.position() + fragment.length()});
        }
    QTextCursor all(text);
    // The edit block joins the block format and every run into one change. The collected positions
    // stay right because setting formats moves no characters.
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.setBlockFormat(QTextBlockFormat());
    for (const auto &[start, end] : std::as_const(runs)) {
        QTextCursor run(text);
        run.setPosition(start);
        run.setPosition(end, QTextCursor::KeepAnchor);
        run.setCharFormat(QTextCharFormat());
    }
    all.endEditBlock();
}

// The composer's first text while it is made: plain characters as long as
// nothing needs more (a long reply never becomes a document twice), else a
// document with its attachments.
struct ComposedText {
    // Meaningful only while styled is null; document() moves the text over and empties this, so
    // the text is never held in two places.
    QString characters;
    // Once set it holds the whole text, and the methods below work on it instead of on characters.
    std::unique_ptr<QTextDocument> styled;

    // Switches to the document form for good, at the first call. Reading through plainText() or
    // rawText() does not switch, so use those where looking is enough.
    QTextDocument *document()
    {
        if (!styled) {
            styled = std::make_unique<QTextDocument>();
            styled->setUndoRedoEnabled(false);
            if (!characters.isEmpty()) QTextCursor(styled.get()).insertText(characters);
            characters.clear();
        }
        return styled.get();
    }
    // As the document's toPlainText gives it, position for position.
    QString plainText() const
    {
        // Each replacement swaps one character for one, so an index found in this string can be
        // passed to remove() in either form. That is how updateMessageText cuts out a signature.
        if (styled) return styled->toPlainText();
        QString plain = characters;
        for (QChar &c : plain) {
            if (c == QChar::Nbsp)
                c = u' ';
            else if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\r' || c == QChar(0xfdd0)
                     || c == QChar(0xfdd1))
                c = u'\n';
        }
        return plain;
    }
    // Keeps what plainText() flattens, such as no-break spaces, and shows attachments as object
    // characters. The final text is taken from here for that reason.
    QString rawText() const { return styled ? styled->toRawText() : characters; }
    // Takes the range from start up to but not including end: remove(2, 5) drops three characters.
    // Both are positions in plainText().
    void remove(qint64 start, qint64 end)
    {
        if (!styled) {
            characters.remove(start, end - start);
            return;
        }
        QTextCursor cut(styled.get());
        cut.setPosition(int(start));
        cut.setPosition(int(end), QTextCursor::KeepAnchor);
        cut.removeSelectedText();
    }
    void insert(bool atStart, const QString &inserted)
    {
        if (!styled) {
            characters = atStart ? inserted + characters : characters + inserted;
            return;
        }
        QTextCursor cursor(styled.get());
        cursor.movePosition(atStart ? QTextCursor::Start : QTextCursor::End);
        // The empty format keeps the inserted text from taking over the style of the characters
        // beside it.
        cursor.insertText(inserted, QTextCharFormat());
    }
};

// Adds Seen to the messages: stored ones through the flags command, so the
// server hears of it; others in place.
void markSeen(const QList<std::shared_ptr<ZMessage>> &messages)
{
    QList<std::shared_ptr<ZMessage>> stored;
    ZFolderList folders;
    for (const auto &message : messages) {
        const auto folder = message->folder();
        // A message without a folder has no store to tell, so its flag is set at once.
        if (!folder) {
            message->addSystemFlags(ZFlags::Seen);
            continue;
        }
        stored << message;
        // The command gets fresh folder objects, one per folder however many of the messages lie
        // in it: three messages from two folders give three entries in stored and two in folders.
        if (const auto fresh = ZFolder::folderWithFolder(*folder)) {
            bool known = false;
            for (const auto &f : std::as_const(folders))
                known = known || f->isEqual(*fresh);
            if (!known) folders << fresh;
        }
    }
    if (stored.isEmpty()) return;
    const auto command = std::make_shared<ZMessageFlagsChangeCommand>(
        ZMessageList(stored.begin(), stored.end()), folders, ZFlags::flagsWithSystemFlags(ZFlags::Seen), nullptr);
    // Without an application controller there is nobody to run the job, and the flags are set
    // directly on the message objects.
    if (ZAppController *controller = ostrel::appController())
        controller->postJob(ZCommand::jobWithCommand(command), ZLocalizedString("Command", "Updating message status..."));
    else
        for (const auto &message : std::as_const(stored)) message->addSystemFlags(ZFlags::Seen);
}

// A stored message lets its loaded headers and body go, to be read from
// its store again; a message held only in memory keeps them.
void flushStoredCache(const std::shared_ptr<ZMessage> &message)
{
    // The casts are tried in turn and a class not named here is left as it is. A null message
    // fails every cast, so nothing happens for it.
    ZMessage *held = message.get();
    if (auto *mirrored = dynamic_cast<ZOLocalMessage *>(held))
        mirrored->flushCache();
    else if (auto *local = dynamic_cast<ZLocalMessage *>(held))
        local->flushCache();
    else if (auto *imap = dynamic_cast<ZIMAPMessage *>(held))
        imap->flushCache();
    else if (auto *pop = dynamic_cast<ZPOP3Message *>(held))
        pop->flushCache();
    else if (auto *mbox = dynamic_cast<ZMboxMessage *>(held))
        mbox->flushCache();
}

} // namespace

// Can run twice for one composer. If loadMessages starts a download or shows its sheet, this pass
// only puts an empty text in the editor; messageLoaderDidEnd or the sheet's handler calls again,
// and that pass builds. Building means that an init method fills _message, its content is read
// back as text, the template and signature are settled, and the result goes to the editor.
void ZOEditorDocument::updateMessageText()
{
    if (!_textView || !_message) return;
    ComposedText text;
    const bool waiting = loadMessages();
    if (!waiting) {
        try {
            // These methods do not touch the text here. They leave their result in _message, and
            // the lines after the switch read it from there, just as they read a message opened as
            // it is.
            switch (_documentType) {
            case Resend: initResendMessage(); break;
            case Forward: initForwardMessage(); break;
            case Reply: initReplyMessage(); break;
            case NewMessage: break;
            }
            // A reply with nothing quoted and no signature leaves the content as it was, so an
            // unset, null or empty content is normal here and gives an empty text without making a
            // view.
            const QVariant content = _message->contentObject();
            const bool empty = !content.isValid() || content.isNull()
                            || (content.typeId() == QMetaType::QString && content.toString().isEmpty());
            const QString plain = empty ? QString() : plainBodyText(*_message);
            // A null string means that the message is more than one plain text part, so it is
            // rendered below; the header is turned off there because only the body belongs in the
            // composer.
            if (!plain.isNull()) {
                text.characters = plain;
            } else if (!empty) {
                ZOMessageView view;
                view.setShowsHeader(false);
                view.setMessage(_message, ostrel::ZOViewerTextAttributesDictionary());
                const std::unique_ptr<QTextDocument> rendered = view.attributedString();
                if (rendered) QTextCursor(text.document()).insertFragment(QTextDocumentFragment(rendered.get()));
            }
            // Expanding needs the document form, so a template switches the text to it. If the
            // manager returns null, the unexpanded text stays.
            if (_message->containsUserFlag(QStringLiteral("Template"))) {
                const auto templates = ZTemplateManager::sharedTemplateManager();
                if (auto expanded = templates->textFromTemplate(text.document(), nullptr)) text.styled = std::move(expanded);
            }

            // The first known signature found in the text is the composer's.
            const auto signatures = ZSignatureManager::sharedSignatureManager();
            const bool onBody = signatures->displaysSignatureOnMessageBody();
            std::shared_ptr<ZSignature> found;
            {
                const QString plain = text.plainText();
                for (const auto &signature : signatures->signatures()) {
                    const QString contents = signature->contents();
                    // The last occurrence is taken, so when the same words also stand earlier, in
                    // quoted text for instance, the one nearest the end is treated as the
                    // signature. An empty signature would match anywhere and is skipped.
                    const qint64 at = contents.isEmpty() ? -1 : plain.lastIndexOf(contents);
                    if (at < 0) continue;
                    found = signature;
                    // When signatures are not displayed in the body, the found one is cut out and
                    // lives on only as _signature. This also takes out one that initReplyMessage
                    // or initForwardMessage has just put in.
                    if (!onBody) {
                        qint64 start = at;
                        qint64 end = at + contents.size();
                        const auto isBreak = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
                        // The line break before the signature goes with it. For "Hi\n-- \nBob" and
                        // the signature "-- \nBob", at is 3 and end is 10; start moves to 2 and
                        // "Hi" remains.
                        if (start > 0 && isBreak(plain.at(start - 1))) {
                            --start;
                            if (plain.at(start) == QLatin1Char('\n') && start > 0 && plain.at(start - 1) == QLatin1Char('\r'))
                                --start;
                        } else if (start == 0 && end < plain.size() && isBreak(plain.at(end))) {
                            // A signature at the very start has no break before it, so the one
                            // after it goes instead: "Bob\nHi" with "Bob" has end moved from 3 to
                            // 4 and leaves "Hi".
                            if (plain.at(end) == QLatin1Char('\r') && end + 1 < plain.size()
                                && plain.at(end + 1) == QLatin1Char('\n'))
                                ++end;
                            ++end;
                        }
                        text.remove(start, end);
                    }
                    break;
                }
            }
            // A message with both a folder and a message ID came from a store. If no known
            // signature is in its text, it is taken to have none, and none is added.
            const bool stored = _folder && !messageIDOf(_message).isEmpty();
            if (found) {
                // What the text contains overrides the signature chosen before, so the pop-up set
                // further down agrees with the body.
                _signature = found;
            } else if (stored) {
                _signature = nullptr;
            } else {
                const QString plain = text.plainText();
                // Stays true for an empty text as well, hence the separate isEmpty() tests below.
                // A single line break or space between attachments makes it false.
                bool onlyAttachments = true;
                for (QChar c : plain)
                    onlyAttachments = onlyAttachments && c == QChar::ObjectReplacementCharacter;
                // A new or resent message that already has words of its own, but no known
                // signature among them, is left as it is and the signature is dropped.
                if ((_documentType == NewMessage || _documentType == Resend) && !plain.isEmpty() && !onlyAttachments) {
                    _signature = nullptr;
                } else if (_signature && onBody && !_signature->contents().isEmpty()) {
                    // The leading break leaves an empty first line to type in: on an empty text
                    // the signature "Bob" gives "\nBob".
                    const QString inserted = QLatin1Char('\n') + _signature->contents();
                    // With nothing but attachments in the text, and the InsertAttachments default
                    // off, the signature goes above them and gets a break on both sides,
                    // "\nBob\n". In the other cases it goes to the end.
                    if (!plain.isEmpty() && onlyAttachments
                        && !ZUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("InsertAttachments")))
                        text.insert(true, inserted + QLatin1Char('\n'));
                    else
                        text.insert(false, inserted);
                }
            }

            QList<std::shared_ptr<ZMessage>> unseen;
            if (!_message->containsSystemFlags(ZFlags::Seen)) unseen << _message;
            for (const auto &source : std::as_const(_originalMessages))
                if (!source->containsSystemFlags(ZFlags::Seen)) unseen << source;
            if (!unseen.isEmpty()) markSeen(unseen);
            // The text holds what was needed: stored messages let their
            // bodies go, to be read from the store again when wanted.
            flushStoredCache(_message);
            for (const auto &source : std::as_const(_originalMessages)) flushStoredCache(source);
        } catch (const ZException &e) {
            if (!isAbortOrRemoved(e)) throw;
            // Whatever had been gathered before the exception is thrown away, so the editor shows
            // an empty text and not half of one.
            text = ComposedText();
        }
    }

    // Read before the text is replaced, since the replacement itself counts as a change of the
    // document.
    const bool wasEdited = isDocumentEdited();
    const QString raw = text.rawText();
    QTextDocument *shown = undoDocument();
    // Setting a new text is allowed only when it costs the user no undo steps: the editor is empty
    // or has nothing to undo. Attachments need the document form in any case.
    if ((shown->isEmpty() || !shown->isUndoAvailable()) && !raw.contains(QChar::ObjectReplacementCharacter)) {
        // Characters alone, and no typing of the user's to undo: the
        // editor takes them as a new text.
        _textView->setNewPlainText(raw);
    } else {
        QTextDocument *styled = text.document();
        makePlain(styled);
        // Replacing through a cursor goes on the undo stack, so text typed while the bodies were
        // loading can be brought back.
        QTextCursor all(undoDocument());
        all.select(QTextCursor::Document);
        // Inserting an empty fragment does nothing and would leave the selected old text standing,
        // so that case removes it explicitly.
        if (styled->isEmpty())
            all.removeSelectedText();
        else
            all.insertFragment(QTextDocumentFragment(styled));
    }
    // The text made here is no change of the user's.
    if (!wasEdited) {
        // Without this, the first undo would take away the composed text. If the user had already
        // made changes, both the history and the edited mark are kept.
        undoDocument()->clearUndoRedoStacks();
        updateChangeCount(ChangeCleared);
    }
    // A cursor made from the document stands at its start, so typing begins above the quotation;
    // the scroll bar is then set to match.
    _textView->setTextCursor(QTextCursor(undoDocument()));
    _textView->verticalScrollBar()->setValue(0);
    _textView->viewport()->update();
    if (_signaturePopUp) {
        // The flag is up only while the row is set from code, which tells this change from a
        // choice made by the user.
        m_updatingPopUps = true;
        // Row 0 is selected while waiting and when there is no signature. findData gives -1 for an
        // identifier that is not listed, and qMax turns that into 0 too.
        const int row = !waiting && _signature ? _signaturePopUp->findData(_signature->identifier()) : 0;
        _signaturePopUp->setCurrentIndex(qMax(row, 0));
        m_updatingPopUps = false;
    }
}

// --- Downloading the bodies first.

bool ZOEditorDocument::loadMessages()
{
    // The optional having a value, even an empty list, means that loading was already tried. That
    // is what lets the second pass of updateMessageText build instead of asking for the same
    // bodies again.
    if (_messagesToLoad) return false;
    const auto loader = ZOMessageLoader::sharedMessageLoader();
    QList<std::shared_ptr<ZMessage>> toLoad;
    QList<std::shared_ptr<ZFolder>> opened;
    // A fresh folder object for the download, one per folder.
    const auto openFor = [&opened](const std::shared_ptr<ZMessage> &message) {
        // False means that the folder is missing or could not be opened. The message is then not
        // queued, and the text is made without fetching it.
        const auto folder = message->folder();
        if (!folder) return false;
        for (const auto &known : std::as_const(opened))
            if (known->isEqual(*folder)) return true;
        try {
            const auto fresh = ZFolder::folderWithFolder(*folder);
            if (!fresh) return false;
            fresh->openWithMode(ZFolder::ReadWrite);
            opened << fresh;
            return true;
        } catch (const ZException &e) {
            ZLog("%@: %@", QStringLiteral("-[ZOEditorDocument _loadMessages]"), e.reason());
            return false;
        }
    };
    bool online = false;
    if (loader->shouldLoadMessage(_message, &online)) {
        if (!online) {
            // The list is set, though empty, before the sheet appears, so that the pass started
            // when the sheet ends does not come back here.
            _messagesToLoad = QList<std::shared_ptr<ZMessage>>();
            showCannotLoadSheet();
            return true;
        }
        if (openFor(_message)) toLoad << _message;
    }
    for (const auto &source : std::as_const(_originalMessages)) {
        online = false;
        if (!loader->shouldLoadMessage(source, &online)) continue;
        // One source that cannot be fetched offline stops the whole round: nothing is downloaded,
        // not even the sources already queued. The folders opened so far are handed over so that
        // the sheet's handler can close them.
        if (!online) {
            // A reply goes on without the quotation once the sheet ends.
            _messagesToLoad = toLoad;
            _openedFolders = opened;
            showCannotLoadSheet();
            return true;
        }
        if (openFor(source)) toLoad << source;
    }
    // Nothing to fetch: _messagesToLoad stays unset, so the caller builds at once and
    // refillQuotePasteboard leaves the quote pasteboard as it is.
    if (toLoad.isEmpty()) {
        _openedFolders = opened;
        closeOpenedFolders();
        return false;
    }
    // The list and the observers must be in place before the first load starts, because
    // messageLoaderDidEnd ignores any message that is not in the list.
    _messagesToLoad = toLoad;
    _openedFolders = opened;
    auto &center = ZNotificationCenter::defaultCenter();
    center.addObserver(this, ZOMessageLoaderDidFinishLoadingNotification, loader.get(),
                       [this](const ZNotification &n) { messageLoaderDidEnd(n, true); });
    for (const QString &name : {ZOMessageLoaderDidCancelLoadingNotification, ZOMessageLoaderDidFailLoadingNotification})
        center.addObserver(this, name, loader.get(), [this](const ZNotification &n) { messageLoaderDidEnd(n, false); });
    if (m_window) {
        auto *sheet = new QProgressDialog(m_window);
        sheet->setObjectName(QStringLiteral("loadingSheet"));
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setLabelText(ZLocalizedString("Command", "Loading message..."));
        sheet->setCancelButtonText(ZLocalizedString("Common", "Cancel"));
        // An empty range shows a busy bar without a percentage. Closing and resetting by itself
        // are turned off below, as messageLoaderDidEnd decides when the sheet goes.
        sheet->setRange(0, 0);
        sheet->setMinimumDuration(0);
        sheet->setAutoClose(false);
        sheet->setAutoReset(false);
        connect(sheet, &QProgressDialog::canceled, this, [this] {
            if (!_messagesToLoad) return;
            // Works on a copy: cancelling can lead to messageLoaderDidEnd, which removes messages
            // from the member list while this loop is still running.
            const auto loading = *_messagesToLoad;
            for (const auto &message : loading) ZOMessageLoader::sharedMessageLoader()->cancelLoadingMessage(message);
        });
        m_loadingSheet = sheet;
        sheet->open();
    }
    for (const auto &message : std::as_const(toLoad)) loader->loadMessageInBackground(message);
    return true;
}

void ZOEditorDocument::messageLoaderDidEnd(const ZNotification &notification, bool finished)
{
    const auto message = zObject<ZMessage>(notification.userInfo().value(QStringLiteral("ZMessage")));
    // The loader is shared, so notices about other composers' messages arrive here too. A second
    // notice for a message already taken off the list is dropped in the same way.
    if (!message || !_messagesToLoad || !_messagesToLoad->contains(message)) return;
    // A fetch that brought no body (the message left the server) failed,
    // whatever the loader says.
    bool online = false;
    // Two signs show that a finished load brought nothing: the loader still wants to load the
    // message, or the message has a size but its content is empty.
    if (finished
        && (ZOMessageLoader::sharedMessageLoader()->shouldLoadMessage(message, &online)
            || (message->size() > 0 && message->content().isEmpty())))
        finished = false;
    _messagesToLoad->removeAll(message);
    // A forward drops the source it could not get and goes on with the others. The other kinds
    // keep their list as it is.
    if (!finished && _documentType == Forward) _originalMessages.removeAll(message);
    // Everything below runs once, after the last awaited message has ended in one way or another.
    if (!_messagesToLoad->isEmpty()) return;
    const auto loader = ZOMessageLoader::sharedMessageLoader();
    auto &center = ZNotificationCenter::defaultCenter();
    for (const QString &name : {ZOMessageLoaderDidFinishLoadingNotification, ZOMessageLoaderDidCancelLoadingNotification,
                                ZOMessageLoaderDidFailLoadingNotification})
        center.removeObserver(this, name, loader.get());
    if (m_loadingSheet) {
        m_loadingSheet->hide();
        m_loadingSheet->deleteLater();
    }
    // A failed or cancelled download ends every kind but a reply and a
    // forward that still has something to forward.
    const bool builds = finished || _documentType == Reply
                     || (_documentType == Forward && !_originalMessages.isEmpty());
    if (builds) {
        // The list is now empty but still set, so loadMessages returns false and this pass builds.
        // The folders opened for the download are closed only after that.
        updateMessageText();
        closeOpenedFolders();
    } else {
        closeOpenedFolders();
        close();
    }
}

void ZOEditorDocument::showCannotLoadSheet()
{
    if (!m_window) return;
    // Loading may fail before the composer has been shown; the window is brought up first so that
    // the sheet has something visible to hang on.
    if (!isVisible()) {
        setIsVisible(true);
        m_window->raise();
        m_window->activateWindow();
    }
    auto *sheet = new QMessageBox(m_window);
    sheet->setObjectName(QStringLiteral("cannotLoadSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setIcon(QMessageBox::Warning);
    sheet->setTextFormat(Qt::PlainText);
    sheet->setText(ZLocalizedString("Command", "Could not load messages."));
    sheet->setInformativeText(ZLocalizedString(
        "Command", "Some messages have not been downloaded from the server. You need to take accounts online in "
                   "order to download them."));
    QPushButton *ok = sheet->addButton(ZLocalizedString("Common", "OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    sheet->setDefaultButton(ok);
    // Runs however the sheet is dismissed. A reply is still worth writing without its quotation,
    // so it builds; the other kinds close the composer.
    connect(sheet, &QMessageBox::finished, this, [this, sheet](int) {
        sheet->deleteLater();
        if (_documentType == Reply) {
            updateMessageText();
            closeOpenedFolders();
        } else {
            closeOpenedFolders();
            close();
        }
    });
    sheet->open();
}

void ZOEditorDocument::closeOpenedFolders()
{
    // The member is emptied before any folder is closed, so a further call finds nothing and no
    // folder is closed twice.
    const auto folders = std::exchange(_openedFolders, {});
    for (const auto &folder : folders) {
        // Caught for each folder separately, so that one that fails to close does not keep the
        // rest open.
        try {
            folder->close(false);
        } catch (const ZException &e) {
            ZLog("%@: %@", QStringLiteral("-[ZOEditorDocument _closeOpenedFolders]"), e.reason());
        }
    }
}

// The viewer of the source writes its text to the quote pasteboard again
// once the body came: the one open for it, else one made only for that.
void ZOEditorDocument::refillQuotePasteboard(const std::shared_ptr<ZMessage> &source, bool reply)
{
    // Without a download round the pasteboard is left with what it already holds. Rewriting it is
    // needed only when the body was absent at the time it was filled.
    if (!_messagesToLoad || !source) return;
    bool online = false;
    // The body still has not come, after a failed or cancelled fetch for instance, so there is
    // nothing better to write.
    if (ZOMessageLoader::sharedMessageLoader()->shouldLoadMessage(source, &online)) return;
    const QString messageID = source->messageID();
    if (ZOViewerDocument *open = ZOViewerDocument::viewerDocumentForMessageID(messageID)) {
        open->placeTextToQuotePasteboardForReply(reply);
        return;
    }
    ZOViewerDocument *hidden = ZOViewerDocument::openMessage(source, false);
    if (!hidden) return;
    // The viewer may be deleted while it writes its text; the guarded pointer turns null then and
    // close() is not called on a dead object.
    QPointer<ZOViewerDocument> guard(hidden);
    hidden->placeTextToQuotePasteboardForReply(reply);
    if (guard) guard->close();
}

// Builds the body from the inside out: the quotation, the attribution above it, then the signature
// above or below. The first source alone is quoted. The result is stored in _message, from where
// updateMessageText reads it back.
void ZOEditorDocument::initReplyMessage()
{
    if (_originalMessages.isEmpty()) return;
    const auto source = _originalMessages.first();
    refillQuotePasteboard(source, true);
    const qint64 format = quoteFormat();
    QString q = quotedStringFrom(ostrel::ZQuotePasteboard::quotePasteboard().contents(), format);
    ZMimeParameters parameters;
    // The charset is the quotation's alone; the attribution and the
    // signature come after it was chosen.
    if (!q.isEmpty()) parameters.insert(QStringLiteral("charset"), zm::preferredMimeCharset(q));
    if (format == ostrel::ZQuoteFormatFlowed) parameters.insert(QStringLiteral("format"), QStringLiteral("flowed"));
    // From here on the text has CR LF ends, and everything added must use crlf. A bare LF added
    // earlier would be converted with the rest; one added later would not.
    q.replace(QLatin1Char('\n'), crlf);
    if (!q.isEmpty()) {
        // An attribution introduces a quotation, so without one it is left out.
        const QString attribution = ZComposeProperty::sharedProperty()->headerForReplyWithMessage(source);
        if (!attribution.isEmpty()) q = attribution + crlf + q;
    }
    const QString v = _signature ? _signature->contents() : QString();
    if (!v.isEmpty()) {
        // Above, the signature "Bob" and the quotation "> Hi" give "\r\nBob\r\n\r\n> Hi": an empty
        // line to type in, the signature, an empty line, the quotation. Below, they give ">
        // Hi\r\nBob".
        if (ZSignatureManager::sharedSignatureManager()->placesSignatureAboveQuotedText()) {
            QString s = crlf + v;
            if (!q.isEmpty()) {
                if (!endsWithLineBreak(s)) s += crlf;
                q = s + crlf + q;
            } else {
                q = s;
            }
        } else {
            // Nothing quoted: the signature alone.
            if (!q.isEmpty() && !endsWithLineBreak(q)) q += crlf;
            q += v;
        }
    }
    // With neither quotation nor signature the message keeps the content it had.
    if (q.isEmpty()) return;
    // A charset the attribution or the signature does not fit in would
    // make a body that cannot be written: then the whole text chooses.
    const QString charset = parameters.value(QStringLiteral("charset"));
    // The charset is empty when nothing was quoted. It can also be too small: one chosen for a
    // plain ASCII quotation may have no place for an "é" in the signature, and the conversion then
    // gives null.
    if (charset.isEmpty() || zm::dataUsingMimeCharset(q, charset).isNull())
        parameters.insert(QStringLiteral("charset"), zm::preferredMimeCharset(q));
    _message->setContentObject(q, QStringLiteral("text"), QStringLiteral("plain"), parameters);
    _message->saveChanges();
}

// Makes either a multipart with every source attached whole, or one text that quotes the first
// source. The header text is made from the first source in both cases, however many are forwarded.
void ZOEditorDocument::initForwardMessage()
{
    if (_originalMessages.isEmpty()) return;
    const auto first = _originalMessages.first();
    const QString v = _signature ? _signature->contents() : QString();
    const bool above = ZSignatureManager::sharedSignatureManager()->placesSignatureAboveQuotedText();
    const QString header = ZComposeProperty::sharedProperty()->headerForForwardWithMessage(first);
    if (_forwardType == AsAttachment) {
        QString h = header + crlf;
        bool usedUp = false;
        if (!v.isEmpty() && above) {
            QString s = crlf + v;
            if (!endsWithLineBreak(s)) s += crlf;
            // With the signature "Bob" the introduction becomes "\r\nBob\r\n\r\n" followed by the
            // header and a line break.
            h = s + crlf + h;
            // Keeps the signature from being added a second time as the last part.
            usedUp = true;
        }
        auto multipart = ZMultipart::multipart();
        auto intro = std::make_shared<ZBodyPart>();
        intro->setText(h);
        multipart->addBodyPart(intro);
        for (const auto &source : std::as_const(_originalMessages)) {
            auto attached = std::make_shared<ZBodyPart>();
            attached->setContentObject(zVariant(source), ZMediaTypeMessage, ZSubTypeRFC822, {});
            multipart->addBodyPart(attached);
        }
        // A signature that belongs below becomes a text part of its own after the attached
        // messages, so that it follows them in the order of the parts.
        if (!usedUp && !v.isEmpty()) {
            auto signature = std::make_shared<ZBodyPart>();
            signature->setText(crlf + v);
            multipart->addBodyPart(signature);
        }
        _message->setMultipart(multipart);
        _message->saveChanges();
        return;
    }
    // Must come before the pasteboard is read in the next lines, or a body that has just been
    // downloaded would be missing from the forward.
    refillQuotePasteboard(first, false);
    QTextDocument text;
    const std::unique_ptr<QTextDocument> quoted = textFromMimeData(ostrel::ZQuotePasteboard::quotePasteboard().contents());
    const std::unique_ptr<QTextDocument> forwarded =
        quoted ? ostrel::quotedAttributedStringForForward(quoted.get()) : nullptr;
    QTextCursor cursor(&text);
    // The header goes in only together with forwarded text. An empty or missing quotation leaves
    // the document empty, and the signature may then be all there is.
    if (forwarded && !forwarded->isEmpty()) {
        if (!header.isEmpty()) cursor.insertText(header + QLatin1Char('\n'), QTextCharFormat());
        cursor.insertFragment(QTextDocumentFragment(forwarded.get()));
    }
    if (!v.isEmpty()) {
        if (above) {
            const QString s = QLatin1Char('\n') + v;
            if (!text.isEmpty()) {
                // The cursor stands after the forwarded text and has to go back to the start.
                // "Bob" is inserted as "\nBob\n\n", which leaves an empty line between it and the
                // header.
                cursor.movePosition(QTextCursor::Start);
                cursor.insertText(s + (endsWithLineBreak(s) ? QString() : QStringLiteral("\n")) + QLatin1Char('\n'),
                                  QTextCharFormat());
            } else {
                cursor.insertText(s, QTextCharFormat());
            }
        } else {
            cursor.movePosition(QTextCursor::End);
            if (!text.isEmpty() && !endsWithLineBreak(text.toPlainText())) cursor.insertText(QStringLiteral("\n"));
            cursor.insertText(v, QTextCharFormat());
        }
    }
    if (text.isEmpty()) return;
    ostrel::setContentFromAttributedString(_message, &text, QString(), {}, QString(), false,
                                           ostrel::ZComposeTextSettings::fromComposeProperty());
    _message->saveChanges();
}

// Works on a copy, so that the headers removed below are not taken from the source message.
void ZOEditorDocument::initResendMessage()
{
    if (_originalMessages.isEmpty()) return;
    const auto copy = ZMessage::messageWithMessage(_originalMessages.first());
    // Marks the copy as seen here, so that updateMessageText does not list it among the messages
    // still to be marked.
    if (!copy->containsSystemFlags(ZFlags::Seen)) copy->addSystemFlags(ZFlags::Seen);
    // The names are collected before anything is removed, as removing headers during the walk
    // would change what is being enumerated. A header that occurs several times is listed once.
    QStringList names;
    if (const auto walk = copy->allHeadersEnumerator())
        while (const auto header = walk->nextHeader())
            if (!names.contains(header->name(), Qt::CaseInsensitive)) names << header->name();
    // Recipients, threading, subject and the MIME structure carry over, the last through the
    // "content-" test below. Others, such as Received, Date and Message-ID, belong to the earlier
    // sending and are removed.
    static const QStringList kept = {"reply-to", "to", "cc", "bcc", "in-reply-to", "references", "subject",
                                     "mime-version"};
    static const QStringList keptWithFrom = {"sender", "disposition-notification-to", "x-priority", "x-face",
                                             "x-confirm-reading-to"};
    const ZInetAddressList from = copy->fromAddresses();
    const QList<std::shared_ptr<ZAddress>> fromAsAddresses(from.begin(), from.end());
    // The sender's headers stay only if the From of the source shares an address with the account
    // in use; otherwise the copy loses its From and the related headers.
    const bool keepsFrom = _account && _account->sendingProperty() && !from.isEmpty()
                        && _account->sendingProperty()->firstAddressCommonWithAddresses(fromAsAddresses);
    for (const QString &name : std::as_const(names)) {
        const QString lower = name.toLower();
        if (kept.contains(lower) || lower.startsWith(QLatin1String("content-"))) continue;
        if (keepsFrom && (lower == QLatin1String("from") || keptWithFrom.contains(lower))) continue;
        copy->removeHeaderForName(name);
    }
    // Replaces the composer's own message in the middle of updateMessageText, so code after the
    // switch there must read the member again and not hold on to an earlier pointer.
    _message = copy;
    _folder = copy->folder();
    _requestsMDN = false;
}

void ZOEditorDocument::pasteAsQuotation(QObject *)
{
    if (!_textView) return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QString q = quotedStringFrom(data, quoteFormat());
    // Nothing quotable on the clipboard means nothing is pasted, even if a header entry is
    // present.
    if (q.isEmpty()) return;
    if (zak::isAvailableType(data, replyHeaderPasteboardType)) {
        const QVariant local = zak::objectForType(data, replyHeaderPasteboardType);
        // A value offered as a local object is taken directly; otherwise the entry's raw bytes are
        // read as UTF-8.
        const QString header = local.isValid() ? local.toString() : QString::fromUtf8(data->data(replyHeaderPasteboardType));
        q.prepend(header);
    }
    // Goes in at the cursor in place of any selection, as ordinary typing does, and can be undone.
    _textView->insertPlainText(q);
}
