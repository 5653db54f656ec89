/*
 * Builds and runs the dialog that edits the shared manager's outgoing servers one at a time.
 * showServer fills the fields from a server and keeps what it put there as a snapshot; commitEdits
 * compares the fields with that snapshot, has validate check them, passes the changed ones to the
 * server's setters and saves. Changing the row, adding a server and closing the sheet go through
 * commitEdits first, and a refusal stops them. reload rebuilds the list and the default pop-up,
 * then shows the row of the server held in m_server, so addServer and removeServer set or clear
 * m_server before calling it.
 */
#include "PlugIns/Accounts/ZOutgoingServersSheet.h"

#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "PlugIns/Accounts/ZAccountFieldChecks.h"
#include "PlugIns/PaneSupport/ZPaneAlerts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char *english)
{
    return ZLocalizedString("Accounts", english);
}

// Indexed by the pop-up's row (None, STARTTLS, TLS) and giving the stored type, whose numbers run
// in another order: row 1 is type 2 and row 2 is type 1. securityRowOf is the inverse, so
// reordering the pop-up's items means changing both.
constexpr qint64 securityTypes[] = {0, 2, 1};
// A type other than 1 or 2 shows as None. The stored number still survives other edits, because
// commitEdits writes the type when the row has changed.
constexpr int securityRowOf(qint64 type)
{
    return type == 2 ? 1 : type == 1 ? 2 : 0;
}

std::shared_ptr<ZSMTPServerManager> servers()
{
    return ZSMTPServerManager::sharedSMTPServerManager();
}

// Falls back from the name to the host name to a fixed text, so a row has something to show: no
// name and host smtp.example.org gives smtp.example.org.
QString titleOf(const ZSMTPServer &server)
{
    if (!server.name().isEmpty())
        return server.name();
    return server.hostName().isEmpty() ? text("Untitled server") : server.hostName();
}

} // namespace

ZOutgoingServersSheet::ZOutgoingServersSheet(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("serversSheet"));
    setWindowTitle(text("Outgoing Servers"));
    setWindowModality(Qt::WindowModal);

    auto *listLabel = new QLabel(text("&Outgoing servers:"), this);
    _serversList = new QListWidget(this);
    _serversList->setObjectName(QStringLiteral("serversList"));
    _serversList->setAccessibleName(text("Outgoing servers"));
    listLabel->setBuddy(_serversList);
    _addServerButton = new QPushButton(text("&Add Server"), this);
    _addServerButton->setObjectName(QStringLiteral("addServerButton"));
    _removeServerButton = new QPushButton(text("&Remove Server\u2026"), this);
    _removeServerButton->setObjectName(QStringLiteral("removeServerButton"));

    auto *form = new QFormLayout;
    // Makes a line edit with its label and adds both to the form. The buddy lets the letter after
    // the ampersand in the label move the focus to the field.
    auto field = [&](const char *name, const char *accessible, const char *title) {
        auto *line = new QLineEdit(this);
        line->setObjectName(QString::fromLatin1(name));
        line->setAccessibleName(text(accessible));
        auto *label = new QLabel(text(title), this);
        label->setBuddy(line);
        form->addRow(label, line);
        return line;
    };
    _serverNameField = field("serverNameField", "Server name", "&Name:");
    _serverHostField = field("serverHostField", "Server host", "&Host:");
    _serverPortField = field("serverPortField", "Server port", "&Port:");
    _serverUserField = field("serverUserField", "Server user name", "&User name:");
    _serverPasswordField = field("serverPasswordField", "Server password", "Pass&word:");
    _serverPasswordField->setEchoMode(QLineEdit::Password);
    _serverSavePasswordCheckBox = new QCheckBox(text("Remember the password in the &keyring"), this);
    _serverSavePasswordCheckBox->setObjectName(QStringLiteral("serverSavePasswordCheckBox"));
    form->addRow(QString(), _serverSavePasswordCheckBox);
    _serverSecurityPopUp = new QComboBox(this);
    _serverSecurityPopUp->setObjectName(QStringLiteral("serverSecurityPopUp"));
    _serverSecurityPopUp->setAccessibleName(text("Server security"));
    _serverSecurityPopUp->addItems({text("None"), text("STARTTLS"), text("TLS")});
    auto *securityLabel = new QLabel(text("Secu&rity:"), this);
    securityLabel->setBuddy(_serverSecurityPopUp);
    form->addRow(securityLabel, _serverSecurityPopUp);
    _serverAuthenticationPopUp = new QComboBox(this);
    _serverAuthenticationPopUp->setObjectName(QStringLiteral("serverAuthenticationPopUp"));
    _serverAuthenticationPopUp->setAccessibleName(text("Server authentication"));
    // Here the row is itself the stored authentication type, 0 to 2, with no table between.
    // Putting an entry in the middle would change what the stored numbers mean.
    _serverAuthenticationPopUp->addItems({text("None"), text("Log in to the incoming server first"),
                                          text("SMTP authentication")});
    auto *authenticationLabel = new QLabel(text("Au&thentication:"), this);
    authenticationLabel->setBuddy(_serverAuthenticationPopUp);
    form->addRow(authenticationLabel, _serverAuthenticationPopUp);
    _serverErrorLabel = new QLabel(this);
    _serverErrorLabel->setObjectName(QStringLiteral("serverErrorLabel"));
    _serverErrorLabel->setTextFormat(Qt::PlainText);
    _serverErrorLabel->setWordWrap(true);
    _serverErrorLabel->hide();
    form->addRow(QString(), _serverErrorLabel);
    // No signal of this pop-up is connected. Its choice is read by commitEdits, when the row
    // changes, a server is added or the sheet closes.
    _defaultServerPopUp = new QComboBox(this);
    _defaultServerPopUp->setObjectName(QStringLiteral("defaultServerPopUp"));
    _defaultServerPopUp->setAccessibleName(text("Send all mail through"));
    auto *defaultLabel = new QLabel(text("Send &all mail through:"), this);
    defaultLabel->setBuddy(_defaultServerPopUp);

    auto *box = new QDialogButtonBox(this);
    _doneButton = box->addButton(text("Done"), QDialogButtonBox::AcceptRole);
    _doneButton->setObjectName(QStringLiteral("doneButton"));
    _doneButton->setDefault(true);
    // The box makes its default button its focus proxy and so says it has
    // the focus whenever Done has it: a screen reader walking the window met
    // an unnamed focused panel before the button.
    box->setFocusProxy(nullptr);

    auto *listButtons = new QHBoxLayout;
    listButtons->addWidget(_addServerButton);
    listButtons->addWidget(_removeServerButton);
    auto *left = new QVBoxLayout;
    left->addWidget(listLabel);
    left->addWidget(_serversList, 1);
    left->addLayout(listButtons);
    auto *top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(form, 2);
    auto *defaultRow = new QHBoxLayout;
    defaultRow->addWidget(defaultLabel);
    defaultRow->addWidget(_defaultServerPopUp, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(defaultRow);
    layout->addWidget(box);
    resize(640, 360);

    connect(_serversList, &QListWidget::currentRowChanged, this, &ZOutgoingServersSheet::selectionDidChange);
    connect(_addServerButton, &QPushButton::clicked, this, &ZOutgoingServersSheet::addServer);
    connect(_removeServerButton, &QPushButton::clicked, this, &ZOutgoingServersSheet::removeServer);
    connect(_doneButton, &QPushButton::clicked, this, &QDialog::accept);
}

void ZOutgoingServersSheet::reload()
{
    // Clearing and refilling the list emits currentRowChanged. The flag makes selectionDidChange
    // ignore that, or it would commit the fields in the middle of the rebuild.
    m_changingSelection = true;
    const auto list = servers()->SMTPServers();
    _serversList->clear();
    for (const auto &server : list)
        _serversList->addItem(titleOf(*server));
    const auto defaultServer = servers()->defaultSMTPServer();
    _defaultServerPopUp->clear();
    _defaultServerPopUp->addItem(text("Each account's own server"), QString());
    for (const auto &server : list)
        _defaultServerPopUp->addItem(titleOf(*server), server->identifier());
    // The first entry carries an empty identifier and stands for no default. findData gives -1 for
    // an identifier that is not listed, and max turns that into the first entry.
    _defaultServerPopUp->setCurrentIndex(
        defaultServer ? std::max(0, _defaultServerPopUp->findData(defaultServer->identifier())) : 0);
    // Finds the shown server by identity, so it stays selected if its row has moved. With no
    // server, or one that has left the list, the first row is taken; an empty list gives -1, which
    // shows empty, disabled fields.
    int row = m_server ? int(servers()->indexOfSMTPServerIdenticalTo(m_server)) : -1;
    if (row < 0 || row >= _serversList->count())
        row = _serversList->count() > 0 ? 0 : -1;
    _serversList->setCurrentRow(row);
    m_changingSelection = false;
    m_shownRow = row;
    showServer(row >= 0 ? list.at(row) : nullptr);
}

void ZOutgoingServersSheet::showServer(const std::shared_ptr<ZSMTPServer> &server)
{
    m_server = server;
    setReason(QString(), nullptr);
    const bool shown = bool(server);
    for (QWidget *w : {static_cast<QWidget *>(_serverNameField), static_cast<QWidget *>(_serverHostField),
                       static_cast<QWidget *>(_serverPortField), static_cast<QWidget *>(_serverUserField),
                       static_cast<QWidget *>(_serverPasswordField), static_cast<QWidget *>(_serverSavePasswordCheckBox),
                       static_cast<QWidget *>(_serverSecurityPopUp), static_cast<QWidget *>(_serverAuthenticationPopUp),
                       static_cast<QWidget *>(_removeServerButton)})
        w->setEnabled(shown);
    _serverNameField->setText(shown ? server->name() : QString());
    _serverHostField->setText(shown ? server->hostName() : QString());
    // Read from the raw key rather than from port(), so an unset port shows as an empty field with
    // the default as placeholder, while a stored 587 shows as text.
    const quint32 port = shown ? server->objectForKey(QStringLiteral("Port")).toUInt() : 0;
    _serverPortField->setText(port ? QString::number(port) : QString());
    _serverPortField->setPlaceholderText(shown ? QString::number(server->defaultPort()) : QString());
    _serverUserField->setText(shown ? server->userName() : QString());
    // The password is not put in the field; the placeholder tells whether there is one. The
    // snapshot then holds an empty password, and anything typed counts as an edit.
    _serverPasswordField->clear();
    const bool stored = shown && !server->password().isEmpty();
    _serverPasswordField->setPlaceholderText(stored ? text("Stored in the keyring") : text("No password stored"));
    _serverPasswordField->setAccessibleDescription(_serverPasswordField->placeholderText());
    _serverSavePasswordCheckBox->setChecked(shown ? server->savesPassword() : false);
    _serverSecurityPopUp->setCurrentIndex(shown ? securityRowOf(server->SSLType()) : 0);
    _serverAuthenticationPopUp->setCurrentIndex(shown ? int(std::clamp<qint64>(server->authType(), 0, 2)) : 0);
    // Taken last, once the fields are filled. An earlier snapshot would differ from them, and the
    // next commit would write values nobody had edited.
    m_shown = fieldValues();
}

QVariantMap ZOutgoingServersSheet::fieldValues() const
{
    return {{QStringLiteral("name"), _serverNameField->text()},
            {QStringLiteral("host"), _serverHostField->text()},
            {QStringLiteral("port"), _serverPortField->text()},
            {QStringLiteral("user"), _serverUserField->text()},
            {QStringLiteral("password"), _serverPasswordField->text()},
            {QStringLiteral("save"), _serverSavePasswordCheckBox->isChecked()},
            {QStringLiteral("security"), _serverSecurityPopUp->currentIndex()},
            {QStringLiteral("authentication"), _serverAuthenticationPopUp->currentIndex()}};
}

void ZOutgoingServersSheet::setReason(const QString &reason, QWidget *field)
{
    _serverErrorLabel->setText(reason);
    _serverErrorLabel->setVisible(!reason.isEmpty());
    if (field) {
        field->setAccessibleDescription(reason);
        field->setFocus();
    }
}

bool ZOutgoingServersSheet::validate()
{
    // The reasons are worked out while the array is built, and the first one that is not empty, in
    // this order, is shown. The host is looked at twice: for control characters as typed, then for
    // being blank once trimmed. The password is not checked.
    const std::pair<QString, QLineEdit *> checks[] = {
        {zaccounts::controlCharacterReason(_serverNameField->text(), text("server name")), _serverNameField},
        {zaccounts::controlCharacterReason(_serverHostField->text(), text("host name")), _serverHostField},
        {_serverHostField->text().trimmed().isEmpty() ? text("Enter the outgoing server's host name.") : QString(),
         _serverHostField},
        {zaccounts::portReason(_serverPortField->text()), _serverPortField},
        {zaccounts::controlCharacterReason(_serverUserField->text(), text("user name")), _serverUserField},
    };
    for (const auto &[reason, field] : checks) {
        if (!reason.isEmpty()) {
            setReason(reason, field);
            return false;
        }
    }
    setReason(QString(), nullptr);
    return true;
}

bool ZOutgoingServersSheet::commitEdits()
{
    // Untouched fields skip the checks as well. So a server just added can be left with its host
    // still empty, and done removes it when the sheet closes.
    if (m_server && fieldValues() != m_shown) {
        if (!validate())
            return false;
        const QVariantMap now = fieldValues();
        // Limits the writes to fields the user changed, so a value the sheet cannot show exactly,
        // such as an unlisted security type, is kept when another field is edited.
        auto has = [&](const char *key) { return now.value(QLatin1String(key)) != m_shown.value(QLatin1String(key)); };
        const auto server = m_server;
        if (has("name"))
            server->setName(_serverNameField->text().trimmed().isEmpty() ? QString() : _serverNameField->text().trimmed());
        if (has("host"))
            server->setHostName(_serverHostField->text().trimmed());
        // validate has passed the text by now, so 587 is set as it stands, and text that yields no
        // port returns the server to its default.
        if (has("port")) {
            if (const auto port = zaccounts::portFromText(_serverPortField->text()))
                server->setPort(*port);
            else
                server->setDefaultPort();
        }
        if (has("user"))
            server->setUserName(_serverUserField->text().isEmpty() ? QString() : _serverUserField->text());
        if (has("security"))
            server->setSSLType(securityTypes[std::clamp(_serverSecurityPopUp->currentIndex(), 0, 2)]);
        if (has("authentication"))
            server->setAuthType(_serverAuthenticationPopUp->currentIndex());
        if (has("save"))
            server->setSavesPassword(_serverSavePasswordCheckBox->isChecked());
        // Comes after the save flag is set. A typed password is written; with none typed but the
        // check box changed, the existing password is set again under the new flag.
        if (!_serverPasswordField->text().isEmpty())
            server->setPassword(_serverPasswordField->text());
        else if (has("save"))
            server->setPassword(server->password());
        save();
        // Takes a new snapshot, so a second commit finds nothing to write, and clears the typed
        // password from the field.
        showServer(server);
        // m_shownRow still names the row being left here, since selectionDidChange moves it on
        // after the commit.
        if (m_shownRow >= 0 && m_shownRow < _serversList->count())
            _serversList->item(m_shownRow)->setText(titleOf(*server));
    }
    const QString chosen = _defaultServerPopUp->currentData().toString();
    const auto current = servers()->defaultSMTPServer();
    if ((current ? current->identifier() : QString()) != chosen) {
        servers()->setDefaultSMTPServer(chosen.isEmpty() ? nullptr : servers()->SMTPServerWithIdentifier(chosen));
        save();
    }
    return true;
}

bool ZOutgoingServersSheet::save()
{
    const bool saved = servers()->saveChanges();
    if (!saved)
        zpane::beginAlertSheet(this, zpane::ZAlertStyle::Critical, text("The outgoing servers could not be saved."),
                               text("The settings could not be written. The changes stay until the program quits."),
                               zpane::ZAlertButtons::OK);
    return saved;
}

void ZOutgoingServersSheet::selectionDidChange()
{
    if (m_changingSelection)
        return;
    const int row = _serversList->currentRow();
    if (row == m_shownRow)
        return;
    // The list has already moved to the new row by now, so a refusal moves it back. The flag makes
    // the nested signal return at once.
    if (!commitEdits()) {
        m_changingSelection = true;
        _serversList->setCurrentRow(m_shownRow);
        m_changingSelection = false;
        return;
    }
    m_shownRow = row;
    const auto list = servers()->SMTPServers();
    showServer(row >= 0 && row < list.size() ? list.at(row) : nullptr);
}

void ZOutgoingServersSheet::addServer()
{
    // reload below refills the fields, so pending edits have to be written before the new server
    // is listed.
    if (!commitEdits())
        return;
    auto server = std::make_shared<ZSMTPServer>();
    server->setName(text("New Server"));
    // The list's order and identifiers come from the manager; the new
    // server is saved once it has a host.
    auto list = servers()->SMTPServers();
    list << server;
    servers()->setSMTPServers(list);
    m_server = server;
    reload();
    _serverHostField->setFocus();
}

void ZOutgoingServersSheet::removeServer()
{
    const auto server = m_server;
    if (!server)
        return;
    zpane::beginAlertSheet(this, zpane::ZAlertStyle::Warning,
                           zFormat(text("Are you sure you want to remove the outgoing server \"%@\"?"), titleOf(*server)),
                           text("Accounts that send through it will have no outgoing server."),
                           zpane::ZAlertButtons::OKCancel,
                           [sheet = QPointer<ZOutgoingServersSheet>(this), server](bool ok) {
                               // The answer can come after the sheet is gone, and the QPointer is
                               // null then. The server stays alive through the shared pointer
                               // captured beside it.
                               if (!sheet || !ok)
                                   return;
                               const auto manager = servers();
                               // The default is cleared before the removal, so it is not left
                               // naming a server that has gone from the list.
                               if (const auto current = manager->defaultSMTPServer(); current && current->isEqual(*server))
                                   manager->setDefaultSMTPServer(nullptr);
                               manager->removeSMTPServer(server);
                               sheet->m_server.reset();
                               sheet->save();
                               sheet->reload();
                           });
}

void ZOutgoingServersSheet::done(int result)
{
    // QDialog sends accept, reject and the closing of its window through done. Escape therefore
    // writes the edits just as Done does, and a refusal keeps the sheet open in those cases too.
    if (!commitEdits())
        return;
    // A server left without a host is not kept.
    for (const auto &server : servers()->SMTPServers())
        if (server->hostName().isEmpty())
            servers()->removeSMTPServer(server);
    save();
    QDialog::done(result);
}
