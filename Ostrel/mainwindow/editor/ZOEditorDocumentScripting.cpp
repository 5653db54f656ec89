// Composers for scripts: their properties read from the window's fields
// (or, before the window loads, written into the message), the send
// command, and the index-addressed list the scripting facade reaches.
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/mainwindow/editor/ZOEditorScripting.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/messagetext/parts/ZTextPartContent.h"
#include "Ostrel/scripting/service/ZScriptingFacade.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"

#include <QApplication>
#include <QComboBox>
#include <QMetaMethod>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Lets scripts reach composers by index. An outside call finds its composer with editorAt(), in a
// list built anew each time, so an index holds only while the set of composers stays the same.
// Getter and setter then share one key list and one recipient table and ask whether the window is
// loaded: if so they work on its fields, otherwise the setter writes to the message. Failures come
// back as text from the composer, and the ZOEditorScripting methods add the error code.
struct ZScriptedRecipientField {
    const char *key;
    qint64 tag;
    ZMessage::RecipientType type; // Reply-To: none (Newsgroups stands for it)
};
// Each key here must also stand in scriptingPropertyKeys(): getter and setter refuse a key missing
// there before they look at this table.
constexpr ZScriptedRecipientField scriptedRecipientFields[] = {
    {"toRecipients", OSTHeaderView::ToTag, ZMessage::To},
    {"ccRecipients", OSTHeaderView::CcTag, ZMessage::Cc},
    {"bccRecipients", OSTHeaderView::BccTag, ZMessage::Bcc},
    {"replyTo", OSTHeaderView::ReplyToTag, ZMessage::Newsgroups},
};

// The pointer leads into the constant table, so it stays valid. Null means that the key is no
// recipient field, and the callers go on to their other branches.
const ZScriptedRecipientField *scriptedRecipientField(const QString &key)
{
    for (const auto &field : scriptedRecipientFields)
        if (key == QLatin1String(field.key)) return &field;
    return nullptr;
}

// Tests the exact type and not whether a conversion is possible: the number 5 could be turned into
// text but is refused.
bool isScriptedText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// Exact again: the number 1 or the text "true" is refused, though toBool() would take both.
bool isScriptedBool(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool;
}

// A string as it is, a list of strings joined with ", "; nothing else.
std::optional<QString> scriptedAddressText(const QVariant &value)
{
    if (isScriptedText(value)) return value.toString();
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QStringLiteral(", "));
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList texts;
        for (const QVariant &one : value.toList()) {
            // One entry that is not text rejects the whole list, so a list is never written in
            // part. An empty list passes and gives empty text.
            if (!isScriptedText(one)) return std::nullopt;
            texts << one.toString();
        }
        return texts.join(QStringLiteral(", "));
    }
    return std::nullopt;
}

// Header text is one line.
QString oneLine(QString text)
{
    // The pair goes first so that it becomes one space: "a\r\nb" gives "a b". With the single
    // characters first it would give two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

// A new key needs an entry here and a branch in both getter and setter. Without its own branch the
// getter would answer it with the name, and the setter would write its text into the content.
QStringList ZOEditorDocument::scriptingPropertyKeys()
{
    return {QStringLiteral("sender"),       QStringLiteral("subject"),       QStringLiteral("toRecipients"),
            QStringLiteral("ccRecipients"), QStringLiteral("bccRecipients"), QStringLiteral("replyTo"),
            QStringLiteral("content"),      QStringLiteral("wordWraps"),     QStringLiteral("requestsReturnReceipt"),
            QStringLiteral("name"),         QStringLiteral("account"),       QStringLiteral("signature")};
}

// An invalid QVariant is kept for unknown keys, since messageEditorProperty() reports it as a
// missing property. A known key without a value therefore gives an empty string or list.
QVariant ZOEditorDocument::scriptingProperty(const QString &key) const
{
    if (!scriptingPropertyKeys().contains(key)) return {};
    const bool loaded = isWindowsLoaded();
    if (const auto *field = scriptedRecipientField(key)) {
        QStringList addresses;
        if (loaded)
            for (const auto &address : ZInetAddress::addressesWithString(_headerView->valueForHeaderWithTag(field->tag)))
                addresses << address->string();
        return addresses;
    }
    // These four come from the composer's own members and so can be answered before the window
    // loads. The keys below the next check read the window's fields.
    if (key == QLatin1String("wordWraps")) return _wraps;
    if (key == QLatin1String("requestsReturnReceipt")) return _requestsMDN;
    if (key == QLatin1String("account")) return _account ? _account->identifier() : QString();
    if (key == QLatin1String("signature")) return _signature ? _signature->identifier() : QString();
    if (!loaded) return QString();
    if (key == QLatin1String("sender")) return _addressPopUp ? _addressPopUp->currentText() : QString();
    if (key == QLatin1String("subject")) return _headerView->subjectHeaderValue();
    if (key == QLatin1String("content")) return _textView->toPlainText();
    // "name"
    return const_cast<ZOEditorDocument *>(this)->displayName();
}

// True means that key and value were accepted, even if the value was already set and nothing
// changed. On false the reason is in failure, which may be null.
bool ZOEditorDocument::setScriptingProperty(const QString &key, const QVariant &value, QString *failure)
{
    const auto fail = [failure](const QString &why) {
        if (failure) *failure = why;
        return false;
    };
    if (!scriptingPropertyKeys().contains(key)) return fail(QStringLiteral("No property \"%1\".").arg(key));
    const bool loaded = isWindowsLoaded();

    if (const auto *field = scriptedRecipientField(key)) {
        const std::optional<QString> text = scriptedAddressText(value);
        if (!text) return fail(QStringLiteral("\"%1\" takes text or a list of text.").arg(key));
        // With the window loaded, its fields hold the values, so the text goes there and the
        // document counts as edited. Before that, the parsed addresses go straight into the
        // message.
        if (loaded) {
            const QString line = oneLine(*text);
            _headerView->setValue(line, field->tag);
            // Shows a hidden Cc, Bcc or Reply-To field so that what the script put there can be
            // seen. The key view chain is linked again because the set of visible fields may have
            // changed. Empty text hides nothing.
            if (!line.isEmpty()) {
                if (field->tag == OSTHeaderView::CcTag) _headerView->setCcHeaderHidden(false);
                if (field->tag == OSTHeaderView::BccTag) _headerView->setBccHeaderHidden(false);
                if (field->tag == OSTHeaderView::ReplyToTag) _headerView->setReplyToHeaderHidden(false);
                linkKeyViewChain();
            }
            checkSendable();
            updateChangeCount(ChangeDone);
        } else {
            const ZInetAddressList addresses = ZInetAddress::addressesWithString(*text);
            // Reply-To needs its own setter. Its type in the table is only a filler, and
            // setRecipients() would file the addresses under Newsgroups.
            if (field->tag == OSTHeaderView::ReplyToTag)
                _message->setReplyToAddresses(addresses);
            else
                _message->setRecipients(addresses, field->type);
        }
        return true;
    }
    if (key == QLatin1String("wordWraps") || key == QLatin1String("requestsReturnReceipt")) {
        if (!isScriptedBool(value)) return fail(QStringLiteral("\"%1\" takes a boolean.").arg(key));
        // A reference to the member lets both keys share the code below. An equal value returns
        // early, so the document is not marked as edited for nothing.
        bool &state = key == QLatin1String("wordWraps") ? _wraps : _requestsMDN;
        if (state == value.toBool()) return true;
        state = value.toBool();
        if (loaded) {
            updateChangeCount(ChangeDone);
            if (_toolbarController) _toolbarController->validateItems();
        }
        return true;
    }
    if (!isScriptedText(value)) return fail(QStringLiteral("\"%1\" takes text.").arg(key));
    const QString text = value.toString();

    if (key == QLatin1String("account")) {
        // The cast gives null for an unknown identifier and also for an account that is not a mail
        // account, so both end in the same failure.
        const auto account = std::dynamic_pointer_cast<ZMailAccount>(
            ZAccountManager::sharedAccountManager()->accountWithIdentifier(text));
        if (!account) return fail(QStringLiteral("No mail account \"%1\".").arg(text));
        setAccount(account);
        return true;
    }
    if (key == QLatin1String("signature")) {
        // Stays null for empty text, which is how a script takes the signature away. Only an
        // identifier that is given but not found fails.
        std::shared_ptr<ZSignature> signature;
        if (!text.isEmpty()) {
            signature = ZSignatureManager::sharedSignatureManager()->signatureWithIdentifier(text);
            if (!signature) return fail(QStringLiteral("No signature \"%1\".").arg(text));
        }
        setSignature(signature);
        return true;
    }
    if (key == QLatin1String("sender")) {
        if (text.isEmpty()) {
            ZLog("%@: empty argument", QStringLiteral("-[ZOEditorDocument(AppleScript) setSender:]"));
            return true;
        }
        const auto parsed = ZInetAddress::addressesWithString(text);
        // The size is tested first, so first() is not called on an empty list. Text such as "a, b"
        // gives two addresses and is refused, as is a group.
        if (parsed.size() != 1 || parsed.first()->isGroup())
            return fail(QStringLiteral("\"%1\" is not one address.").arg(text));
        const auto mailbox = parsed.first();
        if (loaded) {
            int row = _addressPopUp->findText(mailbox->string());
            if (row < 0) {
                _addressPopUp->addItem(mailbox->string());
                row = _addressPopUp->count() - 1;
            }
            if (row != _addressPopUp->currentIndex()) {
                _addressPopUp->setCurrentIndex(row);
                updateChangeCount(ChangeDone);
            }
        } else {
            _message->setFromAddress(mailbox);
            // The receipt headers carry the sender's bare address, so they have to change together
            // with From.
            if (_requestsMDN) {
                const QByteArray addrSpec = mailbox->addrSpec().toUtf8();
                _message->setHeader(addrSpec, QStringLiteral("Disposition-Notification-To"));
                _message->setHeader(addrSpec, QStringLiteral("X-Confirm-Reading-To"));
            }
        }
        return true;
    }
    // Writing "name" sets the subject, which is why the window titles are brought up to date here
    // too.
    if (key == QLatin1String("subject") || key == QLatin1String("name")) {
        if (loaded) {
            _headerView->setSubjectHeaderValue(oneLine(text));
            synchronizeWindowTitlesWithDocumentName();
            updateChangeCount(ChangeDone);
            return true;
        }
        try {
            _message->setSubject(text);
        } catch (const ZException &e) {
            ZLog("%@: could not set subject: %@", QStringLiteral("-[ZOEditorDocument(AppleScript) setSubject:]"),
                 e.reason());
        }
        return true;
    }
    // "content"
    if (loaded) {
        // The character count includes the closing paragraph separator, which has to stay. For
        // "abc" the count is 4 and the range gets 3; for an empty document it gets 0.
        replaceCharactersInRange(ZRange(0, undoDocument()->characterCount() - 1), text);
        return true;
    }
    try {
        // The document only carries the text into the message's content and ends with this block.
        QTextDocument document;
        document.setPlainText(text);
        ostrel::setContentFromAttributedString(_message, &document, QString(), {}, QString(), false,
                                               ostrel::ZComposeTextSettings::fromComposeProperty());
        _message->saveChanges();
    } catch (const ZException &e) {
        ZLog("%@: could not set content: %@", QStringLiteral("-[ZOEditorDocument(AppleScript) setContent:]"),
             e.reason());
    }
    return true;
}

void ZOEditorDocument::handleSendMessageCommand(bool sendLater)
{
    // The send chain shows its sheets on the window: it must be there.
    if (!isWindowsLoaded()) makeWindow();
    // A message that cannot be sent yet is shown with a beep and left to the user. The script gets
    // no error for it.
    if (!isSendable()) {
        setIsVisible(true);
        QApplication::beep();
        return;
    }
    ZLog("A script sends the message \"%@\" (Message-ID %@)%@", displayName(),
         _message ? _message->messageID() : QString(), sendLater ? QStringLiteral(" later") : QString());
    setIsVisible(true);
    // The name must match the meta-object's normalized signature exactly, without spaces, or the
    // index is -1. Only plain sending then has a direct call to fall back on. The direct
    // connection runs the slot before invoke() returns.
    const char *slot = sendLater ? "sendMessageLater(QObject*)" : "sendMessage(QObject*)";
    const int index = metaObject()->indexOfMethod(slot);
    if (index >= 0) {
        metaObject()->method(index).invoke(this, Qt::DirectConnection, Q_ARG(QObject *, nullptr));
    } else if (!sendLater) {
        sendMessage(nullptr);
    } else {
        ZLog("%@: sending later is not available", QStringLiteral("-[ZOEditorDocument handleSendMessageCommand:]"));
        QApplication::beep();
    }
}

// --- The list scripts address.

QList<ZOEditorDocument *> ZOEditorScripting::messageEditors()
{
    // Prepending turns the order round: documents A, B, C are listed as C, B, A, so index 0 is the
    // last one in documents().
    QList<ZOEditorDocument *> list;
    for (ZOEditorDocument *composer : ZOEditorDocument::documents()) list.prepend(composer);
    return list;
}

// A negative or too large index gives null and fills error if there is one. Callers must test the
// pointer before they use it.
ZOEditorDocument *ZOEditorScripting::editorAt(qint64 index, ZScriptingError *error)
{
    const QList<ZOEditorDocument *> list = messageEditors();
    if (index >= 0 && index < list.size()) return list.at(index);
    if (error)
        *error = {ZScriptingFacade::noSuchMessageEditorError,
                  QStringLiteral("No message editor at index %1 (there are %2).").arg(index).arg(list.size())};
    return nullptr;
}

QVariant ZOEditorScripting::messageEditorProperty(qint64 index, const QString &key, ZScriptingError *error)
{
    ZOEditorDocument *composer = editorAt(index, error);
    if (!composer) return {};
    const QVariant value = composer->scriptingProperty(key);
    if (!value.isValid() && error)
        *error = {ZScriptingFacade::noSuchPropertyError, QStringLiteral("No property \"%1\".").arg(key)};
    return value;
}

ZScriptingError ZOEditorScripting::setMessageEditorProperty(qint64 index, const QString &key, const QVariant &value)
{
    ZScriptingError error;
    ZOEditorDocument *composer = editorAt(index, &error);
    if (!composer) return error;
    QString failure;
    if (composer->setScriptingProperty(key, value, &failure)) return {};
    // The composer reports only a text, so the key list decides the code: a known key means that
    // the value was at fault, any other that the property does not exist.
    const bool known = ZOEditorDocument::scriptingPropertyKeys().contains(key);
    return {known ? ZScriptingFacade::invalidValueError : ZScriptingFacade::noSuchPropertyError, failure};
}

// An empty error says only that the index was good, not that the message went out.
ZScriptingError ZOEditorScripting::sendMessageEditor(qint64 index, bool sendLater)
{
    ZScriptingError error;
    if (ZOEditorDocument *composer = editorAt(index, &error)) composer->handleSendMessageCommand(sendLater);
    return error;
}

// An empty identifier picks the default mail account. If no account is found the answer is -1,
// with the reason in error.
qint64 ZOEditorScripting::makeMessageEditor(const QString &accountIdentifier, ZScriptingError *error)
{
    const auto manager = ZAccountManager::sharedAccountManager();
    std::shared_ptr<ZMailAccount> account;
    if (accountIdentifier.isEmpty()) {
        account = manager->defaultMailAccount();
        if (!account) {
            if (error)
                *error = {ZScriptingFacade::noMailAccountError, QStringLiteral("There is no mail account to write from.")};
            return -1;
        }
    } else {
        account = std::dynamic_pointer_cast<ZMailAccount>(manager->accountWithIdentifier(accountIdentifier));
        if (!account) {
            if (error)
                *error = {ZScriptingFacade::noSuchAccountError,
                          QStringLiteral("No mail account \"%1\".").arg(accountIdentifier)};
            return -1;
        }
    }
    ZOEditorDocument *composer = ZOEditorDocument::withMessage(nullptr, account);
    // Looks the index up in the same reversed list that editorAt() uses, so the script can pass it
    // straight back.
    return messageEditors().indexOf(composer);
}
