/*
 * Runs the dialog that edits a rule's description, account restriction and conditions, with empty
 * hooks for an actions area. beginSheetForAbstractRule() builds the window on first use, refills
 * the accounts menu, spreads the rule's search term over the condition rows and opens the dialog.
 * Edits in rows come back through delegate calls that update the OK button and the reason line. OK
 * or Cancel leads to sheetDidEnd(), which calls the caller's callback before the message is let
 * go; searchTerm() rebuilds one term from the rows and accounts. The window and its rows are
 * reused for the next sheet, so setup has to overwrite the state left by the last one.
 */
#include "Ostrel/mainwindow/rules/ZAbstractRulePanel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"
#include "Ostrel/mainwindow/rules/ZSheetHeight.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/terms/ZCompoundTerms.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/text/ZCompletionController.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZAppKit/text/ZFindPasteboard.h"
#include "ZAppKit/views/ZLineLayoutView.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZStringTerm.h"
#include "ZMessage/store/ZFolderNames.h"

namespace {

constexpr const char *sheetTable = "RulePanel";

// The sub-terms a compound criteria stands for as rows, and the match
// tag; empty when the criteria is one row.
ZSearchTermList sheetSubTermsOf(const std::shared_ptr<ZSearchTerm> &criteria, qint64 *match)
{
    // Some compound terms are shown as a single row: a sent-date and-term here, and the anywhere
    // and any-recipient or-terms below. For those the result is empty and the caller keeps the
    // term whole.
    if (const auto andTerm = std::dynamic_pointer_cast<ZAndTerm>(criteria);
        andTerm && andTerm->terms() && !ostrel::isSentDateTerm(*andTerm)) {
        *match = 0;
        return *andTerm->terms();
    }
    if (const auto orTerm = std::dynamic_pointer_cast<ZOrTerm>(criteria);
        orTerm && orTerm->terms() && !ostrel::isAnywhereTerm(*orTerm) && !ostrel::isAnyRecipientStringTerm(*orTerm) &&
        !ostrel::isAnyRecipientABTerm(*orTerm)) {
        *match = 1;
        return *orTerm->terms();
    }
    return {};
}

} // namespace

// The application object is the parent, so it must exist before a panel is made.
ZAbstractRulePanel::ZAbstractRulePanel()
    : QObject(QCoreApplication::instance())
{
    // The sheet's window goes while the application still stands: widgets
    // deleted with the application object itself (this panel's parent) are
    // torn down after the widget system, and a pop-up that was opened then
    // leaks what it made.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { delete _window.data(); });
}

ZAbstractRulePanel::~ZAbstractRulePanel()
{
    // The window's signals to this panel are cut first; deleting it below would otherwise run
    // windowDestroyed() on a panel that is itself being destroyed.
    if (_window)
        disconnect(_window, nullptr, this, nullptr);
    dropRows();
    delete _window.data();
}

void ZAbstractRulePanel::dropRows()
{
    // The list is emptied before the first row is deleted, so code that runs during the deletions
    // finds no half-deleted rows in it.
    const QList<ZSearchTermItem *> rows = std::exchange(_searchTermItems, {});
    for (ZSearchTermItem *row : rows) {
        // Without a delegate a row cannot call back into the panel while it goes.
        row->setDelegate(nullptr);
        delete row;
    }
}

QDialog *ZAbstractRulePanel::window()
{
    // The window is built on first demand, and again if the earlier one was destroyed along with
    // its parent.
    if (!_window)
        loadWindow();
    return _window;
}

void ZAbstractRulePanel::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("RulePanel"));
    dialog->setWindowTitle(windowTitle());
    auto *layout = new QVBoxLayout(dialog);

    auto *nameRow = new QHBoxLayout;
    auto *nameLabel = new QLabel(ZLocalizedString(sheetTable, "Description:"), dialog);
    _descriptionField = new QLineEdit(dialog);
    _descriptionField->setObjectName(QStringLiteral("descriptionField"));
    _descriptionField->setAccessibleName(ZLocalizedString(sheetTable, "Description"));
    nameLabel->setBuddy(_descriptionField);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(_descriptionField, 1);
    layout->addLayout(nameRow);

    _criteriaBox = new QFrame(dialog);
    _criteriaBox->setObjectName(QStringLiteral("criteriaBox"));
    auto *criteriaLayout = new QVBoxLayout(_criteriaBox);
    criteriaLayout->setContentsMargins(0, 0, 0, 0);
    auto *matchRow = new QHBoxLayout;
    auto *ifLabel = new QLabel(ZLocalizedString(sheetTable, "If"), _criteriaBox);
    _matchPopUp = new QComboBox(_criteriaBox);
    _matchPopUp->setObjectName(QStringLiteral("matchPopUp"));
    _matchPopUp->setAccessibleName(ZLocalizedString(sheetTable, "Conditions to meet"));
    // Tags 0 and 1 are the values sheetSubTermsOf() reports and searchTerm() tests: 0 joins the
    // rows with an and-term, 1 with an or-term.
    ostrel::addTaggedItem(_matchPopUp, sheetTable, "all", 0);
    ostrel::addTaggedItem(_matchPopUp, sheetTable, "any", 1);
    ifLabel->setBuddy(_matchPopUp);
    auto *ofLabel = new QLabel(ZLocalizedString(sheetTable, "of the following conditions are met:"), _criteriaBox);
    _accountsPullDown = new QToolButton(_criteriaBox);
    _accountsPullDown->setObjectName(QStringLiteral("accountsPullDown"));
    _accountsPullDown->setText(ZLocalizedString(sheetTable, "Accounts"));
    _accountsPullDown->setAccessibleName(ZLocalizedString(sheetTable, "Accounts"));
    _accountsPullDown->setPopupMode(QToolButton::InstantPopup);
    _accountsPullDown->setFocusPolicy(Qt::StrongFocus);
    _accountsMenu = new QMenu(_accountsPullDown);
    _accountsMenu->setObjectName(QStringLiteral("accountsMenu"));
    _anyAccountItem = _accountsMenu->addAction(ZLocalizedString(sheetTable, "Any account"));
    _anyAccountItem->setCheckable(true);
    _anyAccountItem->setChecked(true);
    // The fixed item carries a plain number, while the account items added later carry the account
    // itself.
    _anyAccountItem->setData(qint64(-1));
    connect(_anyAccountItem, &QAction::triggered, this, &ZAbstractRulePanel::selectAnyAccount);
    _accountsPullDown->setMenu(_accountsMenu);
    matchRow->addWidget(ifLabel);
    matchRow->addWidget(_matchPopUp);
    matchRow->addWidget(ofLabel);
    matchRow->addStretch(1);
    matchRow->addWidget(_accountsPullDown);
    criteriaLayout->addLayout(matchRow);
    _criteriaLLBox = new QFrame(_criteriaBox);
    _criteriaLLBox->setObjectName(QStringLiteral("criteriaLLBox"));
    _criteriaLLBox->setFrameShape(QFrame::Box);
    auto *boxLayout = new QVBoxLayout(_criteriaLLBox);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    _criteriaLLView = new ZLineLayoutView(_criteriaLLBox);
    _criteriaLLView->setObjectName(QStringLiteral("criteriaLLView"));
    _criteriaLLView->setAccessibleName(ZLocalizedString(sheetTable, "Conditions"));
    _criteriaLLView->setUsesAlternatingRowBackgroundColors(true);
    _criteriaLLView->setDelegate(this);
    boxLayout->addWidget(_criteriaLLView);
    criteriaLayout->addWidget(_criteriaLLBox);
    layout->addWidget(_criteriaBox);

    _actionsBox = new QFrame(dialog);
    _actionsBox->setObjectName(QStringLiteral("actionsBox"));
    auto *actionsLayout = new QVBoxLayout(_actionsBox);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    // _window is not set yet at this point, so code building the actions area must use the frame
    // and layout it is given. Calling window() from there would start a second dialog.
    buildActionsArea(_actionsBox, actionsLayout);
    layout->addWidget(_actionsBox);

    _reasonLabel = new QLabel(dialog);
    _reasonLabel->setObjectName(QStringLiteral("reasonLabel"));
    _reasonLabel->setWordWrap(true);
    layout->addWidget(_reasonLabel);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    _cancelButton = new QPushButton(ZLocalizedString("Common", "Cancel"), dialog);
    _cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, so Cancel would take over
    // the Return key while it has the focus.
    _cancelButton->setAutoDefault(false);
    _OKButton = new QPushButton(ZLocalizedString("Common", "OK"), dialog);
    _OKButton->setObjectName(QStringLiteral("OKButton"));
    _OKButton->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(_cancelButton);
    buttons->addWidget(_OKButton);
    layout->addLayout(buttons);

    connect(_OKButton, &QPushButton::clicked, this, &ZAbstractRulePanel::OKButtonClicked);
    connect(_cancelButton, &QPushButton::clicked, this, &ZAbstractRulePanel::cancelButtonClicked);
    // Escape and the window's close box cancel.
    connect(dialog, &QDialog::rejected, this, [this] {
        if (_sheetOpen)
            cancelButtonClicked();
    });
    connect(_descriptionField, &QLineEdit::textChanged, this, &ZAbstractRulePanel::updateOKButton);
    connect(dialog, &QObject::destroyed, this, &ZAbstractRulePanel::windowDestroyed);
    // This must come before windowDidLoad(), which sizes the dialog through _window and inserts
    // the first row.
    _window = dialog;
    windowDidLoad();
}

void ZAbstractRulePanel::windowDestroyed()
{
    // The window went with the window it was a sheet on: the rows' views
    // went with it; the next sheet starts afresh.
    dropRows();
    dropActionRows();
    // The caller still gets its callback, with Cancel, when the parent window took an open sheet
    // with it.
    if (_sheetOpen)
        sheetDidEnd(Cancel);
}

// The base panel has no actions; the frame stays empty.
void ZAbstractRulePanel::buildActionsArea(QFrame *, QVBoxLayout *) {}

void ZAbstractRulePanel::windowDidLoad()
{
    _descriptionField->setText(QString());
    // Gives the panel one row from the start, which setupCriteriaForRule() then reuses for the
    // first condition.
    _insertNewSearchTermItemAtIndex(0);
    // The dialog takes its natural size first, because that size becomes the minimum below.
    _window->adjustSize();
    // Only the width is the user's; the height follows the rows.
    _window->setMinimumSize(_window->size());
    // The huge maximum leaves the width free, while the height is pinned to its present value
    // until fitHeightToRows() sets it anew.
    _window->setMaximumSize(100000, _window->height());
    fitHeightToRows();
    updateOKButton();
}

void ZAbstractRulePanel::beginSheetForAbstractRule(const std::shared_ptr<ZAbstractRule> &rule,
                                                   const std::shared_ptr<ZMessage> &message, QWidget *parentWindow,
                                                   QObject *delegate, DidEnd didEnd, const QVariant &contextInfo)
{
    // There is one window and one stored callback, so a second request is turned down and its
    // callback is not called.
    if (_sheetOpen) {
        ZLog("%@: a sheet is open already", QStringLiteral("-[ZAbstractRulePanel beginSheetForRule:]"));
        QApplication::beep();
        return;
    }
    // The window has to exist before the next steps, which use its menu and rows.
    QDialog *dialog = window();
    // Message and folder are set before setupForRule(), which may fill the first row from the
    // message.
    _message = message;
    _folder = message ? message->folder() : nullptr;
    // The account items must be in place before the rule is set up, since setAccountsTerm() puts
    // its check marks on them.
    _updateAccountsPullDown();
    setupForRule(rule);
    _sheetDelegate = delegate;
    // Remembers whether a delegate was given at all, so that sheetDidEnd() can tell "none given"
    // from "gone since".
    _hadDelegate = delegate != nullptr;
    _didEnd = std::move(didEnd);
    _contextInfo = contextInfo;
    _sheetOpen = true;
    QWidget *top = parentWindow ? parentWindow->window() : nullptr;
    if (dialog->parentWidget() != top) {
        const QSize size = dialog->size();
        // The size is saved and put back around the change of parent, so the width the user chose
        // is kept.
        dialog->setParent(top, Qt::Dialog);
        dialog->resize(size);
    }
    // With a parent, just that window is blocked; without one, the whole application is.
    dialog->setWindowModality(top ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
}

void ZAbstractRulePanel::OKButtonClicked()
{
    // The rule is checked once more here and does not rely on the button's enabled state alone.
    if (!_sheetOpen || !isValid())
        return;
    // The rows finish their pending edits before the callback runs, as the callback may ask for
    // searchTerm().
    validateEditing();
    sheetDidEnd(OK);
}

void ZAbstractRulePanel::cancelButtonClicked()
{
    if (!_sheetOpen)
        return;
    abortEditing();
    sheetDidEnd(Cancel);
}

void ZAbstractRulePanel::sheetDidEnd(int returnCode)
{
    // Cleared before hiding, so a rejected signal or a second click finds no open sheet and does
    // not end it twice.
    _sheetOpen = false;
    if (_window) {
        const QSignalBlocker blocker(_window.data());
        _window->hide();
    }
    // Callback and context are moved out of the members first, so they are used once and the panel
    // keeps nothing they hold alive afterwards.
    const DidEnd didEnd = std::exchange(_didEnd, {});
    const QVariant context = std::exchange(_contextInfo, {});
    // A callback given without a delegate is called in any case; one given with a delegate is
    // skipped when that delegate no longer exists.
    if (didEnd && (!_hadDelegate || _sheetDelegate))
        didEnd(this, returnCode, context);
    // Comes after the callback, so message and folder are still set while it runs.
    cleanup();
    // Not a child of the window it was a sheet on any more, so that
    // window may go.
    if (_window && _window->parentWidget()) {
        const QSize size = _window->size();
        _window->setParent(nullptr, Qt::Dialog);
        _window->resize(size);
    }
}

void ZAbstractRulePanel::cleanup()
{
    // A closed panel thus does not keep a message or its folder alive until the next sheet.
    _message.reset();
    _folder.reset();
}

QString ZAbstractRulePanel::description() const
{
    return _descriptionField ? _descriptionField->text() : QString();
}

void ZAbstractRulePanel::_updateAccountsPullDown()
{
    for (QAction *item : std::as_const(_accountItems))
        delete item;
    _accountItems.clear();
    // actions() returns a list of its own, so deleting separators while walking it does not
    // disturb the loop. "Any account" is neither a separator nor in _accountItems, so it survives
    // each refill.
    for (QAction *item : _accountsMenu->actions())
        if (item->isSeparator())
            delete item;
    const auto accounts = ZAccountManager::sharedAccountManager()->accounts();
    // With no accounts the menu holds just "Any account", without a separator under it.
    if (accounts.isEmpty())
        return;
    _accountsMenu->addSeparator();
    for (const auto &account : accounts) {
        // A panel that cannot edit rules offers POP3 accounts alone.
        if (!canEditRule() && !std::dynamic_pointer_cast<ZPOP3Account>(account))
            continue;
        QAction *item = _accountsMenu->addAction(account->name());
        item->setCheckable(true);
        // The item holds a shared pointer, so the account lives at least as long as its menu
        // entry.
        item->setData(QVariant::fromValue(account));
        connect(item, &QAction::triggered, this, [this, item] { selectAccount(item); });
        _accountItems << item;
    }
}

void ZAbstractRulePanel::selectAnyAccount()
{
    // An explicit choice replaces the stored term and lifts the block that missing accounts put on
    // OK.
    _keptAccountsTerm.reset();
    _accountsGone = false;
    // Clicking an item that is already checked unchecks it, so the mark is set again here.
    // setChecked() does not emit triggered(), so this does not lead back into the handlers.
    _anyAccountItem->setChecked(true);
    for (QAction *item : std::as_const(_accountItems))
        item->setChecked(false);
    updateOKButton();
}

void ZAbstractRulePanel::selectAccount(QAction *item)
{
    // From here on accountsTerm() is built from the check marks and no longer returns the term the
    // rule came with.
    _keptAccountsTerm.reset();
    _accountsGone = false;
    // The item's check mark has flipped already when it was triggered.
    bool anyMarked = false;
    for (QAction *account : std::as_const(_accountItems))
        anyMarked = anyMarked || account->isChecked();
    // "Any account" is checked exactly when no account is. Unchecking the single checked account
    // therefore brings it back, so the menu is not left without a mark.
    _anyAccountItem->setChecked(!anyMarked);
    Q_UNUSED(item);
    updateOKButton();
}

std::shared_ptr<ZSearchTerm> ZAbstractRulePanel::accountsTerm() const
{
    // An untouched stored term wins over the check marks, which may show just part of it. Null
    // means the rule is not limited to accounts.
    if (_keptAccountsTerm)
        return _keptAccountsTerm;
    if (_anyAccountItem->isChecked())
        return nullptr;
    QList<std::shared_ptr<ZAccount>> accounts;
    for (QAction *item : _accountItems)
        if (item->isChecked())
            accounts << item->data().value<std::shared_ptr<ZAccount>>();
    return accounts.isEmpty() ? nullptr : ostrel::accountsTermWithAccounts(accounts);
}

void ZAbstractRulePanel::setAccountsTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    // May be called before the window was shown; this makes sure the menu items exist.
    window();
    for (QAction *item : std::as_const(_accountItems))
        item->setChecked(false);
    _keptAccountsTerm.reset();
    _accountsGone = false;
    if (!term) {
        _anyAccountItem->setChecked(true);
        return;
    }
    _anyAccountItem->setChecked(false);
    // Accounts are matched by object, not by name. An account of the term without a menu entry
    // gets no mark but stays in the kept term.
    const auto accounts = ostrel::accountsOfTerm(term);
    for (const auto &account : accounts)
        for (QAction *item : std::as_const(_accountItems))
            if (item->data().value<std::shared_ptr<ZAccount>>() == account)
                item->setChecked(true);
    // The stored term goes back as it was (accounts missing for a while
    // stay in it) until the user marks accounts; one whose accounts are
    // all gone must be fixed first, never saved as no account at all.
    _keptAccountsTerm = term;
    // Set when the term yields no account at all; invalidReason() then keeps OK disabled until the
    // user chooses.
    _accountsGone = accounts.isEmpty();
}

ZCompletionController *ZAbstractRulePanel::completionController()
{
    // One controller serves all rows and is owned by the panel.
    if (!_completionController)
        _completionController = new ZCompletionController(this);
    return _completionController;
}

QString ZAbstractRulePanel::invalidReason() const
{
    // The checks run in a fixed order and the first failure is the one shown: description, lost
    // accounts, incomplete row, no row. An empty result means the rule can be saved.
    if (description().isEmpty())
        return ZLocalizedString(sheetTable, "Type a description.");
    if (_accountsGone)
        return ZLocalizedString(sheetTable, "The accounts of this rule are gone: choose accounts or any account.");
    bool anyValid = false;
    for (const ZSearchTermItem *row : _searchTermItems) {
        if (!row->isValid())
            return ZLocalizedString(sheetTable, "Complete or remove the incomplete condition.");
        // Reached only by a valid row, as an invalid one has returned already; the flag stays
        // false just when there are no rows.
        anyValid = true;
    }
    if (!anyValid)
        return ZLocalizedString(sheetTable, "Add a condition.");
    return QString();
}

bool ZAbstractRulePanel::isValid() const
{
    return invalidReason().isEmpty();
}

void ZAbstractRulePanel::updateOKButton()
{
    // Changes can arrive before the button has been created.
    if (!_OKButton)
        return;
    const QString reason = invalidReason();
    _OKButton->setEnabled(reason.isEmpty());
    // The text is set before the height is fitted, so a reason that wraps over several lines is
    // measured with its own text.
    _reasonLabel->setText(reason);
    // The reason line coming or going changes the sheet's height too.
    if (_reasonLabel->isVisibleTo(_window) != !reason.isEmpty()) {
        // isVisibleTo() tells whether the label would show if the dialog were shown, so the
        // comparison also works before the sheet opens.
        _reasonLabel->setVisible(!reason.isEmpty());
        fitHeightToRows();
    }
}

std::shared_ptr<ZSearchTerm> ZAbstractRulePanel::searchTerm() const
{
    ZSearchTermList terms;
    // Rows that give no term are skipped; if none gives one, the result is null even when accounts
    // are checked.
    for (const ZSearchTermItem *row : _searchTermItems)
        if (auto term = row->searchTerm())
            terms << term;
    if (terms.isEmpty())
        return nullptr;
    // A single condition is returned bare, whatever the match pop-up says.
    std::shared_ptr<ZSearchTerm> term = terms.first();
    if (terms.size() > 1)
        term = ostrel::selectedTag(_matchPopUp) == 1 ? std::shared_ptr<ZSearchTerm>(ZOrTerm::termWithTerms(terms))
                                                     : std::shared_ptr<ZSearchTerm>(ZAndTerm::termWithTerms(terms));
    // Accounts go first because setupCriteriaForRule() looks for them at index 0. Two rows r1 and
    // r2 with "any" and accounts A and B become and(accounts of A and B, or(r1, r2)).
    if (const auto accounts = accountsTerm())
        return ZAndTerm::termWithTerm(accounts, term);
    return term;
}

void ZAbstractRulePanel::setupForRule(const std::shared_ptr<ZAbstractRule> &rule)
{
    window();
    // A null rule means a new one: active, without description, with a default condition.
    _isActive = rule ? rule->isActive() : true;
    _descriptionField->setText(rule ? rule->name() : QString());
    setupCriteriaForRule(rule);
    setupActionsForRule(rule);
    // Height, Tab order and OK state depend on the rows, so they follow once both setups are done.
    fitHeightToRows();
    rebuildKeyViewChains();
    updateOKButton();
}

ZSearchTermItem *ZAbstractRulePanel::newItem(const std::shared_ptr<ZSearchTerm> &term)
{
    auto *row = new ZSearchTermItem(canEditRule() ? ZSearchTermItem::Rule : ZSearchTermItem::Filter, term, this);
    QWidget *view = row->mainView();
    // The view gets its natural height before it enters the list. Adding it there, and the row to
    // _searchTermItems, is left to the caller.
    view->resize(view->width(), view->sizeHint().height());
    row->setDelegate(this);
    return row;
}

void ZAbstractRulePanel::fillFromMessage(ZSearchTermItem *item, const char *method)
{
    if (!_message)
        return;
    try {
        item->updateValueWithMessage(_message);
    } catch (const ZException &e) {
        if (e.name() != ZMessageRemovedException)
            ZLog("%@: %@", QString::fromLatin1(method), e.reason());
        // After any failure the message is given up for the rest of this sheet; a removed message
        // is the expected case and is not logged.
        _message.reset();
        _folder.reset();
    }
}

int ZAbstractRulePanel::setupCriteriaForRule(const std::shared_ptr<ZAbstractRule> &rule)
{
    // The height is noted first, since the result is by how much the list grew or shrank; it is 0
    // when no row was added or removed.
    const int before = _criteriaLLView->height();
    std::shared_ptr<ZSearchTerm> criteria = rule ? rule->criteria() : nullptr;
    std::shared_ptr<ZSearchTerm> accounts;
    if (const auto andTerm = std::dynamic_pointer_cast<ZAndTerm>(criteria);
        andTerm && andTerm->terms() && andTerm->terms()->size() == 2 &&
        std::dynamic_pointer_cast<ZOrTerm>(andTerm->terms()->at(0))) {
        // An or-term of account terms, also when the accounts are gone.
        const auto first = std::static_pointer_cast<ZOrTerm>(andTerm->terms()->at(0));
        // An empty or-term is not taken for an account restriction; it stays part of the
        // conditions. The same goes for an or-term in which a single sub-term is not an account
        // term.
        bool allAccounts = first->terms() && !first->terms()->isEmpty();
        if (allAccounts)
            for (const auto &term : *first->terms())
                allAccounts = allAccounts && std::dynamic_pointer_cast<ZAccountTerm>(term);
        if (allAccounts) {
            accounts = first;
            // The second half becomes the actual criteria. and(or(A, B), and(t1, t2)) with account
            // terms A and B thus marks two accounts and gives two rows matched by "all".
            criteria = andTerm->terms()->at(1);
        }
    }
    // Called with null as well, which clears the marks of the previous sheet and checks "Any
    // account".
    setAccountsTerm(accounts);

    bool changed = false;
    qint64 match = 0;
    const ZSearchTermList subTerms = sheetSubTermsOf(criteria, &match);
    if (!subTerms.isEmpty()) {
        zak::ZAK_selectItemWithTag(_matchPopUp, match);
        for (qsizetype i = 0; i < subTerms.size(); ++i) {
            // Existing rows are reused, missing ones made and surplus ones taken off the end. With
            // three rows on hand and two sub-terms, rows 0 and 1 get new terms and row 2 goes.
            if (i < _searchTermItems.size()) {
                _searchTermItems[i]->setSearchTerm(subTerms[i]);
            } else {
                ZSearchTermItem *row = newItem(subTerms[i]);
                _searchTermItems << row;
                _criteriaLLView->addSubview(row->mainView());
                changed = true;
            }
        }
        while (_searchTermItems.size() > subTerms.size()) {
            ZSearchTermItem *row = _searchTermItems.takeLast();
            // The view leaves the list at once, while the row object itself is deleted when the
            // event loop next runs.
            row->mainView()->setParent(nullptr);
            row->setDelegate(nullptr);
            row->deleteLater();
            changed = true;
        }
    } else {
        zak::ZAK_selectItemWithTag(_matchPopUp, 0);
        if (!criteria) {
            const QMimeData *find = zak::findPasteboard();
            // A new rule starts with a From condition containing the text last searched for, or no
            // text if the find pasteboard has none.
            const QString pattern = find && find->hasText() ? find->text() : QStringLiteral("");
            criteria = ZFromStringTerm::termWithPattern(pattern, ZStringTerm::Contains);
        }
        if (!_searchTermItems.isEmpty()) {
            _searchTermItems.first()->setSearchTerm(criteria);
            while (_searchTermItems.size() > 1) {
                ZSearchTermItem *row = _searchTermItems.takeLast();
                row->mainView()->setParent(nullptr);
                row->setDelegate(nullptr);
                row->deleteLater();
                changed = true;
            }
        } else {
            ZSearchTermItem *row = newItem(criteria);
            _searchTermItems << row;
            _criteriaLLView->addSubview(row->mainView());
            changed = true;
        }
        // A message fills the row only when the rule brought no criteria, so a stored condition is
        // not overwritten.
        if (!rule || !rule->criteria())
            fillFromMessage(_searchTermItems.first(), "-[ZAbstractRulePanel setupCriteriaForRule:]");
    }
    if (!changed)
        return 0;
    _numberOfSearchTermItemsChanged();
    return _criteriaLLView->height() - before;
}

int ZAbstractRulePanel::setupActionsForRule(const std::shared_ptr<ZAbstractRule> &)
{
    // The base panel has no action rows, so its height does not change.
    return 0;
}

void ZAbstractRulePanel::fitHeightToRows()
{
    if (_window)
        ostrel::fitDialogHeightToRows(_window);
}

void ZAbstractRulePanel::insertView(ZLineLayoutView *list, QWidget *view, QWidget *before)
{
    // Despite its name, the last parameter is the view the new one follows: the caller passes row
    // index - 1, and null for the front of the list.
    if (before)
        list->addSubview(view, ZLineLayoutView::Position::Above, before);
    else
        list->addSubview(view, ZLineLayoutView::Position::Below, nullptr);
}

void ZAbstractRulePanel::_insertNewSearchTermItemAtIndex(qint64 index)
{
    // An index outside the list is moved to the nearest end, so -1 inserts at the front.
    index = std::clamp<qint64>(index, 0, _searchTermItems.size());
    ZSearchTermItem *row = newItem(nullptr);
    fillFromMessage(row, "-[ZAbstractRulePanel(Private) _insertNewSearchTermItemAtIndex:]");
    _searchTermItems.insert(index, row);
    if (_window)
        _window->setFocus();
    // The row is in _searchTermItems already, so index - 1 is the row in front of it; a row
    // inserted at 2 goes after the view of row 1.
    insertView(_criteriaLLView, row->mainView(), index > 0 ? _searchTermItems[index - 1]->mainView() : nullptr);
    fitHeightToRows();
    rebuildKeyViewChains();
    _numberOfSearchTermItemsChanged();
    updateOKButton();
    // The focus moves to the new row only in a visible sheet; the first row, made while the window
    // loads, does not take it.
    if (QWidget *first = row->firstKeyView(); first && _window && _window->isVisible())
        first->setFocus();
}

void ZAbstractRulePanel::_numberOfSearchTermItemsChanged()
{
    // The last remaining row cannot be deleted, so the user cannot empty the list.
    const bool several = _searchTermItems.size() > 1;
    for (ZSearchTermItem *row : std::as_const(_searchTermItems))
        row->setDeletable(several);
}

namespace {

// The row's focusable controls in its own Tab order.
QList<QWidget *> sheetChainOfRow(QWidget *first, QWidget *root)
{
    QList<QWidget *> chain;
    // Qt's focus chain is a ring through the whole window, so the walk ends where it leaves the
    // row's view or meets a widget already collected.
    for (QWidget *w = first; w && root->isAncestorOf(w) && !chain.contains(w); w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            chain << w;
    return chain;
}

} // namespace

void ZAbstractRulePanel::rebuildKeyViewChains()
{
    QList<QWidget *> chain{_descriptionField, _matchPopUp, _accountsPullDown};
    for (ZSearchTermItem *row : std::as_const(_searchTermItems))
        chain += sheetChainOfRow(row->targetPopUp(), row->mainView());
    // Each call places one widget right after its predecessor, so the pairs must be linked from
    // the front; a chain of five widgets takes four calls.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    // The chain starts with three fixed controls, so last() is valid even without rows.
    _lastCriteriaKeyView = chain.last();
}

void ZAbstractRulePanel::validateEditing()
{
    for (ZSearchTermItem *row : std::as_const(_searchTermItems))
        row->validateEditing();
}

bool ZAbstractRulePanel::abortEditing()
{
    bool aborted = false;
    // The call stands on the left of || on purpose: the other way round, the first row that
    // aborted would keep the remaining rows from being asked.
    for (ZSearchTermItem *row : std::as_const(_searchTermItems))
        aborted = row->abortEditing() || aborted;
    return aborted;
}

void ZAbstractRulePanel::searchTermItemChangedLayout(ZSearchTermItem *)
{
    // A new layout can bring other controls into the row, which are not yet linked into the Tab
    // order.
    rebuildKeyViewChains();
}

void ZAbstractRulePanel::searchTermItemChangedTarget(ZSearchTermItem *item)
{
    if (_message) {
        try {
            item->updateValueWithMessage(_message);
        } catch (const ZException &e) {
            // Unlike in fillFromMessage(), just a removal gives the message up here. Other
            // failures are logged and the message stays for the next change of target.
            if (e.name() == ZMessageRemovedException) {
                _message.reset();
                _folder.reset();
            } else {
                ZLog("%@: %@",
                     QStringLiteral("-[ZAbstractRulePanel(ZSearchTermItemResponderMethod) searchTermItemChangedTarget:]"),
                     e.reason());
            }
        }
    }
    updateOKButton();
}

void ZAbstractRulePanel::searchTermItemChangedValue(ZSearchTermItem *)
{
    updateOKButton();
}

void ZAbstractRulePanel::searchTermItemAddButtonClicked(ZSearchTermItem *item)
{
    const qsizetype index = _searchTermItems.indexOf(item);
    // The new row goes right below the one whose button was clicked: row 1 gives index 2. A row
    // that is not in the list appends at the end.
    _insertNewSearchTermItemAtIndex(index < 0 ? _searchTermItems.size() : index + 1);
}

void ZAbstractRulePanel::searchTermItemDeleteButtonClicked(ZSearchTermItem *item)
{
    if (!_searchTermItems.contains(item))
        return;
    // Moves the focus away from the row's controls before their view is taken out of the window.
    if (_window)
        _window->setFocus();
    item->mainView()->setParent(nullptr);
    // The row leaves the list before height, Tab order and validity are worked out, so none of
    // them counts it.
    _searchTermItems.removeAll(item);
    item->setDelegate(nullptr);
    // The request comes from the row itself, which is still on the call stack, so it must not be
    // deleted on the spot.
    item->deleteLater();
    fitHeightToRows();
    rebuildKeyViewChains();
    _numberOfSearchTermItemsChanged();
    updateOKButton();
}

ZCompletionController *ZAbstractRulePanel::searchTermItemWillReturnCompletionController(ZSearchTermItem *)
{
    return completionController();
}
