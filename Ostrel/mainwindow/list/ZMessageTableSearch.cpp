// ZMessageTableController: search mode. A bar above the table chooses what
// to search (From, To, ..., or custom criteria from the search-options
// panel) and for what text; each folder chosen in the folder tree is then
// searched by a load job of its own, and its matches join the list when
// that job ends. Search mode keeps a column layout and sort settings of its
// own; both modes' layouts survive the switches.
#include "Ostrel/mainwindow/list/ZMessageTableController.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/mainwindow/list/ZMessageTableColumns.h"
#include "Ostrel/mainwindow/list/ZMessageTableModel.h"
#include "Ostrel/mainwindow/list/ZSearchOptionsRunner.h"
#include "Ostrel/rules/terms/ZCompoundTerms.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/text/ZFindPasteboard.h"
#include "ZAppKit/text/ZTextFinder.h"
#include "ZAppKit/views/ZColumnAutosave.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZHeaderTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"

namespace {

QString searchText(const char *text)
{
    return ZLocalizedString("MessageTable", text);
}

// The find buffer's text; null when it offers none.
QString findPasteboardString()
{
    const QMimeData *data = zak::findPasteboard();
    return data && data->hasText() ? data->text() : QString();
}

// The pattern of the first string criterion, depth first.
QString firstPattern(const std::shared_ptr<ZSearchTerm> &term)
{
    if (const auto *string = dynamic_cast<const ZStringTerm *>(term.get()))
        return string->pattern();
    if (const auto *junction = dynamic_cast<const ZJunctionTerm *>(term.get())) {
        // Members are tried in their order, and the first that yields a pattern ends the walk. An
        // empty pattern that is not null counts as found.
        for (const auto &member : junction->terms().value_or(ZSearchTermList())) {
            const QString pattern = firstPattern(member);
            if (!pattern.isNull())
                return pattern;
        }
    }
    // The negation itself is ignored: for "not from X" the answer is X.
    if (const auto *negation = dynamic_cast<const ZNotTerm *>(term.get()))
        return firstPattern(negation->term());
    return QString();
}

} // namespace

// Builds the bar hidden; adjustMessageTableView shows or hides it by the mode. The button has two
// meanings, Find and Cancel, told apart by m_searchRunning and not by its title.
void ZMessageTableController::buildSearchView(QVBoxLayout *layout)
{
    m_searchView = new QWidget(m_view);
    m_searchView->setObjectName(QStringLiteral("MessageSearchBar"));
    m_searchView->setMinimumSize(minSize());
    auto *bar = new QHBoxLayout(m_searchView);
    bar->setContentsMargins(6, 3, 6, 3);
    m_searchTargetPopUp = new QComboBox(m_searchView);
    m_searchTargetPopUp->setAccessibleName(searchText("Search in"));
    // From and To must stay at index 0 and 1: adjustMessageTableView and searchTargetPopUpClicked
    // pick them by index. The other entries are told by their tag, the item's data.
    const std::pair<const char *, int> targets[] = {
        {"From", FromTarget}, {"To", ToTarget}, {"Cc", CcTarget}, {"Any Recipient", AnyRecipientTarget},
        {"Subject", SubjectTarget}, {"Any Header", AnyHeaderTarget}, {"Body", BodyTarget},
        {"Entire Message", EntireMessageTarget},
    };
    for (const auto &[title, tag] : targets)
        m_searchTargetPopUp->addItem(searchText(title), tag);
    m_searchTargetPopUp->insertSeparator(m_searchTargetPopUp->count());
    m_searchTargetPopUp->addItem(searchText("Custom..."), int(CustomTarget));
    m_searchTargetPopUp->setCurrentIndex(0);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so the
    // handler can set the menu back without calling itself.
    connect(m_searchTargetPopUp, &QComboBox::activated, this, [this] { searchTargetPopUpClicked(); });
    bar->addWidget(m_searchTargetPopUp);
    m_searchTextField = new QLineEdit(m_searchView);
    m_searchTextField->setAccessibleName(searchText("Search text"));
    m_searchTextField->setClearButtonEnabled(true);
    // While a search runs the button means Cancel, and must not be disabled for want of a text or
    // a folder.
    connect(m_searchTextField, &QLineEdit::textChanged, this, [this] {
        if (!m_searchRunning)
            updateSearchButton();
    });
    // Return starts the search, or cancels the running one.
    connect(m_searchTextField, &QLineEdit::returnPressed, this, [this] {
        if (m_searchButton && m_searchButton->isEnabled())
            m_searchButton->click();
    });
    bar->addWidget(m_searchTextField, 1);
    m_searchButton = new QPushButton(searchText("Find"), m_searchView);
    m_searchButton->setAutoDefault(false);
    connect(m_searchButton, &QPushButton::clicked, this, [this] {
        if (m_searchRunning)
            cancelSearch();
        else
            startSearch();
    });
    bar->addWidget(m_searchButton);
    m_searchView->hide();
    layout->addWidget(m_searchView);
}

// Made afresh from the bar at each call, and null outside search mode. For the custom target the
// field holds just a description, so the term kept from the options panel is returned instead.
std::shared_ptr<ZSearchTerm> ZMessageTableController::searchTerm() const
{
    if (_mode != SearchMode || !m_searchTargetPopUp)
        return nullptr;
    const QString text = m_searchTextField->text();
    switch (m_searchTargetPopUp->currentData().toInt()) {
    case FromTarget: return ZFromStringTerm::termWithPattern(text, 0);
    case ToTarget: return ZRecipientStringTerm::termWithPattern(text, 0, 0);
    // To and Cc share a term class and differ in the last argument, 0 for To and 1 for Cc.
    case CcTarget: return ZRecipientStringTerm::termWithPattern(text, 0, 1);
    case AnyRecipientTarget: return ostrel::anyRecipientStringTermWithPattern(text, 0);
    case SubjectTarget: return ZSubjectTerm::termWithPattern(text, 0);
    case AnyHeaderTarget: return ZHeaderTerm::termWithPattern(text, 0, QStringLiteral("*"));
    case BodyTarget: return ZBodyTerm::termWithPattern(text, 0);
    case EntireMessageTarget: return ZTextTerm::termWithPattern(text, 0);
    default: return _searchTerm;
    }
}

// Chooses To over From as the search target. No folders, a null folder or one whose test throws
// all give false, and so From; the empty case needs its own test because all_of would be true.
bool ZMessageTableController::allUnderOutboxes(const ZFolderList &folders) const
{
    if (folders.isEmpty())
        return false;
    return std::all_of(folders.cbegin(), folders.cend(), [](const std::shared_ptr<ZFolder> &each) {
        try {
            return each && ostrel::isDescendantOfOutboxes(*each);
        } catch (const ZException &) {
            return false;
        }
    });
}

// Switches the table between folder view and search mode: column layout first, then the rows, then
// the folders and their sort settings. The same mode, an unknown one or a missing table changes
// nothing.
void ZMessageTableController::setMode(qint64 mode)
{
    if (mode == _mode || (mode != FolderView && mode != SearchMode) || !m_messageTable)
        return;
    _isChangingMode = true;
    _mode = mode;
    const bool search = mode == SearchMode;
    // What the table saved under either name is kept aside, and written back
    // should the switch have lost it.
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    QList<std::pair<QString, QVariant>> kept;
    for (const QString &name : {folderViewAutosaveName, searchAutosaveName}) {
        const QString key = ZColumnAutosave::keyWithName(name);
        if (const QVariant value = defaults.objectForKey(key); value.isValid())
            kept << std::pair(key, value);
    }
    const bool savedColumns = m_messageTable->autosaveTableColumns();
    // Noted on the way into search mode alone, while the flag is still the folder view's own; the
    // way back puts it in force again.
    if (search)
        _autosaveTableColumnsCache = savedColumns;
    // Saving is turned off and the name cleared before the default columns are set. Otherwise the
    // reset would be saved as the layout of the mode being left.
    _saveTableColumnsCacheDisabled = true;
    m_messageTable->setAutosaveTableColumns(false);
    m_messageTable->setAutosaveName(QString());
    setDefaultTableColumns();
    using namespace ZMessageTableColumns;
    // The lists differ in FolderName alone: it stays visible in search mode, where the rows can
    // come from several folders.
    const QList<int> hidden = search ? QList<int>{MessageNumber, Label, Priority, To}
                                     : QList<int>{MessageNumber, Label, To, FolderName, Priority};
    for (int tag : hidden)
        m_messageTable->setColumnHidden(tag, true);
    m_messageTable->setAutosaveName(search ? searchAutosaveName : folderViewAutosaveName);
    m_messageTable->setAutosaveTableColumns(true);
    m_messageTable->setAutosaveTableColumns(false);
    adjustMessageTableView();
    // Search mode saves its columns in any case; folder view goes back to the flag noted on
    // entering search mode.
    m_messageTable->setAutosaveTableColumns(search || _autosaveTableColumnsCache);
    _saveTableColumnsCacheDisabled = false;
    removeAllMessages();
    fireTableDataChanged(true);
    if (search) {
        // A copy is handed over, so that the argument does not change with _folders while the call
        // works on it.
        const ZFolderList shown = _folders;
        setFolders(shown); // the folder shown until now is the target
        removeAllFolders();
        restoreFolderProperty();
    } else {
        // Resets the bar, which would otherwise still offer Cancel and keep its fields disabled if
        // the mode is left during a search.
        setSearchViewIsRunning(false);
        // The folders chosen for searching become the folders shown. They are copied first because
        // _selectedFolders is cleared after the handover.
        const ZFolderList targets = _selectedFolders;
        setFolders(std::nullopt);
        setFolders(targets);
        _selectedFolders.clear();
        restoreFolderProperty();
    }
    // Just the keys that are now missing are written back; a layout saved during the switch stays.
    for (const auto &[key, value] : kept)
        if (!defaults.objectForKey(key).isValid())
            defaults.setObject(value, key);
    _isChangingMode = false;
}

void ZMessageTableController::adjustMessageTableView()
{
    if (!m_searchView)
        return;
    if (_mode != SearchMode) {
        m_searchView->hide();
        return;
    }
    m_searchView->show();
    m_searchTargetPopUp->setEnabled(true);
    const int tag = m_searchTargetPopUp->currentData().toInt();
    // For folders under the outboxes the recipient is the likelier thing to look for, so To is
    // preset there and From elsewhere. Other targets, such as Subject or Custom, are left as
    // chosen.
    if (tag == FromTarget || tag == ToTarget)
        m_searchTargetPopUp->setCurrentIndex(allUnderOutboxes(_folders) ? 1 : 0);
    m_searchTextField->setEnabled(true);
    // With custom criteria the field holds their description, which the find text must not
    // overwrite, and there is nothing to type in it.
    if (_selectsCustomTarget) {
        m_view->setFocus();
    } else {
        setFindStringInSearchTextField(false);
        m_searchTextField->setFocus();
    }
    m_searchButton->setText(searchText("Find"));
    // Asks _folders where updateSearchButton asks _selectedFolders: setMode calls this before it
    // makes the shown folders the search targets.
    m_searchButton->setEnabled(!_folders.isEmpty() && !m_searchTextField->text().isEmpty());
}

// With force an empty find text is taken as well, which clears the description of custom criteria
// from the field. When the pasteboard offers no text at all the field stays as it is, forced or
// not.
void ZMessageTableController::setFindStringInSearchTextField(bool force)
{
    const QMimeData *data = zak::findPasteboard();
    if (!data || !data->hasText())
        return;
    const QString text = data->text();
    if (!text.isEmpty() || force)
        m_searchTextField->setText(text);
}

// Wants a folder to search and something in the field; with custom criteria that something is
// their description. Meant for the idle bar, since it knows nothing of the Cancel state.
void ZMessageTableController::updateSearchButton()
{
    if (m_searchButton)
        m_searchButton->setEnabled(!_selectedFolders.isEmpty() && !m_searchTextField->text().isEmpty());
}

// Custom runs the options panel and makes the field a read-only description of the criteria; any
// other target makes it editable again.
void ZMessageTableController::searchTargetPopUpClicked()
{
    if (!m_searchTargetPopUp)
        return;
    // Read before the flag changes below: it tells whether the field still holds a description
    // that must give way to the find text.
    const bool wasCustom = _selectsCustomTarget;
    if (m_searchTargetPopUp->currentData().toInt() == CustomTarget) {
        // The focus moves to the list view while the panel is up and may be given back afterwards;
        // the pointer turns null if that widget is deleted meanwhile.
        const QPointer<QWidget> focus = QApplication::focusWidget();
        m_view->setFocus();
        // The panel starts from the criteria last accepted, or, when there are none, from a From
        // criterion with the find buffer's text.
        std::shared_ptr<ZSearchTerm> term = _searchTerm;
        if (!term) {
            QString pattern = findPasteboardString();
            if (pattern.isNull())
                pattern = QStringLiteral("");
            term = ZFromStringTerm::termWithPattern(pattern, 0);
        }
        // The panel runs its own event loop, in which this controller can be destroyed. self must
        // be tested first, before any member is read.
        const QPointer<ZMessageTableController> self(this);
        const ZSearchOptionsRunner::Result result =
            ZSearchOptionsRunner::sharedRunner()->runModalForSearchTerm(term, m_view);
        if (!self || !m_searchTextField)
            return; // the window went while the panel ran
        // A cancelled panel leaves the earlier criteria in place. If there are some, Custom stays
        // chosen below; if not, the menu goes back to From or To.
        if (result.accepted && result.searchTerm) {
            _searchTerm = result.searchTerm;
            _searchTermDesc = result.description;
        }
        if (_searchTerm) {
            m_searchTextField->setText(_searchTermDesc);
            m_searchTextField->setReadOnly(true);
            // The search field does not get the focus back, as it is read-only now.
            if (focus && focus != m_searchTextField)
                focus->setFocus();
            _selectsCustomTarget = true;
        } else {
            m_searchTargetPopUp->setCurrentIndex(allUnderOutboxes(_selectedFolders) ? 1 : 0);
            m_searchTextField->setReadOnly(false);
            if (wasCustom)
                setFindStringInSearchTextField(true);
            m_searchTextField->setFocus();
            _selectsCustomTarget = false;
        }
    } else {
        m_searchTextField->setReadOnly(false);
        if (wasCustom)
            setFindStringInSearchTextField(true);
        m_searchTextField->setFocus();
        _selectsCustomTarget = false;
    }
    // Needed besides the textChanged handler, which is not called when the field's text stays the
    // same.
    updateSearchButton();
}

// Clears away the last search, shares the search text with the find buffer, then starts one load
// per chosen folder. The matches arrive later, through searchJobDidEnd.
void ZMessageTableController::startSearch()
{
    if (_mode != SearchMode || !m_searchTextField)
        return;
    // A copy, because the loop takes the folders out of _folders one by one.
    const ZFolderList last = _folders;
    for (const std::shared_ptr<ZFolder> &each : last) {
        removeFolderCommandWithFolder(each);
        // A folder about to be searched again stays open and loses just its observers. After a
        // search of A and B, one of B and C closes A, keeps B open and then loads B and C.
        if (!_selectedFolders.contains(each))
            closeFolder(each);
        else
            removeFolderObservers(each);
        _folders.removeAll(each);
    }
    // Comes after the last search's commands are removed, so that its matches leave the table
    // before new ones arrive.
    reloadMessages();
    // For custom criteria the field holds a description, so the first pattern within them is
    // taken. Criteria without a string give null, and the find buffer keeps what it has.
    const QString find = _selectsCustomTarget ? firstPattern(_searchTerm) : m_searchTextField->text();
    if (!find.isNull())
        ZTextFinder::sharedInstance()->setFindString(find, ZTextFinder::defaultFindOptions(),
                                                     ZTextFinder::PasteboardWrite::Yes);
    // Stops before the bar turns to Cancel when there is nothing to search, which includes an
    // empty choice of folders.
    if (std::none_of(_selectedFolders.cbegin(), _selectedFolders.cend(),
                     [this](const std::shared_ptr<ZFolder> &each) { return holdsMessages(each); }))
        return;
    setSearchViewIsRunning(true);
    for (const std::shared_ptr<ZFolder> &each : std::as_const(_selectedFolders)) {
        // _folders was emptied above, so this skips a folder chosen twice; a second load would add
        // its matches again.
        if (_folders.contains(each))
            continue;
        _folders << each;
        loadMessagesInFolder(each);
    }
    // If no load is under way by now, no end of a job will reset the bar, so it is done here.
    if (!isLoading())
        setSearchViewIsRunning(false);
}

// The bar is reset at once, without waiting for the aborted jobs to report their end.
void ZMessageTableController::cancelSearch()
{
    abortAllFolderCommands();
    setSearchViewIsRunning(false);
}

void ZMessageTableController::setSearchViewIsRunning(bool running)
{
    // Set before the widgets are touched, as the field's textChanged handler reads it, and before
    // the return, so that it holds even without a bar.
    m_searchRunning = running;
    if (!m_searchButton)
        return;
    // Target and text are locked during the search, so that the bar keeps showing what is being
    // searched for.
    m_searchTargetPopUp->setEnabled(!running);
    m_searchTextField->setEnabled(!running);
    if (running) {
        m_searchButton->setText(ZLocalizedString("Common", "Cancel"));
        m_searchButton->setEnabled(true);
    } else {
        m_searchButton->setText(searchText("Find"));
        // Find is enabled by folders and text as usual, whereas Cancel is enabled without
        // conditions.
        updateSearchButton();
    }
}

// Adds one finished job's matches to the tree, then sorts and redraws the list. Jobs may end in
// any order, since each adds its rows beside those already there.
void ZMessageTableController::searchJobDidEnd(const std::shared_ptr<ZMessageListLoadCommand> &command)
{
    // Comes before the test below, so that the last job to end resets the bar even when its
    // matches are dropped.
    if (!isLoading())
        setSearchViewIsRunning(false);
    const std::shared_ptr<ZFolder> loaded = command->folder();
    // The command or its folder may have been taken out since, for instance by a new startSearch;
    // such late matches are ignored.
    if (!_folderCommands.contains(command) || !_folders.contains(loaded))
        return;
    bool opened = false;
    try {
        opened = loaded->isOpened();
    } catch (const ZException &) {
    }
    // A folder closed meanwhile, or one that throws when asked, drops out of the search
    // altogether: command, observers and list entry.
    if (!opened) {
        removeFolderCommandWithFolder(loaded);
        removeFolderObservers(loaded);
        _folders.removeAll(loaded);
        return;
    }
    // The matches join the rows, threaded among their own folder's.
    if (const std::optional<ZMessageListRows> rows = command->takeRows()) {
        // The job threaded its rows by the setting at its start. If the user switched threads on
        // or off since, those rows have the wrong shape and new ones are made from the messages.
        if (command->order().threaded == _usesThread) {
            const std::optional<QList<ZTreeNode::Ptr>> children = rows->root->children();
            const QList<ZTreeNode::Ptr> taken = children.value_or(QList<ZTreeNode::Ptr>());
            // The rows leave the job's root before they join the list's, so that its removal
            // cannot clear their link to the new parent.
            rows->root->removeAllChildren();
            _rootNode->addChildren(taken);
        } else if (const std::optional<ZMessageList> messages = command->messages()) {
            ZMessageListRows again;
            // The list's own root is lent to the helper, so addMessages puts the new rows straight
            // into the shown tree.
            again.root = _rootNode;
            again.addMessages(*messages, _usesThread);
        }
    }
    sortTree();
    fireTableDataChanged(true);
}
