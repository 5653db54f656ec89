/*
 * Runs a window that narrows address book entries in two lists and hands the chosen ones on as
 * recipients. Data flows one way: updateRoot makes group nodes from the book, updateAddressNodes
 * takes the children of the one selected group, updateMatchedNodes filters them by the search
 * text, and reloadAddresses and updateResultTextField show the outcome. A change of the book
 * enters that path at its first step, a group selection at the second, the search timer at the
 * third. The caches refer to each other by position, so a step must be followed by those after it.
 */
#include "PlugIns/ZAddressBook/panels/ZABAddressPicker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMultiHash>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "PlugIns/ZAddressBook/book/ABRecord.h"
#include "PlugIns/ZAddressBook/book/ZABAddressCollector.h"
#include "PlugIns/ZAddressBook/book/ZABImages.h"
#include "PlugIns/ZAddressBook/panels/ZABPickerModels.h"
#include "PlugIns/ZAddressBook/tree/ZABRecordTreeNode.h"
#include "ZAppKit/application/ZActionTargets.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/extensions/ZWindowExtensions.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZOutlineViewExtensions.h"
#include "ZAppKit/views/ZSplitView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/workspace/ZWorkspace.h"

// The header declares both names extern, and that gives these const definitions external linkage.
// Without that earlier declaration, a namespace-level const would be visible in this file alone.
const QString ZABShowAddressPickerKey = QStringLiteral("ShowAddressPicker");
const QString ZABAddressPickerAutosaveName = QStringLiteral("AddressPicker");

namespace {

const QString frameKey = QStringLiteral("ZWindow Frame AddressPicker");

// A static inside the function is built on first use, so an opener can be set at any point of
// start-up. It stays empty until setURLOpener fills it, and openCard tests for that.
ZABAddressPicker::URLOpener &urlOpener()
{
    static ZABAddressPicker::URLOpener opener;
    return opener;
}

// Equal nodes (isEqual) hash alike, so only those of one hash are compared:
// a group of ten thousand cards compared each with every earlier one took
// seconds to open.
class EqualNodes {
public:
    EqualNodes() = default;
    explicit EqualNodes(const QList<ZABAddressPicker::NodePtr> &nodes)
    {
        for (const auto &node : nodes)
            add(node);
    }

    bool contains(const ZABAddressPicker::NodePtr &node) const
    {
        // A shared hash only makes two nodes candidates; isEqual decides. This relies on equal
        // nodes returning the same hash(), otherwise a duplicate would land in another range and
        // be missed.
        for (auto [it, end] = m_byHash.equal_range(node->hash()); it != end; ++it)
            if ((*it)->isEqual(*node))
                return true;
        return false;
    }

    // False when an equal node is held already.
    bool add(const ZABAddressPicker::NodePtr &node)
    {
        if (contains(node))
            return false;
        m_byHash.insert(node->hash(), node.get());
        m_nodes << node; // keeps what the hash points to alive
        return true;
    }

private:
    QMultiHash<size_t, const ZABRecordTreeNode *> m_byHash;
    QList<ZABAddressPicker::NodePtr> m_nodes;
};

// Order counts: the same nodes in another order are unequal. ABDatabaseChanged depends on this,
// because it restores the selection by row number.
bool equalLists(const QList<ZABAddressPicker::NodePtr> &a, const QList<ZABAddressPicker::NodePtr> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!a[i]->isEqual(*b[i]))
            return false;
    return true;
}

// Tells the picker when its window closes and keeps its frame.
class ZABPickerWindow : public QWidget {
public:
    explicit ZABPickerWindow(std::function<void()> willClose) : m_willClose(std::move(willClose))
    {
        setWindowFlags(Qt::Dialog);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        m_willClose();
        QWidget::closeEvent(event);
    }
    // Saving on hide rather than on close also covers toggleShown, which can hide the window
    // without a close event.
    void hideEvent(QHideEvent *event) override
    {
        ZUserDefaults::standardUserDefaults().setObject(saveGeometry(), frameKey);
        QWidget::hideEvent(event);
    }

private:
    std::function<void()> m_willClose;
};

} // namespace

Z_DEFINE_CLASS(ZABAddressPicker, ZObject, 0)
{
    // The program reaches the picker by name: the shared one as a QObject,
    // whose slots and properties it then uses.
    cls.addClassMethodImp(zsel("sharedAddressPicker"), 0, true, [](ZObject *, const QVariantList &) {
        return QVariant::fromValue<QObject *>(ZABAddressPicker::sharedAddressPicker());
    });
}

namespace {
// The QPointer turns null by itself when the picker is deleted, whichever path deletes it, so the
// next sharedAddressPicker() call makes a new one instead of returning a dangling pointer.
QPointer<ZABAddressPicker> &sharedPicker()
{
    static QPointer<ZABAddressPicker> shared;
    return shared;
}
} // namespace

void ZABAddressPicker::deleteSharedAddressPicker()
{
    delete sharedPicker().data();
}

ZABAddressPicker *ZABAddressPicker::sharedAddressPicker()
{
    QPointer<ZABAddressPicker> &shared = sharedPicker();
    if (!shared) {
        shared = new ZABAddressPicker;
        ZABAddressPicker *picker = shared;
        // The picker is also the context object of this connection. If deleteSharedAddressPicker
        // has run earlier, the connection is gone with it and the lambda can't delete it a second
        // time.
        if (ZApplication *app = ZApplication::sharedApplication())
            QObject::connect(app, &ZApplication::aboutToBeDestroyed, picker, [picker] { delete picker; });
        if (ZUserDefaults::standardUserDefaults().boolForKey(ZABShowAddressPickerKey))
            picker->showWindow();
    }
    return shared;
}

void ZABAddressPicker::setURLOpener(URLOpener opener)
{
    urlOpener() = std::move(opener);
}

ZABAddressPicker::ZABAddressPicker()
{
    _timer.setSingleShot(true);
    _timer.setInterval(searchDelayMs);
    QObject::connect(&_timer, &QTimer::timeout, this, &ZABAddressPicker::timerTicked);
    // Notices come on the writing thread; the lists change on this one.
    for (const QString &name : {ABDatabaseChangedNotification, ABDatabaseChangedExternallyNotification})
        ZNotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const ZNotification &) {
            // Queued even when the notice is posted on the main thread, so the lists are never
            // rebuilt in the middle of the code that posted it, but later from the event loop.
            QMetaObject::invokeMethod(this, &ZABAddressPicker::ABDatabaseChanged, Qt::QueuedConnection);
        });
}

ZABAddressPicker::~ZABAddressPicker()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
    // The window is created without a parent, so no other widget deletes it. The QPointer is null
    // if it was never loaded or is already gone, and deleting null does nothing.
    delete m_window.data();
}

std::shared_ptr<ABAddressBook> ZABAddressPicker::book() const
{
    return m_book ? m_book : ABAddressBook::sharedAddressBook();
}

// Passing null goes back to the shared book, since book() falls back to it. With no window loaded
// there is nothing to refresh; loadWindow will read the new book.
void ZABAddressPicker::setAddressBook(const std::shared_ptr<ABAddressBook> &book)
{
    m_book = book;
    if (m_window)
        ABDatabaseChanged();
}

// ---- the window ----

QWidget *ZABAddressPicker::window()
{
    loadWindow();
    return m_window;
}

bool ZABAddressPicker::isWindowVisible() const
{
    return m_window && zak::isWindowVisible(m_window);
}

void ZABAddressPicker::loadWindow()
{
    if (m_window)
        return;
    auto *window = new ZABPickerWindow([this] { windowWillClose(); });
    // Set before the lists are filled: selecting the first row at the end of this method calls
    // selectedGroups(), which returns nothing while m_window is null, and the right list would
    // start out empty.
    m_window = window;
    window->setWindowTitle(zab::localizedString("Addresses"));
    window->resize(520, 360);

    const auto button = [window](const char *title, qint64 tag) {
        auto *b = new QPushButton(zab::localizedString(title), window);
        // The tag travels with the button: addButtonClicked reads it back as the recipient type,
        // so these numbers must agree with what receivers of selectRecipients: expect.
        b->setProperty("tag", tag);
        b->setAutoDefault(false);
        return b;
    };
    _toButton = button("To", 0);
    _ccButton = button("Cc", 1);
    _bccButton = button("Bcc", 2);
    _toButton->setAccessibleName(zab::localizedString("Add to To"));
    _ccButton->setAccessibleName(zab::localizedString("Add to Cc"));
    _bccButton->setAccessibleName(zab::localizedString("Add to Bcc"));
    for (QPushButton *b : {_toButton, _ccButton, _bccButton})
        QObject::connect(b, &QPushButton::clicked, this, [this, b] { addButtonClicked(b); });
    _resultTextField = new QLabel(window);
    _resultTextField->setTextFormat(Qt::PlainText);
    _searchTextField = new QLineEdit(window);
    _searchTextField->setAccessibleName(zab::localizedString("Search"));
    _searchTextField->setClearButtonEnabled(true);
    _resultTextField->setBuddy(_searchTextField);
    QObject::connect(_searchTextField, &QLineEdit::textChanged, this, &ZABAddressPicker::controlTextDidChange);

    m_split = new ZSplitView(Qt::Horizontal, window);
    _groupsTableView = new ZTableView(m_split);
    _groupsTableView->setAccessibleName(zab::localizedString("Groups"));
    m_groupModel = new ZABGroupListModel(_groupsTableView);
    _groupsTableView->setModel(m_groupModel);
    _groupsTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _groupsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _groupsTableView->setUsesAlternatingRowBackgroundColors(true);
    _groupsTableView->horizontalHeader()->setStretchLastSection(true);
    _groupsTableView->verticalHeader()->hide();
    _groupsTableView->setDragEnabled(false);
    _groupsTableView->setAcceptDrops(false);
    _groupsTableView->setMenu(makeMenu(_groupsTableView));
    // Connected after setModel, because Qt gives a view a new selection model with each new model.
    // A connection made earlier would watch the old one.
    QObject::connect(_groupsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { groupSelectionDidChange(); });
    QObject::connect(_groupsTableView, &QAbstractItemView::doubleClicked, this, [this] { doubleAction(); });

    _addressesOutlineView = new ZOutlineView(m_split);
    _addressesOutlineView->setAccessibleName(zab::localizedString("Addresses"));
    m_addressModel = new ZABAddressListModel(_addressesOutlineView);
    _addressesOutlineView->setModel(m_addressModel);
    _addressesOutlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _addressesOutlineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _addressesOutlineView->setUsesAlternatingRowBackgroundColors(true);
    _addressesOutlineView->setDragEnabled(false);
    _addressesOutlineView->setAcceptDrops(false);
    _addressesOutlineView->setMenu(makeMenu(_addressesOutlineView));
    // The delegate gets a callback instead of a copy of the text, so it can read what the field
    // holds now. That may be ahead of m_lastSearch while the timer is still running.
    m_highlight = new ZABSearchHighlightDelegate(_addressesOutlineView, [this] { return _searchTextField->text(); });
    _addressesOutlineView->setItemDelegate(m_highlight);
    QObject::connect(_addressesOutlineView, &QAbstractItemView::doubleClicked, this, [this] { doubleAction(); });
    m_split->addWidget(_groupsTableView);
    m_split->addWidget(_addressesOutlineView);
    m_split->setStretchFactor(1, 2);

    auto *top = new QHBoxLayout;
    top->addWidget(_toButton);
    top->addWidget(_ccButton);
    top->addWidget(_bccButton);
    top->addStretch();
    top->addWidget(_resultTextField);
    top->addWidget(_searchTextField);
    auto *layout = new QVBoxLayout(window);
    layout->addLayout(top);
    layout->addWidget(m_split);
    QWidget::setTabOrder(_toButton, _ccButton);
    QWidget::setTabOrder(_ccButton, _bccButton);
    QWidget::setTabOrder(_bccButton, _searchTextField);
    QWidget::setTabOrder(_searchTextField, _groupsTableView);
    QWidget::setTabOrder(_groupsTableView, _addressesOutlineView);

    // The frame, the split and the columns are kept under one name.
    const QByteArray frame = ZUserDefaults::standardUserDefaults().objectForKey(frameKey).toByteArray();
    // A missing or unusable frame centres the window on the primary screen. With 1920 by 1040
    // available at the origin and a window of 520 by 360, the centres are (959, 519) and (259,
    // 179), so it moves to (700, 340).
    if (frame.isEmpty() || !window->restoreGeometry(frame)) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    m_split->setPositionAutosaveName(ZABAddressPickerAutosaveName);
    // The suffix keeps the group table's saved state apart from that of the address list, which
    // uses the bare name.
    _groupsTableView->setAutosaveName(ZABAddressPickerAutosaveName + QStringLiteral(" Groups"));
    _addressesOutlineView->setAutosaveName(ZABAddressPickerAutosaveName);
    _addressesOutlineView->setAutosaveTableColumns(true);

    updateRoot();
    // Selecting row 0 emits selectionChanged, and groupSelectionDidChange then fills the right
    // list and the label. An empty model emits nothing, so the label has to be set here.
    if (m_groupModel->rowCount() > 0)
        _groupsTableView->selectRow(0);
    else
        updateResultTextField();
}

// Builds a separate menu for each list. The string stored in an action's data is what
// validateAction compares, so the two spellings must match. Enabling is worked out again whenever
// the menu is about to show, since focus and selection change in between.
QMenu *ZABAddressPicker::makeMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *open = menu->addAction(zab::localizedString("Open Card"));
    open->setData(QStringLiteral("openWithAddressBook:"));
    QObject::connect(open, &QAction::triggered, this, [this] { openWithAddressBook(); });
    QAction *edit = menu->addAction(zab::localizedString("Edit Card"));
    edit->setData(QStringLiteral("editWithAddressBook:"));
    QObject::connect(edit, &QAction::triggered, this, [this] { editWithAddressBook(); });
    QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction *action : menu->actions())
            action->setEnabled(validateAction(action->data().toString()));
    });
    return menu;
}

void ZABAddressPicker::showWindow(QObject *)
{
    loadWindow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ZABAddressPicker::toggleShown(QObject *)
{
    // The setting is written before the toggle because it is derived from the old state: a visible
    // window stores false, a hidden or unloaded one stores true. After the toggle the same
    // expression would store the opposite.
    ZUserDefaults::standardUserDefaults().setBool(!isWindowVisible(), ZABShowAddressPickerKey);
    loadWindow();
    zak::toggleWindowShown(m_window);
}

void ZABAddressPicker::windowWillClose()
{
    // Quitting closes the windows too: a picker open then reopens next time.
    if (!QCoreApplication::closingDown())
        ZUserDefaults::standardUserDefaults().setBool(false, ZABShowAddressPickerKey);
}

// ---- the lists ----

void ZABAddressPicker::updateRoot()
{
    // Builds a whole new tree, so nodes held from before are different objects. Whoever wants to
    // find a group again must compare with isEqual, as selectGroups does, not by pointer.
    _root = ZABRecordTreeNode::rootNode(book());
    _root->sortChildren();
    QList<NodePtr> groups;
    for (qint64 i = 0; i < _root->numberOfChildren(); ++i)
        if (auto node = std::dynamic_pointer_cast<ZABRecordTreeNode>(_root->childAtIndex(i)))
            groups << node;
    m_groupModel->setNodes(groups);
}

// Returns the groups from top to bottom. Qt doesn't promise an order for selectedRows(), hence the
// sort. Rows beyond the model's nodes are skipped.
QList<ZABAddressPicker::NodePtr> ZABAddressPicker::selectedGroups() const
{
    QList<NodePtr> groups;
    if (!m_window)
        return groups;
    QModelIndexList rows = _groupsTableView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &row : rows)
        if (row.row() < m_groupModel->nodes().size())
            groups << m_groupModel->nodes()[row.row()];
    return groups;
}

// Selects the rows whose nodes equal the given ones, which may come from an earlier tree. A group
// that no longer exists matches no row and drops out; if none is left, the selection ends up
// empty. The whole selection is applied in one select() call instead of row by row.
void ZABAddressPicker::selectGroups(const QList<NodePtr> &groups)
{
    QItemSelection selection;
    const auto &nodes = m_groupModel->nodes();
    for (const auto &group : groups)
        for (qsizetype row = 0; row < nodes.size(); ++row)
            if (nodes[row]->isEqual(*group))
                selection.select(m_groupModel->index(int(row)), m_groupModel->index(int(row)));
    _groupsTableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Starts a newly chosen group without a search. The field must be emptied before
// updateAddressNodes, which filters by its text. The blocker keeps clear() from starting the timer
// through textChanged, and stopping the timer drops a search still waiting from the previous
// group.
void ZABAddressPicker::groupSelectionDidChange()
{
    if (_ignoreSelectionDidChangeNotification)
        return;
    {
        const QSignalBlocker blocker(_searchTextField);
        _searchTextField->clear();
    }
    _timer.stop();
    updateAddressNodes();
    reloadAddresses(true);
    updateResultTextField();
}

void ZABAddressPicker::updateAddressNodes()
{
    // The index and the matched positions refer to places in _addressNodes, so they are thrown
    // away with it. Clearing m_lastSearch forces the next search to look at all the cards.
    _addressNodes.clear();
    m_searchIndex.clear();
    m_matchedPositions.clear();
    m_lastSearch.clear();
    const QList<NodePtr> groups = selectedGroups();
    // Cards are listed for exactly one selected group. With none or several, _addressNodes stays
    // empty, and selectedItems() can then fall back to the groups themselves.
    if (groups.size() == 1) {
        const auto &group = groups.first();
        EqualNodes kept;
        for (qint64 i = 0; i < group->numberOfChildren(); ++i) {
            auto node = std::dynamic_pointer_cast<ZABRecordTreeNode>(group->childAtIndex(i));
            // Of several equal nodes the first one stays. add() does the test and the recording in
            // one step.
            if (node && kept.add(node))
                _addressNodes << node;
        }
        // Every node gets its sorting name in the book's order before the sort starts, so that all
        // comparisons work on the same kind of name. Without a book, first name first is used.
        const auto current = book();
        const bool lastFirst = current && current->ZAB_defaultNameSorting() != 0;
        for (const auto &node : std::as_const(_addressNodes)) {
            if (lastFirst)
                node->createLastFirstSortingName();
            else
                node->createFirstLastSortingName();
        }
        // A stable sort leaves cards that compare as equal in the order the group gave them, so
        // they don't change places between refreshes.
        std::stable_sort(_addressNodes.begin(), _addressNodes.end(),
                         [](const NodePtr &a, const NodePtr &b) { return a->compare(b.get()) < 0; });
    }
    updateMatchedNodes();
}

void ZABAddressPicker::buildSearchIndex()
{
    m_searchIndex.clear();
    m_searchIndex.reserve(_addressNodes.size());
    for (const auto &node : std::as_const(_addressNodes)) {
        SearchEntry entry{node->name(), node->value(), {}, {}};
        // Only persons get searchable lines. Another node, such as a subgroup, is found by its own
        // name or value alone.
        if (node->isPerson())
            for (qint64 i = 0; i < node->numberOfChildren(); ++i)
                if (auto child = std::dynamic_pointer_cast<ZABRecordTreeNode>(node->childAtIndex(i))) {
                    // Adds two texts per line, so the texts of line i are at 2i and 2i + 1;
                    // updateMatchedNodes counts on that. They are read before the move below,
                    // which leaves child null.
                    entry.childTexts << child->name() << child->value();
                    entry.children << std::move(child);
                }
        m_searchIndex << std::move(entry);
    }
}

void ZABAddressPicker::updateMatchedNodes()
{
    // The shown cards keep their own nodes; only which rows and lines are
    // shown changes, so nothing is copied and a search reads cached texts.
    _matchedNodes.clear();
    m_matchedChildren.clear();
    const QString search = _searchTextField ? _searchTextField->text() : QString();
    if (search.isEmpty()) {
        // Without a search every card is shown with all its lines. m_matchedChildren gets one
        // entry per card, even an empty one, because the model and the counter read it alongside
        // _matchedNodes.
        _matchedNodes = _addressNodes;
        for (const auto &node : std::as_const(_addressNodes)) {
            QList<NodePtr> lines;
            for (qint64 i = 0; i < node->numberOfChildren(); ++i)
                if (auto child = std::dynamic_pointer_cast<ZABRecordTreeNode>(node->childAtIndex(i)))
                    lines << std::move(child);
            m_matchedChildren << std::move(lines);
        }
        m_matchedPositions.clear();
        m_lastSearch.clear();
        return;
    }
    // The index is built at the first search of a group, not when the group is opened.
    // updateAddressNodes empties it, so a size that differs from _addressNodes means it has yet to
    // be built.
    if (m_searchIndex.size() != _addressNodes.size())
        buildSearchIndex();
    // A search that holds the last one finds only among its matches.
    const bool narrower = !m_lastSearch.isEmpty() && search.contains(m_lastSearch, Qt::CaseInsensitive);
    QList<qsizetype> candidates;
    // After "an", a search for "ann" need only look at the earlier matches, as any text holding
    // "ann" also holds "an". Going back from "ann" to "an" fails the test and scans all cards
    // again. Either way the positions rise, so the matches keep the sorted order.
    if (narrower) {
        candidates = m_matchedPositions;
    } else {
        candidates.reserve(_addressNodes.size());
        for (qsizetype i = 0; i < _addressNodes.size(); ++i)
            candidates << i;
    }
    const auto matches = [&search](const QString &text) { return text.contains(search, Qt::CaseInsensitive); };
    QList<qsizetype> matched;
    for (const qsizetype position : std::as_const(candidates)) {
        const SearchEntry &entry = m_searchIndex.at(position);
        // A card whose own name or value matches is shown with all its indexed lines, whether or
        // not those match too.
        if (matches(entry.name) || matches(entry.value)) {
            matched << position;
            _matchedNodes << _addressNodes.at(position);
            m_matchedChildren << entry.children;
            continue;
        }
        QList<NodePtr> lines;
        // Otherwise only the matching lines are shown, and a card with none is left out. For the
        // second line, i = 1, the texts compared are those at 2 and 3: its name and its value.
        for (qsizetype i = 0; i < entry.children.size(); ++i)
            if (matches(entry.childTexts.at(2 * i)) || matches(entry.childTexts.at(2 * i + 1)))
                lines << entry.children.at(i);
        if (lines.isEmpty())
            continue;
        matched << position;
        _matchedNodes << _addressNodes.at(position);
        m_matchedChildren << std::move(lines);
    }
    // Saved together, as the positions are only valid for this text. The next search narrows from
    // this pair.
    m_matchedPositions = std::move(matched);
    m_lastSearch = search;
}

void ZABAddressPicker::reloadAddresses(bool expandAll)
{
    // Cleared before the rows are replaced, so no selection carries over to rows that now hold
    // other cards. ABDatabaseChanged therefore notes the selected rows before calling this.
    _addressesOutlineView->clearSelection();
    m_addressModel->setRows(_matchedNodes, m_matchedChildren);
    // One layout pass opens every card (opening them one by one lays the
    // list out again for each); the model's internal ids keep the view's
    // hashes of open cards spread (see ZABPickerModels).
    if (expandAll)
        static_cast<QTreeView *>(_addressesOutlineView)->expandAll();
}

void ZABAddressPicker::updateResultTextField()
{
    // A card counts as its number of lines, but at least as one. Cards with 2, 1 and 0 lines give
    // a total of 4; if a search leaves one line of the first card, the label reads 1/4. When both
    // sums agree it reads "Search:".
    const auto count = [](const QList<NodePtr> &nodes) {
        qint64 sum = 0;
        for (const auto &node : nodes)
            sum += qMax<qint64>(1, node->numberOfChildren());
        return sum;
    };
    qint64 shown = 0;
    for (const auto &lines : std::as_const(m_matchedChildren))
        shown += qMax<qsizetype>(1, lines.size());
    const qint64 total = count(_addressNodes);
    _resultTextField->setText(total == shown ? zab::localizedString("Search:")
                                             : QStringLiteral("%1/%2").arg(shown).arg(total));
}

void ZABAddressPicker::controlTextDidChange()
{
    // Starting a running timer begins its wait anew. Keystrokes at 0, 100 and 200 ms lead to one
    // search, at 450 ms.
    _timer.start();
}

void ZABAddressPicker::timerTicked()
{
    // Matters when the slot is called directly: the pending tick is dropped and the same search
    // doesn't run twice.
    _timer.stop();
    if (!m_window)
        return;
    updateMatchedNodes();
    reloadAddresses(true);
    updateResultTextField();
}

// ---- what is selected ----

QList<ZABAddressPicker::NodePtr> ZABAddressPicker::outlineSelectedItems() const
{
    QList<NodePtr> items;
    for (const QModelIndex &index : zak::selectedItems(_addressesOutlineView))
        if (auto node = m_addressModel->nodeForIndex(index))
            items << node;
    return items;
}

// Picks what a command works on. The list with the focus comes first, then whatever is selected on
// the right, then all the cards shown, and last the selected groups. Clicking To may move the
// focus to the button, and the later steps then still find the selection.
QList<ZABAddressPicker::NodePtr> ZABAddressPicker::selectedItems() const
{
    if (!m_window)
        return {};
    const QWidget *responder = m_window->focusWidget();
    QList<NodePtr> items;
    if (responder == _groupsTableView) {
        items = selectedGroups();
        // With one group selected and a search typed, the group stands for its matching cards, not
        // for all its members.
        if (!_searchTextField->text().isEmpty() && items.size() == 1)
            items = _matchedNodes;
    } else if (responder == _addressesOutlineView) {
        items = outlineSelectedItems();
    }
    if (!items.isEmpty())
        return items;
    if (auto selected = outlineSelectedItems(); !selected.isEmpty())
        return selected;
    if (!_matchedNodes.isEmpty())
        return _matchedNodes;
    return selectedGroups();
}

// Expands the chosen nodes into addresses: one node may give several, as a group does, and they
// all pass through one collector.
ZInetAddressList ZABAddressPicker::selectedAddresses() const
{
    ZABAddressCollector addresses;
    for (const auto &node : selectedItems())
        for (const auto &address : node->addresses())
            addresses.add(address);
    return addresses.addresses();
}

QVariantList ZABAddressPicker::addresses() const
{
    QVariantList list;
    for (const auto &address : selectedAddresses())
        list << zVariant(address);
    return list;
}

// Open and Edit need a selection in the address list, so they are off while the group list has the
// focus. With the focus elsewhere, or no window, everything is enabled; openCard checks for itself
// whether it has a card.
bool ZABAddressPicker::validateAction(const QString &action) const
{
    if (!m_window)
        return true;
    const QWidget *responder = m_window->focusWidget();
    const bool opens = action == QLatin1String("openWithAddressBook:") || action == QLatin1String("editWithAddressBook:");
    if (responder == _groupsTableView)
        return !opens && _groupsTableView->selectionModel()->hasSelection();
    if (responder == _addressesOutlineView)
        return _addressesOutlineView->selectionModel()->hasSelection();
    return true;
}

// ---- commands ----

void ZABAddressPicker::addButtonClicked(QObject *sender)
{
    // A missing sender or a sender without a tag counts as 0, which is To.
    handOverRecipients(sender ? sender->property("tag").toLongLong() : 0);
}

void ZABAddressPicker::handOverRecipients(qint64 type)
{
    // Stored before the action is sent, because the receiver gets only the picker as sender and
    // reads recipientType back from it while handling the action.
    _recipientType = type;
    // The front composer's chain takes it; with none in front, the
    // application's (which opens a composer with them).
    QWidget *front = zak::mainWindowWhenActive();
    // The picker itself may be the front window. It is then not treated as a composer, and the
    // search for a target starts from the picker's own window instead.
    if (front == m_window)
        front = nullptr;
    const ZSelector action("selectRecipients:");
    // If no target takes the action, nothing is sent and the picker stays as it is.
    if (QObject *target = zak::targetForAction(action, nullptr, front ? front : m_window.data()))
        zak::performAction(target, action, this);
}

void ZABAddressPicker::doubleAction()
{
    // Goes through the button, so a double click takes the same path as a click on To, including
    // its tag of 0.
    _toButton->click();
}

void ZABAddressPicker::openWithAddressBook(QObject *)
{
    openCard(false);
}

void ZABAddressPicker::editWithAddressBook(QObject *)
{
    openCard(true);
}

void ZABAddressPicker::openCard(bool)
{
    // Opening and editing are one thing on the desktop: the card's own
    // file goes to its opener, found by the card's identifier in the book,
    // so no path is ever made from an identifier.
    if (!m_window)
        return;
    // Only the first selected item is opened, however many are selected. One without an
    // identifier, or whose record is gone or has no file, ends the command silently.
    const QList<NodePtr> items = outlineSelectedItems();
    if (items.isEmpty() || items.first()->uniqueId().isEmpty())
        return;
    const auto current = book();
    const auto record = current ? current->recordForUniqueId(items.first()->uniqueId()) : nullptr;
    if (!record || record->cardFilePath().isEmpty())
        return;
    const QList<ZURL> urls{ZURL::fileURLWithPath(record->cardFilePath())};
    if (const auto &opener = urlOpener())
        opener(urls);
    else
        ZWorkspace::sharedWorkspace()->openURLs(urls, QString(), nullptr);
}

// ---- changes of the book ----

void ZABAddressPicker::ABDatabaseChanged()
{
    // A window not yet loaded needs no update, since loadWindow reads the book when it runs.
    if (!m_window)
        return;
    const bool hadTree = bool(_root);
    const QList<NodePtr> groups = hadTree ? selectedGroups() : QList<NodePtr>();
    // Rebuilding and reselecting the groups would otherwise set off groupSelectionDidChange, which
    // clears the search and replaces _matchedNodes before the open cards and the old list have
    // been noted below.
    _ignoreSelectionDidChangeNotification = true;
    updateRoot();
    if (!groups.isEmpty())
        selectGroups(groups);
    else if (!hadTree && m_groupModel->rowCount() > 0)
        _groupsTableView->selectRow(0);
    _ignoreSelectionDidChangeNotification = false;

    QList<NodePtr> expanded;
    for (qsizetype row = 0; row < _matchedNodes.size(); ++row)
        if (_addressesOutlineView->isExpanded(m_addressModel->index(int(row), 0)))
            expanded << _matchedNodes[row];
    QList<qint64> selectedRows;
    for (const QModelIndex &index : zak::selectedItems(_addressesOutlineView))
        selectedRows << zak::rowForItem(_addressesOutlineView, index);
    // This copy keeps the old nodes alive for the comparison after _matchedNodes has been
    // replaced.
    const QList<NodePtr> before = _matchedNodes;

    // The search field is left alone here, so the fresh nodes are filtered by the same text as
    // before.
    updateAddressNodes();
    reloadAddresses(false);
    if (equalLists(_matchedNodes, before)) {
        // Cards are opened again before any row is looked up, because the row numbers were noted
        // while those cards were open. The nodes are new objects, so the open ones are recognized
        // by equality.
        const EqualNodes wasExpanded(expanded);
        for (qsizetype row = 0; row < _matchedNodes.size(); ++row)
            if (wasExpanded.contains(_matchedNodes[row]))
                _addressesOutlineView->expand(m_addressModel->index(int(row), 0));
        QItemSelection selection;
        for (qint64 row : selectedRows) {
            const QModelIndex item = zak::itemAtRow(_addressesOutlineView, row);
            if (item.isValid())
                selection.select(item, item.siblingAtColumn(ZABAddressListModel::AddressColumn));
        }
        _addressesOutlineView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect
                                                                      | QItemSelectionModel::Rows);
    } else {
        // Once the list differs, the old row numbers could point at other cards. The selection is
        // therefore not restored, and every card is opened as for a newly selected group.
        static_cast<QTreeView *>(_addressesOutlineView)->expandAll();
    }
    updateResultTextField();
}
