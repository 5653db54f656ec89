/*
 * Builds the form for one mail account and moves values between its widgets and the account.
 * Showing an account fills the widgets and then takes a snapshot of them in m_shown; later
 * comparisons against that snapshot tell whether anything was modified and which settings need
 * writing back. A new account has no such baseline, so its fields count as changed. Callers show
 * an account, call validate(), then applyTo() or makeAccount(), and didSave() afterwards to take a
 * fresh snapshot. While m_loading is set, changes made by the code itself are not announced as
 * edits.
 */
#include "PlugIns/Accounts/ZAccountEditor.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "PlugIns/Accounts/ZAccountFieldChecks.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZPOP/store/ZPOP3Store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The English text itself is what gets looked up, including any "&" that marks the keyboard
// mnemonic, so rewording a title also changes what the translation is found by.
QString text(const char *english)
{
    return ZLocalizedString("Accounts", english);
}

// The security pop-up's rows, in the order shown, as stored TLS types.
constexpr qint64 securityTypes[] = {0, 2, 1};
// The inverse of securityTypes: type 2 gives row 1, and securityTypes[1] is 2 again. A stored type
// outside 0 to 2 shows as row 0, "None". Keep the two in step when rows are added or moved.
constexpr int securityRowOf(qint64 type)
{
    return type == 2 ? 1 : type == 1 ? 2 : 0;
}

// Authentication rows: a password only over TLS, a password also in clear
// text, and (POP3) APOP.
enum AuthenticationRow { PasswordOverTLS = 0, PasswordInClearText = 1, APOP = 2 };

} // namespace

ZAccountEditor::ZAccountEditor(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("accountEditor"));
    // The order is fixed: showNothing() walks the widgets that build() creates and puts in
    // m_fields.
    build();
    showNothing();
}

// Makes a text field and registers it in m_fields, which is what gets it cleared, included in the
// snapshot and compared. The object name is its key in the snapshot map, so two fields with the
// same name would overwrite each other's value. textEdited fires for typing but not for setText().
QLineEdit *ZAccountEditor::lineEdit(const char *objectName, const char *accessibleName)
{
    auto *field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setAccessibleName(text(accessibleName));
    connect(field, &QLineEdit::textEdited, this, [this] {
        if (!m_loading)
            Q_EMIT edited();
    });
    m_fields << field;
    return field;
}

QCheckBox *ZAccountEditor::checkBox(const char *objectName, const char *title)
{
    auto *box = new QCheckBox(text(title), this);
    box->setObjectName(QString::fromLatin1(objectName));
    // toggled also fires when code sets the box. The dependent fields must follow in that case
    // too, so updateEnabling() runs even while loading; only the edited signal is held back.
    // updateEnabling() touches widgets of several pages, so no box may be toggled before build()
    // has made them all.
    connect(box, &QCheckBox::toggled, this, [this] {
        updateEnabling();
        if (!m_loading)
            Q_EMIT edited();
    });
    m_fields << box;
    return box;
}

QSpinBox *ZAccountEditor::spinBox(const char *objectName, const char *accessibleName, int minimum, int maximum)
{
    auto *box = new QSpinBox(this);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setAccessibleName(text(accessibleName));
    box->setRange(minimum, maximum);
    // valueChanged fires for setValue() as well as for typing, so without the m_loading test
    // filling the form would count as an edit.
    connect(box, &QSpinBox::valueChanged, this, [this] {
        if (!m_loading)
            Q_EMIT edited();
    });
    m_fields << box;
    return box;
}

QComboBox *ZAccountEditor::popUp(const char *objectName, const char *accessibleName, const QStringList &items)
{
    auto *box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setAccessibleName(text(accessibleName));
    // Items go in before the signal is connected: adding the first item to an empty combo box
    // moves its index from -1 to 0, which would otherwise be announced as an edit.
    box->addItems(items);
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading)
            Q_EMIT edited();
    });
    m_fields << box;
    return box;
}

// Makes the hidden line that later shows why a field was refused, and files it in m_errors under
// the field. Fields that never get one, such as the password, are passed over by setReason(). The
// field needs its object name by now, since the label's name is derived from it.
QLabel *ZAccountEditor::errorLabel(QWidget *field)
{
    auto *label = new QLabel(this);
    label->setObjectName(field->objectName() + QStringLiteral("Error"));
    // Reasons can quote what the user typed or carry outside text; as plain text, any markup in
    // them is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x20));
    label->setPalette(palette);
    label->hide();
    m_errors.insert(field, label);
    return label;
}

// Moves to the next page in the direction of step (1 or -1), wrapping at the ends and passing over
// hidden or disabled pages. If no other page can be shown, the current one stays.
void ZAccountEditor::turnPage(int step)
{
    const int count = m_tabs->count();
    if (!m_tabs->isEnabled() || count < 2)
        return;
    for (int i = 1; i < count; ++i) {
        // In C++ the remainder of a negative number is negative, hence the added count. With four
        // pages, page 0 and step -1, the first try is -1 % 4 = -1, plus 4 is 3. For a local
        // account page 3 is hidden, so the second try gives -2, then 2, the Options page.
        const int index = ((m_tabs->currentIndex() + step * i) % count + count) % count;
        if (m_tabs->isTabVisible(index) && m_tabs->isTabEnabled(index)) {
            m_tabs->setCurrentIndex(index);
            return;
        }
    }
}

void ZAccountEditor::build()
{
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("editorTabs"));
    m_tabs->setAccessibleName(text("Account settings"));
    m_tabs->tabBar()->setAccessibleName(text("Account settings pages"));
    // The tab widget turns its pages on Ctrl+Tab only when the key reaches
    // it, and a pop-up with the focus takes the key for its own search: as
    // shortcuts of the editor the keys turn the page from any control.
    const std::pair<QKeySequence, int> turns[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},          {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1}, {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}};
    // Shift+Tab usually arrives from Qt as Key_Backtab, but some platforms deliver Key_Tab with
    // Shift held, so backwards is bound to both.
    for (const auto &[keys, step] : turns) {
        auto *shortcut = new QShortcut(keys, this);
        // Limits the keys to times when the focus is inside this editor, so the same keys stay
        // free for the rest of the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The init-capture copies the step into the lambda, since the loop's binding no longer
        // exists when the shortcut fires.
        connect(shortcut, &QShortcut::activated, this, [this, step = step] { turnPage(step); });
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);

    // Widgets are made in reading order: the tab chain follows it.
    auto addField = [this](QFormLayout *form, const char *title, QWidget *field) {
        // The reason label gets its own row under the field, but only if errorLabel() was called
        // for that field before this. A call in the wrong order leaves the label outside the form.
        auto *label = new QLabel(text(title), this);
        label->setBuddy(field);
        form->addRow(label, field);
        if (m_errors.contains(field))
            form->addRow(QString(), m_errors.value(field));
    };

    m_accountPage = new QWidget(this);
    auto *account = new QFormLayout(m_accountPage);
    _kindPopUp = popUp("kindPopUp", "Kind", {text("IMAP"), text("POP3"), text("Local")});
    addField(account, "&Kind:", _kindPopUp);
    _nameField = lineEdit("nameField", "Account name");
    errorLabel(_nameField);
    addField(account, "Account &name:", _nameField);
    _fullNameField = lineEdit("fullNameField", "Full name");
    errorLabel(_fullNameField);
    addField(account, "&Full name:", _fullNameField);
    _addressesField = lineEdit("addressesField", "Addresses");
    _addressesField->setPlaceholderText(text("name@example.org, other@example.org"));
    errorLabel(_addressesField);
    addField(account, "&Addresses:", _addressesField);
    // Left empty here; reloadServers() fills it from the server manager whenever an account is
    // shown. The signature pop-up is filled likewise by reloadSignatures().
    _outgoingServerPopUp = popUp("outgoingServerPopUp", "Outgoing server", {});
    _serversButton = new QPushButton(text("Outgoing &Servers\u2026"), this);
    _serversButton->setObjectName(QStringLiteral("serversButton"));
    connect(_serversButton, &QPushButton::clicked, this, &ZAccountEditor::serversRequested);
    auto *serverRow = new QHBoxLayout;
    serverRow->addWidget(_outgoingServerPopUp, 1);
    serverRow->addWidget(_serversButton);
    // This row is put together by hand because addField() takes a single widget, while here a
    // pop-up and a button share the row. The mnemonic leads to the pop-up.
    auto *serverLabel = new QLabel(text("&Outgoing server:"), this);
    serverLabel->setBuddy(_outgoingServerPopUp);
    account->addRow(serverLabel, serverRow);
    _signaturePopUp = popUp("signaturePopUp", "Default signature", {});
    addField(account, "Default si&gnature:", _signaturePopUp);
    _ccField = lineEdit("ccField", "Default Cc");
    errorLabel(_ccField);
    addField(account, "Default &Cc:", _ccField);
    _bccField = lineEdit("bccField", "Default Bcc");
    errorLabel(_bccField);
    addField(account, "Default &Bcc:", _bccField);
    _replyToField = lineEdit("replyToField", "Default Reply-To");
    errorLabel(_replyToField);
    addField(account, "Default &Reply-To:", _replyToField);
    m_tabs->addTab(m_accountPage, text("Account"));

    m_incomingPage = new QWidget(this);
    auto *incoming = new QFormLayout(m_incomingPage);
    _hostField = lineEdit("hostField", "Incoming server");
    errorLabel(_hostField);
    addField(incoming, "Incoming &server:", _hostField);
    _portField = lineEdit("portField", "Port");
    errorLabel(_portField);
    addField(incoming, "&Port:", _portField);
    _userField = lineEdit("userField", "User name");
    errorLabel(_userField);
    addField(incoming, "&User name:", _userField);
    _passwordField = lineEdit("passwordField", "Password");
    _passwordField->setEchoMode(QLineEdit::Password);
    addField(incoming, "Pass&word:", _passwordField);
    _savePasswordCheckBox = checkBox("savePasswordCheckBox", "&Remember the password in the keyring");
    incoming->addRow(QString(), _savePasswordCheckBox);
    _securityPopUp = popUp("securityPopUp", "Security", {text("None"), text("STARTTLS"), text("TLS")});
    addField(incoming, "Secu&rity:", _securityPopUp);
    _authenticationPopUp = popUp("authenticationPopUp", "Authentication",
                                 {text("Password, only over TLS"), text("Password, also without TLS"), text("APOP")});
    addField(incoming, "Au&thentication:", _authenticationPopUp);
    _checkButton = new QPushButton(text("C&heck"), this);
    _checkButton->setObjectName(QStringLiteral("checkButton"));
    connect(_checkButton, &QPushButton::clicked, this, &ZAccountEditor::checkRequested);
    incoming->addRow(QString(), _checkButton);
    _checkResultLabel = new QLabel(this);
    _checkResultLabel->setObjectName(QStringLiteral("checkResultLabel"));
    _checkResultLabel->setTextFormat(Qt::PlainText);
    _checkResultLabel->setWordWrap(true);
    // Lets the user select and copy a server's answer, with the mouse or from the keyboard.
    _checkResultLabel->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    _checkResultLabel->setAccessibleName(text("Check result"));
    incoming->addRow(QString(), _checkResultLabel);
    m_tabs->addTab(m_incomingPage, text("Incoming"));

    m_optionsPage = new QWidget(this);
    auto *options = new QFormLayout(m_optionsPage);
    _checkAutomaticallyCheckBox = checkBox("checkAutomaticallyCheckBox", "Check for new mail &automatically");
    options->addRow(QString(), _checkAutomaticallyCheckBox);
    // From one minute to a whole day, 1440 minutes. The account stores seconds, so showValues()
    // divides by 60 and applyMail() multiplies.
    _checkIntervalField = spinBox("checkIntervalField", "Minutes between checks", 1, 24 * 60);
    _checkIntervalField->setSuffix(text(" min"));
    addField(options, "&Every:", _checkIntervalField);
    _checkOnStartupCheckBox = checkBox("checkOnStartupCheckBox", "Check when the program &starts");
    options->addRow(QString(), _checkOnStartupCheckBox);
    _keepSentCheckBox = checkBox("keepSentCheckBox", "&Keep sent mail");
    options->addRow(QString(), _keepSentCheckBox);
    _sentFolderField = lineEdit("sentFolderField", "Sent folder");
    errorLabel(_sentFolderField);
    addField(options, "S&ent folder:", _sentFolderField);
    _draftsFolderField = lineEdit("draftsFolderField", "Drafts folder");
    errorLabel(_draftsFolderField);
    addField(options, "&Drafts folder:", _draftsFolderField);
    _trashFolderField = lineEdit("trashFolderField", "Trash folder");
    errorLabel(_trashFolderField);
    addField(options, "&Trash folder:", _trashFolderField);
    _queueFolderField = lineEdit("queueFolderField", "Queue folder");
    errorLabel(_queueFolderField);
    addField(options, "&Queue folder:", _queueFolderField);
    m_tabs->addTab(m_optionsPage, text("Options"));

    m_serverPage = new QWidget(this);
    auto *serverLayout = new QVBoxLayout(m_serverPage);
    auto *imapBox = new QGroupBox(text("IMAP"), this);
    imapBox->setObjectName(QStringLiteral("imapBox"));
    m_imapBox = imapBox;
    auto *imap = new QFormLayout(imapBox);
    _pathPrefixField = lineEdit("pathPrefixField", "Server path prefix");
    errorLabel(_pathPrefixField);
    addField(imap, "Server &path prefix:", _pathPrefixField);
    _subscriptionCheckBox = checkBox("subscriptionCheckBox", "Show only &subscribed folders");
    imap->addRow(QString(), _subscriptionCheckBox);
    _cachePolicyPopUp = popUp("cachePolicyPopUp", "Keep messages on this computer",
                              {text("All messages as they arrive"), text("Messages when first read"),
                               text("No message bodies")});
    addField(imap, "&Keep messages:", _cachePolicyPopUp);
    _checkAllFoldersCheckBox = checkBox("checkAllFoldersCheckBox", "Check for new mail in &all folders");
    imap->addRow(QString(), _checkAllFoldersCheckBox);
    _cachedConnectionsField = spinBox("cachedConnectionsField", "Cached connections", 1, 32);
    addField(imap, "Cached &connections:", _cachedConnectionsField);
    _clientTimeoutField = spinBox("clientTimeoutField", "Close idle connections after seconds", 0, 86400);
    _clientTimeoutField->setSuffix(text(" s"));
    // A spin box shows its special text at its minimum, so 0 reads as "Never" here and in the
    // server time-out below. Raising the minimum would move that word to another number.
    _clientTimeoutField->setSpecialValueText(text("Never"));
    addField(imap, "Close idle connections &after:", _clientTimeoutField);
    _serverTimeoutField = spinBox("serverTimeoutField", "Server time-out in seconds", 0, 86400);
    _serverTimeoutField->setSuffix(text(" s"));
    _serverTimeoutField->setSpecialValueText(text("Never"));
    addField(imap, "Server &time-out:", _serverTimeoutField);
    serverLayout->addWidget(imapBox);
    auto *popBox = new QGroupBox(text("POP3"), this);
    popBox->setObjectName(QStringLiteral("popBox"));
    m_popBox = popBox;
    auto *pop = new QFormLayout(popBox);
    _leaveOnServerCheckBox = checkBox("leaveOnServerCheckBox", "&Leave messages on the server");
    pop->addRow(QString(), _leaveOnServerCheckBox);
    _leaveAwhileCheckBox = checkBox("leaveAwhileCheckBox", "&Remove them after some days");
    pop->addRow(QString(), _leaveAwhileCheckBox);
    _daysOnServerField = spinBox("daysOnServerField", "Days on the server", 1, 3650);
    addField(pop, "D&ays:", _daysOnServerField);
    serverLayout->addWidget(popBox);
    serverLayout->addStretch();
    m_tabs->addTab(m_serverPage, text("Server"));

    // Connected last, because updateKind() reaches into all four pages and needs their widgets to
    // exist. The pop-up's own handler was connected earlier and so runs first: edited() goes out
    // before the pages have been adapted to the new kind.
    connect(_kindPopUp, &QComboBox::currentIndexChanged, this, &ZAccountEditor::updateKind);
    connect(_securityPopUp, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading && _portField->text().isEmpty())
            updateKind();
    });
}

QWidget *ZAccountEditor::firstField() const
{
    // The kind can be chosen only while an account is being created; for an existing one that
    // pop-up is disabled and the name is the first field that can take the focus.
    return m_isNew ? static_cast<QWidget *>(_kindPopUp) : static_cast<QWidget *>(_nameField);
}

ZAccountEditor::Kind ZAccountEditor::kind() const
{
    // The rows must stay in the order of the Kind values, as the row number is cast straight to
    // one. An empty pop-up reports -1, which the clamp turns into the first kind.
    return Kind(std::clamp(_kindPopUp->currentIndex(), 0, 2));
}

QString ZAccountEditor::enteredName() const
{
    return _nameField->text().trimmed();
}

// Adapts the form to the chosen kind: which pages and boxes are visible, which fields can be used,
// which port is offered. It runs when the user switches the kind and again at the end of
// showValues(), and it ends in updateEnabling(), which must come last: the loop below enables the
// check interval and the sent folder broadly, and that call then narrows them by their check
// boxes.
void ZAccountEditor::updateKind()
{
    const Kind shown = kind();
    const bool mail = shown != Kind::Local;
    m_tabs->setTabVisible(m_tabs->indexOf(m_incomingPage), mail);
    m_tabs->setTabVisible(m_tabs->indexOf(m_serverPage), mail);
    for (QWidget *field : {static_cast<QWidget *>(_fullNameField), static_cast<QWidget *>(_addressesField),
                           static_cast<QWidget *>(_outgoingServerPopUp), static_cast<QWidget *>(_serversButton),
                           static_cast<QWidget *>(_signaturePopUp), static_cast<QWidget *>(_ccField),
                           static_cast<QWidget *>(_bccField), static_cast<QWidget *>(_replyToField),
                           static_cast<QWidget *>(_checkAutomaticallyCheckBox),
                           static_cast<QWidget *>(_checkIntervalField), static_cast<QWidget *>(_checkOnStartupCheckBox),
                           static_cast<QWidget *>(_keepSentCheckBox), static_cast<QWidget *>(_sentFolderField),
                           static_cast<QWidget *>(_draftsFolderField), static_cast<QWidget *>(_queueFolderField)})
        field->setEnabled(mail && isShowing());
    m_imapBox->setVisible(shown == Kind::IMAP);
    m_popBox->setVisible(shown == Kind::POP3);
    // APOP is a POP3 login.
    if (shown != Kind::POP3 && _authenticationPopUp->currentIndex() == APOP)
        _authenticationPopUp->setCurrentIndex(PasswordOverTLS);
    // Only type 1, TLS from the first byte, has a port of its own. STARTTLS begins on the plain
    // port, so IMAP offers 993 for TLS and 143 for both other rows, and POP3 offers 995 and 110.
    const bool tls = securityTypes[std::clamp(_securityPopUp->currentIndex(), 0, 2)] == 1;
    quint16 port = 0;
    if (shown == Kind::IMAP)
        port = tls ? 993 : 143;
    else if (shown == Kind::POP3)
        port = tls ? 995 : 110;
    // The usual port appears only as a placeholder. The field stays empty, and applyMail() takes
    // that as a request for the default instead of storing a number.
    _portField->setPlaceholderText(port ? QString::number(port) : QString());
    // The offered folder names depend on the kind, so switching a new account between kinds
    // replaces both. They must be the same defaults that applyMail() compares with, or an
    // untouched offer would be stored as if the user had typed it. An existing account keeps its
    // names.
    if (m_isNew && !m_loading) {
        const bool imap = shown == Kind::IMAP;
        m_loading = true;
        _sentFolderField->setText(imap ? ZIMAPAccount::defaultOutboxFolderName() : ZMailAccount::defaultOutboxFolderName());
        _draftsFolderField->setText(imap ? ZIMAPAccount::defaultDraftFolderName() : ZMailAccount::defaultDraftFolderName());
        m_loading = false;
    }
    updateEnabling();
}

// Enables the fields that depend on a check box. The days field hangs on two: messages must be
// left on the server and also removed after a while. Disabling a field does not clear it, and
// fieldValues() still reads it.
void ZAccountEditor::updateEnabling()
{
    const bool mail = kind() != Kind::Local && isShowing();
    _checkIntervalField->setEnabled(mail && _checkAutomaticallyCheckBox->isChecked());
    _sentFolderField->setEnabled(mail && _keepSentCheckBox->isChecked());
    _leaveAwhileCheckBox->setEnabled(mail && _leaveOnServerCheckBox->isChecked());
    _daysOnServerField->setEnabled(mail && _leaveOnServerCheckBox->isChecked() && _leaveAwhileCheckBox->isChecked());
}

void ZAccountEditor::showNothing()
{
    m_account.reset();
    m_isNew = false;
    // Held while the fields are emptied, because unchecking a box fires toggled just as a click
    // does.
    m_loading = true;
    for (QWidget *field : m_fields) {
        // Pop-ups and spin boxes keep their last values. That does no harm to the comparison,
        // since the snapshot below is taken from whatever the widgets then hold, and isModified()
        // is false without an account.
        if (auto *line = qobject_cast<QLineEdit *>(field))
            line->clear();
        else if (auto *box = qobject_cast<QCheckBox *>(field))
            box->setChecked(false);
    }
    _checkResultLabel->clear();
    m_loading = false;
    clearReasons();
    m_shown = fieldValues();
    m_tabs->setEnabled(false);
}

void ZAccountEditor::showAccount(const std::shared_ptr<ZAccount> &account)
{
    if (!account) {
        showNothing();
        return;
    }
    m_account = account;
    m_isNew = false;
    // An account that is neither IMAP nor POP3 is shown as local, without the Incoming and Server
    // pages.
    const Kind shown = account->isIMAPAccount() ? Kind::IMAP : account->isPOP3Account() ? Kind::POP3 : Kind::Local;
    showValues(account, shown);
}

void ZAccountEditor::showNewAccount(Kind newKind)
{
    m_account.reset();
    // Set before showValues(), which reads it to decide whether the kind may be changed. It also
    // makes changed() true for every field, so that all of them are considered when the account is
    // made.
    m_isNew = true;
    showValues(nullptr, newKind);
}

// Fills all pages from the account, or from freshly made property objects when there is none, so
// that a new account starts with the same defaults the properties use themselves. Pages that do
// not apply are filled as well, which leaves no values from the account shown before.
void ZAccountEditor::showValues(const std::shared_ptr<ZAccount> &account, Kind shown)
{
    m_loading = true;
    clearReasons();
    m_tabs->setEnabled(true);
    _kindPopUp->setCurrentIndex(int(shown));
    _kindPopUp->setEnabled(m_isNew);
    // The lists have to be rebuilt before the account's server and signature are looked up in them
    // further down.
    reloadServers();
    reloadSignatures();
    _checkResultLabel->clear();
    _passwordField->clear();

    const auto mail = account && account->isMailAccount() ? std::static_pointer_cast<ZMailAccount>(account) : nullptr;
    const auto sending = mail ? mail->sendingProperty() : std::make_shared<ZSendingProperty>();
    std::shared_ptr<ZReceivingProperty> receiving = mail ? mail->receivingProperty() : nullptr;
    // A new or local account has no receiving property. A POP3 one is made for POP3, and an IMAP
    // one otherwise; for a local account it merely supplies values for pages that stay hidden.
    if (!receiving) {
        if (shown == Kind::POP3)
            receiving = std::make_shared<ZPOP3Property>();
        else
            receiving = std::make_shared<ZIMAPProperty>();
    }
    _nameField->setText(account ? account->name() : QString());
    _fullNameField->setText(sending->displayName());
    _addressesField->setText(sending->addrSpecs().join(QStringLiteral(", ")));
    const auto server = mail ? mail->SMTPServer() : nullptr;
    int serverRow = 0;
    if (server)
        serverRow = std::max(0, _outgoingServerPopUp->findData(server->identifier()));
    _outgoingServerPopUp->setCurrentIndex(serverRow);
    _signaturePopUp->setCurrentIndex(std::max(0, _signaturePopUp->findData(sending->defaultSignatureIdentifier())));
    _ccField->setText(sending->defaultCc());
    _bccField->setText(sending->defaultBcc());
    _replyToField->setText(sending->defaultReplyTo());

    _hostField->setText(receiving->hostName());
    // Reads the stored entry itself, so that "no port set" can be told from a number. Missing or 0
    // leaves the field empty and lets the placeholder show the usual port.
    const QVariant storedPort = receiving->objectForKey(QStringLiteral("Port"));
    _portField->setText(storedPort.toUInt() ? QString::number(storedPort.toUInt()) : QString());
    _userField->setText(receiving->userName());
    // The stored password is never put into the field; the placeholder only tells that there is
    // one. An empty field can therefore mean "unchanged" when the account is saved or checked.
    const bool stored = mail && !receiving->password().isEmpty();
    _passwordField->setPlaceholderText(stored ? text("Stored in the keyring") : text("No password stored"));
    _passwordField->setAccessibleDescription(_passwordField->placeholderText());
    _savePasswordCheckBox->setChecked(mail ? receiving->savesPassword() : true);
    _securityPopUp->setCurrentIndex(securityRowOf(receiving->SSLType()));
    const auto pop = std::dynamic_pointer_cast<ZPOP3Property>(receiving);
    // APOP is tested last and wins. applyMail() stores the APOP row as clear text allowed plus
    // APOP used, so reading the first flag alone would bring that choice back as row 1.
    int authentication = receiving->allowsClearTextLogin() ? PasswordInClearText : PasswordOverTLS;
    if (pop && pop->usesAPOP())
        authentication = APOP;
    _authenticationPopUp->setCurrentIndex(authentication);

    // A new account offers automatic checks on; the stored default is off.
    _checkAutomaticallyCheckBox->setChecked(mail ? receiving->checksAutomatically() : true);
    // Whole minutes only: a stored 90 seconds shows as 1, and 30 seconds gives 0, which the spin
    // box raises to its minimum of 1. The stored value is not rewritten for that, because the
    // snapshot is taken from the widget.
    _checkIntervalField->setValue(int(receiving->checkInterval() / 60));
    _checkOnStartupCheckBox->setChecked(mail ? receiving->checksOnStartup() : true);
    _keepSentCheckBox->setChecked(sending->keepsSentMessagesInOutbox());
    const bool imap = shown == Kind::IMAP;
    _sentFolderField->setText(mail ? mail->outboxFolderName()
                                   : imap ? ZIMAPAccount::defaultOutboxFolderName() : ZMailAccount::defaultOutboxFolderName());
    _draftsFolderField->setText(mail ? mail->draftFolderName()
                                     : imap ? ZIMAPAccount::defaultDraftFolderName() : ZMailAccount::defaultDraftFolderName());
    _trashFolderField->setText(account ? account->trashFolderName() : ZAccount::defaultTrashFolderName());
    _queueFolderField->setText(mail ? mail->queueFolderName() : ZMailAccount::defaultQueueFolderName());

    const auto imapSettings = std::dynamic_pointer_cast<ZIMAPProperty>(receiving);
    const auto imapDefaults = imapSettings ? imapSettings : std::make_shared<ZIMAPProperty>();
    _pathPrefixField->setText(imapDefaults->serverPathPrefix());
    _subscriptionCheckBox->setChecked(imapDefaults->usesSubscription());
    // The policy number is used directly as the row, so the order of the pop-up's items must
    // follow the policy values.
    _cachePolicyPopUp->setCurrentIndex(int(imapDefaults->cachePolicy()));
    _checkAllFoldersCheckBox->setChecked(imapDefaults->checksInAllFolders());
    // Limited while still 64 bits wide: converting a very large count to int first could give a
    // negative or unrelated number. The days further down are treated the same way.
    _cachedConnectionsField->setValue(int(std::min<quint64>(imapDefaults->maxNumberOfCachedConnections(), 32)));
    // The clamp comes before the conversion, since turning a double beyond int's range into an int
    // is undefined. A fraction of a second is cut off.
    _clientTimeoutField->setValue(int(std::clamp(imapDefaults->clientTimeout(), 0.0, 86400.0)));
    _serverTimeoutField->setValue(int(std::clamp(imapDefaults->serverTimeout(), 0.0, 86400.0)));
    const auto popDefaults = pop ? pop : std::make_shared<ZPOP3Property>();
    _leaveOnServerCheckBox->setChecked(popDefaults->leavesOnServer());
    _leaveAwhileCheckBox->setChecked(popDefaults->leavesAwhile());
    _daysOnServerField->setValue(int(std::clamp<quint64>(popDefaults->daysOnServer(), 1, 3650)));
    m_loading = false;
    // Called explicitly because setting the pop-up to the row it already had sends no signal, and
    // because the security row, which decides the offered port, was set after the kind.
    updateKind();
    // Read back from the widgets and not from the account, so that rounding and clamping do not
    // look like edits. An interval of 90 seconds shown as 1 minute compares equal to itself and
    // stays 90 seconds in the account.
    m_shown = fieldValues();
}

// Rebuilds the pop-up from the server manager and selects the same server again by identifier, so
// it may have moved or been renamed. If it is gone, "None" is selected, which then differs from
// the snapshot and counts as a change.
void ZAccountEditor::reloadServers()
{
    // Restores the earlier state at the end instead of clearing the flag: showValues() calls this
    // while loading, and resetting the flag to false would let the rest of its filling pass for
    // edits.
    const bool loading = std::exchange(m_loading, true);
    const QVariant chosen = _outgoingServerPopUp->currentData();
    _outgoingServerPopUp->clear();
    _outgoingServerPopUp->addItem(text("None"), QString());
    for (const auto &server : ZSMTPServerManager::sharedSMTPServerManager()->SMTPServers()) {
        // Falls back from the server's name to its host name, then to a fixed title, so no row is
        // blank.
        const QString title = server->name().isEmpty() ? server->hostName() : server->name();
        _outgoingServerPopUp->addItem(title.isEmpty() ? text("Untitled server") : title, server->identifier());
    }
    _outgoingServerPopUp->setCurrentIndex(std::max(0, _outgoingServerPopUp->findData(chosen)));
    m_loading = loading;
}

// Works as reloadServers() does, with the choice kept by signature identifier and m_loading put
// back to what it was.
void ZAccountEditor::reloadSignatures()
{
    const bool loading = std::exchange(m_loading, true);
    const QVariant chosen = _signaturePopUp->currentData();
    _signaturePopUp->clear();
    _signaturePopUp->addItem(text("None"), QString());
    for (const auto &signature : ZSignatureManager::sharedSignatureManager()->signatures())
        _signaturePopUp->addItem(signature->name(), signature->identifier());
    _signaturePopUp->setCurrentIndex(std::max(0, _signaturePopUp->findData(chosen)));
    m_loading = loading;
}

// Collects the widgets' values under their object names. A pop-up whose rows carry data gives that
// data, so servers and signatures compare by identifier and a reordered list is no change; the
// others give their row number. Hidden and disabled fields are included. The password field is in
// here too, so typing one makes the account count as modified.
QVariantMap ZAccountEditor::fieldValues() const
{
    QVariantMap values;
    for (const QWidget *field : m_fields) {
        if (const auto *line = qobject_cast<const QLineEdit *>(field))
            values.insert(field->objectName(), line->text());
        else if (const auto *box = qobject_cast<const QCheckBox *>(field))
            values.insert(field->objectName(), box->isChecked());
        else if (const auto *spin = qobject_cast<const QSpinBox *>(field))
            values.insert(field->objectName(), spin->value());
        else if (const auto *combo = qobject_cast<const QComboBox *>(field))
            values.insert(field->objectName(), combo->currentData().isValid() ? combo->currentData() : QVariant(combo->currentIndex()));
    }
    return values;
}

bool ZAccountEditor::changed(const QVariantMap &now, const QWidget *field) const
{
    // A new account has nothing to compare with, so each field counts as changed. Otherwise the
    // value is compared with the one shown at loading, which means that typing something and then
    // undoing it is no change.
    return m_isNew || now.value(field->objectName()) != m_shown.value(field->objectName());
}

bool ZAccountEditor::isModified() const
{
    if (m_isNew)
        return true;
    return m_account && fieldValues() != m_shown;
}

void ZAccountEditor::setReason(QWidget *field, const QString &reason)
{
    // Fields without a reason label yield null here and are left alone, including their accessible
    // description, which the password field uses for its own hint.
    QLabel *label = m_errors.value(field);
    if (!label)
        return;
    label->setText(reason);
    label->setVisible(!reason.isEmpty());
    // Read out by screen readers, and also the mark by which validate() sees that a field already
    // has a reason.
    field->setAccessibleDescription(reason);
}

void ZAccountEditor::clearReasons()
{
    for (auto it = m_errors.cbegin(); it != m_errors.cend(); ++it)
        setReason(it.key(), QString());
}

// Checks the fields of the shown kind, puts a reason under each refused one and moves to the first
// of them. Returns true when nothing was refused, and also when no account is shown. It changes
// nothing in the account, so call it before applyTo() or makeAccount().
bool ZAccountEditor::validate()
{
    // Needed before the checks as well as for the display: a description left from the last round
    // would make refuse() skip the field.
    clearReasons();
    if (!isShowing())
        return true;
    QWidget *first = nullptr;
    auto refuse = [&](QWidget *field, const QString &reason) {
        // The first reason of a field is the one shown.
        if (reason.isEmpty() || !field->accessibleDescription().isEmpty())
            return;
        setReason(field, reason);
        if (!first)
            first = field;
    };
    const bool mail = kind() != Kind::Local;
    refuse(_nameField, zaccounts::controlCharacterReason(_nameField->text(), text("account name")));
    if (_nameField->text().trimmed().isEmpty())
        refuse(_nameField, text("Enter a name for the account."));
    refuse(_trashFolderField, zaccounts::controlCharacterReason(_trashFolderField->text(), text("folder name")));
    if (mail) {
        refuse(_fullNameField, zaccounts::controlCharacterReason(_fullNameField->text(), text("full name")));
        refuse(_addressesField, zaccounts::addrSpecListReason(_addressesField->text(), m_isNew));
        refuse(_ccField, zaccounts::addressListReason(_ccField->text()));
        refuse(_bccField, zaccounts::addressListReason(_bccField->text()));
        refuse(_replyToField, zaccounts::addressListReason(_replyToField->text()));
        refuse(_hostField, zaccounts::controlCharacterReason(_hostField->text(), text("host name")));
        if (_hostField->text().contains(QLatin1Char(' ')))
            refuse(_hostField, text("The host name contains a space."));
        // Host and user name are demanded only of a new account; an existing one without them can
        // still be saved after other changes.
        if (m_isNew && _hostField->text().trimmed().isEmpty())
            refuse(_hostField, text("Enter the incoming server's host name."));
        refuse(_portField, zaccounts::portReason(_portField->text()));
        refuse(_userField, zaccounts::controlCharacterReason(_userField->text(), text("user name")));
        if (m_isNew && _userField->text().isEmpty())
            refuse(_userField, text("Enter the user name."));
        for (QLineEdit *folder : {_sentFolderField, _draftsFolderField, _queueFolderField, _pathPrefixField})
            refuse(folder, zaccounts::controlCharacterReason(folder->text(), text("folder name")));
    }
    if (!first)
        return true;
    // Climbs from the field to the widget that is a tab page, as indexOf() is -1 for anything
    // else. The path prefix, for example, sits in the IMAP box, which sits on the Server page, so
    // its page is found on the third step.
    for (QWidget *page = first; page; page = page->parentWidget()) {
        const int tab = m_tabs->indexOf(page);
        if (tab >= 0) {
            m_tabs->setCurrentIndex(tab);
            break;
        }
    }
    // Done after the page has been turned, so that the field is visible when it takes the focus.
    first->setFocus();
    return false;
}

// Creates an empty account of the chosen kind and fills it through applyTo(). It belongs to the
// state set up by showNewAccount(): with an existing account shown, only the edited fields would
// be carried over. kind() is clamped to the three cases, so one of them is taken.
std::shared_ptr<ZAccount> ZAccountEditor::makeAccount()
{
    std::shared_ptr<ZAccount> made;
    switch (kind()) {
    case Kind::IMAP:
        made = ZAccount::accountWithProperties<ZIMAPAccount>({});
        break;
    case Kind::POP3:
        made = ZAccount::accountWithProperties<ZPOP3Account>({});
        break;
    case Kind::Local:
        made = ZAccount::accountWithProperties<ZLocalAccount>({});
        break;
    }
    applyTo(made);
    return made;
}

// Writes back only what differs from the snapshot, so a setting that was changed elsewhere while
// the form was open survives unless its field was edited here too. Values are taken as they stand;
// validate() has to come first.
void ZAccountEditor::applyTo(const std::shared_ptr<ZAccount> &target)
{
    if (!target)
        return;
    const QVariantMap now = fieldValues();
    if (changed(now, _nameField))
        target->setName(_nameField->text().trimmed());
    if (changed(now, _trashFolderField)) {
        const QString trash = _trashFolderField->text().trimmed();
        // Spaces alone count as empty, and an emptied field is handed over as a null string, not
        // as an empty one.
        target->setTrashFolderName(trash.isEmpty() ? QString() : trash);
    }
    if (target->isMailAccount())
        applyMail(std::static_pointer_cast<ZMailAccount>(target), m_isNew);
}

// Carries the mail settings over into the account's sending and receiving properties. With
// everything set, as for a new account, each field is considered, though several are then left
// unwritten when they hold the offered default. Otherwise only fields that differ from the
// snapshot are written.
void ZAccountEditor::applyMail(const std::shared_ptr<ZMailAccount> &mail, bool everything)
{
    const QVariantMap now = fieldValues();
    auto has = [&](const QWidget *field) { return everything || changed(now, field); };
    auto optionalText = [](const QLineEdit *field) {
        const QString value = field->text().trimmed();
        return value.isEmpty() ? QString() : value;
    };
    const auto sending = mail->sendingProperty();
    if (has(_fullNameField))
        sending->setDisplayName(optionalText(_fullNameField));
    if (has(_addressesField))
        sending->setAddrSpecs(zaccounts::addrSpecsFromText(_addressesField->text()));
    if (has(_signaturePopUp)) {
        const QString signature = _signaturePopUp->currentData().toString();
        sending->setDefaultSignatureIdentifier(signature.isEmpty() ? QString() : signature);
    }
    if (has(_ccField))
        sending->setDefaultCc(_ccField->text().trimmed());
    if (has(_bccField))
        sending->setDefaultBcc(_bccField->text().trimmed());
    if (has(_replyToField))
        sending->setDefaultReplyTo(_replyToField->text().trimmed());
    if (has(_keepSentCheckBox))
        sending->setKeepsSentMessagesInOutbox(_keepSentCheckBox->isChecked());
    if (has(_outgoingServerPopUp)) {
        const QString identifier = _outgoingServerPopUp->currentData().toString();
        mail->setSMTPServer(identifier.isEmpty() ? nullptr
                                                 : ZSMTPServerManager::sharedSMTPServerManager()->SMTPServerWithIdentifier(identifier));
    }

    const auto receiving = mail->receivingProperty();
    if (has(_hostField))
        receiving->setHostName(optionalText(_hostField));
    if (has(_portField)) {
        // A text that yields no port, such as an empty field, sets the property back to its
        // default, so clearing the field does remove an earlier custom port.
        if (const auto port = zaccounts::portFromText(_portField->text()))
            receiving->setPort(*port);
        else
            receiving->setDefaultPort();
    }
    // Unlike the host name, the user name is not trimmed: spaces in it are passed on as typed.
    if (has(_userField))
        receiving->setUserName(_userField->text().isEmpty() ? QString() : _userField->text());
    if (has(_securityPopUp))
        receiving->setSSLType(securityTypes[std::clamp(_securityPopUp->currentIndex(), 0, 2)]);
    if (has(_authenticationPopUp)) {
        const int row = _authenticationPopUp->currentIndex();
        // APOP counts as a login allowed without TLS, so both rows set the flag; the APOP flag
        // below is what tells them apart when the account is shown again.
        receiving->setAllowsClearTextLogin(row == PasswordInClearText || row == APOP);
        if (const auto pop = std::dynamic_pointer_cast<ZPOP3Property>(receiving))
            pop->setUsesAPOP(row == APOP);
    }
    // The switch is written before the password, so that setPassword() already works under the new
    // setting. A typed password wins; an empty field never erases the stored one. For an existing
    // account whose switch alone changed, the old password is set again.
    const bool saveSwitchChanged = has(_savePasswordCheckBox);
    if (saveSwitchChanged)
        receiving->setSavesPassword(_savePasswordCheckBox->isChecked());
    if (!_passwordField->text().isEmpty())
        receiving->setPassword(_passwordField->text());
    else if (saveSwitchChanged && !everything)
        // The stored password moves with the switch (into the keyring, or
        // out of it) at the next save.
        receiving->setPassword(receiving->password());
    if (has(_checkAutomaticallyCheckBox))
        receiving->setChecksAutomatically(_checkAutomaticallyCheckBox->isChecked());
    if (has(_checkIntervalField))
        receiving->setCheckInterval(double(_checkIntervalField->value()) * 60);
    if (has(_checkOnStartupCheckBox))
        receiving->setChecksOnStartup(_checkOnStartupCheckBox->isChecked());

    // A new account keeps the offered default unstored, so that the folder
    // its server marks as Sent or Drafts can take its place at the first
    // check; a name the user typed is stored.
    const bool imapAccount = bool(std::dynamic_pointer_cast<ZIMAPAccount>(mail));
    // For an existing account any change is written. For a new one the name must also differ from
    // the offer: if the offer were "Sent", leaving it alone stores nothing, while "Sent 2" is
    // stored. Emptying the field differs from the offer too and is passed on as null.
    const auto named = [&](const QLineEdit *field, const QString &offered) {
        return has(field) && (!everything || optionalText(field) != offered);
    };
    if (named(_sentFolderField, imapAccount ? ZIMAPAccount::defaultOutboxFolderName()
                                            : ZMailAccount::defaultOutboxFolderName()))
        mail->setOutboxFolderName(optionalText(_sentFolderField));
    if (named(_draftsFolderField, imapAccount ? ZIMAPAccount::defaultDraftFolderName()
                                              : ZMailAccount::defaultDraftFolderName()))
        mail->setDraftFolderName(optionalText(_draftsFolderField));
    if (has(_queueFolderField))
        mail->setQueueFolderName(optionalText(_queueFolderField));

    // For a new account the first four settings are written only when they differ from the value
    // tested here, for instance a policy row other than 1. What is skipped falls to the property's
    // own default, so these tested values must agree with the defaults in ZIMAPProperty; otherwise
    // a choice equal to the tested value would be lost. The connection count and both time-outs
    // are written in any case.
    if (const auto imap = std::dynamic_pointer_cast<ZIMAPProperty>(receiving)) {
        if (has(_pathPrefixField) && (!everything || !_pathPrefixField->text().isEmpty()))
            imap->setServerPathPrefix(_pathPrefixField->text());
        if (has(_subscriptionCheckBox) && (!everything || _subscriptionCheckBox->isChecked()))
            imap->setUsesSubscription(_subscriptionCheckBox->isChecked());
        if (has(_cachePolicyPopUp) && (!everything || _cachePolicyPopUp->currentIndex() != 1))
            imap->setCachePolicy(_cachePolicyPopUp->currentIndex());
        if (has(_checkAllFoldersCheckBox) && (!everything || !_checkAllFoldersCheckBox->isChecked()))
            imap->setChecksInAllFolders(_checkAllFoldersCheckBox->isChecked());
        if (has(_cachedConnectionsField))
            imap->setMaxNumberOfCachedConnections(quint64(_cachedConnectionsField->value()));
        if (has(_clientTimeoutField))
            imap->setClientTimeout(_clientTimeoutField->value());
        if (has(_serverTimeoutField))
            imap->setServerTimeout(_serverTimeoutField->value());
    }
    // The same rule holds for POP3: with a new account, messages left on the server, no removal
    // after a while and 3 days are not written, and must match the defaults of ZPOP3Property.
    if (const auto pop = std::dynamic_pointer_cast<ZPOP3Property>(receiving)) {
        if (has(_leaveOnServerCheckBox) && (!everything || !_leaveOnServerCheckBox->isChecked()))
            pop->setLeavesOnServer(_leaveOnServerCheckBox->isChecked());
        if (has(_leaveAwhileCheckBox) && (!everything || _leaveAwhileCheckBox->isChecked()))
            pop->setLeavesAwhile(_leaveAwhileCheckBox->isChecked());
        if (has(_daysOnServerField) && (!everything || _daysOnServerField->value() != 3))
            pop->setDaysOnServer(quint64(_daysOnServerField->value()));
    }
}

void ZAccountEditor::didSave()
{
    // Showing the account again takes a new snapshot, so isModified() turns false, and it empties
    // the password field. After makeAccount() there is no m_account yet, so nothing happens here
    // until the new account is shown through showAccount().
    if (m_account)
        showAccount(m_account);
}

// Gives the Incoming page's present values, saved or not, in the form a receiving property is
// built from. Port and user name are left out when there is nothing to give, so the property
// treats them as not set. The password is not part of the map; serviceForCheck() passes it
// separately.
QVariantMap ZAccountEditor::incomingSettings() const
{
    QVariantMap settings{{QStringLiteral("HostName"), _hostField->text().trimmed()},
                         {QStringLiteral("SSLType"), securityTypes[std::clamp(_securityPopUp->currentIndex(), 0, 2)]}};
    if (const auto port = zaccounts::portFromText(_portField->text()))
        settings.insert(QStringLiteral("Port"), *port);
    if (!_userField->text().isEmpty())
        settings.insert(QStringLiteral("UserName"), _userField->text());
    const int row = _authenticationPopUp->currentIndex();
    settings.insert(QStringLiteral("AllowClearTextLogin"), row == PasswordInClearText || row == APOP);
    return settings;
}

// Builds a service from what is typed, for a trial login, without changing the account. When it
// returns null, *reason has been set, so reason must point to a string; on success it is not
// touched. The first fault ends the search and is also shown under its field.
std::shared_ptr<ZService> ZAccountEditor::serviceForCheck(QString *reason)
{
    if (!isShowing() || kind() == Kind::Local) {
        *reason = text("A local account has no incoming server.");
        return nullptr;
    }
    clearReasons();
    const QString fieldReasons[] = {
        zaccounts::controlCharacterReason(_hostField->text(), text("host name")),
        zaccounts::portReason(_portField->text()),
        zaccounts::controlCharacterReason(_userField->text(), text("user name")),
    };
    // Must stay in the same order as fieldReasons, as the two arrays are read by the same index.
    QLineEdit *fields[] = {_hostField, _portField, _userField};
    for (int i = 0; i < 3; ++i) {
        if (!fieldReasons[i].isEmpty()) {
            setReason(fields[i], fieldReasons[i]);
            *reason = fieldReasons[i];
            return nullptr;
        }
    }
    // Asked of existing accounts as well, unlike in validate(): a check cannot be made without a
    // host.
    if (_hostField->text().trimmed().isEmpty()) {
        *reason = text("Enter the incoming server's host name.");
        setReason(_hostField, *reason);
        return nullptr;
    }
    QString password = _passwordField->text();
    // An empty password field falls back to the stored password, so an existing account can be
    // checked without typing it again. A new account has none to fall back on, and the check goes
    // ahead with an empty one.
    const auto mail = m_account && m_account->isMailAccount() ? std::static_pointer_cast<ZMailAccount>(m_account) : nullptr;
    if (password.isEmpty() && mail)
        password = mail->receivingProperty()->password();
    const QVariantMap settings = incomingSettings();
    if (kind() == Kind::IMAP) {
        // A temporary property, filled from the form, makes the URL and sets up the store, so the
        // check goes through the property's own handling of these settings while the account's
        // property stays as it is.
        const ZIMAPProperty holder(settings);
        auto store = ZIMAPStore::storeWithSession(nullptr, holder.URLWithUserName(QString(), password));
        holder.configureService(*store);
        return store;
    }
    const ZPOP3Property holder(settings);
    auto store = ZPOP3Store::storeWithSession(nullptr, holder.URLWithUserName(QString(), password));
    holder.configureService(*store);
    // Set on the store directly, since the settings map has no entry for APOP and the temporary
    // property therefore does not know of the choice.
    store->setUsesAPOP(_authenticationPopUp->currentIndex() == APOP);
    return store;
}

void ZAccountEditor::showCheckResult(const QString &result)
{
    _checkResultLabel->setText(result);
    // Done for success and failure alike, so that another check can be started once a result is
    // shown.
    _checkButton->setEnabled(true);
}
