#include "Ostrel/mainwindow/list/ZMessageTableModel.h"

#include <QDateTime>
#include <QLocale>
#include <QMimeData>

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

QString dateText(const QVariant &date, bool relative)
{
    if (!date.canConvert<ZDate>())
        return QString();
    const quint64 form = zb::ZDateFormShort | (relative ? quint64(zb::ZDateFormRelative) : 0);
    return zb::dateTimeDescriptionWithDateForm(date.value<ZDate>(), form, zb::ZDateFormShort, QStringLiteral("  "));
}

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
    case ZMessageTableColumns::Size: return "Size";
    case ZMessageTableColumns::FolderName: return "Folder";
    case ZMessageTableColumns::MessageNumber: return "Number";
    case ZMessageTableColumns::Label: return "Label";
    default: return nullptr;
    }
}

} // namespace

const QString ZMessageTreeNodePboardType = QStringLiteral("application/x-ostrel-message-rows");

ZMessageTableModel::ZMessageTableModel(QObject *parent) : QAbstractTableModel(parent) {}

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
    refreshColumn(ZMessageTableColumns::Subject);
}

ZMessageTreeNode::Ptr ZMessageTableModel::nodeAtRow(qint64 row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

void ZMessageTableModel::setRows(QList<ZMessageTreeNode::Ptr> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ZMessageTableModel::setUsesRelativeDate(bool relative)
{
    if (relative == m_usesRelativeDate)
        return;
    m_usesRelativeDate = relative;
    refreshColumn(ZMessageTableColumns::Date);
}

void ZMessageTableModel::refreshColumn(int column)
{
    if (m_rows.isEmpty())
        return;
    const int first = column < 0 ? 0 : column;
    const int last = column < 0 ? ZMessageTableColumns::Count - 1 : column;
    Q_EMIT dataChanged(index(0, first), index(int(m_rows.size()) - 1, last));
}

void ZMessageTableModel::refreshRow(qint64 row)
{
    if (row >= 0 && row < m_rows.size())
        Q_EMIT dataChanged(index(int(row), 0), index(int(row), ZMessageTableColumns::Count - 1));
}

int ZMessageTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ZMessageTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ZMessageTableColumns::Count;
}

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
    const ZMessageTreeNode::Ptr node = index.isValid() ? nodeAtRow(index.row()) : nullptr;
    if (!node)
        return QVariant();
    const int column = index.column();
    using namespace ZMessageTableColumns;
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Subject: return m_removesTopBrackets ? ostrel::stringByRemovingTopBrackets(node->subject()) : node->subject();
        case Addresses: return node->fromAddresses();
        case To: return node->toAddresses();
        case Date: return dateText(node->objectValueWithTag(ZMessageTreeNode::Date), m_usesRelativeDate);
        case Size: return sizeText(node->objectValueWithTag(ZMessageTreeNode::Size));
        case FolderName: return node->objectValueWithTag(ZMessageTreeNode::FolderName);
        case MessageNumber: return QString::number(node->messageNumber());
        case Label: return node->labelName();
        default: return QVariant();
        }
    case Qt::DecorationRole:
        switch (column) {
        case Status: return ostrel::listImage(node->statusImage());
        case Flagged: return ostrel::listImage(node->flaggedImage());
        case Priority: return ostrel::listImage(node->priorityImage());
        case Type: {
            const QPixmap icon = node->contentTypeImage();
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        default: return QVariant();
        }
    case Qt::AccessibleTextRole:
        if (isImageColumn(column))
            return accessibleText(*node, column);
        return QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (isRightAligned(column) ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return QVariant();
    }
}

QVariant ZMessageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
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
        return listModelText(title);
    case zak::ZColumnIdentifierRole:
        return ZMessageTableColumns::identifierWithTag(section);
    default:
        return QVariant();
    }
}

Qt::ItemFlags ZMessageTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled; // drops go to the whole list
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList ZMessageTableModel::mimeTypes() const
{
    return {ZMessageTreeNodePboardType, QStringLiteral("text/uri-list")};
}

QMimeData *ZMessageTableModel::mimeData(const QModelIndexList &indexes) const
{
    if (!m_dragHooks.mimeDataForRows)
        return nullptr;
    QList<qint64> rows;
    for (const QModelIndex &index : indexes)
        if (index.isValid())
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return m_dragHooks.mimeDataForRows(rows);
}

bool ZMessageTableModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                         const QModelIndex &) const
{
    return data && m_dragHooks.canDrop && m_dragHooks.canDrop(data, action);
}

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
