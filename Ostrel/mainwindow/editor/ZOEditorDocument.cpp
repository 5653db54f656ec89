/*
 * Runs one mail composer from creation to closing. The factories prepare a message (empty, reply,
 * forward or resend) and pass it through withMessage to initWithMessage, then set the document
 * type; makeWindow comes after that, building the widgets and copying the message into them. Text,
 * account and signature changes share the undo stack of one QTextDocument, so they are undone
 * together. Account and signature notices reach the composer on the main thread and may swap or
 * detach its account. Sending and saving go to handlers installed for the whole program, and
 * file-level lists track live composers and the window cascade.
 */
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZAppKit/views/ZSplitView.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Closed composers stay listed until they are destroyed, so documents() filters them out.
QList<QPointer<ZOEditorDocument>> s_composers; // alive
// A composer enters in initEditorWindow and leaves in close() or the destructor, whichever comes
// first.
QList<QPointer<ZOEditorDocument>> s_editors;   // window set up: the cascade's list
// Top left corner for the next composer window. A null point means that no cascade is running and
// the saved frame is used instead.
QPoint s_editorCascadePoint;

// A static inside a function exists from the first call on, whatever the order in which other
// statics are set up. It stays empty until setSender, so callers test it before calling.
ZOEditorDocument::Sender &editorSender()
{
    static ZOEditorDocument::Sender sender;
    return sender;
}

// The saver gets the composer and a callback that takes whether the draft was stored. Closing and
// the change mark both wait for that callback.
ZOEditorDocument::DraftSaver &editorDraftSaver()
{
    static ZOEditorDocument::DraftSaver saver;
    return saver;
}

// Picks out, by name, the one exception the composer puts up with. The factories answer null for
// it and updateAddressFields stops reading; other exceptions are thrown on.
bool isRemovedException(const ZException &e)
{
    return zb::isName(e, ZMessageRemovedException);
}

// Leaves out accounts of other kinds, so a position in this list is not an index in the manager.
// With accounts X, A, B where X is no mail account, A is at 0 here but at 1 there; the account
// pop-up therefore stores the manager's index with each row.
QList<std::shared_ptr<ZMailAccount>> mailAccounts()
{
    QList<std::shared_ptr<ZMailAccount>> result;
    for (const auto &account : ZAccountManager::sharedAccountManager()->accounts())
        if (auto mail = std::dynamic_pointer_cast<ZMailAccount>(account)) result << mail;
    return result;
}

// Null when there is no account or it has no sending property, which the callers treat as no
// signature.
std::shared_ptr<ZSignature> defaultSignatureOf(const std::shared_ptr<ZMailAccount> &account)
{
    if (!account || !account->sendingProperty()) return nullptr;
    return ZSignatureManager::sharedSignatureManager()->defaultSignatureForSendingProperty(
        account->sendingProperty().get());
}

// Covers both forms in which a break is seen: toPlainText gives a line feed, while characterAt on
// the document gives U+2029 for the same paragraph break.
bool isEditorNewline(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
        || c == QChar::LineSeparator;
}

// Addresses compare by their address, ignoring case.
QString addressKey(const QString &text)
{
    // The address alone makes the key, so the same address with and without a display name
    // compares equal. Text that does not parse to exactly one address falls back to itself,
    // trimmed and in lower case.
    const auto parsed = ZInetAddress::addressesWithString(text);
    if (parsed.size() == 1 && !parsed.first()->addrSpec().isEmpty())
        return parsed.first()->addrSpec().toLower();
    return text.trimmed().toLower();
}

// The field's list without the old defaults, then the new defaults not in it.
QString exchangedAddresses(const QString &field, const QString &oldDefaults, const QString &newDefaults)
{
    // With letters for addresses: field "a, b", old defaults "b" and new defaults "c, A" give "a,
    // c". b is taken out, c is added, and A is already there as a.
    QStringList kept;
    QSet<QString> removed;
    for (const auto &address : ZInetAddress::addressesWithString(oldDefaults))
        removed.insert(addressKey(address->string()));
    QSet<QString> present;
    for (const auto &address : ZInetAddress::addressesWithString(field)) {
        const QString key = addressKey(address->string());
        // An address in both the old and the new defaults is dropped here without entering
        // present, so the last loop adds it back at the end of the list.
        if (removed.contains(key)) continue;
        kept << address->string();
        present.insert(key);
    }
    for (const auto &address : ZInetAddress::addressesWithString(newDefaults))
        if (!present.contains(addressKey(address->string()))) kept << address->string();
    return kept.join(QStringLiteral(", "));
}

// Any overlap with a screen's usable area is enough. Without screens there is nothing to judge by,
// and the frame is accepted.
bool liesOnAScreen(const QRect &frame)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return true;
    for (const QScreen *screen : screens)
        if (screen->availableGeometry().intersects(frame)) return true;
    return false;
}

// The default size is cut down to the usable area, so on an 800 pixel wide screen the window is at
// most 800 wide. The fixed rectangle stands in when there is no primary screen.
QRect centredEditorFrame()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QRect frame(0, 0, qMin(ZOEditorDocument::defaultWidth, available.width()),
                qMin(ZOEditorDocument::defaultHeight, available.height()));
    frame.moveCenter(available.center());
    return frame;
}

} // namespace

// Replaces the handler for all composers at once. An empty function takes sending away: hasSender
// turns false and sendMessage only beeps.
void ZOEditorDocument::setSender(Sender sender)
{
    editorSender() = std::move(sender);
}

void ZOEditorDocument::setDraftSaver(DraftSaver saver)
{
    editorDraftSaver() = std::move(saver);
}

bool ZOEditorDocument::hasSender()
{
    return bool(editorSender());
}

bool ZOEditorDocument::hasDraftSaver()
{
    return bool(editorDraftSaver());
}

// Called from makeWindow with each new window, after the window is added to the document and
// before its toolbar is made.
static std::function<void(ZWindow *)> &editorWindowDecorator()
{
    static std::function<void(ZWindow *)> decorator;
    return decorator;
}

void ZOEditorDocument::setWindowDecorator(std::function<void(ZWindow *window)> decorator)
{
    editorWindowDecorator() = std::move(decorator);
}

QList<ZOEditorDocument *> ZOEditorDocument::documents()
{
    QList<ZOEditorDocument *> result;
    for (const auto &composer : std::as_const(s_composers))
        if (composer && !composer->isClosed()) result << composer;
    return result;
}

// In the order in which the windows were set up. An empty answer tells initEditorWindow to start
// from the saved frame instead of the cascade.
QList<ZOEditorDocument *> ZOEditorDocument::editors()
{
    QList<ZOEditorDocument *> result;
    for (const auto &composer : std::as_const(s_editors))
        if (composer && !composer->isClosed()) result << composer;
    return result;
}

// Gives "ZOEditorDocument Frame MessageEditor", the user default that holds one frame shared by
// all composers. A different string would lose the placement users have saved.
QString ZOEditorDocument::frameAutosaveName()
{
    return QStringLiteral("%1 %2 %3").arg(QStringLiteral("ZOEditorDocument"), QStringLiteral("Frame"),
                                          QStringLiteral("MessageEditor"));
}

QPoint ZOEditorDocument::cascadePoint()
{
    return s_editorCascadePoint;
}

// Only enters the list. Account, message and observers come with initWithMessage, so a composer
// should be made through withMessage or one of the factories built on it.
ZOEditorDocument::ZOEditorDocument()
{
    s_composers << this;
}

ZOEditorDocument::~ZOEditorDocument()
{
    // Observers are registered under this object's address, and the account's name observer calls
    // it through a plain pointer, so they must go before the object does.
    ZNotificationCenter::defaultCenter().removeObserver(this);
    closeOpenedFolders();
    s_composers.removeAll(this);
    s_composers.removeAll(nullptr);
    s_editors.removeAll(this);
    s_editors.removeAll(nullptr);
    // This composer has left both lists by now, so the test looks at the others. When none is left
    // the cascade starts again from the saved frame.
    if (editors().isEmpty()) s_editorCascadePoint = QPoint();
}

// --- Making one.

ZOEditorDocument *ZOEditorDocument::withMessage(const std::shared_ptr<ZMessage> &message,
                                                const std::shared_ptr<ZMailAccount> &account)
{
    // No window is made here; the factories still have to set the type and the original messages
    // before makeWindow reads them.
    auto *composer = new ZOEditorDocument;
    composer->initWithMessage(message, account);
    return composer;
}

void ZOEditorDocument::initWithMessage(const std::shared_ptr<ZMessage> &given,
                                       const std::shared_ptr<ZMailAccount> &account)
{
    std::shared_ptr<ZMessage> message = given;
    if (!message) {
        message = std::make_shared<ZMessage>();
        // A message made here counts as read from the start, like those made by asReply and
        // asResend.
        message->addSystemFlags(ZFlags::Seen);
    }
    const auto manager = ZAccountManager::sharedAccountManager();
    // This may still be null when no mail account exists. The composer then waits without one
    // until accountDidChange hears of a new account.
    std::shared_ptr<ZMailAccount> chosen = account ? account : manager->defaultMailAccount();
    // The plain setter is used because setAccount raises for null, puts a step on the undo stack
    // and marks the document as edited, none of which suits setting up.
    setAccountPlain(chosen);
    _signature = defaultSignatureOf(chosen);
    _message = message;
    // A null folder marks a message that is not stored. The receipt setting below and the default
    // addresses in updateAddressFields both depend on it.
    _folder = message->folder();
    // A stored message asks for a receipt when its headers do; a new one when
    // the account's setting does.
    if (_folder)
        _requestsMDN = !headerSet()->headerForName(QStringLiteral("Disposition-Notification-To")).isNull()
                    || !headerSet()->headerForName(QStringLiteral("X-Confirm-Reading-To")).isNull();
    else
        setRequestsMDN(chosen && chosen->sendingProperty() && chosen->sendingProperty()->requestsMDN());
    // The factories for replies, forwards and resends overwrite this after withMessage returns. If
    // the window were made before that, updateAddressFields would take the composer for a new
    // message and add the account's default addresses.
    _documentType = NewMessage;
    _wraps = ZComposeProperty::sharedProperty()->wraps();
    // Every change of the account list and of signatures reaches the
    // composer here, on the main thread.
    // A notice posted on another thread is handled on the main thread, later.
    QPointer<ZOEditorDocument> self(this);
    using Handler = std::function<void(ZOEditorDocument *, const ZNotification &)>;
    // Wraps a handler so that it gets the composer through a guarded pointer, and so does nothing
    // when the composer is already gone.
    const auto onMain = [self](Handler handle) {
        return [self, handle](const ZNotification &notification) {
            if (QThread::currentThread() == qApp->thread()) {
                if (self) handle(self, notification);
                return;
            }
            // With qApp as context the call runs in the application's thread. The notification is
            // captured by copy because the reference need not outlive the post, and self is tested
            // again because the composer may be destroyed in between.
            QTimer::singleShot(0, qApp, [self, handle, notification] {
                if (self) handle(self, notification);
            });
        };
    };
    const Handler accounts = [](ZOEditorDocument *composer, const ZNotification &n) { composer->accountDidChange(n); };
    const Handler signatures = [](ZOEditorDocument *composer, const ZNotification &) { composer->signaturesDidChange(); };
    auto &center = ZNotificationCenter::defaultCenter();
    for (const QString &name : {ZAccountManagerDidAddAccountNotification, ZAccountManagerDidRemoveAccountNotification,
                                ZAccountManagerDidChangeNotification})
        center.addObserver(this, name, manager.get(), onMain(accounts));
    center.addObserver(this, ZSignatureManagerDidChangeNotification, nullptr, onMain(signatures));
    // A renamed signature needs the same handling as a changed list, because the pop-up shows the
    // names.
    center.addObserver(this, ZSignatureNameDidChangeNotification, nullptr, onMain(signatures));
    // Typing counts as a change of the document (its undo stack).
    undoDocument()->setModified(false);
}

ZOEditorDocument *ZOEditorDocument::asReply(const std::shared_ptr<ZMessage> &message, bool toAll,
                                            const std::shared_ptr<ZMailAccount> &account)
{
    // Null is a normal answer of the factories, given also when the message was removed while it
    // was read. Callers must test for it.
    if (!message) return nullptr;
    std::shared_ptr<ZMessage> reply;
    std::shared_ptr<ZFolder> folder;
    try {
        reply = message->replyToAll(toAll);
        folder = message->folder();
    } catch (const ZException &e) {
        if (isRemovedException(e)) return nullptr;
        throw;
    }
    if (!reply) return nullptr;
    reply->addSystemFlags(ZFlags::Seen);
    // The account's own addresses leave Cc (To keeps whom the message came from).
    if (account) reply->removeRecipients(account->addresses(), ZMessage::Cc);
    auto *composer = withMessage(reply, account);
    composer->_originalMessages = {message};
    if (folder) composer->_originalFolders = {folder};
    composer->_documentType = Reply;
    return composer;
}

ZOEditorDocument *ZOEditorDocument::asForward(const QList<std::shared_ptr<ZMessage>> &messages, ForwardType type,
                                              const std::shared_ptr<ZMailAccount> &account)
{
    QList<std::shared_ptr<ZMessage>> kept = messages;
    kept.removeAll(nullptr);
    // An inline forward carries one message. Given three, only the first is kept, and the other
    // two appear neither in the original messages nor among the folders.
    if (type == Inline && kept.size() > 1) kept = {kept.first()};
    std::shared_ptr<ZMessage> forward;
    QList<std::shared_ptr<ZFolder>> folders;
    try {
        // One message supplies its own forward. With several, or none, forward stays null and
        // withMessage starts from an empty message.
        if (kept.size() == 1) {
            forward = kept.first()->forward();
            if (forward) forward->addSystemFlags(ZFlags::Seen);
        }
        for (const auto &message : std::as_const(kept)) {
            const auto folder = message->folder();
            // Each folder is listed once and messages without a folder add nothing, so three
            // messages from two folders give two entries. The two lists do not match up by index.
            if (folder && !folders.contains(folder)) folders << folder;
        }
    } catch (const ZException &e) {
        // One removed message among several gives up the whole forward, not just that message.
        if (isRemovedException(e)) return nullptr;
        throw;
    }
    auto *composer = withMessage(forward, account);
    composer->_originalMessages = kept;
    composer->_originalFolders = folders;
    composer->_documentType = Forward;
    composer->_forwardType = type;
    return composer;
}

ZOEditorDocument *ZOEditorDocument::asResend(const std::shared_ptr<ZMessage> &source,
                                             const std::shared_ptr<ZMailAccount> &given)
{
    if (!source) return nullptr;
    // The account is settled here rather than left to withMessage, because the From test below
    // already needs it.
    const std::shared_ptr<ZMailAccount> account =
        given ? given : ZAccountManager::sharedAccountManager()->defaultMailAccount();
    // A fresh message takes over chosen headers one by one, so the source stays as it is. Its text
    // is not copied here.
    auto message = std::make_shared<ZMessage>();
    message->addSystemFlags(ZFlags::Seen);
    std::shared_ptr<ZFolder> folder;
    try {
        const ZInetAddressList from = source->fromAddresses();
        QList<std::shared_ptr<ZAddress>> fromAsAddresses(from.begin(), from.end());
        // From and priority are taken over only when the account shares an address with the
        // source's From. Otherwise the new message carries no From of someone else.
        if (account && account->sendingProperty()
            && account->sendingProperty()->firstAddressCommonWithAddresses(fromAsAddresses)) {
            message->addFromAddresses(from);
            message->setXPriority(source->xPriority());
        }
        message->setSubject(source->subject());
        const ZInetAddressList replyTo = source->replyToAddresses();
        // The model answers the From for a missing Reply-To, so a list equal to From is not set as
        // a Reply-To of its own.
        if (replyTo != from) message->setReplyToAddresses(replyTo);
        for (auto type : {ZMessage::To, ZMessage::Cc, ZMessage::Bcc})
            message->setRecipients(source->recipientsForType(type), type);
        // Keeping In-Reply-To and References leaves the resent message in the thread of the
        // source.
        message->setInReplyTo(source->inReplyTo());
        message->setReferences(source->references());
        folder = source->folder();
    } catch (const ZException &e) {
        if (isRemovedException(e)) return nullptr;
        throw;
    }
    auto *composer = withMessage(message, account);
    composer->_originalMessages = {source};
    if (folder) composer->_originalFolders = {folder};
    composer->_documentType = Resend;
    return composer;
}

// --- Account and signature.

void ZOEditorDocument::setAccountPlain(const std::shared_ptr<ZMailAccount> &account)
{
    // Swaps the account and its name observer and nothing else: no undo step, no change mark, no
    // pop-up. The observer is tied to one account object, so it must be removed before _account
    // points to another. Null is allowed.
    auto &center = ZNotificationCenter::defaultCenter();
    if (_account) center.removeObserver(this, ZAccountDidChangeNameNotification, _account.get());
    _account = account;
    if (_account)
        center.addObserver(this, ZAccountDidChangeNameNotification, _account.get(),
                           [this](const ZNotification &n) { accountDidChange(n); });
}

void ZOEditorDocument::setAccount(const std::shared_ptr<ZMailAccount> &account)
{
    zAssertMainThread("-[ZOEditorDocument setAccount:]");
    // Raised before anything is touched, so a refused account leaves the composer as it was.
    // accountDidChange catches this for added accounts.
    if (!account || ZAccountManager::sharedAccountManager()->indexOfAccount(account) == ZNotFound)
        ZException::raise(NSInvalidArgumentException, "*** %@: illegal account argument",
                          QStringLiteral("-[ZOEditorDocument setAccount:]"));
    // After a removal the same account object may come back. It must then pass through the rest of
    // the method, which clears m_detached.
    if (account == _account && !m_detached) return;
    const std::shared_ptr<ZMailAccount> old = _account;
    const bool wasDetached = m_detached;
    // One step on the undo stack: the account, the signature's text and the
    // fields' default addresses come back together.
    QTextCursor block(undoDocument());
    // Qt edit blocks nest, so the block opened in setSignatureUndoably joins this one, and the
    // group ends only with the outer endEditBlock.
    block.beginEditBlock();
    setAccountPlain(account);
    m_detached = false;
    // The first function undoes, the second redoes. Both use the plain setter, since setAccount
    // would register a new step in the middle of an undo. The captured pointers keep the old and
    // new accounts alive as long as the step exists.
    registerUndo(
        [this, old, wasDetached] {
            setAccountPlain(old);
            m_detached = wasDetached;
            updateAccountPopUp();
            updateAddressPopUp();
            updateStatus();
        },
        [this, account] {
            setAccountPlain(account);
            m_detached = false;
            updateAccountPopUp();
            updateAddressPopUp();
            updateStatus();
        });
    // The new account's default replaces whatever signature was chosen. When it has none, the old
    // signature's text is taken out of the body.
    setSignature(defaultSignatureOf(account));
    // Before the window exists there are no pop-ups or fields to update; makeWindow fills them
    // from _account later.
    if (isWindowsLoaded()) {
        updateAccountPopUp();
        updateAddressPopUp();
        exchangeDefaultAddresses(old, account);
    }
    if (account->sendingProperty()) _requestsMDN = account->sendingProperty()->requestsMDN();
    block.endEditBlock();
    updateStatus();
    updateChangeCount(ChangeDone);
}

void ZOEditorDocument::exchangeDefaultAddresses(const std::shared_ptr<ZMailAccount> &from,
                                                const std::shared_ptr<ZMailAccount> &to)
{
    // Lets either account be null, which counts as having no defaults. updateAddressFields passes
    // null as the old account, so defaults are added and none are removed.
    const auto sendingOf = [](const std::shared_ptr<ZMailAccount> &account) {
        return account ? account->sendingProperty() : nullptr;
    };
    const auto oldSending = sendingOf(from);
    const auto newSending = sendingOf(to);
    // Pairs each header field with the getter of its default, so that one loop serves all three.
    const struct {
        qint64 tag;
        QString (ZSendingProperty::*read)() const;
    } rows[] = {{OSTHeaderView::CcTag, &ZSendingProperty::defaultCc},
                {OSTHeaderView::BccTag, &ZSendingProperty::defaultBcc},
                {OSTHeaderView::ReplyToTag, &ZSendingProperty::defaultReplyTo}};
    for (const auto &row : rows) {
        const QString oldValue = oldSending ? (oldSending.get()->*row.read)() : QString();
        const QString newValue = newSending ? (newSending.get()->*row.read)() : QString();
        // Equal defaults leave the field as typed. Running it through exchangedAddresses would
        // rewrite its separators, "a,b" becoming "a, b".
        if (oldValue == newValue) continue;
        const QString field = _headerView->valueForHeaderWithTag(row.tag);
        const QString exchanged = exchangedAddresses(field, oldValue, newValue);
        if (exchanged == field) continue;
        _headerView->setValue(exchanged, row.tag);
        // A field that now holds addresses must be visible, or mail would go to recipients the
        // user does not see. A field left empty keeps its state, shown or hidden.
        if (!exchanged.isEmpty()) {
            if (row.tag == OSTHeaderView::CcTag) _headerView->setCcHeaderHidden(false);
            if (row.tag == OSTHeaderView::BccTag) _headerView->setBccHeaderHidden(false);
            if (row.tag == OSTHeaderView::ReplyToTag) _headerView->setReplyToHeaderHidden(false);
        }
    }
    // Cc and Bcc count as recipients, so the exchange can change whether the message may be sent.
    checkSendable();
}

void ZOEditorDocument::setSignature(const std::shared_ptr<ZSignature> &signature)
{
    setSignatureUndoably(signature, true);
}

void ZOEditorDocument::setSignatureUndoably(const std::shared_ptr<ZSignature> &signature, bool updateTextView)
{
    // Compares the objects, not their contents, so choosing the same signature again makes no undo
    // step.
    if (signature == _signature) return;
    const std::shared_ptr<ZSignature> old = _signature;
    QTextCursor block(undoDocument());
    block.beginEditBlock();
    _signature = signature;
    // The text change has its own undo; this one sets the signature back.
    registerUndo(
        [this, old] {
            _signature = old;
            updateSignaturePopUp();
        },
        [this, signature] {
            _signature = signature;
            updateSignaturePopUp();
        });
    // Without a window only _signature changes and the text is left alone.
    if (isWindowsLoaded()) {
        updateSignaturePopUp();
        if (updateTextView) updateSignature(old, signature);
    }
    block.endEditBlock();
}

// The signature has no mark of its own in the text; it is found by its contents. If the user
// edited it, the search fails and the new one is inserted beside the edited text instead of
// replacing it.
void ZOEditorDocument::updateSignature(const std::shared_ptr<ZSignature> &oldSignature,
                                       const std::shared_ptr<ZSignature> &newSignature)
{
    // Qt gives one character for each position of the document here, so the indexes found in this
    // string can be used as cursor positions.
    const QString text = undoDocument()->toPlainText();
    const QString oldContents = oldSignature ? oldSignature->contents() : QString();
    // The last match is taken because quoted mail above may hold the same text. Empty contents
    // count as not found, since an empty string would match at the end.
    const qint64 found = oldContents.isEmpty() ? -1 : text.lastIndexOf(oldContents);
    const bool onBody = ZSignatureManager::sharedSignatureManager()->displaysSignatureOnMessageBody();
    // With signatures on the body switched off this is empty, so an old signature is still taken
    // out but no new one goes in.
    const QString replacement = onBody && newSignature ? newSignature->contents() : QString();
    if (found >= 0) {
        ZRange range(found, oldContents.size());
        // Taking a signature out takes the line break before it too.
        if (replacement.isEmpty() && found > 0 && isEditorNewline(text.at(found - 1))) {
            // Example: in "Hi\n-- \nBob" the signature "-- \nBob" is found at 3 and ends at 10.
            // The range then starts at 2 with length 8, which leaves "Hi" without an empty line
            // after it.
            qint64 start = found - 1;
            if (text.at(start) == QLatin1Char('\n') && start > 0 && text.at(start - 1) == QLatin1Char('\r')) --start;
            range = ZRange(start, range.maxRange() - start);
        }
        replaceCharactersInRange(range, replacement);
        return;
    }
    // Text that already holds the signature, wherever it stands, does not get it a second time.
    if (!onBody || replacement.isEmpty() || text.contains(replacement)) return;
    ZRange newline;
    const ZRange attachments = rangeOfLastAttachments(nullptr, &newline);
    qint64 at = text.size();
    QString inserted = replacement;
    // With the default on, attachments are placed at the caret and the signature simply goes to
    // the end. With it off they gather after the text, and the signature has to go in before them.
    const bool insertsAttachmentsAtEnd =
        ZUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("InsertAttachments"));
    if (!insertsAttachmentsAtEnd && attachments.length > 0) {
        // The text is nothing but attachments: the signature goes first, with a line break that
        // keeps the attachments on a line of their own.
        if (attachments.location == 0) {
            at = 0;
            inserted += QLatin1Char('\n');
        } else {
            // Goes before the break that leads the attachments. For "Hello\n" and two attachments
            // the break is at 5, and inserting "\nSig" there gives "Hello\nSig\n" with the
            // attachments still on their own line.
            at = newline.length > 0 ? newline.location : attachments.location;
        }
    }
    if (at > 0 && !isEditorNewline(text.at(at - 1))) inserted.prepend(QLatin1Char('\n'));
    replaceCharactersInRange(ZRange(at, 0), inserted);
}

// Also hears of changes to the account list and of a new name of the composer's account; for these
// it only rebuilds the pop-up at the end.
void ZOEditorDocument::accountDidChange(const ZNotification &notification)
{
    const QString &name = notification.name();
    // Null for an account that is not a mail account, which the branches below then ignore.
    const auto changed = std::dynamic_pointer_cast<ZMailAccount>(
        zObject<ZAccount>(notification.userInfo().value(QStringLiteral("ZAccount"))));
    if (name == ZAccountManagerDidAddAccountNotification) {
        if (!changed) return;
        if (!_account || m_detached) {
            // The new account takes over the composer that had none.
            try {
                // A notice handled later may name an account that has left the manager again, and
                // setAccount raises for that. It is logged, and the composer goes on waiting.
                setAccount(changed);
            } catch (const ZException &e) {
                ZLog("%@: %@", QStringLiteral("-[ZOEditorDocument _accountDidChange:]"), e.reason());
            }
        }
    } else if (name == ZAccountManagerDidRemoveAccountNotification) {
        if (changed && changed == _account && !m_detached) {
            const auto replacement = ZAccountManager::sharedAccountManager()->defaultMailAccount();
            if (replacement) {
                // Goes through the full setter, so the signature and the default addresses change
                // with the account and the document counts as edited.
                setAccount(replacement);
            } else {
                // No mail account left: the composer keeps its text and the
                // account as it was, and cannot send or save until one comes.
                m_detached = true;
                // Marks the text as unsaved, so closing the window asks before it is lost.
                updateChangeCount(ChangeDone);
                updateStatus();
            }
        }
    }
    updateAccountPopUp();
}

// Resets _signature directly, since setSignature would take the text out and add an undo step.
// With no signature set, the next one chosen is inserted and does not replace the text left
// behind.
void ZOEditorDocument::signaturesDidChange()
{
    // A deleted signature is dropped, as the pop-up then shows (None); its
    // text stays in the body, where it now counts as the user's own.
    if (_signature && ZSignatureManager::sharedSignatureManager()->indexOfSignature(_signature) == ZNotFound)
        _signature.reset();
    updateSignaturePopUp();
}

// --- The window.

bool ZOEditorDocument::isWindowsLoaded() const
{
    // makeWindow sets m_window once the header view, the pop-ups and the text view exist, so code
    // that tests this may use them all.
    return m_window && _headerView;
}

bool ZOEditorDocument::isVisible() const
{
    // Without a window this answers what setIsVisible last stored.
    return m_window ? m_window->isVisible() : m_visible;
}

void ZOEditorDocument::setIsVisible(bool visible)
{
    if (!m_window) {
        m_visible = visible;
        return;
    }
    if (visible == isVisible()) return;
    if (visible)
        showWindows();
    else
        m_window->hide();
}

void ZOEditorDocument::makeWindow()
{
    // The window is made once. Further calls, and calls on a closed composer, do nothing.
    if (m_window || isClosed()) return;
    auto *window = new ZWindow;
    window->setObjectName(QStringLiteral("MessageEditor"));
    window->setDelegate(this);
    auto *central = new QWidget(window);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(8, 8, 8, 4);
    column->setSpacing(6);

    const auto compose = ZComposeProperty::sharedProperty();
    _headerView = new OSTHeaderView(central);
    _headerView->setSameDisplayOrderAsMail(compose->sameArrangementAsMailAppHeaderFields());
    // These follow the user's settings; updateAddressFields later shows a hidden field that has a
    // value.
    _headerView->setCcHeaderHidden(!compose->showsCcFieldAsDefault());
    _headerView->setBccHeaderHidden(!compose->showsBccFieldAsDefault());
    _headerView->setReplyToHeaderHidden(!compose->showsReplyToFieldAsDefault());
    column->addWidget(_headerView);
    connect(_headerView, &OSTHeaderView::textDidChange, this, [this](QLineEdit *field) {
        // The tag tells the fields apart: the subject feeds the window title, while the others may
        // decide whether there is a recipient.
        const qint64 tag = field->property("tag").toLongLong();
        if (tag == OSTHeaderView::SubjectTag)
            synchronizeWindowTitlesWithDocumentName();
        else
            checkSendable();
        updateChangeCount(ChangeDone);
    });

    _lineBox = new QFrame(central);
    _lineBox->setFrameShape(QFrame::HLine);
    _lineBox->setFrameShadow(QFrame::Sunken);
    column->addWidget(_lineBox);

    auto *senders = new QHBoxLayout;
    _accountText = new QLabel(ZLocalizedString("MessageEditor", "Account:"), central);
    _accountPopUp = new QComboBox(central);
    _accountPopUp->setObjectName(QStringLiteral("accountPopUp"));
    _accountPopUp->setAccessibleName(ZLocalizedString("MessageEditor", "Account"));
    _accountText->setBuddy(_accountPopUp);
    _addressPopUp = new QComboBox(central);
    _addressPopUp->setObjectName(QStringLiteral("addressPopUp"));
    _addressPopUp->setAccessibleName(ZLocalizedString("MessageEditor", "From"));
    auto *addressText = new QLabel(ZLocalizedString("MessageEditor", "From:"), central);
    addressText->setBuddy(_addressPopUp);
    _signatureText = new QLabel(ZLocalizedString("MessageEditor", "Signature:"), central);
    _signaturePopUp = new QComboBox(central);
    _signaturePopUp->setObjectName(QStringLiteral("signaturePopUp"));
    _signaturePopUp->setAccessibleName(ZLocalizedString("MessageEditor", "Signature"));
    _signatureText->setBuddy(_signaturePopUp);
    // The pop-ups take their width from their choices when the window first
    // shows (their default): asking for it now would build each one's list.
    senders->addWidget(_accountText);
    senders->addWidget(_accountPopUp, 1);
    senders->addWidget(addressText);
    senders->addWidget(_addressPopUp, 1);
    senders->addWidget(_signatureText);
    senders->addWidget(_signaturePopUp, 1);
    column->addLayout(senders);
    // Qt emits activated for a choice of the user, not when code sets the current row. The flag
    // also keeps out anything that arrives while the rows are rebuilt.
    connect(_accountPopUp, &QComboBox::activated, this, [this](int row) {
        if (m_updatingPopUps) return;
        const auto accounts = mailAccounts();
        const qint64 index = _accountPopUp->itemData(row).toLongLong();
        const auto manager = ZAccountManager::sharedAccountManager();
        // The row's data is an index in the manager, read when the list was built. A detached
        // account's row carries -1 and is turned away here, as is an index past the end of a list
        // that has shrunk since.
        if (index < 0 || index >= manager->numberOfAccounts()) return;
        if (auto account = std::dynamic_pointer_cast<ZMailAccount>(manager->accountAtIndex(index)))
            setAccount(account);
    });
    connect(_signaturePopUp, &QComboBox::activated, this, [this](int row) {
        if (m_updatingPopUps) return;
        const QString identifier = _signaturePopUp->itemData(row).toString();
        // The None row has no identifier and so stands for a null signature.
        setSignature(identifier.isEmpty()
                         ? nullptr
                         : ZSignatureManager::sharedSignatureManager()->signatureWithIdentifier(identifier));
    });

    _statusField = new QLabel(central);
    _statusField->setObjectName(QStringLiteral("statusField"));
    _statusField->setTextFormat(Qt::PlainText);
    _statusField->setWordWrap(true);
    _statusField->hide();
    column->addWidget(_statusField);

    _textView = new ZMessageEditor(central);
    _textView->setObjectName(QStringLiteral("messageText"));
    _textView->setAccessibleName(ZLocalizedString("MessageEditor", "Message text"));
    // Tab types a tab character in the message and does not move the focus.
    _textView->setTabChangesFocus(false);
    // The view edits the composer's own text document. This puts typing on the same undo stack as
    // account and signature changes.
    _textView->setDocument(undoDocument());
    column->addWidget(_textView, 1);
    makeTextServices(column);
    window->setCentralWidget(central);

    m_window = window;
    addWindow(window);
    if (const auto &decorator = editorWindowDecorator()) decorator(window);
    initToolbar();
    window->installEventFilter(this);

    installSenderControls();
    updateAccountPopUp();
    updateAddressPopUp();
    updateSignaturePopUp();
    updateAddressFields();
    initEditorWindow();
    // Has to follow updateAddressFields, which may show header fields: the chain starts at the
    // last key view of the header.
    linkKeyViewChain();
    updateMessageText();
    updateStatus();
    synchronizeWindowTitlesWithDocumentName();
    // The caret: the first empty To or Subject field in display order, else the text.
    QWidget *first = _textView;
    const QList<qint64> order = _headerView->isSameDisplayOrderAsMail() ? QList<qint64>{1, 5} : QList<qint64>{5, 1};
    for (qint64 tag : order)
        if (_headerView->valueForHeaderWithTag(tag).isEmpty()) {
            first = _headerView->fieldForHeaderWithTag(tag);
            break;
        }
    first->setFocus(Qt::OtherFocusReason);
    // Filling the window is no change of the user's.
    undoDocument()->clearUndoRedoStacks();
    // This has to come last. A step after it that marked the document as changed would make an
    // untouched composer ask about saving when it is closed.
    updateChangeCount(ChangeCleared);
}

void ZOEditorDocument::linkKeyViewChain()
{
    if (!_headerView) return;
    // Display order: the header fields, the sender controls, the text.
    QWidget *previous = _headerView->lastKeyView();
    for (QWidget *next : {static_cast<QWidget *>(_accountPopUp), static_cast<QWidget *>(_addressPopUp),
                          static_cast<QWidget *>(_signaturePopUp), static_cast<QWidget *>(_textView)}) {
        // Qt links two widgets at a time, so the loop carries the previous one along. If the
        // header offers none, the chain starts at the account pop-up.
        if (previous) QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

void ZOEditorDocument::updateAccountPopUp()
{
    if (!_accountPopUp) return;
    m_updatingPopUps = true;
    _accountPopUp->clear();
    const auto manager = ZAccountManager::sharedAccountManager();
    for (const auto &account : mailAccounts())
        _accountPopUp->addItem(account->name(), manager->indexOfAccount(account));
    // A detached account is no longer in the manager, so it gets a last row of its own with -1 as
    // index. The pop-up thus still shows which account the message had.
    if (m_detached && _account) {
        _accountPopUp->addItem(_account->name(), qint64(-1));
        _accountPopUp->setCurrentIndex(_accountPopUp->count() - 1);
    } else if (_account) {
        const int row = _accountPopUp->findData(manager->indexOfAccount(_account));
        if (row >= 0) _accountPopUp->setCurrentIndex(row);
    }
    m_updatingPopUps = false;
}

void ZOEditorDocument::updateSignaturePopUp()
{
    if (!_signaturePopUp) return;
    m_updatingPopUps = true;
    _signaturePopUp->clear();
    _signaturePopUp->addItem(ZLocalizedString("MessageEditor", "None"), QString());
    for (const auto &signature : ZSignatureManager::sharedSignatureManager()->signatures())
        _signaturePopUp->addItem(signature->name(), signature->identifier());
    // Row 0 is None. A signature that is not in the list gives -1, which qMax turns into None as
    // well.
    const int row = _signature ? _signaturePopUp->findData(_signature->identifier()) : 0;
    _signaturePopUp->setCurrentIndex(qMax(row, 0));
    m_updatingPopUps = false;
}

void ZOEditorDocument::updateAddressFields()
{
    if (!_headerView || !_message) return;
    try {
        const auto list = [this](ZMessage::RecipientType type) {
            return ZInetAddress::stringWithAddresses(_message->recipientsForType(type));
        };
        _headerView->setToHeaderValue(list(ZMessage::To));
        const QString cc = list(ZMessage::Cc);
        const QString bcc = list(ZMessage::Bcc);
        _headerView->setCcHeaderValue(cc);
        _headerView->setBccHeaderValue(bcc);
        // The settings may hide these fields, but a message that has such recipients must show
        // them.
        if (!cc.isEmpty()) _headerView->setCcHeaderHidden(false);
        if (!bcc.isEmpty()) _headerView->setBccHeaderHidden(false);
        const ZInetAddressList from = _message->fromAddresses();
        const ZInetAddressList replyTo = _message->replyToAddresses();
        // The message model answers the From for a missing Reply-To.
        if (ZInetAddress::stringWithAddresses(replyTo) != ZInetAddress::stringWithAddresses(from)) {
            _headerView->setReplyToHeaderValue(ZInetAddress::stringWithAddresses(replyTo));
            if (!replyTo.isEmpty()) _headerView->setReplyToHeaderHidden(false);
        }
        // Header text is one line of plain text.
        QString subject = _message->subject();
        // Each character is replaced by itself, so a subject "a\r\nb" becomes "a  b" with two
        // spaces.
        subject.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        _headerView->setSubjectHeaderValue(subject);
    } catch (const ZException &e) {
        // When the message was removed meanwhile, the fields read so far stay filled, the rest
        // stay as they were, and the composer still opens.
        if (!isRemovedException(e)) throw;
    }
    // A new message starts with the account's default addresses.
    if (_documentType == NewMessage && !_folder) exchangeDefaultAddresses(nullptr, _account);
    checkSendable();
}

void ZOEditorDocument::initEditorWindow()
{
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    // An unreadable, empty or off-screen frame, for instance from a monitor no longer connected,
    // is not used.
    const std::optional<QRectF> saved = ZSplitView::frameFromString(defaults.stringForKey(frameAutosaveName()));
    QRect frame;
    if (saved && !saved->isEmpty() && liesOnAScreen(saved->toRect())) {
        frame = saved->toRect();
    } else {
        // Nothing usable saved: centred, and that becomes the saved frame.
        frame = centredEditorFrame();
        defaults.setObject(ZSplitView::stringFromFrame(frame), frameAutosaveName());
    }
    // Asked before this composer joins s_editors at the end; after that the list would not be
    // empty.
    const bool first = editors().isEmpty();
    QPoint start = frame.topLeft();
    // Later windows take the saved size but start at the cascade point. If the first opened at
    // (100, 80), the second opens at (100 + cascadeDX, 80 + cascadeDY).
    if (!first && !s_editorCascadePoint.isNull()) start = s_editorCascadePoint;
    m_window->setGeometry(QRect(start, frame.size()));
    s_editorCascadePoint = start + QPoint(cascadeDX, cascadeDY);
    // Remembers the program's own placement, so that windowDidMoveOrResize can tell it from a move
    // by the user.
    m_window->setProperty("zPlacedFrame", m_window->geometry());
    s_editors << this;
}

void ZOEditorDocument::windowDidMoveOrResize()
{
    if (!m_window || !m_window->isVisible()) return;
    const QRect frame = m_window->geometry();
    // Qt tells a hidden window's placement when it is shown: that is no move.
    if (frame == m_window->property("zPlacedFrame").toRect()) return;
    m_window->setProperty("zPlacedFrame", frame);
    // All composers write the same default, so the window moved last decides where the next first
    // window opens.
    ZUserDefaults::standardUserDefaults().setObject(ZSplitView::stringFromFrame(frame), frameAutosaveName());
    // An open cascade goes on from where the user put this window.
    s_editorCascadePoint = frame.topLeft() + QPoint(cascadeDX, cascadeDY);
}

bool ZOEditorDocument::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            windowDidMoveOrResize();
            break;
        case QEvent::Close:
            if (!isClosed()) {
                // The user closes the window: the composer asks first.
                event->ignore();
                // Put off to the event loop, so that neither the question nor the closing runs
                // inside the window's own close event. Returning true keeps that event from
                // reaching the window.
                QTimer::singleShot(0, this, [this] { performClose(nullptr); });
                return true;
            }
            break;
        default:
            break;
        }
    }
    return ZDocument::eventFilter(watched, event);
}

QString ZOEditorDocument::statusText() const
{
    return _statusField ? _statusField->text() : QString();
}

void ZOEditorDocument::updateStatus()
{
    if (!_statusField) return;
    if (m_detached) {
        _statusField->setText(ZLocalizedString(
            "MessageEditor", "The account of this message was removed. Add a mail account to send or save it."));
        _statusField->show();
    } else {
        _statusField->clear();
        _statusField->hide();
    }
    // No account can be chosen while detached; accountDidChange takes the next mail account that
    // is added.
    if (_accountPopUp) _accountPopUp->setEnabled(!m_detached);
}

QString ZOEditorDocument::displayName()
{
    // Once the window is built the title follows the subject being typed; before that it comes
    // from the message.
    const QString subject = _headerView ? _headerView->subjectHeaderValue() : (_message ? _message->subject() : QString());
    return subject.isEmpty() ? ZLocalizedString("MessageEditor", "New Message") : subject;
}

void ZOEditorDocument::checkSendable()
{
    const bool was = _isSendable;
    // Any text that is not blank counts as a recipient; the addresses are not parsed here. The
    // flag covers recipients only, and isSendable adds the conditions on the account.
    _isSendable = _headerView && (!_headerView->toHeaderValue().trimmed().isEmpty()
                                  || !_headerView->ccHeaderValue().trimmed().isEmpty()
                                  || !_headerView->bccHeaderValue().trimmed().isEmpty());
    // Send and Send Later on the toolbar follow the recipients as they are typed.
    if (was != _isSendable && _toolbarController) _toolbarController->validateItems();
}

bool ZOEditorDocument::isSendable() const
{
    return _account && !m_detached && _isSendable;
}

void ZOEditorDocument::canClose(std::function<void(bool)> answer)
{
    // Nothing to lose, or no window to ask in: the answer is yes and comes before the method
    // returns. In the other cases it comes later, from the sheet.
    if (!isDocumentEdited() || !m_window) {
        if (answer) answer(true);
        return;
    }
    // The sheet belongs to the window, so a hidden composer is shown before it asks.
    setIsVisible(true);
    auto *sheet = new QMessageBox(m_window);
    sheet->setObjectName(QStringLiteral("closeSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setIcon(QMessageBox::Warning);
    sheet->setTextFormat(Qt::PlainText);
    sheet->setText(ZLocalizedString("MessageEditor", "Do you want to save changes to this message before closing?"));
    sheet->setInformativeText(ZLocalizedString("MessageEditor", "If you don't save, your changes will be lost."));
    QPushButton *save = nullptr;
    // Save is offered only when a draft could be stored. Without it Cancel becomes the default
    // button, so pressing Return does not throw the text away.
    const bool canSave = editorDraftSaver() && !m_detached && _account;
    if (canSave) save = sheet->addButton(ZLocalizedString("MessageEditor", "Save"), QMessageBox::AcceptRole);
    QPushButton *dontSave = sheet->addButton(ZLocalizedString("MessageEditor", "Don't Save"), QMessageBox::DestructiveRole);
    dontSave->setObjectName(QStringLiteral("dontSave"));
    QPushButton *cancel = sheet->addButton(ZLocalizedString("Common", "Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    sheet->setDefaultButton(save ? save : cancel);
    sheet->setEscapeButton(cancel);
    connect(sheet, &QMessageBox::finished, this,
            [this, sheet, save, dontSave, answer = std::move(answer)](int result) {
                QAbstractButton *clicked = sheet->clickedButton();
                // Deletion is deferred because the sheet is still emitting its own signal. The
                // clicked button is fetched first.
                sheet->deleteLater();
                // A sheet that ends without a button counts as Cancel, so the composer stays open.
                if (result == abortedCode || !clicked) {
                    if (answer) answer(false);
                } else if (clicked == dontSave) {
                    if (answer) answer(true);
                } else if (save && clicked == save) {
                    // Closes exactly when the draft was stored.
                    editorDraftSaver()(this, [answer](bool saved) {
                        if (answer) answer(saved);
                    });
                } else if (answer) {
                    answer(false);
                }
            });
    // Returns at once; the user's choice arrives through finished.
    sheet->open();
}

void ZOEditorDocument::close()
{
    if (isClosed()) return;
    // The filter goes first. Otherwise a close event during the closing could be taken for the
    // user's and start the question again.
    if (m_window) m_window->removeEventFilter(this);
    s_editors.removeAll(this);
    ZDocument::close();
}

void ZOEditorDocument::performClose(QObject *)
{
    // The answer may come long after this call, when the composer could already be destroyed.
    QPointer<ZOEditorDocument> self(this);
    canClose([self](bool closes) {
        if (closes && self) self->close();
    });
}

// --- Text.

void ZOEditorDocument::replaceCharactersInRange(ZRange range, const QString &string)
{
    QTextDocument *text = undoDocument();
    // Qt counts the final paragraph break, which is not part of the text: an empty document
    // reports 1 character, so its length here is 0.
    const qint64 length = text->characterCount() - 1;
    if (range.location < 0 || range.maxRange() > length) {
        ZLog("%@: range {%d, %d} outside the text", QStringLiteral("-[ZOEditorDocument _replaceCharactersInRange:]"),
             range.location, range.length);
        return;
    }
    QTextCursor cursor(text);
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.maxRange()), QTextCursor::KeepAnchor);
    // A paragraph break reads as U+2029 in the selection.
    QString current = cursor.selectedText();
    current.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // Text that would not change makes no step on the undo stack.
    if (current == string) return;
    // Replaces the selection, and each line feed starts a new paragraph. It works on the document
    // and needs no view.
    cursor.insertText(string);
}

ZRange ZOEditorDocument::rangeOfLastAttachments(QList<QTextFormat> *attachments, ZRange *newlineRange) const
{
    // undoDocument() is not const, but the text is only read here.
    QTextDocument *text = const_cast<ZOEditorDocument *>(this)->undoDocument();
    const qint64 length = text->characterCount() - 1;
    // Walks back from the end while the characters are attachments. For "Hi\n" and two attachments
    // the length is 5 and the walk stops at 3, giving the run {3, 2} and the line break {2, 1}.
    qint64 position = length;
    QList<QTextFormat> found;
    while (position > 0) {
        if (text->characterAt(int(position - 1)) != QChar::ObjectReplacementCharacter) break;
        QTextCursor cursor(text);
        cursor.setPosition(int(position));
        // charFormat describes the character before the cursor, so a cursor at position reads the
        // attachment at position - 1.
        const QTextCharFormat format = cursor.charFormat();
        // The replacement character may also stand in the text without an object behind it; it
        // then counts as text and ends the run.
        if (!format.isValid() || format.objectType() == QTextFormat::NoObject) break;
        // Collected from the end backwards, so the last attachment comes first in the list.
        found << format;
        --position;
    }
    const ZRange run(position, length - position);
    // Empty when no break stands before the run. Without attachments the run is empty too, and
    // this may be the text's own last break, so callers test the length of the run first.
    ZRange newline(position, 0);
    if (position > 0) {
        const QChar before = text->characterAt(int(position - 1));
        if (isEditorNewline(before) || before == QChar::ParagraphSeparator) {
            newline = ZRange(position - 1, 1);
            if (before == QLatin1Char('\n') && position > 1 && text->characterAt(int(position - 2)) == QLatin1Char('\r'))
                newline = ZRange(position - 2, 2);
        }
    }
    if (attachments) *attachments = found;
    if (newlineRange) *newlineRange = newline;
    return run;
}

// --- Actions.

void ZOEditorDocument::newDocument(QObject *)
{
    // The new composer takes over this one's account, so there must be a usable one.
    if (!_account || m_detached) {
        QApplication::beep();
        return;
    }
    ZOEditorDocument *composer = withMessage(nullptr, _account);
    composer->makeWindow();
    composer->showWindows();
}

void ZOEditorDocument::sendMessage(QObject *)
{
    // Sending is the send road's; the composer only hands itself over.
    if (!isSendable() || !editorSender()) {
        QApplication::beep();
        return;
    }
    editorSender()(this);
}

void ZOEditorDocument::saveDocument(QObject *)
{
    // Unlike sending, a draft needs no recipient.
    if (!editorDraftSaver() || !_account || m_detached) {
        QApplication::beep();
        return;
    }
    QPointer<ZOEditorDocument> self(this);
    editorDraftSaver()(this, [self](bool saved) {
        // The change mark goes only when the draft was stored; after a failed save closing still
        // asks.
        if (saved && self) self->updateChangeCount(ChangeCleared);
    });
}

void ZOEditorDocument::toggleHeader(qint64 tag)
{
    if (!_headerView) return;
    if (tag == OSTHeaderView::CcTag) _headerView->setCcHeaderHidden(!_headerView->isCcHeaderHidden());
    if (tag == OSTHeaderView::BccTag) _headerView->setBccHeaderHidden(!_headerView->isBccHeaderHidden());
    if (tag == OSTHeaderView::ReplyToTag) _headerView->setReplyToHeaderHidden(!_headerView->isReplyToHeaderHidden());
    // Showing or hiding a field can change the last key view of the header, where the chain
    // begins.
    linkKeyViewChain();
    _headerView->selectValueForHeaderWithTag(tag);
}

void ZOEditorDocument::toggleCcHeaderShown(QObject *)
{
    toggleHeader(OSTHeaderView::CcTag);
}

void ZOEditorDocument::toggleBccHeaderShown(QObject *)
{
    toggleHeader(OSTHeaderView::BccTag);
}

void ZOEditorDocument::toggleReplyToHeaderShown(QObject *)
{
    toggleHeader(OSTHeaderView::ReplyToTag);
}

// --- Recipients handed over by the address picker and the history panel

ZInetAddressList ZOEditorDocument::addressesOfSender(QObject *sender)
{
    ZInetAddressList addresses;
    QVariantList values;
    // Reads the sender through Qt's meta-object system, so it needs no common class, only an
    // invokable method "addresses" returning a QVariantList. Without one the result is empty, and
    // values that are not addresses are skipped.
    if (!sender || !QMetaObject::invokeMethod(sender, "addresses", Qt::DirectConnection, Q_RETURN_ARG(QVariantList, values)))
        return addresses;
    for (const QVariant &value : std::as_const(values))
        if (auto address = zObject<ZInetAddress>(value)) addresses << address;
    return addresses;
}

void ZOEditorDocument::selectRecipients(QObject *sender)
{
    if (!sender) return;
    // A sender without this property reads as 0, which means To.
    addRecipients(sender->property("recipientType").toLongLong(), addressesOfSender(sender));
}

void ZOEditorDocument::addRecipients(qint64 recipientType, const ZInetAddressList &addresses)
{
    qint64 tag = 0;
    switch (recipientType) {
    case 0: tag = OSTHeaderView::ToTag; break;
    case 1: tag = OSTHeaderView::CcTag; break;
    case 2: tag = OSTHeaderView::BccTag; break;
    default:
        // An unknown type is logged and leaves the fields as they are.
        ZLog("Ooops! It's a program bug!");
        return;
    }
    const bool expand = ZComposeProperty::sharedProperty()->expandsPrivateAliases();
    ZInetAddressList list;
    // Drops nulls and repeats within the list handed over, keeping the first of each. The text
    // already in the field is not compared.
    const auto addIfAbsent = [&list](const std::shared_ptr<ZInetAddress> &address) {
        if (!address) return;
        for (const auto &kept : std::as_const(list))
            if (kept->isEqual(*address)) return;
        list << address;
    };
    for (const auto &address : addresses) {
        // With the setting on, a group gives way to its members: a group of A and B followed by B
        // alone yields A, B.
        if (expand && address && address->isGroup())
            for (const auto &member : address->mailboxes()) addIfAbsent(member);
        else
            addIfAbsent(address);
    }
    const QString text = ZInetAddress::stringWithAddresses(list);
    // Nothing to add: returns before a hidden field is shown or the document is marked as changed.
    if (text.isEmpty() || !_headerView) return;
    if (tag == OSTHeaderView::CcTag && _headerView->isCcHeaderHidden()) _headerView->setCcHeaderHidden(false);
    if (tag == OSTHeaderView::BccTag && _headerView->isBccHeaderHidden()) _headerView->setBccHeaderHidden(false);
    linkKeyViewChain();
    QString value = _headerView->valueForHeaderWithTag(tag);
    // Adding b to "a" gives "a, b", to an empty field "b", and to "a," gives "a,b" without a
    // second comma.
    if (!value.isEmpty() && !value.endsWith(QLatin1Char(','))) value += QStringLiteral(", ");
    _headerView->setValue(value + text, tag);
    checkSendable();
    updateChangeCount(ChangeDone);
    _headerView->selectValueForHeaderWithTag(tag);
}
