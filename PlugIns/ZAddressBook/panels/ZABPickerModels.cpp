#include "PlugIns/ZAddressBook/panels/ZABPickerModels.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>
#include <QTreeView>

#include "PlugIns/ZAddressBook/book/ZABImages.h"
#include "PlugIns/ZAddressBook/tree/ZABRecordTreeNode.h"
#include "ZAppKit/views/ZOutlineViewExtensions.h"
#include "ZAppKit/views/ZTableViewExtensions.h"

namespace zab {

QList<QPair<qsizetype, qsizetype>> searchMatchRanges(const QString &text, const QString &search)
{
    QList<QPair<qsizetype, qsizetype>> ranges;
    if (search.isEmpty())
        return ranges;
    for (qsizetype from = 0;;) {
        const qsizetype at = text.indexOf(search, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        ranges << qMakePair(at, search.size());
        from = at + search.size();
    }
    return ranges;
}

} // namespace zab

// ---- groups ----

void ZABGroupListModel::setNodes(const QList<std::shared_ptr<ZABRecordTreeNode>> &nodes)
{
    beginResetModel();
    m_nodes = nodes;
    endResetModel();
}

int ZABGroupListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_nodes.size());
}

QVariant ZABGroupListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_nodes.size())
        return {};
    const auto &node = m_nodes[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return node->name();
    case Qt::DecorationRole:
        return node->image();
    default:
        return {};
    }
}

QVariant ZABGroupListModel::headerData(int, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return zab::localizedString("Group");
    return {};
}

// ---- addresses ----
// A top-level index has the internal id 0; a child the row of its parent
// plus one.

void ZABAddressListModel::setNodes(const QList<std::shared_ptr<ZABRecordTreeNode>> &nodes)
{
    beginResetModel();
    m_nodes = nodes;
    endResetModel();
}

std::shared_ptr<ZABRecordTreeNode> ZABAddressListModel::nodeForIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    if (index.internalId() == 0)
        return m_nodes.value(index.row());
    const auto parent = m_nodes.value(qsizetype(index.internalId()) - 1);
    if (!parent || index.row() >= parent->numberOfChildren())
        return nullptr;
    return std::dynamic_pointer_cast<ZABRecordTreeNode>(parent->childAtIndex(index.row()));
}

QModelIndex ZABAddressListModel::indexForNode(const ZABRecordTreeNode *node) const
{
    for (qsizetype row = 0; row < m_nodes.size(); ++row) {
        if (m_nodes[row].get() == node)
            return createIndex(int(row), 0, quintptr(0));
        for (qint64 i = 0; i < m_nodes[row]->numberOfChildren(); ++i)
            if (m_nodes[row]->childAtIndex(i).get() == node)
                return createIndex(int(i), 0, quintptr(row + 1));
    }
    return {};
}

QModelIndex ZABAddressListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column > AddressColumn)
        return {};
    if (!parent.isValid())
        return row < m_nodes.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0 || parent.row() >= m_nodes.size())
        return {};
    if (row >= m_nodes[parent.row()]->numberOfChildren())
        return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex ZABAddressListModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int ZABAddressListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_nodes.size());
    if (parent.internalId() != 0 || parent.column() != 0 || parent.row() >= m_nodes.size())
        return 0;
    return int(m_nodes[parent.row()]->numberOfChildren());
}

int ZABAddressListModel::columnCount(const QModelIndex &) const
{
    return 2;
}

QVariant ZABAddressListModel::data(const QModelIndex &index, int role) const
{
    const auto node = nodeForIndex(index);
    if (!node)
        return {};
    const QString text = index.column() == NameColumn ? node->name() : node->value();
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::AccessibleTextRole:
        return text.isEmpty() ? QVariant() : QVariant(text);
    case Qt::DecorationRole:
        return index.column() == NameColumn ? QVariant(node->image()) : QVariant();
    default:
        return {};
    }
}

QVariant ZABAddressListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == NameColumn ? zab::localizedString("Name") : zab::localizedString("Address");
}

Qt::ItemFlags ZABAddressListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- highlighting ----

ZABSearchHighlightDelegate::ZABSearchHighlightDelegate(QAbstractItemView *view, std::function<QString()> searchText)
    : QStyledItemDelegate(view), m_view(view), m_searchText(std::move(searchText))
{
}

QList<QPair<qsizetype, qsizetype>> ZABSearchHighlightDelegate::highlightedRanges(const QModelIndex &index) const
{
    const QString search = m_searchText();
    if (search.isEmpty())
        return {};
    auto *tree = qobject_cast<QTreeView *>(m_view);
    const bool activeSelection = tree ? zak::shouldUseAlternateSelectedColorForItem(tree, index.siblingAtColumn(0))
                                      : zak::shouldUseAlternateSelectedColorForRow(m_view, index.row());
    if (activeSelection)
        return {};
    return zab::searchMatchRanges(index.data(Qt::DisplayRole).toString(), search);
}

void ZABSearchHighlightDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const auto ranges = highlightedRanges(index);
    if (ranges.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(2, 0, -2, 0);
    QList<QTextLayout::FormatRange> formats;
    for (const auto &range : ranges) {
        QTextLayout::FormatRange format;
        format.start = int(range.first);
        format.length = int(range.second);
        format.format.setForeground(QColor(Qt::red));
        formats << format;
    }
    const QString shown = opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width());
    QTextLayout layout(shown, opt.font);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(textRect.width());
    layout.endLayout();
    painter->save();
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->setClipRect(textRect);
    const qreal y = textRect.top() + (textRect.height() - (line.isValid() ? line.height() : 0)) / 2;
    layout.draw(painter, QPointF(textRect.left(), y));
    painter->restore();
}
