// ZOEditorDocument, continued: the outgoing message built from the header
// set, the fields and the text; the receipt request and the priority kept
// in the header set; the charset check and the character replacements made
// before saving and sending.
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"

#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/desktop/encodings/ZEncodingButtonController.h"
#include "Ostrel/messagetext/parts/ZTextPartContent.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/text/ZComposedCharacters.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"

#include <QAction>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Builds a fresh message from the composer's state and edits the settings that are stored as
// headers. Receipt and priority changes load the shared header set into a scratch message, edit it
// there and store a copy back in _headers. updatedMessage starts from that set, lets the window's
// subject and address fields override it, then adds the body, identity, flags and date. The
// charset check and the character replacements read the same fields and text, but updatedMessage
// runs neither, so a caller that wants them calls them itself.
const QString dispositionNotificationTo = QStringLiteral("Disposition-Notification-To");
const QString xConfirmReadingTo = QStringLiteral("X-Confirm-Reading-To");

// Field text never makes a header line of its own.
QString withoutLineBreaks(QString text, QChar replacement)
{
    // Works on the by-value copy, one character for one, so a CR LF pair turns into two
    // replacements: with a comma, "a\r\nb" becomes "a,,b".
    for (QChar &c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = replacement;
    return text;
}

// The text as the document holds it, one unit per position: no-break
// spaces kept (the plain text turns them into spaces), paragraph breaks as
// line feeds.
QString documentText(QTextDocument *document)
{
    QString text = document->toRawText();
    // The swap must keep the length: callers use indexes into this string as cursor positions in
    // the document.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

const struct {
    qint64 tag;
    int type; // a recipient type, or -1 for Reply-To
} addressFields[] = {{OSTHeaderView::ToTag, int(ZMessage::To)},
                     {OSTHeaderView::CcTag, int(ZMessage::Cc)},
                     {OSTHeaderView::BccTag, int(ZMessage::Bcc)},
                     {OSTHeaderView::ReplyToTag, -1}};

} // namespace

// Made on first use and then kept, so a later change of _message does not show here while _headers
// is set. It is a copy, which keeps edits to the set out of the stored message.
std::shared_ptr<ZHeaders> ZOEditorDocument::headerSet()
{
    if (!_headers) {
        try {
            if (_message && _message->headers()) _headers = _message->headers()->copy();
        } catch (const ZException &e) {
            // A message removed from the store counts as one without headers and an empty set
            // takes its place. Any other exception leaves _headers unset, so the next call tries
            // again.
            if (!zb::isName(e, ZMessageRemovedException)) throw;
        }
        if (!_headers) _headers = ZHeaders::headers();
    }
    return _headers;
}

// True only when the folder exists and the message has a Message-ID. With includingTemplates
// false, a message flagged as a template also counts as absent.
bool ZOEditorDocument::messageEntityExists(bool includingTemplates)
{
    if (!_folder || !_message) return false;
    try {
        if (!_folder->exists() || _message->messageID().isEmpty()) return false;
        return includingTemplates || !_message->containsUserFlag(QStringLiteral("Template"));
    } catch (const ZException &e) {
        if (zb::isName(e, ZMessageRemovedException) || zb::isName(e, ZFolderNotFoundException)) return false;
        throw;
    }
}

// Returns a new message and leaves _message and the header set alone, but may rewrite fields in
// the window. An exception from the subject passes to the caller, and no message results.
std::shared_ptr<ZMessage> ZOEditorDocument::updatedMessage()
{
    auto message = std::make_shared<ZMessage>(_account);
    // Only the common header fields pass from the header set; repeated ones
    // all do, with their values as they are.
    const ZHeaderNameSet &common = ZGetCommonHeaderNames();
    if (const auto records = headerSet()->allHeadersEnumerator())
        while (const std::optional<hdr> record = records->nextHdr()) {
            if (record->isPlaceholder()) continue;
            const QString name = record->headerName().toString();
            if (common.count(name)) message->addHeader(record->value(), name);
        }

    // Without a header view, the subject and recipients stay as copied from the header set.
    if (_headerView) {
        QString subject = _headerView->subjectHeaderValue();
        const QString cleaned = withoutLineBreaks(subject, QLatin1Char(' '));
        // The inner assignment matters: it updates the field and the local subject together, so
        // what is shown and what goes into the message stay equal.
        if (cleaned != subject) _headerView->setSubjectHeaderValue(subject = cleaned);
        // The old subject was already copied from the header set; without the removal it would
        // come back after the user cleared the field.
        if (subject.isEmpty()) {
            message->removeHeaderForName(ZStrSubject);
        } else {
            try {
                message->setSubject(subject, _charset.isEmpty() ? ostrel::automaticMimeCharset(subject) : _charset);
            } catch (const ZException &) {
                // Puts the user at the field that failed before the exception goes on to the
                // caller.
                _headerView->selectValueForHeaderWithTag(OSTHeaderView::SubjectTag);
                throw;
            }
        }
        for (const auto &field : addressFields) {
            const QString text = _headerView->valueForHeaderWithTag(field.tag);
            // Breaks become commas so that addresses pasted on separate lines read as separate
            // list entries instead of running together.
            const ZInetAddressList addresses = ZInetAddress::addressesWithString(withoutLineBreaks(text, u','));
            if (field.type < 0) {
                if (addresses.isEmpty())
                    message->removeHeaderForName(ZStrReplyTo);
                else
                    message->setReplyToAddresses(addresses);
            } else {
                const auto type = ZMessage::RecipientType(field.type);
                // As with the subject, an emptied field has to remove the header copied from the
                // set, or the former recipients would stay in the message.
                if (addresses.isEmpty())
                    message->removeHeaderForName(ZMessage::headerNameForType(type));
                else
                    message->setRecipients(addresses, type);
            }
            // What the user typed comes back in the written form.
            const QString canonical = ZInetAddress::stringWithAddresses(addresses);
            // Compared with the raw field text, not the cleaned one, so a field that held line
            // breaks is rewritten too. An unchanged field is not touched.
            if (canonical != text) {
                _headerView->setValue(canonical, field.tag);
                checkSendable();
            }
        }
    }

    // The body: the signature either stands in the text already or goes in
    // as its own argument, between the text and a closing run of attachments.
    QTextDocument *text = undoDocument();
    const auto compose = ZComposeProperty::sharedProperty();
    const ostrel::ZTextPartSettings settings = ostrel::ZTextPartSettings::fromComposeProperty();
    const bool onBody = ZSignatureManager::sharedSignatureManager()->displaysSignatureOnMessageBody();
    const bool insertsAttachments = ZUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("InsertAttachments"));
    // Left empty when the signature is shown in the body, since the text already contains it and
    // would otherwise carry it twice.
    QString signature = !onBody && _signature ? _signature->contents() : QString();
    QList<std::shared_ptr<ZFileWrapper>> attachments;
    std::unique_ptr<QTextDocument> before;
    if (!signature.isEmpty() && !insertsAttachments) {
        QList<QTextFormat> formats;
        ZRange newline;
        const ZRange run = rangeOfLastAttachments(&formats, &newline);
        if (run.length > 0) {
            for (auto it = formats.crbegin(); it != formats.crend(); ++it)
                if (auto wrapper = zak::fileWrapperOfAttachment(*it)) attachments << wrapper;
            // The cut is made in a clone, so the user's text and its undo history stay as they
            // are.
            before.reset(text->clone());
            QTextCursor cut(before.get());
            // The line break found with the run goes too. With a break at 119 and the run at 120,
            // everything from 119 on is cut.
            cut.setPosition(int(newline.length > 0 ? newline.location : run.location));
            cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cut.removeSelectedText();
            // Gives back the line break just cut, now after the signature, so the attachments
            // still start on their own line. A run that is the whole text gets one as well; a run
            // following text on the same line does not.
            if (run.location == 0 || newline.length > 0) signature += QLatin1Char('\n');
        }
    }
    // The clone is passed only if a closing run was cut off; otherwise the whole text goes in with
    // an empty attachment list.
    ostrel::setContentFromAttributedString(message, before ? before.get() : text, signature, attachments, _charset,
                                           compose->wraps(), settings);

    // A new Message-ID every time, in the sender's domain.
    std::shared_ptr<ZInetAddress> sender = selectedSender();
    // With no sender selected, the From header copied from the set supplies the domain; if that is
    // empty too, an empty address is passed.
    if (!sender) {
        const ZInetAddressList from = message->fromAddresses();
        if (!from.isEmpty()) sender = from.first();
    }
    message->setMessageID(
        QStringLiteral("<%1>").arg(ostrel::uniqueStringWithAddrSpec(sender ? sender->addrSpec() : QString())));

    QStringList userFlags;
    if (requestsMDN()) userFlags << QStringLiteral("MDNSent");
    message->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Draft, userFlags));
    message->setSentDate(ZDate::now());
    // Comes after the headers, body, flags and date are in place; a new setter belongs above it.
    message->saveChanges();
    return message;
}

// --- Receipt and priority, kept in the header set.

void ZOEditorDocument::setRequestsMDN(bool requests)
{
    // The scratch message has no body and serves only for its header setters. Both receipt headers
    // are set or removed together.
    auto scratch = std::make_shared<ZMessage>(_account, headerSet(), QByteArray());
    if (requests) {
        // The selected sender is asked for only once the window is loaded; before that the From
        // header decides.
        std::shared_ptr<ZInetAddress> sender = isWindowsLoaded() ? selectedSender() : nullptr;
        if (!sender) {
            const ZInetAddressList from = scratch->fromAddresses();
            if (!from.isEmpty()) sender = from.first();
        }
        const QByteArray addrSpec = sender ? sender->encodedAddrSpec() : QByteArray();
        // Without an address a receipt has nowhere to go, so the headers are removed rather than
        // written empty.
        if (addrSpec.isEmpty()) {
            scratch->removeHeaderForName(dispositionNotificationTo);
            scratch->removeHeaderForName(xConfirmReadingTo);
        } else {
            scratch->setHeader(addrSpec, dispositionNotificationTo);
            scratch->setHeader(addrSpec, xConfirmReadingTo);
        }
    } else {
        scratch->removeHeaderForName(dispositionNotificationTo);
        scratch->removeHeaderForName(xConfirmReadingTo);
    }
    _requestsMDN = requests;
    _headers = scratch->headers()->copy();
}

// Goes by the headers, not by _requestsMDN, and either header alone counts as on. The change is
// recorded here because setRequestsMDN does not do it.
void ZOEditorDocument::toggleRequestingMDN(QObject *)
{
    const auto headers = headerSet();
    const bool present = !headers->headerForName(dispositionNotificationTo).isNull()
                      || !headers->headerForName(xConfirmReadingTo).isNull();
    setRequestsMDN(!present);
    updateChangeCount(ChangeDone);
}

// The result is within 1 to 5: a value outside, such as 7, or a header that raises an exception
// reads as 3.
qint64 ZOEditorDocument::priority()
{
    try {
        const qint64 value = ZMessage(_account, headerSet(), QByteArray()).xPriority();
        return value >= 1 && value <= 5 ? value : 3;
    } catch (const ZException &) {
        return 3;
    }
}

void ZOEditorDocument::setPriorityValue(qint64 value)
{
    // Setting the present value again returns early, so it does not mark the document as changed.
    if (value < 1 || value > 5 || value == priority()) return;
    auto scratch = std::make_shared<ZMessage>(_account, headerSet(), QByteArray());
    // 3 is what priority() falls back to, so it is stored as no header at all; 2 is written as
    // "2".
    if (value == 3)
        scratch->removeHeaderForName(QStringLiteral("X-Priority"));
    else
        scratch->setHeader(QByteArray::number(value), QStringLiteral("X-Priority"));
    _headers = scratch->headers()->copy();
    updateChangeCount(ChangeDone);
}

// A sender that is not an action and has no tag property yields 0, which setPriorityValue rejects
// as out of range.
void ZOEditorDocument::setPriority(QObject *sender)
{
    if (const auto *item = qobject_cast<QAction *>(sender))
        setPriorityValue(ostrel::menuItemTag(item));
    else if (sender)
        setPriorityValue(sender->property("tag").toLongLong());
}

void ZOEditorDocument::setCharacterEncoding(QObject *sender)
{
    const auto *item = qobject_cast<QAction *>(sender);
    if (!item) return;
    // Null for the Automatic item.
    _charset = ZEncodingButtonController::charsetOfMenuItem(item);
    updateChangeCount(ChangeDone);
}

// Reads the Content-Type in the header set, not the menu's choice in _charset. Empty when there is
// no type or reading it fails.
QString ZOEditorDocument::currentCharset()
{
    try {
        const auto type = ZMessage(_account, headerSet(), QByteArray()).contentType();
        return type ? type->parameterForName(ZStrCharset) : QString();
    } catch (const ZException &e) {
        ZLog("%@", e.reason());
        return QString();
    }
}

// --- The charset check.

bool ZOEditorDocument::findNonConvertibleCharacter(QString *description)
{
    // Looks for the first character the chosen charset cannot hold, in the order subject, body,
    // signature, and returns true once one is found. An automatic charset leaves nothing to check
    // against.
    if (_charset.isEmpty()) return false;
    const ZMimeCharsetManager &table = ZMimeCharsetManager::sharedMimeCharsetManager();
    const ZStringEncoding encoding = table.stringEncodingForMimeCharsetName(_charset);
    if (encoding == ZNotFoundStringEncoding) {
        ZLog("Illegal charset found (%@).", _charset);
        // Dropping an unknown name puts the document back on the automatic charset, so the next
        // message is built without it.
        _charset.clear();
        return false;
    }
    const bool onBody = ZSignatureManager::sharedSignatureManager()->displaysSignatureOnMessageBody();
    // The part names serve twice, as keys for the localized text and in the comparisons that
    // choose what to select.
    const struct {
        const char *part;
        QString text;
    } parts[] = {{"subject", _headerView ? _headerView->subjectHeaderValue() : QString()},
                 {"message body", documentText(undoDocument())},
                 {"signature", !onBody && _signature ? _signature->contents() : QString()}};
    for (const auto &part : parts) {
        // The whole part is tried first; the slower walk by character runs only for a part that
        // fails.
        if (part.text.isEmpty() || zCanConvertString(part.text, encoding)) continue;
        ZComposedCharacters sequences(part.text);
        qint64 at = 0;
        while (at < part.text.size()) {
            // Whole sequences are tested, so a letter and its combining mark, or a surrogate pair,
            // are never split. A two-unit sequence at 4 gives the range 4 to 6, and the walk goes
            // on at 6.
            const ZRange range = sequences.rangeOfComposedCharacterSequenceAtIndex(at);
            const QString culprit = part.text.mid(range.location, range.length);
            at = range.maxRange();
            // The object replacement character marks an attachment's place in the text and is not
            // a character to encode.
            if (culprit == QString(QChar::ObjectReplacementCharacter) || zCanConvertString(culprit, encoding))
                continue;
            QStringList units;
            // Lists UTF-16 units in at least four hex digits: an e with a combining acute gives
            // "0x0065 + 0x0301".
            for (const QChar unit : culprit)
                units << QStringLiteral("0x%1").arg(unit.unicode(), 4, 16, QLatin1Char('0'));
            if (description)
                *description = zFormat(
                    ZLocalizedString("MessageEditor",
                                     "The %@ contains the non-convertible character \"%@\"%@ using the specified encoding \"%@\"."),
                    ZLocalizedString("MessageEditor", part.part), culprit,
                    QStringLiteral(" (%1)").arg(units.join(QStringLiteral(" + "))),
                    table.localizedNameForMimeCharsetName(_charset));
            // A culprit in the signature is only described; nothing is selected for it.
            if (qstrcmp(part.part, "subject") == 0 && _headerView) {
                QLineEdit *field = _headerView->fieldForHeaderWithTag(OSTHeaderView::SubjectTag);
                field->setFocus(Qt::OtherFocusReason);
                field->setSelection(int(range.location), int(range.length));
            } else if (qstrcmp(part.part, "message body") == 0 && _textView) {
                _textView->setFocus(Qt::OtherFocusReason);
                QTextCursor cursor(undoDocument());
                cursor.setPosition(int(range.location));
                // Moving with the anchor kept makes the selection, from range.location up to
                // range.maxRange().
                cursor.setPosition(int(range.maxRange()), QTextCursor::KeepAnchor);
                _textView->setTextCursor(cursor);
                _textView->ensureCursorVisible();
            }
            return true;
        }
    }
    return false;
}

// --- Character replacements, undoable in the text.

namespace {

// Returns the number of characters replaced in the header fields and the text together; the
// signature object is not searched.
qint64 replaceOccurrences(ZOEditorDocument &composer, OSTHeaderView *header, QChar from, QChar to)
{
    qint64 count = 0;
    if (header)
        for (qint64 tag : {OSTHeaderView::SubjectTag, OSTHeaderView::ToTag, OSTHeaderView::CcTag,
                           OSTHeaderView::BccTag, OSTHeaderView::ReplyToTag}) {
            QString value = header->valueForHeaderWithTag(tag);
            const qint64 found = value.count(from);
            if (!found) continue;
            header->setValue(value.replace(from, to), tag);
            count += found;
            composer.updateChangeCount(ZDocument::ChangeDone);
        }
    QTextDocument *text = composer.undoDocument();
    // One snapshot serves the whole loop, because each replacement puts one character in the place
    // of one and later positions do not shift.
    const QString plain = documentText(text);
    if (plain.contains(from)) {
        QTextCursor batch(text);
        // The edit block groups the replacements, so one undo takes them all back.
        batch.beginEditBlock();
        // The test for 0 is needed: lastIndexOf reads a start of -1 as the last character, so a
        // match at position 0 would start the search over and the loop would not end.
        for (qint64 at = plain.lastIndexOf(from); at >= 0; at = at > 0 ? plain.lastIndexOf(from, at - 1) : -1) {
            composer.replaceCharactersInRange(ZRange(at, 1), QString(to));
            ++count;
        }
        batch.endEditBlock();
    }
    return count;
}

} // namespace

// Relies on documentText keeping U+00A0; in the plain text they would already be spaces and none
// would be found.
qint64 ZOEditorDocument::replaceNoBreakSpaceWithSpace()
{
    const qint64 count = replaceOccurrences(*this, _headerView, QChar(0x00A0), QChar(0x0020));
    if (count > 0) ZLog("%lu no-break space (U+00A0) replaced with space (U+0020)", count);
    return count;
}

// The two characters look alike, but common ISO-2022-JP tables hold the wave dash, so the
// fullwidth tilde can fail the charset check where its replacement passes.
qint64 ZOEditorDocument::replaceFullwidthTildeWithWaveDash()
{
    const qint64 count = replaceOccurrences(*this, _headerView, QChar(0xFF5E), QChar(0x301C));
    if (count > 0) ZLog("%lu fullwidth tilde (U+FF5E) replaced with wave dash (U+301C)", count);
    return count;
}
