/*
 * Presents a flat list of message nodes to a table view, one node per row, and turns each node's
 * values into texts, icons, alignment and accessible descriptions. Both data and multiData go
 * through dataForRole, which takes costly date, size and icon results from caches filled on
 * demand. Date texts are kept by row number and hold for the current day only, so replacing rows,
 * refreshing or passing midnight must drop them. Dragging and dropping is left to the functions in
 * m_dragHooks.
 */
#include "Ostrel/mainwindow/list/ZMessageTableModel.h"

#include <QDateTime>
#include <QLocale>
#include <QMimeData>
#include <ctime>

#include "Ostrel/messagetext/text/ZSubjectPrefixes.h"
#include "ZAppKit/views/ZColumnAutosave.h"

#include "Ostrel/mainwindow/list/ZMessageTableColumns.h"
#include "Platform/bundle/ZBundle.h"
#include "ZBasic/support/ZDateExtensions.h"
#include "ZMessage/mime/ZContentType.h"

namespace {

QString listModelText(const char *text)
{
    return ZLocalizedString("MessageTable", text);
}

// Normal and selected variants of an image share one text, because the meaning is the same. An
// image not in the table gives an empty string.
QString statusText(const QString &image)
{
    static const QHash<QString, const char *> texts = {
        {ZImageDelete, "Deleted"},
        {ZImageReceptionAndDeletionReservation, "Reserved for reception and deletion"},
        {ZImageReceptionReservation, "Reserved for reception"},
        {ZImageReceived, "Received"},
        {ZImageReceivedSelected, "Received"},
        {ZImageJunkSmall, "Junk"},
        {ZImageTemplate, "Template"},
        {ZImageDraft, "Draft"},
        {ZImageUnread, "Unread"},
        {ZImageReplied, "Replied"},
        {ZImageRepliedSelected, "Replied"},
        {ZImageForwarded, "Forwarded"},
        {ZImageForwardedSelected, "Forwarded"},
        {ZImageRedirected, "Redirected"},
        {ZImageRedirectedSelected, "Redirected"},
    };
    const char *text = texts.value(image);
    return text ? listModelText(text) : QString();
}

QString priorityText(const QString &image)
{
    if (image == ZImageHighestPriority) return listModelText("Highest priority");
    if (image == ZImageHighPriority) return listModelText("High priority");
    if (image == ZImageLowPriority) return listModelText("Low priority");
    if (image == ZImageLowestPriority) return listModelText("Lowest priority");
    return QString();
}

// Returns the untranslated key; headerData translates it. Null means the number is not a known
// column.
const char *headerTitle(int column)
{
    switch (column) {
    case ZMessageTableColumns::Status: return "Status";
    case ZMessageTableColumns::Flagged: return "Flagged";
    case ZMessageTableColumns::Priority: return "Priority";
    case ZMessageTableColumns::Type: return "Type";
    case ZMessageTableColumns::Subject: return "Subject";
    case ZMessageTableColumns::Addresses: return "From";
    case ZMessageTableColumns::To: return "To";
    case ZMessageTableColumns::Date: return "Date";
    // The cells show bare kilobytes: the unit stands in the header.
    case ZMessageTableColumns::Size: return "Size (KB)";
    case ZMessageTableColumns::FolderName: return "Folder";
    case ZMessageTableColumns::MessageNumber: return "Number";
    case ZMessageTableColumns::Label: return "Label";
    default: return nullptr;
    }
}

} // namespace

ZMessageTableModel::ZMessageTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// An invalid value gives an empty text, and a value that is not a number is shown as it stands.
// Numbers are bytes shown as kilobytes with one decimal: 1536 becomes "1.5", 100 becomes "0.1" and
// 10 becomes "0.0".
QString ZMessageTableModel::sizeText(const QVariant &size)
{
    if (!size.isValid())
        return QString();
    bool isNumber = false;
    const qulonglong bytes = size.toULongLong(&isNumber);
    if (!isNumber)
        return size.toString();
    return QString::asprintf("%01.1lf", double(bytes) / 1024.0);
}

void ZMessageTableModel::setRemovesTopBrackets(bool remove)
{
    if (remove == m_removesTopBrackets)
        return;
    m_removesTopBrackets = remove;
    // Subjects are stripped anew on each request in dataForRole, so telling the view to ask again
    // is enough.
    refreshColumn(ZMessageTableColumns::Subject);
}

ZMessageTreeNode::Ptr ZMessageTableModel::nodeAtRow(qint64 row) const
{
    return rowAt(row);
}

// Returns a reference to avoid copying the pointer for every cell; for a row out of range it
// refers to a shared null. The reference into m_rows must not be kept across setRows.
const ZMessageTreeNode::Ptr &ZMessageTableModel::rowAt(qint64 row) const
{
    static const ZMessageTreeNode::Ptr none;
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : none;
}

// Texts are kept by byte count, so rows of equal size share one entry and a change of rows needs
// no clearing. Nodes of unknown size bypass the cache, since they would all fall under the same
// key. At 4096 entries the whole cache is emptied and starts again.
QString ZMessageTableModel::cachedSizeText(const ZMessageTreeNode &node) const
{
    const quint64 size = node.size();
    if (size == ZMessageTreeNode::unknownSize)
        return sizeText(node.objectValueWithTag(ZMessageTreeNode::Size));
    if (const auto it = m_sizeTexts.constFind(size); it != m_sizeTexts.cend())
        return *it;
    // Sizes repeat little in some folders: the texts of a few pages at most.
    if (m_sizeTexts.size() >= 4096)
        m_sizeTexts.clear();
    const QString text = sizeText(node.objectValueWithTag(ZMessageTreeNode::Size));
    m_sizeTexts.insert(size, text);
    return text;
}

void ZMessageTableModel::setRows(QList<ZMessageTreeNode::Ptr> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // Date texts are keyed by row, so they would show the old messages' dates. This must come
    // before endResetModel, as views may ask for data from then on.
    forgetDateTexts();
    endResetModel();
}

void ZMessageTableModel::forgetDateTexts() const
{
    m_dateTexts.clear();
    m_dayTexts.clear();
    m_minuteTexts.clear();
    // An empty range makes the next cachedDateText call fail its check and set the bounds for the
    // current day.
    m_dateTextsFrom = m_dateTextsUntil = 0;
}

QString ZMessageTableModel::cachedDateText(int row, const ZMessageTreeNode &node) const
{
    // Relative dates ("Today", "Yesterday") change at midnight, and a clock
    // set back lands on another day too.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now < m_dateTextsFrom || now >= m_dateTextsUntil) {
        forgetDateTexts();
        const QDate today = QDate::currentDate();
        // The range runs from the start of today up to, but not including, the start of tomorrow.
        // Asking for both starts, instead of adding 24 hours, stays right on days when the clocks
        // change.
        m_dateTextsFrom = today.startOfDay().toMSecsSinceEpoch();
        m_dateTextsUntil = today.addDays(1).startOfDay().toMSecsSinceEpoch();
    }
    if (const auto it = m_dateTexts.constFind(row); it != m_dateTexts.cend())
        return *it;
    const QString text = dateText(node.objectValueWithTag(ZMessageTreeNode::Date));
    m_dateTexts.insert(row, text);
    return text;
}

// Gives an empty text if the value is no date. Otherwise the day and time parts are looked up or
// made separately and then joined.
QString ZMessageTableModel::dateText(const QVariant &value) const
{
    if (!value.canConvert<ZDate>())
        return QString();
    const ZDate date = value.value<ZDate>();
    const quint64 form = zb::ZDateFormShort | (m_usesRelativeDate ? quint64(zb::ZDateFormRelative) : 0);
    const QString separator = QStringLiteral("  ");
    struct tm local {};
    // Without local time fields there are no keys for the caches, so the whole text is made
    // directly.
    if (!zb::getLocalTime(date, &local))
        return zb::dateTimeDescriptionWithDateForm(date, form, zb::ZDateFormShort, separator);
    // A page of rows spans few days, and the short time shows hours and
    // minutes only: each day's and each minute's text is made once.
    const qint64 day = (qint64(local.tm_year) * 12 + local.tm_mon) * 31 + local.tm_mday;
    auto dayText = m_dayTexts.constFind(day);
    if (dayText == m_dayTexts.cend())
        dayText = m_dayTexts.insert(day, zb::dateDescriptionWithDateForm(date, form));
    // Minutes since midnight, whatever the day: 14:05 gives 14 * 60 + 5 = 845. Rows from different
    // days share the entry.
    const int minute = local.tm_hour * 60 + local.tm_min;
    auto timeText = m_minuteTexts.constFind(minute);
    // This insertion goes into another container than dayText points into, so dayText stays valid.
    if (timeText == m_minuteTexts.cend())
        timeText = m_minuteTexts.insert(minute, zb::timeDescriptionWithTimeForm(date, zb::ZDateFormShort));
    if (!dayText->isEmpty() && !timeText->isEmpty())
        return *dayText + separator + *timeText;
    // At least one part is empty here, so no separator is added; if both are, the result is empty.
    return dayText->isEmpty() ? *timeText : *dayText;
}

// Icons are kept by name, so many rows with the same state share one lookup. An empty name means
// no image and is not stored.
QIcon ZMessageTableModel::cachedImage(const QString &name) const
{
    if (name.isEmpty())
        return QIcon();
    if (const auto it = m_images.constFind(name); it != m_images.cend())
        return *it;
    const QIcon image = ostrel::listImage(name);
    m_images.insert(name, image);
    return image;
}

void ZMessageTableModel::setUsesRelativeDate(bool relative)
{
    if (relative == m_usesRelativeDate)
        return;
    m_usesRelativeDate = relative;
    // The cached day texts were made with the old form; refreshColumn drops them for this column
    // before the view asks again.
    refreshColumn(ZMessageTableColumns::Date);
}

// A negative column stands for all columns. Date texts are dropped before the check for rows, so
// they go even when there is nothing to repaint.
void ZMessageTableModel::refreshColumn(int column)
{
    if (column < 0 || column == ZMessageTableColumns::Date)
        forgetDateTexts();
    // With no rows the last row would be -1, which gives no valid index for the signal.
    if (m_rows.isEmpty())
        return;
    const int first = column < 0 ? 0 : column;
    const int last = column < 0 ? ZMessageTableColumns::Count - 1 : column;
    Q_EMIT dataChanged(index(0, first), index(int(m_rows.size()) - 1, last));
}

void ZMessageTableModel::refreshRow(qint64 row)
{
    if (row >= 0 && row < m_rows.size()) {
        // Only this row's date text can be out of date. Size texts, icons, and day and minute
        // texts are keyed by the value itself, so a changed node simply finds another entry.
        m_dateTexts.remove(int(row));
        Q_EMIT dataChanged(index(int(row), 0), index(int(row), ZMessageTableColumns::Count - 1));
    }
}

int ZMessageTableModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent must report none, or views would take the table for
    // a tree.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ZMessageTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ZMessageTableColumns::Count;
}

// Follows the image columns of dataForRole's decoration role. Type is tested by its pixmap, the
// other three by image name.
bool ZMessageTableModel::showsImage(const ZMessageTreeNode &node, int column)
{
    switch (column) {
    case ZMessageTableColumns::Status: return !node.statusImage().isEmpty();
    case ZMessageTableColumns::Flagged: return !node.flaggedImage().isEmpty();
    case ZMessageTableColumns::Priority: return !node.priorityImage().isEmpty();
    case ZMessageTableColumns::Type: return !node.contentTypeImage().isNull();
    default: return false;
    }
}

// Puts into words what the image columns show only as a picture. The other columns give an empty
// string, as dataForRole describes them by other means.
QString ZMessageTableModel::accessibleText(const ZMessageTreeNode &node, int column)
{
    switch (column) {
    case ZMessageTableColumns::Status:
        return statusText(node.statusImage());
    case ZMessageTableColumns::Flagged:
        return node.isFlagged() ? listModelText("Flagged") : QString();
    case ZMessageTableColumns::Priority:
        return priorityText(node.priorityImage());
    case ZMessageTableColumns::Type: {
        const std::shared_ptr<ZContentType> type = node.contentType();
        return type ? type->mimeType() : QString();
    }
    default:
        return QString();
    }
}

QVariant ZMessageTableModel::data(const QModelIndex &index, int role) const
{
    // Both branches give a reference, so the node pointer is not copied; rowAt(-1) supplies the
    // shared null for an invalid index.
    const ZMessageTreeNode::Ptr &node = index.isValid() ? rowAt(index.row()) : rowAt(-1);
    return node ? dataForRole(*node, index.row(), index.column(), role) : QVariant();
}

// Finds the node once for all the roles asked for. Every entry is written, with an empty value if
// there is no node, because the caller may reuse the span and would otherwise see an earlier
// cell's data.
void ZMessageTableModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const
{
    const ZMessageTreeNode::Ptr &node = index.isValid() ? rowAt(index.row()) : rowAt(-1);
    for (QModelRoleData &roleData : roleDataSpan)
        roleData.setData(node ? dataForRole(*node, index.row(), index.column(), roleData.role()) : QVariant());
}

QVariant ZMessageTableModel::dataForRole(const ZMessageTreeNode &node, int row, int column, int role) const
{
    using namespace ZMessageTableColumns;
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        // The brackets are removed from the displayed text only; the node keeps its full subject.
        case Subject: return m_removesTopBrackets ? ostrel::stringByRemovingTopBrackets(node.subject()) : node.subject();
        case Addresses: return node.fromAddresses();
        case To: return node.toAddresses();
        case Date: return cachedDateText(row, node);
        case Size: return cachedSizeText(node);
        case FolderName: return node.objectValueWithTag(ZMessageTreeNode::FolderName);
        case MessageNumber: return QString::number(node.messageNumber());
        case Label: return node.labelName();
        default: return QVariant();
        }
    case Qt::DecorationRole:
        switch (column) {
        case Status: return cachedImage(node.statusImage());
        case Flagged: return cachedImage(node.flaggedImage());
        case Priority: return cachedImage(node.priorityImage());
        case Type: {
            const QPixmap icon = node.contentTypeImage();
            // An empty value, not a null pixmap, tells the view that there is no decoration.
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        default: return QVariant();
        }
    case Qt::AccessibleTextRole:
        if (isImageColumn(column))
            return accessibleText(node, column);
        if (column == Size) {
            // A reader does not see the header: each cell says its unit.
            const QVariant size = node.objectValueWithTag(ZMessageTreeNode::Size);
            bool isNumber = false;
            size.toULongLong(&isNumber);
            // A size of 1536 bytes fills the pattern as "1.5 KB" before any translation. A size
            // that is not a number gets no text here, since a unit would make no sense.
            return isNumber ? QVariant(listModelText("%1 KB").arg(sizeText(size))) : QVariant();
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (isRightAligned(column) ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return QVariant();
    }
}

QVariant ZMessageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and sections out of range go to the base class, so below this point the section
    // is a column number.
    if (orientation != Qt::Horizontal || section < 0 || section >= ZMessageTableColumns::Count)
        return QAbstractTableModel::headerData(section, orientation, role);
    const char *title = headerTitle(section);
    switch (role) {
    case Qt::DisplayRole:
        // The image columns are narrow: their header shows a picture.
        return ZMessageTableColumns::isImageColumn(section) ? QVariant() : QVariant(listModelText(title));
    case Qt::DecorationRole:
        switch (section) {
        case ZMessageTableColumns::Status: return ostrel::listImage(QStringLiteral("StatusHeader"));
        case ZMessageTableColumns::Flagged: return ostrel::listImage(QStringLiteral("FlaggedHeader"));
        case ZMessageTableColumns::Priority: return ostrel::listImage(QStringLiteral("PriorityHeader"));
        case ZMessageTableColumns::Type: return ostrel::listImage(QStringLiteral("ContentTypeHeader"));
        case ZMessageTableColumns::Label: return ostrel::listImage(QStringLiteral("LabelsHeader"));
        default: return QVariant();
        }
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        // The image columns have no display text, so the tooltip and the accessible text are where
        // their title can be read.
        return listModelText(title);
    case zak::ZColumnIdentifierRole:
        return ZMessageTableColumns::identifierWithTag(section);
    default:
        return QVariant();
    }
}

// A row does not accept drops itself. Only the invalid index, which stands for the area of the
// list as a whole, does.
Qt::ItemFlags ZMessageTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled; // drops go to the whole list
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

// canDropMimeData does not consult this list; the canDrop hook decides what is accepted.
QStringList ZMessageTableModel::mimeTypes() const
{
    return {ZMessageTreeNodePboardType, QStringLiteral("text/uri-list")};
}

// Returning null, when no hook is set, means that no drag starts. The caller takes ownership of
// the returned object.
QMimeData *ZMessageTableModel::mimeData(const QModelIndexList &indexes) const
{
    if (!m_dragHooks.mimeDataForRows)
        return nullptr;
    QList<qint64> rows;
    for (const QModelIndex &index : indexes)
        if (index.isValid())
            rows.append(index.row());
    // Selected rows arrive as one index per cell, so row numbers repeat. std::unique removes only
    // neighbouring duplicates and needs the sort first: 7, 3, 7, 3 becomes 3, 3, 7, 7 and then 3,
    // 7.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return m_dragHooks.mimeDataForRows(rows);
}

// The drop position is ignored because a drop concerns the whole list. Without data or without the
// hook the answer is no.
bool ZMessageTableModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                         const QModelIndex &) const
{
    return data && m_dragHooks.canDrop && m_dragHooks.canDrop(data, action);
}

// The hook's result is passed back as the sign of whether the drop was handled. The rows are not
// changed here; new ones come through setRows.
bool ZMessageTableModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &)
{
    return data && m_dragHooks.drop && m_dragHooks.drop(data, action);
}

Qt::DropActions ZMessageTableModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions ZMessageTableModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}
