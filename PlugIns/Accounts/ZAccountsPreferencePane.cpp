/*
 * Joins the account list, the editor beside it and the shared account manager into one preference
 * pane. When the chosen row changes, tableViewSelectionDidChange commits the edits of the account
 * shown before showRow loads the next; adding, moving by button or key and leaving the pane commit
 * first too. m_shownRow is the row the editor stands for, and m_changingSelection mutes the
 * selection handler while the code resets the model and selects again. Changes are made in the
 * manager and written by save. The widgets exist from loadMainView on.
 */
#include "PlugIns/Accounts/ZAccountsPreferencePane.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Ostrel/app/ZAccountsPaneOpening.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZNotificationCenter.h"
#include "PlugIns/Accounts/ZAccountCheck.h"
#include "PlugIns/Accounts/ZAccountEditor.h"
#include "PlugIns/Accounts/ZAccountListModel.h"
#include "PlugIns/Accounts/ZOutgoingServersSheet.h"
#include "PlugIns/PaneSupport/ZPaneAlerts.h"
#include "ZMessage/service/ZService.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString text(const char *english)
{
    return ZLocalizedString("Accounts", english);
}

} // namespace

ZAccountsPreferencePane::ZAccountsPreferencePane()
{
    auto &center = ZNotificationCenter::defaultCenter();
    // The list changes elsewhere too (scripts, another window); the notices
    // may come from any thread, so the reload is posted.
    for (const QString &name : {ZAccountManagerDidAddAccountNotification, ZAccountManagerDidRemoveAccountNotification,
                                ZAccountManagerDidChangeNotification}) {
        // The pane may be deleted between the notice and the posted call, so a QPointer is carried
        // along and tested again inside.
        center.addObserver(this, name, nullptr, [pane = QPointer<ZAccountsPreferencePane>(this)](const ZNotification &) {
            QMetaObject::invokeMethod(pane, [pane] {
                if (pane)
                    pane->reloadList();
            }, Qt::QueuedConnection);
        });
    }
    // An IMAP account goes on or off line through a command: its row
    // follows when the change is made.
    for (const QString &name : {ZAccountDidChangeOnlineNotification, ZAccountDidChangeNameNotification}) {
        // A new name or online state moves no row, so a refresh is enough and the selection stays.
        // m_model is null until loadMainView has run.
        center.addObserver(this, name, nullptr, [pane = QPointer<ZAccountsPreferencePane>(this)](const ZNotification &) {
            QMetaObject::invokeMethod(pane, [pane] {
                if (pane && pane->m_model)
                    pane->m_model->refreshRows();
            }, Qt::QueuedConnection);
        });
    }
    // These two are answered directly, not posted. Before the view is loaded they do nothing,
    // since addAccount tests m_mainView and selectAccountWithIdentifier tests m_model.
    center.addObserver(this, ZAccountsPaneShouldAddAccountNotification, nullptr,
                       [this](const ZNotification &) { addAccount(); });
    center.addObserver(this, ZAccountsPaneShouldSelectAccountNotification, nullptr,
                       [this](const ZNotification &notification) {
                           selectAccountWithIdentifier(
                               notification.userInfo().value(ZAccountsPaneAccountIdentifierKey).toString());
                       });
}

ZAccountsPreferencePane::~ZAccountsPreferencePane()
{
    // Two of the observers hold a bare this, so they must be gone before the pane is.
    ZNotificationCenter::defaultCenter().removeObserver(this);
    if (m_check)
        m_check->cancel();
    // The model, the table and the editor are children of the view and go with it. If it was never
    // loaded, the pointer is null and the delete does nothing.
    delete m_mainView.data();
}

QWidget *ZAccountsPreferencePane::initialKeyView() const
{
    return _accountsTable;
}

QWidget *ZAccountsPreferencePane::loadMainView()
{
    if (m_mainView)
        return m_mainView;
    m_mainView = new QWidget;
    m_mainView->setObjectName(QStringLiteral("AccountsPane"));

    // Made in reading order: the tab chain follows it.
    auto *listLabel = new QLabel(text("A&ccounts:"), m_mainView);
    m_model = new ZAccountListModel(m_mainView);
    _accountsTable = new QTableView(m_mainView);
    _accountsTable->setObjectName(QStringLiteral("accountsTable"));
    _accountsTable->setAccessibleName(text("Accounts"));
    _accountsTable->setModel(m_model);
    listLabel->setBuddy(_accountsTable);
    _accountsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    _accountsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // No cell opens an editor, yet the check box of the Enabled column still works: the delegate
    // handles that click apart from the edit triggers.
    _accountsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control; otherwise it would step through the cells and
    // hold up the tab chain.
    _accountsTable->setTabKeyNavigation(false);
    _accountsTable->verticalHeader()->hide();
    _accountsTable->horizontalHeader()->setStretchLastSection(false);
    _accountsTable->horizontalHeader()->setSectionResizeMode(ZAccountListModel::NameColumn, QHeaderView::Stretch);
    _accountsTable->setDragEnabled(true);
    _accountsTable->setAcceptDrops(true);
    _accountsTable->setDropIndicatorShown(true);
    _accountsTable->setDragDropMode(QAbstractItemView::DragDrop);
    _accountsTable->setDefaultDropAction(Qt::MoveAction);
    // Drops go between rows and do not overwrite one, which matches the model: it refuses a drop
    // whose parent is a row.
    _accountsTable->setDragDropOverwriteMode(false);

    _addButton = new QPushButton(text("&Add Account"), m_mainView);
    _addButton->setObjectName(QStringLiteral("addButton"));
    _removeButton = new QPushButton(text("&Remove\u2026"), m_mainView);
    _removeButton->setObjectName(QStringLiteral("removeButton"));
    _moveUpButton = new QPushButton(text("Move &Up"), m_mainView);
    _moveUpButton->setObjectName(QStringLiteral("moveUpButton"));
    _moveUpButton->setToolTip(text("Ctrl+Up in the list"));
    _moveDownButton = new QPushButton(text("Move Do&wn"), m_mainView);
    _moveDownButton->setObjectName(QStringLiteral("moveDownButton"));
    _moveDownButton->setToolTip(text("Ctrl+Down in the list"));
    _editor = new ZAccountEditor(m_mainView);
    _revertButton = new QPushButton(text("Cancel Changes"), m_mainView);
    _revertButton->setObjectName(QStringLiteral("revertButton"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(_addButton);
    buttons->addWidget(_removeButton);
    buttons->addStretch();
    buttons->addWidget(_moveUpButton);
    buttons->addWidget(_moveDownButton);
    auto *left = new QVBoxLayout;
    left->addWidget(listLabel);
    left->addWidget(_accountsTable, 1);
    left->addLayout(buttons);
    auto *right = new QVBoxLayout;
    right->addWidget(_editor, 1);
    auto *revertRow = new QHBoxLayout;
    revertRow->addStretch();
    revertRow->addWidget(_revertButton);
    right->addLayout(revertRow);
    auto *layout = new QHBoxLayout(m_mainView);
    layout->addLayout(left, 2);
    layout->addLayout(right, 3);
    m_mainView->resize(860, 560);
    _minSize = QSize(760, 520);

    for (const auto &[keys, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Up), -1},
                                     std::pair{QKeySequence(Qt::CTRL | Qt::Key_Down), 1}}) {
        auto *shortcut = new QShortcut(keys, _accountsTable);
        // Active while the table itself has the focus, so Ctrl+Up and Ctrl+Down keep their own
        // meaning in the editor's fields.
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] { moveSelected(step); });
    }
    // Must come after setModel, which gives the table a new selection model; a connection to the
    // earlier one would hear nothing.
    connect(_accountsTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ZAccountsPreferencePane::tableViewSelectionDidChange);
    // The model has reset itself by now and the selection is lost, so the moved row is selected by
    // its index after the move.
    connect(m_model, &ZAccountListModel::rowMoved, this, [this](int, int to) {
        save();
        selectRow(to);
    });
    connect(m_model, &ZAccountListModel::enabledChanged, this, [this] { save(); });
    connect(_addButton, &QPushButton::clicked, this, &ZAccountsPreferencePane::addAccount);
    connect(_removeButton, &QPushButton::clicked, this, &ZAccountsPreferencePane::removeButtonClicked);
    connect(_moveUpButton, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(_moveDownButton, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(_revertButton, &QPushButton::clicked, this, &ZAccountsPreferencePane::revertButtonClicked);
    connect(_editor, &ZAccountEditor::checkRequested, this, &ZAccountsPreferencePane::checkRequested);
    connect(_editor, &ZAccountEditor::serversRequested, this, &ZAccountsPreferencePane::serversRequested);
    connect(_editor, &ZAccountEditor::edited, this, [this] {
        // While a new account is being filled in, its row follows the name and kind. Each setDraft
        // resets the model, so the row is selected again, with the handler muted so that typing
        // commits nothing.
        if (m_model->hasDraft() && _editor->isNew()) {
            const QString name = _editor->enteredName();
            const int kind = int(_editor->kind());
            // Indexed by the editor's kind, so the order must match the values of that enum, with
            // IMAP at 0.
            const QString kinds[] = {text("IMAP"), text("POP3"), text("Local")};
            m_changingSelection = true;
            m_model->setDraft(name.isEmpty() ? text("New Account") : name, kinds[kind]);
            selectRow(m_model->draftRow());
            m_changingSelection = false;
        }
        updateButtons();
    });

    // Comes last because it uses the editor and the buttons. It selects nothing on a first load;
    // didSelect picks the first row.
    reloadList();
    return m_mainView;
}

void ZAccountsPreferencePane::didSelect()
{
    if (!_editor)
        return;
    _editor->reloadServers();
    _editor->reloadSignatures();
    // The handler is not muted here, so selecting the first row also loads it into the editor.
    if (selectedRow() < 0 && m_model->rowCount() > 0)
        selectRow(0);
}

ZPreferencePane::UnselectReply ZAccountsPreferencePane::shouldUnselect()
{
    // Edits that are refused keep the user on this pane.
    return commitEdits() ? UnselectNow : UnselectCancel;
}

int ZAccountsPreferencePane::selectedRow() const
{
    if (!_accountsTable)
        return -1;
    const QModelIndexList rows = _accountsTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ZAccountsPreferencePane::selectRow(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    // Callers pass -1 on purpose when the list is empty: the index is then invalid, and both the
    // selection and the current row are cleared.
    if (!index.isValid()) {
        _accountsTable->selectionModel()->clear();
        return;
    }
    _accountsTable->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    _accountsTable->scrollTo(index);
}

void ZAccountsPreferencePane::reloadList()
{
    if (!m_model)
        return;
    // What is shown is noted before the reset and looked up after it by account, not by row, since
    // rows may have shifted. If row 0 was removed elsewhere, the account shown in row 2 is now
    // found in row 1.
    const bool draft = m_model->hasDraft();
    const auto shown = _editor->account();
    m_changingSelection = true;
    m_model->reload();
    const int row = draft ? m_model->draftRow() : shown ? m_model->rowOfAccount(shown) : -1;
    // The editor is not touched in this case, so text typed but not yet committed survives a
    // change of the list.
    if (row >= 0) {
        selectRow(row);
        m_shownRow = row;
    } else if (shown || (!draft && _editor->isShowing())) {
        // The shown account is gone (removed elsewhere).
        _editor->showNothing();
        m_shownRow = -1;
        // The first row takes the place of the lost account, or nothing when the list is empty.
        // The handler is muted, so showRow is called by hand below.
        selectRow(m_model->rowCount() > 0 ? 0 : -1);
        m_changingSelection = false;
        showRow(selectedRow());
    }
    m_changingSelection = false;
    updateButtons();
}

void ZAccountsPreferencePane::tableViewSelectionDidChange()
{
    if (m_changingSelection)
        return;
    const int row = selectedRow();
    if (row == m_shownRow)
        return;
    // Noted before commitEdits, which can turn the draft into an account and select it. With two
    // accounts and the draft in row 2, choosing row 0 first stores the new account in row 2;
    // looking up the target by pointer then leads back to row 0.
    const auto target = m_model->accountAtRow(row);
    const bool targetIsDraft = m_model->hasDraft() && row == m_model->draftRow();
    if (!commitEdits()) {
        // Stay on the account whose edits were refused.
        m_changingSelection = true;
        selectRow(m_shownRow);
        m_changingSelection = false;
        return;
    }
    // Writing may have added a row: the chosen account is found again.
    const int chosen = target ? m_model->rowOfAccount(target) : targetIsDraft && m_model->hasDraft() ? m_model->draftRow() : -1;
    m_changingSelection = true;
    selectRow(chosen);
    m_changingSelection = false;
    showRow(chosen);
}

// Loads a row without committing what the editor held, so earlier edits must be dealt with before
// the call. For row -1 the editor is given a null account.
void ZAccountsPreferencePane::showRow(int row)
{
    m_shownRow = row;
    if (m_model->hasDraft() && row == m_model->draftRow())
        return; // the editor already shows the new account
    _editor->showAccount(m_model->accountAtRow(row));
    updateButtons();
}

void ZAccountsPreferencePane::updateButtons()
{
    const int row = selectedRow();
    // The draft can be removed but not moved. With three accounts and a draft, row 2 can go up but
    // not down, and row 3 has just the Remove button.
    const int accounts = m_model->rowCount() - (m_model->hasDraft() ? 1 : 0);
    const bool isAccount = row >= 0 && row < accounts;
    _removeButton->setEnabled(row >= 0);
    _moveUpButton->setEnabled(isAccount && row > 0);
    _moveDownButton->setEnabled(isAccount && row + 1 < accounts);
    // Depends on something being shown, not on whether it was edited.
    _revertButton->setEnabled(_editor->isShowing());
}

bool ZAccountsPreferencePane::save()
{
    // When writing fails the user is told, but the change stays in the manager and the callers
    // here carry on as after a success.
    bool saved = ZAccountManager::sharedAccountManager()->saveChanges();
    if (!saved)
        zpane::beginAlertSheet(m_mainView, zpane::ZAlertStyle::Critical, text("Your accounts could not be saved."),
                               text("The settings could not be written. The changes stay until the program quits."),
                               zpane::ZAlertButtons::OK);
    return saved;
}

// Answers whether the caller may go on: true when there is nothing to write or the edits have
// reached the manager, even if save failed; false when they were refused and must stay on screen.
// For a new account it lowers m_changingSelection on the way out, so callers raise that flag after
// this call, not before.
bool ZAccountsPreferencePane::commitEdits()
{
    if (!_editor || !_editor->isShowing() || !_editor->isModified())
        return true;
    if (!_editor->validate())
        return false;
    const auto manager = ZAccountManager::sharedAccountManager();
    if (_editor->isNew()) {
        std::shared_ptr<ZAccount> account;
        // A throw leaves the draft row and the editor as they were, so the entries can be
        // corrected and tried again.
        try {
            account = _editor->makeAccount();
        } catch (const ZException &e) {
            zpane::beginAlertSheet(m_mainView, zpane::ZAlertStyle::Critical, text("The account could not be made."),
                                   e.reason(), zpane::ZAlertButtons::OK);
            return false;
        }
        // Added last, where the new row stood; the manager gives it its
        // identifier and so its folder.
        m_changingSelection = true;
        // The draft goes before the account arrives, so the two are not counted together: with two
        // accounts, row 2 passes from the one to the other.
        m_model->clearDraft();
        manager->addAccount(account);
        // Must follow addAccount, since the folder depends on the identifier given there. The
        // returned store is not used.
        account->localStore();
        save();
        m_model->reload();
        m_shownRow = m_model->rowOfAccount(account);
        selectRow(m_shownRow);
        m_changingSelection = false;
        // From here on the editor holds an existing account, so the next commit applies edits to
        // it and does not make a second one.
        _editor->showAccount(account);
        updateButtons();
        return true;
    }
    const auto account = _editor->account();
    _editor->applyTo(account);
    save();
    _editor->didSave();
    // No row was added or moved, so the texts are refreshed and the selection is kept.
    m_model->refreshRows();
    return true;
}

void ZAccountsPreferencePane::addAccount()
{
    // The editor is about to be taken over, so the edits in it are committed first; if they are
    // refused, no new row appears.
    if (!m_mainView || !commitEdits())
        return;
    // A draft that is still there is used again, so there is one at most. One that was edited has
    // just become an account, and a fresh draft is begun.
    if (!m_model->hasDraft()) {
        m_changingSelection = true;
        m_model->setDraft(text("New Account"), text("IMAP"));
        m_shownRow = m_model->draftRow();
        selectRow(m_shownRow);
        m_changingSelection = false;
        _editor->showNewAccount(ZAccountEditor::Kind::IMAP);
    }
    _editor->tabs()->setCurrentIndex(0);
    updateButtons();
    _editor->firstField()->setFocus();
}

bool ZAccountsPreferencePane::selectAccountWithIdentifier(const QString &identifier)
{
    if (!m_model)
        return false;
    const auto account = ZAccountManager::sharedAccountManager()->accountWithIdentifier(identifier);
    const int row = account ? m_model->rowOfAccount(account) : -1;
    if (row < 0)
        return false;
    // Not muted, so the handler commits pending edits and may put the old row back. The comparison
    // below tells the caller whether the account was really reached.
    selectRow(row);
    return selectedRow() == row;
}

void ZAccountsPreferencePane::selectAccount(const std::shared_ptr<ZAccount> &account)
{
    if (account)
        selectAccountWithIdentifier(account->identifier());
}

void ZAccountsPreferencePane::editClicked()
{
    if (!_editor || selectedRow() < 0)
        return;
    _editor->tabs()->setCurrentIndex(0);
    if (QWidget *field = _editor->firstField())
        field->setFocus(Qt::OtherFocusReason);
}

void ZAccountsPreferencePane::revertButtonClicked()
{
    // A new account has no stored values to go back to, so its row is dropped and the first
    // remaining row, if there is one, is shown.
    if (_editor->isNew()) {
        m_changingSelection = true;
        m_model->clearDraft();
        _editor->showNothing();
        m_shownRow = -1;
        selectRow(m_model->rowCount() > 0 ? 0 : -1);
        m_changingSelection = false;
        showRow(selectedRow());
        return;
    }
    // Edits reach the account through commitEdits and not before, so showing the same account
    // again puts its own values back in the fields.
    _editor->showAccount(_editor->account());
    updateButtons();
}

void ZAccountsPreferencePane::removeButtonClicked()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // Nothing of the draft has been stored, so it goes without a question.
    if (m_model->hasDraft() && row == m_model->draftRow()) {
        revertButtonClicked();
        return;
    }
    const auto account = m_model->accountAtRow(row);
    if (!account)
        return;
    const QString folder = account->directoryPath();
    const QString message = account->isIMAPAccount()
        ? text("The account's copy of the server's mail stays on disk in \"%@\"; the mail on the server is not touched.")
        : text("The account's folders and mail stay on disk in \"%@\".");
    zpane::beginAlertSheet(m_mainView, zpane::ZAlertStyle::Warning,
                           zFormat(text("Are you sure you want to remove the account \"%@\"?"), account->name()),
                           zFormat(message, folder.isEmpty() ? text("the data folder") : folder),
                           zpane::ZAlertButtons::OKCancel,
                           [pane = QPointer<ZAccountsPreferencePane>(this), account](bool ok) {
                               // By the time of the answer the pane may be gone or the list
                               // changed. That is why the callback holds the account itself and
                               // not its row.
                               if (!pane || !ok)
                                   return;
                               const auto manager = ZAccountManager::sharedAccountManager();
                               // Looked up before the removal. It is -1 if the account has left
                               // the list meanwhile, which the clamp below turns into 0.
                               const int at = pane->m_model->rowOfAccount(account);
                               // Nothing of it is written any more, edits included.
                               pane->m_changingSelection = true;
                               pane->_editor->showNothing();
                               manager->removeAccount(account);
                               pane->save();
                               pane->m_model->reload();
                               pane->m_shownRow = -1;
                               const int count = pane->m_model->rowCount();
                               // Selects the row that moved up into the gap, or else the last one.
                               // Of three accounts, removing row 0 selects row 0, and removing row
                               // 2 gives min(2, 1) = 1.
                               pane->selectRow(count == 0 ? -1 : std::min(std::max(at, 0), count - 1));
                               pane->m_changingSelection = false;
                               pane->showRow(pane->selectedRow());
                           });
}

// The step is -1 or 1. Moving row 1 down passes index 3 to the manager, so the account ends in row
// 2; index 2 would leave it where it is. Moving row 2 up passes index 1.
void ZAccountsPreferencePane::moveSelected(int step)
{
    const int row = selectedRow();
    const auto account = m_model->accountAtRow(row);
    const auto manager = ZAccountManager::sharedAccountManager();
    const int count = int(manager->numberOfAccounts());
    // commitEdits stands last, so edits are written just when the move can be made. The draft and
    // an empty selection have already failed with a null account.
    if (!account || row + step < 0 || row + step >= count || !commitEdits())
        return;
    // The manager puts the account before the one at the second index.
    manager->moveAccountAtIndex(row, step < 0 ? row - 1 : row + 2);
    save();
    m_changingSelection = true;
    m_model->reload();
    // The editor goes on showing the same account, so its row number is all that needs updating.
    m_shownRow = m_model->rowOfAccount(account);
    selectRow(m_shownRow);
    m_changingSelection = false;
    updateButtons();
}

void ZAccountsPreferencePane::checkRequested()
{
    // One check at a time: an earlier one is cancelled and let go before the editor's present
    // values are used.
    if (m_check) {
        m_check->cancel();
        m_check.reset();
    }
    QString reason;
    const std::shared_ptr<ZService> service = _editor->serviceForCheck(&reason);
    // Without a service there is nothing to try, and the reason given by the editor takes the
    // place of a result.
    if (!service) {
        _editor->showCheckResult(reason);
        return;
    }
    _editor->showCheckResult(text("Checking\u2026"));
    auto check = std::make_shared<ZAccountCheck>(
        service, [pane = QPointer<ZAccountsPreferencePane>(this)](bool accepted, const QString &answer) {
            if (!pane || !pane->_editor)
                return;
            pane->m_check.reset();
            pane->_editor->showCheckResult(accepted ? answer : zFormat(text("The check failed: %@"), answer));
        });
    if (!ZAccountCheck::start(check)) {
        _editor->showCheckResult(text("The check could not be started."));
        return;
    }
    // Kept so that the next request or the destructor can cancel it.
    m_check = check;
}

void ZAccountsPreferencePane::serversRequested()
{
    // The sheet is made on first use and kept, so this connection is made once. However the sheet
    // is closed, the editor then reloads its servers.
    if (!_serversSheet) {
        _serversSheet = new ZOutgoingServersSheet(m_mainView);
        connect(_serversSheet, &QDialog::finished, this, [this] {
            if (_editor)
                _editor->reloadServers();
        });
    }
    // A sheet used before may show old entries, so it is filled again at each opening.
    _serversSheet->reload();
    _serversSheet->open();
}

namespace {

// The object Qt's plugin loader creates for this plug-in. As a Q_OBJECT class declared in a source
// file, it needs the .moc include at the end, or its meta-object would be missing.
class ZAccountsPreferencePaneFactory : public QObject, public ZPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZPreferencePaneFactory_iid)
    Q_INTERFACES(ZPreferencePaneFactory)
public:
    std::unique_ptr<ZPreferencePane> createPane(const std::shared_ptr<ZBundle> &) override
    {
        // The bundle is not used; each call gives the caller a new pane to own.
        return std::make_unique<ZAccountsPreferencePane>();
    }
};

} // namespace

#include "ZAccountsPreferencePane.moc"
