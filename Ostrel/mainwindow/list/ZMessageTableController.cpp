#include "Ostrel/mainwindow/list/ZMessageTableController.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Ostrel/accountcommands/imap/ZIMAPUpdateMessagesCommand.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZLabelsProperty.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mainwindow/list/ZMessageTableColumns.h"
#include "Ostrel/mainwindow/list/ZMessageTableDelegate.h"
#include "Ostrel/mainwindow/list/ZMessageTableEvents.h"
#include "Ostrel/mainwindow/list/ZMessageTableJobObserver.h"
#include "Ostrel/mainwindow/list/ZMessageTableModel.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "ZAppKit/controls/ZAKProgressIndicator.h"
#include "ZAppKit/views/ZSplitView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZMessage/store/ZStore.h"

namespace {
const QString selectedItemsKey = QStringLiteral("SelectedItems");
const QString visibleRectKey = QStringLiteral("VisibleRect");
const QString visibleRowsKey = QStringLiteral("VisibleRows");
const QString visibleColumnsKey = QStringLiteral("VisibleColumns");
const QString fractionKey = QStringLiteral("Fraction");
const QString readAllMessagesKey = QStringLiteral("ReadAllMessages");
const QString listNoIdentifier = QStringLiteral("NIL");

QString listControllerText(const char *text)
{
    return ZLocalizedString("MessageTable", text);
}

// The list's table. Typing selects no row by its text: a letter typed in the
// list must not move the selection (and the message shown) elsewhere.
class ZMessageTableView : public ZTableView {
public:
    using ZTableView::ZTableView;
    void keyboardSearch(const QString &) override {}
};

// The vertical scroll position: 0 at the top, 1 at the bottom (0 when
// everything fits).
double listScrollFraction(const QAbstractScrollArea &view)
{
    const QScrollBar *bar = view.verticalScrollBar();
    const int range = bar->maximum() - bar->minimum();
    return range <= 0 ? 0.0 : double(bar->value() - bar->minimum()) / double(range);
}
// Foundation's range text "{location, length}"; the range 0, 0 for
// anything else.
ZRange listRangeFromString(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*\\{\\s*(\\d{1,15})\\s*,\\s*(\\d{1,15})\\s*\\}\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    return match.hasMatch() ? ZRange(match.captured(1).toLongLong(), match.captured(2).toLongLong()) : ZRange();
}
} // namespace

ZMessageTableController::ZMessageTableController(QObject *parent)
    : QObject(parent),
      m_jobObserver(std::make_shared<ZMessageTableJobObserver>(this)),
      m_events(ZMessageTableEvents::events()),
      m_token(std::make_shared<ZObject>())
{
    zAssertMainThread("ZMessageTableController");
    buildView();
    observeQueuedNotifications();
    observeDisplaySettings();
    applyAppearance();
    ZJobCenter::defaultCenter()->addObserver(m_jobObserver);
    restoreFolderProperty();
    updateStatus();
}

ZMessageTableController::~ZMessageTableController()
{
    removeAllFolders();
    m_events->setHandler(nullptr);
    ZNotificationCenter::defaultCenter().removeObserver(this);
    ZJobCenter::defaultCenter()->removeObserver(m_jobObserver);
    m_jobObserver->detach();
    delete m_view;
}

void ZMessageTableController::buildView()
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("MessageList"));
    m_view->setMinimumSize(minSize());
    auto *layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_model = new ZMessageTableModel(this);
    m_messageTable = new ZMessageTableView(m_view);
    buildSearchView(layout);
    m_messageTable->setObjectName(QStringLiteral("MessageTableView"));
    m_messageTable->setAccessibleName(listControllerText("Messages"));
    // Tab leaves the list for the next pane; arrows move between messages.
    m_messageTable->setTabKeyNavigation(false);
    m_messageTable->setModel(m_model);
    m_delegate = new ZMessageTableDelegate(m_model, m_messageTable);
    m_messageTable->setItemDelegate(m_delegate);
    m_messageTable->setDelegate(m_delegate);
    {
        const auto display = ZDisplayProperty::sharedProperty();
        m_delegate->setIndentationPerLevel(display->indentationPerLevel());
        m_model->setUsesRelativeDate(display->usesRelativeDate());
        m_delegate->setLabelsProperty(ZLabelsProperty::sharedProperty());
    }
    m_messageTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_messageTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_messageTable->setShowGrid(false);
    m_messageTable->setWordWrap(false);
    m_messageTable->setTextElideMode(Qt::ElideRight);
    m_messageTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_messageTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_messageTable->setUsesAlternatingRowBackgroundColors(true);
    m_messageTable->setFocusPolicy(Qt::StrongFocus);
    QHeaderView *header = m_messageTable->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(18);
    for (int tag = ZMessageTableColumns::Status; tag <= ZMessageTableColumns::Type; ++tag)
        header->resizeSection(tag, 22);
    header->resizeSection(ZMessageTableColumns::Subject, 280);
    header->resizeSection(ZMessageTableColumns::Addresses, 180);
    header->resizeSection(ZMessageTableColumns::To, 180);
    header->resizeSection(ZMessageTableColumns::Date, 140);
    {
        // Wide enough for its header with the sort mark and for sizes up to
        // 99999.9 KB, in the fonts in use, so that neither is cut.
        QStyle *style = header->style();
        const int headerText = header->fontMetrics().horizontalAdvance(
            m_model->headerData(ZMessageTableColumns::Size, Qt::Horizontal).toString());
        const int headerRoom = headerText + style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) +
                               4 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int cellRoom = m_messageTable->fontMetrics().horizontalAdvance(QStringLiteral("99999.9")) +
                             2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_messageTable) + 1);
        header->resizeSection(ZMessageTableColumns::Size, qMax(70, qMax(headerRoom, cellRoom)));
    }
    setUpTableColumns();
    zak::setRowHeightWithFont(m_messageTable, m_messageTable->font());
    m_contextMenu = new QMenu(m_messageTable);
    m_messageTable->setMenu(m_contextMenu);
    m_messageTable->setDragEnabled(true);
    m_messageTable->setAcceptDrops(true);
    m_messageTable->setDragDropMode(QAbstractItemView::DragDrop);
    m_messageTable->setDropIndicatorShown(false);
    m_messageTable->setDragDropOverwriteMode(false);
    m_messageTable->setDefaultDropAction(Qt::MoveAction);
    {
        const QPointer<ZMessageTableController> self(this);
        ZMessageTableDragHooks hooks;
        hooks.mimeDataForRows = [self](const QList<qint64> &rows) {
            return self ? self->mimeDataForRows(rows) : nullptr;
        };
        hooks.canDrop = [self](const QMimeData *data, Qt::DropAction action) {
            return self && self->validateDrop(data, action);
        };
        hooks.drop = [self](const QMimeData *data, Qt::DropAction action) {
            return self && self->acceptDrop(data, action);
        };
        m_model->setDragHooks(std::move(hooks));
    }
    connect(header, &QHeaderView::sectionClicked, this, [this](int logical) { didClickTableColumn(logical); });
    connect(m_messageTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    connect(m_messageTable->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { clipViewBoundsDidChange(); });
    layout->addWidget(m_messageTable, 1);

    m_statusView = new QWidget(m_view);
    auto *statusLayout = new QHBoxLayout(m_statusView);
    statusLayout->setContentsMargins(6, 2, 6, 2);
    m_statusField = new QLabel(m_statusView);
    m_statusField->setObjectName(QStringLiteral("MessageListStatus"));
    m_statusField->setAccessibleName(listControllerText("Message count"));
    m_statusField->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_statusField->setFocusPolicy(Qt::TabFocus);
    statusLayout->addWidget(m_statusField, 1);
    m_progressIndicator = new ZAKProgressIndicator(m_statusView);
    m_progressIndicator->setAccessibleName(listControllerText("Activity"));
    m_progressIndicator->setFixedSize(16, 16);
    m_progressIndicator->setDisplayedWhenStopped(false);
    statusLayout->addWidget(m_progressIndicator);
    layout->addWidget(m_statusView);
}

const QList<ZMessageTreeNode::Ptr> &ZMessageTableController::sortedMessages() const
{
    return m_model->rows();
}

// --- Folders

std::shared_ptr<ZFolder> ZMessageTableController::folder() const
{
    return _mode == FolderView && _folders.size() == 1 ? _folders.first() : nullptr;
}

std::optional<ZFolderList> ZMessageTableController::folders() const
{
    if (_mode == SearchMode || _folders.size() == 1)
        return _folders;
    return std::nullopt;
}

std::shared_ptr<ZFolderProperty> ZMessageTableController::folderProperty() const
{
    const std::shared_ptr<ZFolder> shown = folder();
    return shown ? shown->property() : nullptr;
}

std::shared_ptr<ZStore> ZMessageTableController::store() const
{
    const std::shared_ptr<ZFolder> shown = folder();
    return shown ? shown->store() : nullptr;
}

std::shared_ptr<ZAccount> ZMessageTableController::account() const
{
    const std::shared_ptr<ZFolder> shown = folder();
    return shown ? ostrel::account(*shown) : nullptr;
}

bool ZMessageTableController::holdsMessages(const std::shared_ptr<ZFolder> &folder) const
{
    try {
        return folder && (folder->type() & ZFolder::HoldsMessages);
    } catch (const ZException &) {
        return false; // gone meanwhile
    }
}

void ZMessageTableController::setFolders(const std::optional<ZFolderList> &folders)
{
    const ZFolderList chosen = folders.value_or(ZFolderList());
    if (_mode == SearchMode) {
        // Only the targets of the next search change.
        if (chosen.size() == _selectedFolders.size()
            && std::equal(chosen.begin(), chosen.end(), _selectedFolders.begin()))
            return;
        _selectedFolders = chosen;
        if (!m_searchRunning)
            updateSearchButton();
        return;
    }
    if (chosen.size() == _folders.size() && std::equal(chosen.begin(), chosen.end(), _folders.begin()))
        return;
    removeAllFolders();
    _folders = chosen;
    restoreFolderProperty();
    if (_folders.size() != 1) {
        for (const std::shared_ptr<ZFolder> &each : std::as_const(_folders))
            closeFolder(each);
        reloadMessages();
        return;
    }
    const std::shared_ptr<ZFolder> shown = _folders.first();
    loadMessagesInFolder(shown);
    if (holdsMessages(shown))
        postUpdate(shown);
}

void ZMessageTableController::postUpdate(const std::shared_ptr<ZFolder> &folder)
{
    const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(ostrel::account(*folder));
    ZAppController *application = ostrel::appController();
    if (!imap || !imap->isOnline() || !application)
        return;
    auto command = std::make_shared<ZIMAPUpdateMessagesCommand>(std::static_pointer_cast<ZObject>(imap),
                                                                folder->fullName());
    const QString status = zFormat(ZLocalizedString("Command", "Updating messages in \"%@\"..."),
                                   ostrel::displayName(*folder));
    application->postJob(ZCommand::jobWithCommand(command), zFormat("[%@] %@", imap->name(), status));
}

ZMessageListOrder ZMessageTableController::order() const
{
    ZMessageListOrder order;
    order.sortKey = ZMessageTableColumns::valueTagWithIdentifier(_sortID, true, _removesTopBrackets);
    order.descending = _isDescending;
    order.threaded = _usesThread;
    order.latestDate = _sortsByLatestDate;
    return order;
}

void ZMessageTableController::loadMessagesInFolder(const std::shared_ptr<ZFolder> &folder)
{
    if (!_folders.contains(folder) || !holdsMessages(folder)) {
        if (_mode == FolderView)
            reloadMessages();
        return;
    }
    removeFolderObservers(folder);
    addFolderObservers(folder);
    auto command = std::make_shared<ZMessageListLoadCommand>(folder, order(), searchTerm());
    _folderCommands.append(command);
    postLoad(command);
}

void ZMessageTableController::postLoad(const std::shared_ptr<ZMessageListLoadCommand> &command)
{
    const std::shared_ptr<ZJob> job = ZCommand::jobWithCommand(command);
    job->addObserver(m_jobObserver);
    bool posted = false;
    if (ZAppController *application = ostrel::appController())
        posted = application->postJob(job, command->description());
    else
        posted = ZJobCenter::defaultCenter()->postJob(job);
    if (posted) {
        m_loadsInFlight.append(command);
    } else {
        job->removeObserver(m_jobObserver);
        _folderCommands.removeAll(command);
        if (_mode == SearchMode)
            removeFolderObservers(command->folder());
    }
}

void ZMessageTableController::jobDidEnd(const std::shared_ptr<ZJob> &job)
{
    job->removeObserver(m_jobObserver);
    const auto command = std::dynamic_pointer_cast<ZMessageListLoadCommand>(job->target());
    if (!command)
        return;
    m_loadsInFlight.removeAll(command);
    if (!m_messageTable)
        return;
    if (_mode == SearchMode) {
        searchJobDidEnd(command);
        return;
    }
    if (!_folderCommands.contains(command) || command->searchTerm())
        return;
    const std::shared_ptr<ZFolder> loaded = command->folder();
    if (!_folders.contains(loaded))
        return;
    bool opened = false;
    try {
        opened = loaded->isOpened();
    } catch (const ZException &) {
    }
    if (!opened) {
        // Never opened (cancelled, or the folder went): nothing to show.
        removeFolderCommandWithFolder(loaded);
        removeFolderObservers(loaded);
        _folders.removeAll(loaded);
        if (_folders.isEmpty()) {
            restoreFolderProperty();
            reloadMessages();
        }
        return;
    }
    std::optional<ZMessageListRows> rows = command->takeRows();
    if (!rows) {
        reloadMessages();
        return;
    }
    // The order may have changed while the rows were made.
    if (command->order().threaded != _usesThread) {
        _shouldRestoreFolderProperty = true;
        reloadMessages();
        _shouldRestoreFolderProperty = false;
        return;
    }
    _rootNode = rows->root;
    const bool sameOrder = command->order() == order();
    if (!sameOrder)
        sortTree();
    _shouldRestoreFolderProperty = true;
    showRows(true, true, sameOrder ? &rows->rows : nullptr);
    _shouldRestoreFolderProperty = false;
}

void ZMessageTableController::closeFolder(const std::shared_ptr<ZFolder> &folder)
{
    if (!folder || !_folders.contains(folder) || !holdsMessages(folder))
        return;
    removeFolderObservers(folder);
    try {
        if (folder->isOpened())
            folder->close(false);
    } catch (const ZException &e) {
        showAlert(zFormat(ZLocalizedString("Command", "Error occurred while closing the folder \"%@\"."),
                          ostrel::displayName(*folder)),
                  e.reason());
    }
}

void ZMessageTableController::removeAllFolders()
{
    removeAllMessages();
    abortAllFolderCommands();
    _folderCommands.clear();
    const ZFolderList folders = _folders;
    for (const std::shared_ptr<ZFolder> &each : folders)
        closeFolder(each);
    _folders.clear();
}

void ZMessageTableController::removeAllMessages()
{
    _hasSortedMessages = false;
    _rootNode->removeAllChildren();
}

void ZMessageTableController::abortFolderCommand(const std::shared_ptr<ZMessageLoadCommand> &command)
{
    ZJobCenter::defaultCenter()->removeWaitingJobsMatchingTarget(command, zsel("invoke"), nullptr);
    command->abort();
    if (!command->isRunning())
        return;
    // The folder may be closed only once its load let go of it; the loop
    // keeps turning meanwhile, and the window may close in it.
    const QPointer<ZMessageTableController> self(this);
    while (command->isRunning()) {
        QEventLoop slice;
        QTimer::singleShot(100, &slice, &QEventLoop::quit);
        slice.exec();
        if (!self)
            return;
    }
}

void ZMessageTableController::abortAllFolderCommands()
{
    const auto commands = _folderCommands;
    for (const auto &command : commands)
        abortFolderCommand(command);
}

void ZMessageTableController::removeFolderCommandWithFolder(const std::shared_ptr<ZFolder> &folder)
{
    const auto commands = _folderCommands;
    for (const auto &command : commands) {
        if (command->folder() == folder) {
            abortFolderCommand(command);
            _folderCommands.removeAll(command);
        }
    }
}

bool ZMessageTableController::folderCommandsIsRunning() const
{
    for (const auto &command : _folderCommands)
        if (command->isRunning())
            return true;
    return false;
}

bool ZMessageTableController::isLoading() const
{
    return !m_loadsInFlight.isEmpty();
}

// --- The rows

void ZMessageTableController::sortTree()
{
    ZMessageListRows rows;
    rows.root = _rootNode;
    rows.sort(order());
}

void ZMessageTableController::reloadMessages()
{
    loadMessages();
    sortTree();
    fireTableDataChanged(true);
}

void ZMessageTableController::sortMessages()
{
    sortTree();
    fireTableDataChanged(true);
}

void ZMessageTableController::fireTableDataChanged(bool scrollToSelection)
{
    if (!m_messageTable)
        return;
    showRows(_shouldRestoreFolderProperty, scrollToSelection);
}

void ZMessageTableController::showRows(bool restore, bool scrollToSelection,
                                       const QList<ZMessageTreeNode::Ptr> *rows)
{
    const qint64 n = rows ? rows->size() : _rootNode->numberOfAllChildren();
    std::optional<QVariantList> saved;
    QList<ZMessageTreeNode::Ptr> keptNodes;
    double keptFraction = -1.0;
    int keptTop = 0;
    int keptHeight = 0;
    if (n >= 1) {
        if (restore) {
            if (const std::shared_ptr<ZFolderProperty> property = folderProperty())
                saved = property->arrayForKey(selectedItemsKey);
        } else if (_hasSortedMessages) {
            for (qint64 row : selectedRows())
                if (const ZMessageTreeNode::Ptr node = m_model->nodeAtRow(row))
                    keptNodes.append(node);
            if (!scrollToSelection) {
                keptFraction = listScrollFraction(*m_messageTable);
                keptTop = m_messageTable->verticalScrollBar()->value();
                keptHeight = m_messageTable->verticalHeader()->length();
            }
        }
    }

    QList<ZMessageTreeNode::Ptr> shown;
    if (rows) {
        shown = *rows;
    } else {
        ZMessageListRows all;
        all.root = _rootNode;
        all.flatten();
        shown = std::move(all.rows);
    }
    m_model->setRows(std::move(shown));
    _hasSortedMessages = true;
    m_messageTable->doItemsLayout();

    if (m_model->rowCount() > 0) {
        if (restore) {
            if (saved)
                selectRows(rowsOfSavedSelection(*saved));
            if (saved && selectedRowCount() == 0) {
                const std::shared_ptr<ZFolderProperty> property = folderProperty();
                property->removePropertyForKey(selectedItemsKey);
                property->synchronize();
            }
            restoreScrollPosition();
        } else {
            selectRows(rowsOfNodes(keptNodes));
            QScrollBar *bar = m_messageTable->verticalScrollBar();
            if (scrollToSelection) {
                zak::scrollSelectedRowsToVisible(m_messageTable);
            } else if (keptFraction == 0.0) {
                m_messageTable->scrollToTop();
            } else if (keptFraction == 1.0) {
                m_messageTable->scrollToBottom();
            } else if (keptFraction > 0.0) {
                // Rows added above the shown ones (a list sorted newest
                // first) push them down by the growth of the list.
                const int growth = _isDescending ? m_messageTable->verticalHeader()->length() - keptHeight : 0;
                bar->setValue(keptTop + growth);
            }
        }
        // A folder read to the end that got new mail: its first unread
        // message is selected, unless the user is on an unread one.
        const std::shared_ptr<ZFolderProperty> property = folderProperty();
        if (property && property->boolForKey(readAllMessagesKey)
            && (scrollToSelection || (m_selectsNextUnread && m_selectsNextUnread()))) {
            const ZMessageTreeNode::Ptr selected = selectedRowCount() > 0 ? selectedItem() : nullptr;
            const qint64 unread = !selected || selected->isSeen() ? nextUnreadMessageRowFromRow(-1) : -1;
            if (unread >= 0) {
                const qint64 rows[] = {unread};
                zak::selectRows(m_messageTable, rows, zak::ZSelectionChange::Replace);
                zak::scrollRowIfInvisible(m_messageTable, unread, zak::ZRowPosition::Middle);
            }
        }
    }
    updateStatus();
}

void ZMessageTableController::restoreScrollPosition()
{
    const std::shared_ptr<ZFolderProperty> property = folderProperty();
    if (!property)
        return;
    const QRectF rect = ZSplitView::frameFromString(property->stringForKey(visibleRectKey)).value_or(QRectF());
    const ZRange rows = listRangeFromString(property->stringForKey(visibleRowsKey));
    if (property->propertyForKey(visibleColumnsKey).isValid()) {
        property->removePropertyForKey(visibleColumnsKey);
        property->synchronize();
    }
    const double fraction = property->doubleForKey(fractionKey, -1.0);
    QScrollBar *bar = m_messageTable->verticalScrollBar();
    if (fraction == 0.0 && rect.y() == 0) {
        m_messageTable->scrollToTop();
    } else if (fraction == 1.0) {
        m_messageTable->scrollToBottom();
    } else if (rect.isEmpty()) {
        zak::scrollRowsToVisible(m_messageTable, rows);
    } else {
        const int before = bar->value();
        bar->setValue(int(rect.y()));
        if (bar->value() == before)
            zak::scrollRowsToVisible(m_messageTable, rows);
    }
}

// --- Selection

qint64 ZMessageTableController::selectedRowCount() const
{
    return m_messageTable ? zak::numberOfSelectedRows(m_messageTable) : 0;
}

QList<qint64> ZMessageTableController::selectedRows() const
{
    return m_messageTable ? zak::selectedRows(m_messageTable) : QList<qint64>();
}

void ZMessageTableController::selectRows(const QList<qint64> &rows)
{
    if (m_messageTable)
        zak::selectRows(m_messageTable, rows, zak::ZSelectionChange::Replace);
}

QList<qint64> ZMessageTableController::rowsOfSavedSelection(const QVariantList &saved) const
{
    // Entries match in order while row and identifier agree; from the first
    // one that does not (and names a message) the rest are found by their
    // identifiers, the rows scanned from the top.
    const qint64 n = m_model->rowCount();
    QList<qint64> rows;
    qsizetype entry = 0;
    for (; entry < saved.size(); ++entry) {
        const QVariantList pair = saved.at(entry).toList();
        if (pair.size() != 2)
            continue;
        bool isNumber = false;
        const qint64 row = pair.at(0).toLongLong(&isNumber);
        const QString identifier = pair.at(1).toString();
        const QString wanted = identifier == listNoIdentifier ? QString() : identifier;
        if (isNumber && row >= 0 && row < n) {
            const QString have = m_model->nodeAtRow(row)->identifier().toString();
            if (have == wanted || (have.isEmpty() && wanted.isEmpty())) {
                rows.append(row);
                continue;
            }
        }
        if (!wanted.isEmpty())
            break;
    }
    if (entry < saved.size()) {
        QHash<QString, qint64> remaining; // identifier: entries still wanted
        for (qsizetype i = entry; i < saved.size(); ++i) {
            const QVariantList pair = saved.at(i).toList();
            const QString identifier = pair.size() == 2 ? pair.at(1).toString() : QString();
            if (!identifier.isEmpty() && identifier != listNoIdentifier)
                ++remaining[identifier];
        }
        for (qint64 row = 0; row < n && !remaining.isEmpty(); ++row) {
            const QString identifier = m_model->nodeAtRow(row)->identifier().toString();
            auto it = remaining.find(identifier);
            if (identifier.isEmpty() || it == remaining.end())
                continue;
            rows.append(row);
            if (--it.value() == 0)
                remaining.erase(it);
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QList<qint64> ZMessageTableController::rowsOfNodes(const QList<ZMessageTreeNode::Ptr> &nodes) const
{
    // The same rows after a re-sort; the same messages after a rebuild from
    // the folders (new rows).
    if (nodes.isEmpty())
        return {};
    const QList<ZMessageTreeNode::Ptr> &rows = m_model->rows();
    QHash<const ZTreeNode *, qint64> byNode;
    for (const ZMessageTreeNode::Ptr &node : nodes)
        ++byNode[node.get()];
    QList<qint64> found;
    for (qint64 row = 0; row < rows.size() && found.size() < nodes.size(); ++row)
        if (byNode.contains(rows.at(row).get()))
            found.append(row);
    if (!found.isEmpty())
        return found;
    QHash<const ZMessage *, qint64> byMessage;
    for (const ZMessageTreeNode::Ptr &node : nodes)
        if (node->message())
            ++byMessage[node->message().get()];
    for (qint64 row = 0; row < rows.size() && !byMessage.isEmpty(); ++row) {
        auto it = byMessage.find(rows.at(row)->message().get());
        if (it == byMessage.end())
            continue;
        found.append(row);
        if (--it.value() == 0)
            byMessage.erase(it);
    }
    return found;
}

// --- Status

void ZMessageTableController::updateStatus()
{
    quint64 unread = 0;
    quint64 flagged = 0;
    for (const ZMessageTreeNode::Ptr &node : m_model->rows()) {
        if (!node->isSeen())
            ++unread;
        if (node->isFlagged())
            ++flagged;
    }
    _unreadMessageCount = unread;
    _flaggedMessageCount = flagged;
    if (m_statusField) {
        m_statusField->setText(zFormat(listControllerText("%lu messages (%lu unread)"), quint64(m_model->rows().size()), unread) +
                               listControllerText(", ") + zFormat(listControllerText("%ld selected"), selectedRowCount()));
    }
    if (_isChangingMode)
        return;
    const std::shared_ptr<ZFolderProperty> property = folderProperty();
    if (property && holdsMessages(folder()) && !isLoading()) {
        property->setBool(unread == 0, readAllMessagesKey);
        property->synchronize();
    }
}

void ZMessageTableController::updateSelectedStatus()
{
    if (!m_statusField)
        return;
    QString text = m_statusField->text();
    const QString separator = listControllerText(", ");
    const qsizetype cut = text.lastIndexOf(separator);
    if (cut >= 0)
        text.truncate(cut + separator.size());
    m_statusField->setText(text + zFormat(listControllerText("%ld selected"), selectedRowCount()));
}

void ZMessageTableController::setIndicatorAnimating(bool animating)
{
    if (!m_progressIndicator)
        return;
    if (animating)
        m_progressIndicator->startAnimation();
    else
        m_progressIndicator->stopAnimation();
}

void ZMessageTableController::showAlert(const QString &title, const QString &reason)
{
    ZSystemAlert::displayNotice(title, zFormat("%@", reason));
}

void ZMessageTableController::windowWillClose()
{
    if (m_messageTable) {
        m_messageTable->selectionModel()->disconnect(this);
        m_messageTable->horizontalHeader()->disconnect(this);
        m_messageTable->setModel(nullptr);
    }
    setIndicatorAnimating(false);
    m_messageTable = nullptr;
    m_searchView = nullptr;
    m_searchTargetPopUp = nullptr;
    m_searchTextField = nullptr;
    m_searchButton = nullptr;
    m_threadButton = nullptr;
    m_statusField = nullptr;
    m_progressIndicator = nullptr;
    m_statusView = nullptr;
    if (m_view && !m_view->parent())
        m_view->deleteLater();
    m_view = nullptr;
}
