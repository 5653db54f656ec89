/*
 * Redirects existing messages to new recipients: a dialog collects the recipients, an account and
 * a sender address, and Send checks them, fetches missing bodies and has the resent copies built.
 * Control goes from sendButtonClicked straight to buildAndEnd, or through loadMessages and
 * loaderDidEnd, which get there once the last download has ended. The recipients are fixed before
 * downloads begin, while the account and sender are read at building time. ZRedirectSheet shows
 * the dialog as a sheet or runs it modally, and stores the built messages through a callback that
 * fires before the dialog reports its end.
 */
#include "Ostrel/mainwindow/panels/ZRedirectSheet.h"

#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/composer/addressing/ZAddressCompletionDataSource.h"
#include "Ostrel/composer/redirect/ZResentMessageBuilder.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZAppKit/text/ZCompletionController.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Indexed by field type: 0 To, 1 Cc, 2 Bcc. These are object names and the keys of the recipient
// map, so unlike the labels they are not localized.
const char *const recipientKeys[3] = {"To", "Cc", "Bcc"};

QString localized(const char *text)
{
    return ZLocalizedString("RedirectPanel", text);
}

// A mailbox the send road can deliver to: an addr-spec with a local part
// and a domain around its "@". Groups name no mailbox of their own.
bool isDeliverable(const std::shared_ptr<ZInetAddress> &address)
{
    if (!address || address->isGroup())
        return false;
    const QString spec = address->addrSpec();
    // The last "@" counts, as a quoted local part may hold one too. For "a@b" the position is 1 of
    // size 3 and passes; "@b" gives 0, "a@" gives 1 with nothing after it, and no "@" gives -1, so
    // all three fail.
    const qsizetype at = spec.lastIndexOf(u'@');
    return at > 0 && at < spec.size() - 1;
}

bool containsAddress(const ZInetAddressList &list, const std::shared_ptr<ZInetAddress> &address)
{
    // Compares with isEqual, not by pointer, so addresses parsed from different strings can match.
    // A null on either side matches nothing.
    for (const auto &each : list)
        if (each && address && each->isEqual(*address))
            return true;
    return false;
}

QList<std::shared_ptr<ZAddress>> asAddresses(const ZInetAddressList &list)
{
    // A list of shared pointers to a derived class does not convert to a list of base pointers, so
    // each pointer is converted on its own; the addresses themselves are shared.
    QList<std::shared_ptr<ZAddress>> result;
    for (const auto &address : list)
        result << address;
    return result;
}

} // namespace

ZRedirectSheetWindow::ZRedirectSheetWindow(const QList<std::shared_ptr<ZMessage>> &messages,
                                           const std::shared_ptr<ZMailAccount> &account, QWidget *parent)
    : QDialog(parent)
{
    // Null entries are dropped here, so the later loops can use each message without a check.
    for (const auto &message : messages)
        if (message) m_messages << message;
    setObjectName(QStringLiteral("RedirectPanel"));
    setWindowTitle(localized("Redirect"));
    setAccessibleName(localized("Redirect"));
    setAccessibleDescription(localized("Sends the message on, unchanged, to the recipients you give."));

    auto *form = new QFormLayout;
    const char *labels[3] = {"&To:", "&Cc:", "&Bcc:"};
    const char *names[3] = {"To", "Cc", "Bcc"};
    for (int type = 0; type < 3; ++type) {
        auto *field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(recipientKeys[type]));
        field->setAccessibleName(localized(names[type]));
        field->setAccessibleDescription(localized("Addresses, separated by commas"));
        field->installEventFilter(this);
        // updateSendButton uses m_sendButton, which is created further down, so no text may be set
        // on a field before that.
        connect(field, &QLineEdit::textChanged, this, [this] { updateSendButton(); });
        auto *label = new QLabel(localized(labels[type]), this);
        label->setBuddy(field);
        form->addRow(label, field);
        m_fields[type] = field;
    }
    m_accountPopUp = new QComboBox(this);
    m_accountPopUp->setObjectName(QStringLiteral("Account"));
    m_accountPopUp->setAccessibleName(localized("Account"));
    auto *accountLabel = new QLabel(localized("Acc&ount:"), this);
    accountLabel->setBuddy(m_accountPopUp);
    form->addRow(accountLabel, m_accountPopUp);
    m_addressPopUp = new QComboBox(this);
    m_addressPopUp->setObjectName(QStringLiteral("From"));
    m_addressPopUp->setAccessibleName(localized("From"));
    auto *addressLabel = new QLabel(localized("&From:"), this);
    addressLabel->setBuddy(m_addressPopUp);
    form->addRow(addressLabel, m_addressPopUp);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("Problem"));
    m_problem->setAccessibleName(localized("Problem"));
    m_problem->setWordWrap(true);
    m_problem->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_problem->hide();

    // The download row, with its own way to stop the downloads.
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("Progress"));
    auto *progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    auto *progressStatus = new QLabel(ZLocalizedString("Command", "Loading message..."), m_progress);
    auto *indicator = new QProgressBar(m_progress);
    // An equal minimum and maximum of 0 makes the bar a busy indicator with no percentage.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setAccessibleName(ZLocalizedString("Command", "Loading message..."));
    m_progressCancelButton = new QPushButton(localized("Stop Loading"), m_progress);
    m_progressCancelButton->setAccessibleName(localized("Stop Loading"));
    connect(m_progressCancelButton, &QPushButton::clicked, this, &ZRedirectSheetWindow::progressCancelButtonClicked);
    progressLayout->addWidget(progressStatus);
    progressLayout->addWidget(indicator, 1);
    progressLayout->addWidget(m_progressCancelButton);
    m_progress->hide();

    auto *buttons = new QDialogButtonBox(this);
    // Escape cancels; its letter stays free for the Cc field.
    m_cancelButton = buttons->addButton(localized("Cancel"), QDialogButtonBox::RejectRole);
    m_cancelButton->setAccessibleName(localized("Cancel"));
    m_sendButton = buttons->addButton(localized("&Send"), QDialogButtonBox::AcceptRole);
    m_sendButton->setAccessibleName(localized("Send"));
    m_sendButton->setDefault(true);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_sendButton, &QPushButton::clicked, this, &ZRedirectSheetWindow::sendButtonClicked);
    // An ended sheet hears no more downloads (it goes later).
    connect(this, &QDialog::finished, this, [this] {
        // The address of m_messagesToLoad serves as the observer token for downloads, so they can
        // be dropped without touching the account observers under this. With the list empty, a
        // late notification is ignored by loaderDidEnd.
        ZNotificationCenter::defaultCenter().removeObserver(&m_messagesToLoad);
        m_messagesToLoad.clear();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(m_progress);
    layout->addWidget(buttons);

    // The rows must exist before setAccount below looks one up. m_account is still null here, so
    // this first fill reports no removed account.
    reloadAccountPopUp();
    // activated comes from the user's choice only, not from setCurrentIndex, so rebuilding the
    // pop-up does not run accountPopUpChanged.
    connect(m_accountPopUp, &QComboBox::activated, this, &ZRedirectSheetWindow::accountPopUpChanged);
    observeAccounts();

    // setAccount ignores a null account and one the manager does not list; the sheet then opens
    // with no account chosen and Send disabled.
    setAccount(account ? account : ZAccountManager::sharedAccountManager()->defaultMailAccount());
    // The defaults of the account fill Cc and Bcc to start with.
    updateField(1, QString());
    updateField(2, QString());
    m_fields[0]->setFocus();
    updateSendButton();
}

// The controller lets go of its field before the fields go, so it hears
// nothing from a field half torn down.
ZRedirectSheetWindow::~ZRedirectSheetWindow()
{
    // Three tokens are in use: this for accounts, &m_messagesToLoad for downloads and &m_sending
    // for the sending settings. Each has to be removed separately.
    ZNotificationCenter::defaultCenter().removeObserver(this);
    ZNotificationCenter::defaultCenter().removeObserver(&m_messagesToLoad);
    ZNotificationCenter::defaultCenter().removeObserver(&m_sending);
    if (m_completion)
        m_completion->setControl(nullptr);
    for (QLineEdit *field : m_fields)
        if (field) field->removeEventFilter(this);
}

QLineEdit *ZRedirectSheetWindow::recipientField(int type) const
{
    return type >= 0 && type < 3 ? m_fields[type] : nullptr;
}

QString ZRedirectSheetWindow::problemText() const
{
    // Hiding the label keeps its old text, so the hidden flag decides. isHidden() is about the
    // label alone and also answers rightly before the dialog is shown.
    return m_problem->isHidden() ? QString() : m_problem->text();
}

// Address completion follows the compose setting, checked each time a field
// begins editing; the one controller moves between the three fields.
bool ZRedirectSheetWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        auto *field = qobject_cast<QLineEdit *>(watched);
        const auto settings = ZComposeProperty::sharedProperty();
        if (field && settings && settings->completesAddressAutomatically()) {
            // Made once, at the first focus with completion turned on, and then moved from field
            // to field.
            if (!m_completion) {
                m_completion = new ZCompletionController(this);
                m_completion->setDataSource(ZAddressCompletionDataSource::sharedDataSource());
            }
            m_completion->setControl(field);
        }
    }
    // The filter only watches; the event still goes on to the field.
    return QDialog::eventFilter(watched, event);
}

// The manager posts on whatever thread changed the list; the pop-up is
// made again on the main thread, once the sheet still stands.
void ZRedirectSheetWindow::observeAccounts()
{
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    const auto manager = ZAccountManager::sharedAccountManager();
    const QPointer<ZRedirectSheetWindow> self(this);
    const auto reload = [self](const ZNotification &) {
        QMetaObject::invokeMethod(
            qApp, [self] { if (self) self->reloadAccountPopUp(); }, Qt::QueuedConnection);
    };
    for (const QString &name : {ZAccountManagerDidAddAccountNotification, ZAccountManagerDidRemoveAccountNotification,
                                ZAccountManagerDidChangeNotification})
        center.addObserver(this, name, manager.get(), reload);
    center.addObserver(this, ZAccountDidChangeNameNotification, nullptr, reload);
}

// Every mail account of the manager, titled with its name, by its index
// there. A current account that left the list is dropped, not swapped for
// another behind the user's back: Send waits for a choice.
void ZRedirectSheetWindow::reloadAccountPopUp()
{
    const auto accounts = ZAccountManager::sharedAccountManager()->accounts();
    m_accountPopUp->clear();
    int current = -1;
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (!std::dynamic_pointer_cast<ZMailAccount>(accounts.at(i)))
            continue;
        if (m_account && accounts.at(i) == std::static_pointer_cast<ZAccount>(m_account))
            current = m_accountPopUp->count();
        // The data is the index in the manager's full list, not the row. If the second of three
        // accounts is no mail account, rows 0 and 1 carry 0 and 2.
        m_accountPopUp->addItem(accounts.at(i)->name(), QVariant::fromValue(i));
    }
    // Still -1 when there is no account or it left the list, which shows the pop-up with nothing
    // selected.
    m_accountPopUp->setCurrentIndex(current);
    if (m_account && current < 0) {
        const QString name = m_account->name();
        // The name is taken first because the message below needs it. With m_account null, the
        // next two calls drop the observer of the old settings and leave the From pop-up with one
        // blank row.
        m_account.reset();
        observeSendingSettings();
        updateAddressPopUp();
        showProblem(localized("The account \"%1\" was removed. Choose another account to send from.").arg(name),
                    nullptr);
        m_accountPopUp->setFocus();
    }
    updateSendButton();
}

void ZRedirectSheetWindow::accountPopUpChanged(int row)
{
    // The index was read from the list as it stood at the last reload.
    const qsizetype index = m_accountPopUp->itemData(row).toLongLong();
    const auto accounts = ZAccountManager::sharedAccountManager()->accounts();
    // An index past the end of a list that has shrunk, or one now naming an account that is no
    // mail account, gives null, and the current account stays.
    const auto chosen = index >= 0 && index < accounts.size()
                            ? std::dynamic_pointer_cast<ZMailAccount>(accounts.at(index))
                            : nullptr;
    if (!chosen || chosen == m_account)
        return;
    // Without an account, the problem on show may be the removal notice from reloadAccountPopUp,
    // which this choice answers.
    if (!m_account)
        m_problem->hide();
    // The old defaults have to be read before setAccount replaces m_account: updateField needs
    // them to tell a default from what was typed. Without an old account both are empty.
    const auto oldSending = m_account ? m_account->sendingProperty() : nullptr;
    const QString oldCc = oldSending ? oldSending->defaultCc() : QString();
    const QString oldBcc = oldSending ? oldSending->defaultBcc() : QString();
    setAccount(chosen);
    updateField(1, oldCc);
    updateField(2, oldBcc);
}

void ZRedirectSheetWindow::setAccount(const std::shared_ptr<ZMailAccount> &account)
{
    if (!account || account == m_account)
        return;
    const auto accounts = ZAccountManager::sharedAccountManager()->accounts();
    // Looks for the same account object, not one with an equal name.
    const qsizetype index = accounts.indexOf(std::static_pointer_cast<ZAccount>(account));
    if (index < 0)
        return;
    // Assigned before the calls below, since they all read m_account.
    m_account = account;
    observeSendingSettings();
    m_accountPopUp->setCurrentIndex(m_accountPopUp->findData(QVariant::fromValue(index)));
    updateAddressPopUp();
    updateSendButton();
}

// The sender addresses of the chosen account, changed in the preferences
// while the panel is open: the From pop-up follows. The settings may change
// on any thread; the pop-up is rebuilt on the main thread.
void ZRedirectSheetWindow::observeSendingSettings()
{
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    // The old observer goes before m_sending is replaced. Holding the settings in the member keeps
    // the object alive whose raw pointer is registered as the sender.
    center.removeObserver(&m_sending);
    m_sending = m_account ? m_account->sendingProperty() : nullptr;
    if (!m_sending)
        return;
    const QPointer<ZRedirectSheetWindow> self(this);
    center.addObserver(&m_sending, ZPropertyDidChangeNotification, m_sending.get(), [self](const ZNotification &) {
        QMetaObject::invokeMethod(
            qApp, [self] { if (self) self->updateAddressPopUp(); }, Qt::QueuedConnection);
    });
}

// Cc (1) or Bcc (2) against the old account's default: the old default's
// addresses leave, the new one's join, what the user typed stays.
void ZRedirectSheetWindow::updateField(int type, const QString &oldDefault)
{
    QLineEdit *field = m_fields[type];
    const auto sending = m_account ? m_account->sendingProperty() : nullptr;
    const QString newDefault = sending ? (type == 1 ? sending->defaultCc() : sending->defaultBcc()) : QString();
    const QString text = field->text();
    // An empty field takes the new default whole, whatever the old one was.
    if (text.isEmpty()) {
        if (!newDefault.isEmpty())
            field->setText(newDefault);
    } else if (!oldDefault.isEmpty()) {
        // Still exactly the old default, so it is swapped as text without being parsed. An account
        // with no default of its own empties the field.
        if (text == oldDefault) {
            field->setText(newDefault);
        } else {
            // Example: the old default is A, the field holds "A, B" and the new default is "B, C".
            // A is dropped, B stays, the default's B is skipped as already there and C is
            // appended, giving "B, C".
            const ZInetAddressList old = ZInetAddress::addressesWithString(oldDefault);
            ZInetAddressList kept;
            for (const auto &address : ZInetAddress::addressesWithString(text))
                if (!containsAddress(old, address)) kept << address;
            for (const auto &address : ZInetAddress::addressesWithString(newDefault))
                if (!containsAddress(kept, address)) kept << address;
            field->setText(ZInetAddress::stringWithAddresses(kept));
        }
    } else if (!newDefault.isEmpty() && newDefault != text) {
        // There is no old default to take out, so all that stands in the field is kept and only
        // the default's missing addresses are appended.
        ZInetAddressList kept = ZInetAddress::addressesWithString(text);
        for (const auto &address : ZInetAddress::addressesWithString(newDefault))
            if (!containsAddress(kept, address)) kept << address;
        field->setText(ZInetAddress::stringWithAddresses(kept));
    }
    updateSendButton();
}

// The account's sender addresses; the one the message came to (else the one
// it came from) is chosen unless the user picked one.
void ZRedirectSheetWindow::updateAddressPopUp()
{
    std::shared_ptr<ZInetAddress> chosen;
    // The present selection is read before the pop-up is cleared. The blank placeholder row
    // carries no address, so chosen stays null and the message is asked instead.
    if (m_addressPopUp->currentIndex() >= 0)
        chosen = m_addressPopUp->currentData().value<std::shared_ptr<ZInetAddress>>();
    // From the first message still in its folder.
    while (!chosen && !m_messages.isEmpty() && m_account) {
        const auto &first = m_messages.first();
        try {
            // Recipients are tried before the sender. The loop ends after the first message that
            // can be read, even if neither gives a match.
            chosen = m_account->firstAddressCommonWithAddresses(asAddresses(first->allRecipients()));
            if (!chosen)
                chosen = m_account->firstAddressCommonWithAddresses(asAddresses(first->fromAddresses()));
            break;
        } catch (const ZException &e) {
            // Only a removed message is skipped, and it leaves m_messages for good: it will not be
            // redirected, and once the list is empty Send reports the message as gone. Any other
            // exception goes on to the caller.
            if (!zb::isName(e, ZMessageRemovedException)) throw;
            m_messages.removeFirst();
        }
    }
    m_addressPopUp->clear();
    const auto sending = m_account ? m_account->sendingProperty() : nullptr;
    const ZInetAddressList addresses = sending ? sending->addresses() : ZInetAddressList();
    for (const auto &address : addresses)
        if (address) m_addressPopUp->addItem(address->description(), QVariant::fromValue(address));
    // Keeps row 0 valid for the selection below. Its data is empty, so buildAndEnd then passes a
    // null sender to the builder.
    if (m_addressPopUp->count() == 0)
        m_addressPopUp->addItem(QString());
    // Matched by the shown text, so an equal address in a new object is still found. One that this
    // account does not offer falls back to the first row.
    const int row = chosen ? m_addressPopUp->findText(chosen->description()) : -1;
    m_addressPopUp->setCurrentIndex(row >= 0 ? row : 0);
}

void ZRedirectSheetWindow::updateSendButton()
{
    bool typed = false;
    for (QLineEdit *field : m_fields)
        typed = typed || (field && !field->text().trimmed().isEmpty());
    // Only asks whether something was typed, not whether it can be read: a lone comma enables
    // Send, and sendButtonClicked does the real check. A running download keeps the button off.
    m_sendButton->setEnabled(m_account && typed && m_messagesToLoad.isEmpty());
}

void ZRedirectSheetWindow::showProblem(const QString &text, QLineEdit *field)
{
    // The dialog stays open. A field, when given, gets the focus with its text selected for
    // retyping; null leaves the focus where it is.
    m_problem->setText(text);
    m_problem->show();
    if (field) {
        field->setFocus();
        field->selectAll();
    }
}

void ZRedirectSheetWindow::sendButtonClicked()
{
    // Also covers direct calls. The code below relies on what an enabled button means: an account
    // is set and no download is running.
    if (!m_sendButton->isEnabled())
        return;
    // Gathered in a local map, so a bad address in a later field leaves m_recipients as it was.
    QMap<QString, ZResentMessageBuilder::Addresses> recipients;
    const char *fieldNames[3] = {"To", "Cc", "Bcc"};
    for (int type = 0; type < 3; ++type) {
        const QString text = m_fields[type]->text().trimmed();
        if (text.isEmpty())
            continue;
        const ZInetAddressList parsed = ZInetAddress::addressesWithString(text);
        // A text that parses to nothing is reported whole; otherwise the first undeliverable
        // address is named. The first bad field ends the check, so one problem shows at a time.
        QString unreadable = parsed.isEmpty() ? text : QString();
        for (const auto &address : parsed)
            if (unreadable.isEmpty() && !isDeliverable(address))
                unreadable = address ? address->description() : text;
        if (!unreadable.isEmpty()) {
            showProblem(localized("The address \"%1\" in the %2 field cannot be read.")
                            .arg(unreadable, localized(fieldNames[type])),
                        m_fields[type]);
            return;
        }
        recipients.insert(QString::fromLatin1(recipientKeys[type]), parsed);
    }
    if (m_messages.isEmpty()) {
        showProblem(localized("The message is gone; there is nothing to redirect."), nullptr);
        return;
    }
    // Sending from an offline account is the user's call: as it is (the
    // messages wait in the queue), online first, or not now.
    if (!m_account->isOnline()) {
        // This copy keeps the account alive while the question is up, when reloadAccountPopUp may
        // reset m_account.
        const auto account = m_account;
        const QPointer<ZRedirectSheetWindow> self(this);
        const ZAccountActions::OfflineChoice choice = ZAccountActions::askAboutOfflineAccount(*account);
        if (choice == ZAccountActions::OfflineChoice::Online) {
            account->setOnline(true);
            if (account->isModified())
                if (const auto manager = ZAccountManager::sharedAccountManager()) manager->saveChanges();
        }
        // Cancel leaves the panel open; the panel or its account may have
        // gone while the question was up.
        if (choice == ZAccountActions::OfflineChoice::Ignore || !self || m_account != account)
            return;
    }
    // Kept in a member because buildAndEnd may run only after the downloads. Edits made to the
    // fields in the meantime do not count.
    m_recipients = recipients;
    m_problem->hide();
    // A body still on the server comes first; one that cannot come while
    // its account is offline stops the redirect here.
    const auto loader = ZOMessageLoader::sharedMessageLoader();
    // The whole list is gathered before any download starts, so one message that cannot be fetched
    // stops the redirect with nothing begun.
    QList<std::shared_ptr<ZMessage>> toLoad;
    for (const auto &message : std::as_const(m_messages)) {
        bool online = false;
        if (!loader->shouldLoadMessage(message, &online))
            continue;
        if (!online) {
            showProblem(ZLocalizedString("Command", "Some messages have not been downloaded from the server. You "
                                                    "need to take accounts online in order to download them."),
                        nullptr);
            return;
        }
        toLoad << message;
    }
    if (!toLoad.isEmpty()) {
        loadMessages(toLoad);
        return;
    }
    buildAndEnd();
}

void ZRedirectSheetWindow::buildAndEnd()
{
    // Reached with an empty list when the user stopped every download: the dialog then ends with
    // 0, as if cancelled, and shows no problem.
    if (m_messages.isEmpty()) {
        done(0);
        return;
    }
    const auto recipients = m_recipients;
    const auto sender = m_addressPopUp->currentData().value<std::shared_ptr<ZInetAddress>>();
    // The builder and the callback below get this same copy, so the sources handed over are the
    // ones the copies were built from.
    const QList<std::shared_ptr<ZMessage>> sources = m_messages;
    std::optional<QList<std::shared_ptr<ZMessage>>> built;
    try {
        built = ZResentMessageBuilder::createRedirectMessages(&sources, recipients, m_account, sender);
    } catch (const ZException &e) {
        // The dialog stays open with its fields as they were, so the user can change something and
        // send again.
        ZLog("Could not redirect the message: %@", e.reason());
        showProblem(localized("The message could not be redirected: %1").arg(e.reason()), nullptr);
        return;
    }
    // No result and an empty result are treated alike: there is nothing to send.
    if (!built || built->isEmpty()) {
        showProblem(localized("The message is gone; there is nothing to redirect."), nullptr);
        return;
    }
    // Must come before done(), which emits finished and with it the sheet's didEnd; the results
    // have to be in place by then.
    if (m_built)
        m_built(sources, *built, m_account);
    done(ZRedirectPanel::sendCode);
}

void ZRedirectSheet::beginSheetForMessage(const std::shared_ptr<ZMessage> &message,
                                          const std::shared_ptr<ZMailAccount> &account, QWidget *window, DidEnd didEnd)
{
    if (!message) {
        // Put off to the next pass of the event loop, so didEnd is not called before this method
        // has returned.
        if (didEnd)
            QTimer::singleShot(0, qApp, [didEnd = std::move(didEnd)] { didEnd(0); });
        return;
    }
    auto *sheet = new ZRedirectSheetWindow({message}, account, window ? window->window() : nullptr);
    sheet->setWindowFlags(sheet->windowFlags() | Qt::Sheet | Qt::Dialog);
    // Without a window there is no parent to block, so the sheet blocks the whole application
    // instead.
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_current = sheet;
    // The callback holds the results and not this, so it does not reach back into the
    // ZRedirectSheet object when the sheet ends.
    const auto results = m_results;
    sheet->setBuilt([results](QList<std::shared_ptr<ZMessage>> sources, QList<std::shared_ptr<ZMessage>> messages,
                              std::shared_ptr<ZMailAccount> sending) {
        results->sources = std::move(sources);
        results->messages = std::move(messages);
        results->account = std::move(sending);
    });
    // didEnd runs once: from the end of the sheet, or, when the window took
    // the sheet with it, on the next pass of the loop as aborted.
    const auto ended = std::make_shared<bool>(false);
    // The flag is shared with the destroyed handler below, which runs later because of deleteLater
    // and then finds it set. Deletion is deferred since the sheet is still emitting its own
    // signal. Any code other than sendCode is passed on as 0.
    QObject::connect(sheet, &QDialog::finished, sheet, [sheet, ended, didEnd](int code) {
        if (*ended) return;
        *ended = true;
        sheet->hide();
        sheet->deleteLater();
        if (didEnd) didEnd(code == sendCode ? sendCode : 0);
    });
    // Uses qApp as context and captures no sheet pointer, because the sheet is already being torn
    // down when this runs.
    QObject::connect(sheet, &QObject::destroyed, qApp, [ended, didEnd] {
        if (*ended) return;
        *ended = true;
        if (didEnd) QTimer::singleShot(0, qApp, [didEnd] { didEnd(0); });
    });
    sheet->open();
}

int ZRedirectSheet::runModalForMessages(const QList<std::shared_ptr<ZMessage>> &messages,
                                        const std::shared_ptr<ZMailAccount> &account, QWidget *parent)
{
    bool any = false;
    for (const auto &message : messages)
        any = any || message;
    // A list that is empty or holds only nulls returns as cancelled, with no panel shown and the
    // stored results untouched.
    if (!any)
        return 0;
    auto *panel = new ZRedirectSheetWindow(messages, account, parent);
    panel->setWindowModality(Qt::ApplicationModal);
    const auto results = m_results;
    panel->setBuilt([results](QList<std::shared_ptr<ZMessage>> sources, QList<std::shared_ptr<ZMessage>> built,
                              std::shared_ptr<ZMailAccount> sending) {
        results->sources = std::move(sources);
        results->messages = std::move(built);
        results->account = std::move(sending);
    });
    m_current = panel;
    // The parent may take the panel with it during the run.
    const QPointer<ZRedirectSheetWindow> guard(panel);
    const int code = panel->exec();
    // If the parent has already destroyed the panel, the guard is null and the delete does
    // nothing.
    delete guard.data();
    return code == sendCode ? sendCode : 0;
}

void ZRedirectSheetWindow::loadMessages(const QList<std::shared_ptr<ZMessage>> &messages)
{
    const auto loader = ZOMessageLoader::sharedMessageLoader();
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    const QPointer<ZRedirectSheetWindow> self(this);
    // The observers are in place before the first download starts, so an early end is not missed.
    // This one reports success; cancel and failure share the next handler and are told apart by
    // name in loaderDidEnd.
    center.addObserver(&m_messagesToLoad, ZOMessageLoaderDidFinishLoadingNotification, loader.get(),
                       [self](const ZNotification &notification) {
                           if (self) self->loaderDidEnd(notification, true);
                       });
    for (const QString &name : {ZOMessageLoaderDidCancelLoadingNotification, ZOMessageLoaderDidFailLoadingNotification})
        center.addObserver(&m_messagesToLoad, name, loader.get(), [self](const ZNotification &notification) {
            if (self) self->loaderDidEnd(notification, false);
        });
    // Forgets the failure of an earlier try, which would otherwise be reported again after this
    // one succeeds. The list is filled next, before loading starts, because loaderDidEnd ignores a
    // message that is not in it.
    m_loadFailure.clear();
    m_messagesToLoad = messages;
    m_progress->show();
    m_progressCancelButton->setFocus();
    updateSendButton();
    // Walks the parameter and not m_messagesToLoad, which shrinks inside the loop.
    for (const auto &message : messages)
        if (!loader->loadMessageInBackground(message))
            m_messagesToLoad.removeOne(message); // came to disk meanwhile
    // No download is left to post an end, so the closing steps of loaderDidEnd are done here
    // instead.
    if (m_messagesToLoad.isEmpty()) {
        center.removeObserver(&m_messagesToLoad);
        m_progress->hide();
        updateSendButton();
        buildAndEnd();
    }
}

// The loader posts on the main thread. A stopped download leaves its
// message out; a failed one keeps the sheet open, saying why, and sends
// nothing (Send tries again).
void ZRedirectSheetWindow::loaderDidEnd(const ZNotification &notification, bool finished)
{
    const auto message = zObject<ZMessage>(notification.userInfo().value(QStringLiteral("ZMessage")));
    // Messages this sheet did not ask for, and those already counted, end here. A successful
    // removal is what counts one download as over.
    if (!message || !m_messagesToLoad.removeOne(message))
        return;
    if (!finished) {
        const QVariant raised = notification.userInfo().value(QStringLiteral("NSException"));
        const bool stopped = notification.name() == ZOMessageLoaderDidCancelLoadingNotification;
        if (stopped) {
            // Only a stopped message leaves the redirect. A failed one stays in m_messages, so the
            // next Send asks for it again.
            m_messages.removeOne(message);
        } else if (m_loadFailure.isEmpty()) {
            // The first failure is the one reported; later ones do not overwrite it.
            m_loadFailure = raised.canConvert<ZException>() ? raised.value<ZException>().reason()
                                                             : localized("The server did not send it.");
        }
    }
    // Example with A, B and C: A finishes and B is stopped, and both calls return here. Then C
    // fails, the list is empty and C's reason is shown, while m_messages still holds A and C for
    // another try.
    if (!m_messagesToLoad.isEmpty())
        return;
    ZNotificationCenter::defaultCenter().removeObserver(&m_messagesToLoad);
    m_progress->hide();
    // The list is empty now, so this enables Send again, which it needs to be before it can take
    // the focus below.
    updateSendButton();
    if (!m_loadFailure.isEmpty()) {
        ZLog("Could not load a message to redirect: %@", m_loadFailure);
        showProblem(localized("The message could not be loaded from the server: %1").arg(m_loadFailure), nullptr);
        m_sendButton->setFocus();
        return;
    }
    buildAndEnd();
}

void ZRedirectSheetWindow::progressCancelButtonClicked()
{
    const auto loader = ZOMessageLoader::sharedMessageLoader();
    // Walks a copy, because a cancel notification reaches loaderDidEnd, which removes the message
    // from m_messagesToLoad. The last one to end there closes the download row and goes on with
    // the messages that remain.
    for (const auto &message : QList<std::shared_ptr<ZMessage>>(m_messagesToLoad))
        loader->cancelLoadingMessage(message);
}
