// ZMessageTableController: the sort and display settings, read from and
// written to the shown folder's property file, and the rows rebuilt from the
// loaded messages when threading is switched.
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/mainwindow/list/ZMessageListLoadCommand.h"
#include "Ostrel/mainwindow/list/ZMessageTableColumns.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/list/ZMessageTableModel.h"
#include "ZMessage/mime/ZMessage.h"
#include "Platform/core/ZException.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <QHeaderView>

namespace {
// These keys name the settings both in a folder's property file and in the search settings of the
// user defaults. Changing one loses what was stored under it.
const QString sortIDKey = QStringLiteral("SortID");
const QString descendingKey = QStringLiteral("Descending");
const QString threadKey = QStringLiteral("Thread");
const QString removeSquareBracketsKey = QStringLiteral("RemoveSquareBrackets");
const QString showToAddressKey = QStringLiteral("ShowToAddress");
const QString showFromAddressKey = QStringLiteral("ShowFromAddress");

// A boolean stored as a number or a text; NO when absent or anything else.
bool searchBool(const QVariantMap &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    // Texts are read here because QVariant's own conversion would take "no" for true. "YES" and
    // "True" give true, "2" does by its number, and "no" gives false since it reads as 0.
    if (value.typeId() == QMetaType::QString)
        return value.toString().compare(u"yes", Qt::CaseInsensitive) == 0 || value.toString().toLongLong() != 0
               || value.toString().compare(u"true", Qt::CaseInsensitive) == 0;
    return value.canConvert<bool>() && value.toBool();
}
} // namespace

// Reads the settings from one of three places: the shown folder's property file, in search mode
// the user defaults, else fixed values. The fields are set directly and not through the setters,
// which would store the values again and sort at each step.
void ZMessageTableController::restoreFolderProperty()
{
    const std::shared_ptr<ZFolder> shown = folder();
    const std::shared_ptr<ZFolderProperty> property = folderProperty();
    if (property && holdsMessages(shown)) {
        const QString stored = property->stringForKey(sortIDKey);
        _sortID = stored.isNull() ? ZMessageTableColumns::identifierWithTag(ZMessageTableColumns::MessageNumber)
                                  : stored;
        _isDescending = property->boolForKey(descendingKey);
        _usesThread = property->boolForKey(threadKey);
        _removesTopBrackets = property->boolForKey(removeSquareBracketsKey);
        // Used just as the default of the two address settings: a folder under the outboxes shows
        // recipients, others show senders, until the file says otherwise. A folder that throws
        // counts as one of the others.
        bool outbox = false;
        try {
            outbox = ostrel::isDescendantOfOutboxes(*shown);
        } catch (const ZException &) {
        }
        _showsToAddress = property->boolForKey(showToAddressKey, outbox);
        _showsFromAddress = property->boolForKey(showFromAddressKey, !outbox);
    } else if (_mode == SearchMode) {
        const QVariantMap settings = ZUserDefaults::standardUserDefaults().dictionaryForKey(searchAutosaveName);
        const QVariant stored = settings.value(sortIDKey);
        // Without a stored column the matches are sorted by folder, since they can come from
        // several.
        _sortID = stored.typeId() == QMetaType::QString
                      ? stored.toString()
                      : ZMessageTableColumns::identifierWithTag(ZMessageTableColumns::FolderName);
        _isDescending = searchBool(settings, descendingKey);
        _usesThread = searchBool(settings, threadKey);
        _removesTopBrackets = searchBool(settings, removeSquareBracketsKey);
        _showsToAddress = false;
        _showsFromAddress = true;
    } else {
        _sortID.clear();
        _isDescending = false;
        _usesThread = false;
        _removesTopBrackets = false;
        _showsToAddress = false;
        _showsFromAddress = true;
    }
    // A stored identifier that names no column sorts by message number.
    if (ZMessageTableColumns::tagWithIdentifier(_sortID) < 0)
        _sortID.clear();
    // The model keeps its own copy of this flag, so it has to be told whenever the field is set.
    if (m_model)
        m_model->setRemovesTopBrackets(_removesTopBrackets);
    loadTableColumnsCache();
    updateTableColumns();
    updateThreadButton();
}

void ZMessageTableController::updateTableColumns()
{
    if (!m_messageTable)
        return;
    QHeaderView *header = m_messageTable->horizontalHeader();
    // A column's tag serves as its section number in the header. It is negative when _sortID names
    // no column, and then no sort arrow is shown.
    const int tag = sortIDTag();
    header->setSortIndicatorShown(tag >= 0);
    if (tag >= 0)
        header->setSortIndicator(tag, _isDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    else
        header->setSortIndicator(-1, Qt::AscendingOrder);
}

int ZMessageTableController::sortIDTag() const
{
    return ZMessageTableColumns::tagWithIdentifier(_sortID);
}

// The folder's file comes first, provided that saving is on and the folder holds messages; failing
// that, search mode writes to the user defaults. In other cases nothing is stored and the setting
// lasts as long as the controller's field does.
void ZMessageTableController::storeSortSetting(const QString &key, const QVariant &value)
{
    const std::shared_ptr<ZFolderProperty> property = folderProperty();
    if (property && _autosaveSortInformations && holdsMessages(folder())) {
        property->setProperty(value, key);
        property->synchronize();
    } else if (_mode == SearchMode) {
        ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
        // The whole dictionary is read, changed in one key and written back, so that the other
        // search settings survive.
        QVariantMap settings = defaults.dictionaryForKey(searchAutosaveName);
        settings.insert(key, value);
        defaults.setObject(settings, searchAutosaveName);
    }
}

void ZMessageTableController::setSortID(const QString &identifier)
{
    if (identifier == _sortID)
        return;
    // Set before the calls below, which read the field: updateTableColumns places the arrow by it.
    _sortID = identifier;
    if (identifier.isNull())
        return; // only forgets the sort column
    storeSortSetting(sortIDKey, identifier);
    updateTableColumns();
    sortMessages();
}

// Changes the direction and keeps the column. An unchanged value returns early, which saves a
// write and a sort.
void ZMessageTableController::setDescending(bool descending)
{
    if (descending == _isDescending)
        return;
    _isDescending = descending;
    storeSortSetting(descendingKey, descending);
    updateTableColumns();
    sortMessages();
}

void ZMessageTableController::loadMessages()
{
    // The rows already made serve again: each keeps what it read of its
    // message (the Date parsed, the headers), so switching threads on or off
    // reads no message a second time. Every row leaves the tree first (a
    // parent that goes would otherwise clear the link of a child kept).
    QHash<const ZMessage *, ZMessageTreeNode::Ptr> made;
    // The full list is taken before the first row is detached; once the links are cut, replies
    // could no longer be reached from the root.
    if (const std::optional<QList<ZTreeNode::Ptr>> all = _rootNode->allChildren()) {
        made.reserve(all->size());
        for (const ZTreeNode::Ptr &each : *all) {
            each->removeAllChildren();
            auto node = std::static_pointer_cast<ZMessageTreeNode>(each);
            // Keyed by the message's address, which stays valid because the row kept as the value
            // holds the message. Rows without a message are not used again.
            if (const std::shared_ptr<ZMessage> message = node->message())
                made.insert(message.get(), std::move(node));
        }
    }
    _rootNode->removeAllChildren();
    for (const auto &command : std::as_const(_folderCommands)) {
        // A job still running has no finished list to take; for a search, searchJobDidEnd adds its
        // rows when it ends.
        if (command->isRunning())
            continue;
        const std::optional<ZMessageList> messages = command->messages();
        if (!messages)
            continue;
        // Threaded among the rows of their own folder, in the folder's order.
        QList<ZTreeNode::Ptr> nodes;
        nodes.reserve(messages->size());
        for (const std::shared_ptr<ZMessage> &message : *messages) {
            // Taken out of the table and not just looked up, so that a row is used once. If the
            // same message turns up again it gets a new row, as one node cannot stand in two
            // places of the tree.
            ZMessageTreeNode::Ptr node = made.take(message.get());
            nodes.append(node ? std::move(node) : ZMessageTreeNode::treeNodeWithMessage(message));
        }
        if (_usesThread) {
            const QList<ZMessageTreeNode::Ptr> roots = ZMessageTreeNode::threadNodesWithNodes(nodes);
            // From here on the list holds the thread roots alone; the replies hang below them and
            // come into the tree with them.
            nodes.clear();
            for (const ZMessageTreeNode::Ptr &root : roots)
                nodes.append(root);
        }
        _rootNode->addChildren(nodes);
    }
}

// Threading changes the shape of the tree, so the rows are rebuilt and not merely sorted. A search
// job still running keeps the old setting, which searchJobDidEnd notices by comparing the two.
void ZMessageTableController::setUsesThread(bool thread)
{
    if (thread == _usesThread)
        return;
    _usesThread = thread;
    storeSortSetting(threadKey, thread);
    reloadMessages();
    updateThreadButton();
}

void ZMessageTableController::setRemovesTopBrackets(bool remove)
{
    if (remove == _removesTopBrackets)
        return;
    _removesTopBrackets = remove;
    storeSortSetting(removeSquareBracketsKey, remove);
    if (m_model)
        m_model->setRemovesTopBrackets(remove); // redraws the Subject column
    // Without its leading tag a subject can sort elsewhere: "[list] Apple" moves from the brackets
    // to the letter A. Under other sort columns the order is not affected.
    if (sortIDTag() == ZMessageTableColumns::Subject)
        sortMessages();
}

// Matters to threads alone, so without them the value is just kept for later. Unlike the settings
// above it is not passed to storeSortSetting.
void ZMessageTableController::setSortsByLatestDate(bool latest)
{
    if (latest == _sortsByLatestDate)
        return;
    _sortsByLatestDate = latest;
    if (_usesThread) {
        sortTree();
        fireTableDataChanged(false);
    }
}

// A click on the sorted column turns the direction round; a click on another sorts by that one and
// keeps the direction. Sorted by date descending, a click on Subject gives subjects descending,
// and a second click ascending.
void ZMessageTableController::didClickTableColumn(int tag)
{
    const QString identifier = ZMessageTableColumns::identifierWithTag(tag);
    if (identifier.isNull())
        return;
    if (tag == sortIDTag())
        setDescending(!_isDescending);
    else
        setSortID(identifier);
    // The header flips its own indicator on a click; the list's settings say
    // what it shows.
    updateTableColumns();
}
