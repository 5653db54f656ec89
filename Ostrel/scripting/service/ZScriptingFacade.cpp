/*
 * Answers scripts' requests from the shared account manager and from the callbacks and pointers in
 * m_pieces, which may be left empty. Element lookups return identifiers or names rather than
 * objects, so a later call resolves them anew. Mail checks and queued sends resolve their accounts
 * through mailAccountsNamed before the account actions are called; composer calls are passed to
 * the installed ZComposerScripting. getURL may answer later: with attachments it posts a
 * ZScriptedDraftJob, which calls the static messageForDraft on its own thread before the finish
 * function opens the composer on the main thread.
 */
#include "Ostrel/scripting/service/ZScriptingFacade.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/desktop/scripting/ZMailToDraft.h"
#include "Ostrel/desktop/scripting/ZScriptedAttachment.h"
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Ostrel/scripting/service/ZComposerScripting.h"
#include "Ostrel/scripting/service/ZScriptedDraftJob.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZException.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"

#include <QRegularExpression>
#include <algorithm>

// These texts are what a caller of the bus can compare, so changing one breaks scripts that test
// for it. None may be null, as ZScriptingError takes a null name for success.
const QString ZScriptingFacade::noSuchAccountError = QStringLiteral("com.pellwick.Ostrel.Error.NoSuchAccount");
const QString ZScriptingFacade::noSuchPropertyError = QStringLiteral("com.pellwick.Ostrel.Error.NoSuchProperty");
const QString ZScriptingFacade::invalidValueError = QStringLiteral("com.pellwick.Ostrel.Error.InvalidValue");
const QString ZScriptingFacade::scriptError = QStringLiteral("com.pellwick.Ostrel.Error.ScriptError");
const QString ZScriptingFacade::noMailAccountError = QStringLiteral("com.pellwick.Ostrel.Error.NoMailAccount");
const QString ZScriptingFacade::noSuchMessageEditorError =
    QStringLiteral("com.pellwick.Ostrel.Error.NoSuchMessageEditor");

namespace {

// Keys are compared exactly, case included: "Accounts" is an unknown key and yields nothing.
const QString accountsKey = QStringLiteral("accounts");
const QString mailAccountsKey = QStringLiteral("mailAccounts");
const QString popAccountsKey = QStringLiteral("popAccounts");
const QString localAccountsKey = QStringLiteral("localAccounts");
const QString editorsKey = QStringLiteral("messageEditors");
const QString viewersKey = QStringLiteral("messageViewers");
const QString signaturesKey = QStringLiteral("signatures");

// Must list the same keys as accountsForKey. A key handled only there would never reach it through
// elements; a key listed only here would give an empty list.
bool scriptingIsAccountKey(const QString &key)
{
    return key == accountsKey || key == mailAccountsKey || key == popAccountsKey || key == localAccountsKey;
}

QStringList scriptingIdentifiers(const QList<std::shared_ptr<ZAccount>> &accounts)
{
    QStringList identifiers;
    for (const auto &account : accounts)
        identifiers << account->identifier();
    return identifiers;
}

// One text may hold several addresses, so the results are joined into one flat list in the order
// of the texts.
ZInetAddressList scriptingAddresses(const QStringList &texts)
{
    ZInetAddressList addresses;
    for (const QString &text : texts)
        addresses << ZInetAddress::addressesWithString(text);
    return addresses;
}

std::shared_ptr<ZBodyPart> scriptingTextPart(const QString &text)
{
    auto part = std::make_shared<ZBodyPart>();
    part->setText(text);
    return part;
}

// Plain ASCII as it is, anything else as encoded words; a value that cannot
// be encoded is logged and left out (the composer still opens).
void scriptingSetTextHeader(ZMessage &message, const QString &name, const QString &value)
{
    try {
        // Below 0x80 Latin-1 and ASCII are the same bytes, so toLatin1 loses nothing. A single
        // character above that, such as the é (0xE9) in "Café", sends the whole value through the
        // encoder. An empty value counts as ASCII.
        const bool ascii = std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() < 0x80; });
        message.setHeader(ascii ? value.toLatin1() : zm::dataByEncodingText(value), name, ZHeaderFolding::Fold);
    } catch (const ZException &e) {
        ZLog("mailto: the field '%@' could not be set: %@", name, e.reason());
    }
}

} // namespace

ZScriptingFacade::ZScriptingFacade(Pieces pieces) : m_pieces(std::move(pieces)) {}

QString ZScriptingFacade::version() const
{
    const std::shared_ptr<ZBundle> bundle = ZBundle::mainBundle();
    return bundle ? bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString()
                  : QString();
}

// Without a manager, as for an unknown key, the list is empty; callers cannot tell the two apart
// and report no error for either.
QList<std::shared_ptr<ZAccount>> ZScriptingFacade::accountsForKey(const QString &key) const
{
    const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
    if (!manager)
        return {};
    if (key == accountsKey)
        return manager->accounts();
    if (key == mailAccountsKey)
        return manager->accountsOfClass(QStringLiteral("ZMailAccount"));
    if (key == popAccountsKey)
        return manager->accountsOfClass(QStringLiteral("ZPOP3Account"));
    if (key == localAccountsKey)
        return manager->accountsOfClass(QStringLiteral("ZLocalAccount"));
    return {};
}

QStringList ZScriptingFacade::elements(const QString &key) const
{
    if (scriptingIsAccountKey(key))
        return scriptingIdentifiers(accountsForKey(key));
    // The window names come from the callbacks at each call, so an index is good only until the
    // window order changes.
    if (key == editorsKey)
        return m_pieces.messageEditors ? m_pieces.messageEditors() : QStringList();
    if (key == viewersKey)
        return m_pieces.messageViewers ? m_pieces.messageViewers() : QStringList();
    if (key == signaturesKey && m_pieces.signatures) {
        QStringList identifiers;
        for (const ZScriptingSignature &signature : m_pieces.signatures())
            identifiers << signature.identifier;
        return identifiers;
    }
    return {};
}

QString ZScriptingFacade::elementAtIndex(const QString &key, qint64 index) const
{
    const QStringList all = elements(key);
    // With three elements, 0 to 2 are answered; 3 and -1 give the null string. The lower bound is
    // tested first because the index is signed and comes from the script.
    return index >= 0 && index < all.size() ? all.at(index) : QString();
}

QString ZScriptingFacade::elementWithName(const QString &key, const QString &name) const
{
    if (scriptingIsAccountKey(key)) {
        // Where several accounts share a name, the first in list order wins. The answer is the
        // identifier, which the property calls expect, not the name that was asked for.
        for (const auto &account : accountsForKey(key))
            if (account->name() == name)
                return account->identifier();
        return QString();
    }
    // Windows have no identifier apart from their name, so the name itself is the answer when such
    // a window is open.
    if (key == editorsKey || key == viewersKey)
        return elements(key).contains(name) ? name : QString();
    if (key == signaturesKey && m_pieces.signatures)
        for (const ZScriptingSignature &signature : m_pieces.signatures())
            if (signature.name == name)
                return signature.identifier;
    return QString();
}

QString ZScriptingFacade::elementWithUniqueID(const QString &key, const QString &identifier) const
{
    if (scriptingIsAccountKey(key)) {
        const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
        const std::shared_ptr<ZAccount> account = manager ? manager->accountWithIdentifier(identifier) : nullptr;
        return account ? account->identifier() : QString();
    }
    if (key == signaturesKey && m_pieces.signatures)
        for (const ZScriptingSignature &signature : m_pieces.signatures())
            if (signature.identifier == identifier)
                return signature.identifier;
    // Composers and viewers end here too: they are found by index or by name, not by identifier.
    return QString();
}

// Appends to accounts, which the callers pass in empty. No error with an empty list is a normal
// result: there is no manager, no account is included, or every identifier given belongs to an
// account of another kind. An identifier given twice puts its account in the list twice.
ZScriptingError ZScriptingFacade::mailAccountsNamed(const QStringList &identifiers,
                                                    QList<std::shared_ptr<ZMailAccount>> *accounts) const
{
    const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
    if (!manager)
        return {};
    if (identifiers.isEmpty()) {
        // The send and receive all setting counts only in this branch; an account named by the
        // script is taken whatever its setting.
        for (const auto &account : manager->accountsOfClass(QStringLiteral("ZMailAccount")))
            if (const auto mail = std::dynamic_pointer_cast<ZMailAccount>(account);
                mail && mail->includesInSendAndReceiveAll())
                *accounts << mail;
        return {};
    }
    for (const QString &identifier : identifiers) {
        const std::shared_ptr<ZAccount> account = manager->accountWithIdentifier(identifier);
        if (!account) {
            // Drops what was gathered before the bad identifier. For a good one followed by an
            // unknown one the caller gets an empty list and the error, never half of the request.
            accounts->clear();
            return {noSuchAccountError, zFormat("There is no account with the identifier '%@'", identifier)};
        }
        if (const auto mail = std::dynamic_pointer_cast<ZMailAccount>(account))
            *accounts << mail;
    }
    return {};
}

ZScriptingError ZScriptingFacade::checkMail(const QStringList &accountIdentifiers, bool sendQueuedMail)
{
    QList<std::shared_ptr<ZMailAccount>> accounts;
    // All identifiers are resolved before the first action starts, so a wrong one cannot leave
    // some accounts already checked.
    if (ZScriptingError error = mailAccountsNamed(accountIdentifiers, &accounts))
        return error;
    if (!m_pieces.actions)
        return {};
    for (const auto &account : std::as_const(accounts)) {
        // For each account the sending is asked for before the receiving.
        if (sendQueuedMail)
            m_pieces.actions->sendQueuedMessagesWithAccount(account);
        m_pieces.actions->receiveMessagesWithAccount(account);
    }
    return {};
}

ZScriptingError ZScriptingFacade::sendQueuedMail(const QStringList &accountIdentifiers)
{
    QList<std::shared_ptr<ZMailAccount>> accounts;
    if (ZScriptingError error = mailAccountsNamed(accountIdentifiers, &accounts))
        return error;
    // Without account actions the call still succeeds, as in checkMail, but an unknown identifier
    // has been reported by then.
    if (m_pieces.actions)
        for (const auto &account : std::as_const(accounts))
            m_pieces.actions->sendQueuedMessagesWithAccount(account);
    return {};
}

void ZScriptingFacade::getURL(const QString &url, const QStringList &attaching, const Reply &done)
{
    // Holds done by reference, so it may be used only until getURL returns; the finish function
    // below keeps its own copy.
    const auto answer = [&done](const ZScriptingError &error) {
        if (done)
            done(error);
    };
    const ZMailToResult result = ostrel::mailToDraft(url, attaching);
    // The number leads the text, so error 8 with the text "x" reaches the script as "8: x".
    if (!result.draft)
        return answer({scriptError, zFormat("%d: %@", result.errorNumber, result.errorText)});
    // Asked once, before any file is read. The composer opens for the account that was current at
    // the time of the request, even if the user has chosen another one while the job ran.
    const std::shared_ptr<ZMailAccount> account =
        m_pieces.currentMailAccount ? m_pieces.currentMailAccount() : nullptr;
    // Said rather than only beeped: the script would otherwise take it that
    // a composer opened.
    if (!account)
        return answer({noMailAccountError, QStringLiteral("There is no mail account to write a new message from")});
    // Nothing has to be read from disk, so the message is made, opened and answered within this
    // call.
    if (result.draft->attachments.isEmpty()) {
        if (m_pieces.editMessage)
            m_pieces.editMessage(messageForDraft(*result.draft), account);
        return answer({});
    }

    // Runs after getURL has returned, so it captures copies and not the facade itself. The weak
    // pointer tells whether the facade still exists; once it is gone, neither the composer is
    // opened nor done called. The test needs no lock because the finish function runs on the main
    // thread, where the facade is used.
    const auto finish = [lifetime = std::weak_ptr<bool>(m_lifetime), edit = m_pieces.editMessage, account,
                         done](const ZScriptedDraftJob::Outcome &outcome) {
        if (lifetime.expired())
            return;
        if (!outcome.message) {
            if (done)
                done({scriptError, zFormat("%d: %@", outcome.errorNumber, outcome.errorText)});
            return;
        }
        if (edit)
            edit(outcome.message, account);
        if (done)
            done({});
    };
    // The job gets its own copy of the draft, since result ends with this call. The size limit is
    // also read here and handed over as a plain number.
    auto reader = std::make_shared<ZScriptedDraftJob>(*result.draft, ostrel::maxScriptedAttachmentBytes(), finish);
    const std::shared_ptr<ZJob> job = ZJob::jobWithTarget(reader, zsel("readFiles"));
    job->setAbortSelector(zsel("abort"));
    // Refused only while the program quits.
    if (!ZJobCenter::defaultCenter()->postJob(job))
        answer({scriptError, zFormat("%d: %@", ostrel::scriptedAttachmentCancelledError,
                                     QStringLiteral("The program is quitting; nothing was attached"))});
}

// Runs on the main thread for a draft without files and on the job thread for one with files. It
// is static and works only on its arguments and the new message; keep it free of facade state and
// of anything bound to the main thread.
std::shared_ptr<ZMessage> ZScriptingFacade::messageForDraft(const ZMailToDraft &draft,
                                                            const QList<ZScriptedAttachment> &files)
{
    auto message = std::make_shared<ZMessage>();
    if (!draft.to.isEmpty())
        message->addRecipients(scriptingAddresses(draft.to), ZMessage::To);
    if (!draft.cc.isEmpty())
        message->addRecipients(scriptingAddresses(draft.cc), ZMessage::Cc);
    if (!draft.bcc.isEmpty())
        message->addRecipients(scriptingAddresses(draft.bcc), ZMessage::Bcc);
    if (!draft.subject.isEmpty())
        message->setSubject(draft.subject);
    // The two threading fields have setters of their own; the other fields are set as plain header
    // text.
    for (const auto &[name, value] : draft.headers) {
        if (name == QLatin1String("In-Reply-To"))
            message->setInReplyTo(value);
        else if (name == QLatin1String("References"))
            message->setReferences(value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
        else
            scriptingSetTextHeader(*message, name, value);
    }
    if (files.isEmpty()) {
        // The body is optional: a draft without one leaves the message without text, and
        // saveChanges is then not called.
        if (draft.body) {
            message->setText(*draft.body);
            message->saveChanges();
        }
        return message;
    }
    const auto multipart = ZMultipart::multipartWithSubType(QStringLiteral("mixed"), {});
    if (draft.body)
        multipart->addBodyPart(scriptingTextPart(*draft.body));
    // The count is above zero here only if the body was added, so the line break stands between
    // body and files and never opens the message. A body with two files makes four parts; two
    // files alone make two.
    if (multipart->numberOfBodyParts() > 0)
        multipart->addBodyPart(scriptingTextPart(QStringLiteral("\r\n")));
    for (const ZScriptedAttachment &file : files) {
        // Only the last component of the path becomes the wrapper's name, so the folders on the
        // user's disk stay out of it.
        const auto wrapper =
            ZFileWrapper::regularFileWrapperWithContents(file.contents, zb::lastPathComponent(file.path));
        // A wrapper that gives no body part is left out, and the remaining files are still
        // attached.
        if (std::shared_ptr<ZBodyPart> part = ostrel::bodyPartWithFileWrapper(*wrapper))
            multipart->addBodyPart(part);
    }
    // Without a body and with no usable file part the multipart is empty and is not set.
    // saveChanges comes last, when the content is in place.
    if (multipart->numberOfBodyParts() > 0) {
        message->setMultipart(multipart);
        message->saveChanges();
    }
    return message;
}

// error must not be null here: it is written without a test, unlike in messageEditorProperty. It
// is left untouched on success, so the caller should pass it in clear.
QVariant ZScriptingFacade::accountProperty(const QString &identifier, const QString &key,
                                           ZScriptingError *error) const
{
    const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
    const std::shared_ptr<ZAccount> account = manager ? manager->accountWithIdentifier(identifier) : nullptr;
    if (!account) {
        *error = {noSuchAccountError, zFormat("There is no account with the identifier '%@'", identifier)};
        return {};
    }
    if (key == QLatin1String("accountName"))
        return account->name();
    if (key == QLatin1String("uniqueID"))
        return account->identifier();
    if (key == QLatin1String("path"))
        return account->directoryPath();
    // For other kinds of account the cast gives null and these keys fall through to the "no
    // property" error, the same as a misspelt key.
    if (const auto mail = std::dynamic_pointer_cast<ZMailAccount>(account)) {
        if (key == QLatin1String("isActive"))
            return mail->isOnline();
        if (key == QLatin1String("shouldAutoCheck"))
            return mail->includesInSendAndReceiveAll();
        if (key == QLatin1String("lastChecked")) {
            const std::optional<ZDate> date = mail->lastCheckDate();
            return date ? date->toDateTime().toString(Qt::ISODateWithMs) : QString(QLatin1String(""));
        }
        // The cast fixes the type inside the variant, whatever integer type the count has.
        if (key == QLatin1String("lastNew"))
            return qulonglong(mail->lastNewCount());
        if (key == QLatin1String("lastJunk"))
            return qulonglong(mail->lastJunkCount());
    }
    *error = {noSuchPropertyError, zFormat("The account '%@' has no property '%@'", identifier, key)};
    return {};
}

// Everything is checked before anything is set, in the order account, property, value, so a
// failing call leaves the account as it was.
ZScriptingError ZScriptingFacade::setAccountProperty(const QString &identifier, const QString &key,
                                                     const QVariant &value)
{
    const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
    const std::shared_ptr<ZAccount> account = manager ? manager->accountWithIdentifier(identifier) : nullptr;
    if (!account)
        return {noSuchAccountError, zFormat("There is no account with the identifier '%@'", identifier)};
    const auto mail = std::dynamic_pointer_cast<ZMailAccount>(account);
    const bool isName = key == QLatin1String("accountName");
    // True only when mail is set, which is why the setters below can use mail without testing it
    // again.
    const bool isFlag = mail && (key == QLatin1String("isActive") || key == QLatin1String("shouldAutoCheck"));
    if (!isName && !isFlag)
        return {noSuchPropertyError, zFormat("The account '%@' has no property '%@' that can be set", identifier, key)};
    const QMetaType::Type wanted = isName ? QMetaType::QString : QMetaType::Bool;
    // The type must match exactly, because QVariant converts freely: toBool() on the text "hello"
    // would give true. A flag given as the number 1 or the text "true" is therefore refused, and
    // so is an empty name.
    if (value.typeId() != wanted || (isName && value.toString().isEmpty()))
        return {invalidValueError, zFormat("The value given for '%@' is not %@", key,
                                           isName ? QStringLiteral("a name") : QStringLiteral("a boolean"))};
    if (isName)
        account->setName(value.toString());
    else if (key == QLatin1String("isActive"))
        mail->setOnline(value.toBool());
    else
        mail->setIncludesInSendAndReceiveAll(value.toBool());
    // The account list is written only if the account says it was modified. A failed save is
    // logged and not reported to the script, as the property has been set by then.
    if (account->isModified() && !manager->saveChanges())
        ZLog("The accounts could not be saved after a script changed '%@'", key);
    return {};
}

// --- Composers

namespace {
// The same error name as for an index that fits no composer: with no composers' side installed, no
// index can fit.
ZScriptingError scriptingNoComposers()
{
    return {ZScriptingFacade::noSuchMessageEditorError, QStringLiteral("There are no message editors.")};
}
} // namespace

QVariant ZScriptingFacade::messageEditorProperty(qint64 index, const QString &key, ZScriptingError *error) const
{
    if (!m_pieces.composers) {
        if (error) *error = scriptingNoComposers();
        return {};
    }
    // The index and the key go on unchecked; judging them is up to the composers' side.
    return m_pieces.composers->messageEditorProperty(index, key, error);
}

ZScriptingError ZScriptingFacade::setMessageEditorProperty(qint64 index, const QString &key, const QVariant &value)
{
    return m_pieces.composers ? m_pieces.composers->setMessageEditorProperty(index, key, value) : scriptingNoComposers();
}

ZScriptingError ZScriptingFacade::sendMessageEditor(qint64 index, bool sendLater)
{
    return m_pieces.composers ? m_pieces.composers->sendMessageEditor(index, sendLater) : scriptingNoComposers();
}

qint64 ZScriptingFacade::makeMessageEditor(const QString &accountIdentifier, ZScriptingError *error)
{
    if (!m_pieces.composers) {
        if (error) *error = scriptingNoComposers();
        // -1 can never be an index, so a caller that passed no error pointer can still see the
        // failure.
        return -1;
    }
    return m_pieces.composers->makeMessageEditor(accountIdentifier, error);
}
