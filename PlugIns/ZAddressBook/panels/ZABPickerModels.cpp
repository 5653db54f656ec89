/*
 * Supplies the data and the drawing for views that list groups and cards with their addresses. One
 * model is a flat list of groups; the other is a tree two levels deep, with cards at the top and
 * their address lines below. The tree keeps nodes and child lines in two parallel lists, and the
 * internal id of an index tells which level it belongs to and, for a line, which card. The
 * delegate asks for the current search text whenever it looks for matches and paints them in red.
 */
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

// Returns the start and length of each match from left to right, without overlaps. Searching
// "banana" for "ana" gives only (1, 3), because the search goes on at 4, behind the match.
QList<QPair<qsizetype, qsizetype>> searchMatchRanges(const QString &text, const QString &search)
{
    QList<QPair<qsizetype, qsizetype>> ranges;
    // An empty search would match everywhere with length 0, and the loop below would not move
    // forward.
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
    // The list is replaced between the two reset calls, so views drop their old indexes instead of
    // using them on the new rows.
    beginResetModel();
    m_nodes = nodes;
    endResetModel();
}

int ZABGroupListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: rows exist only under the invalid root index, and a group reports no
    // children.
    return parent.isValid() ? 0 : int(m_nodes.size());
}

QVariant ZABGroupListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_nodes.size())
        return {};
    // The node is used without a null check, so the list given to setNodes() must not contain
    // empty pointers.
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
// A child's internal id is its card's row shifted left once with the low
// bit set; a card's is even, a spread of its row. Views keep the open cards
// in hashes of their indexes, and an index's hash is its row times 16 plus
// its internal id: with the same id for every card, thousands of open cards
// crowd one sixteenth of a hash table and opening them all grows
// quadratically.

namespace {

quintptr cardId(int row)
{
    // Clearing the low bit marks the index as a card. The row is not read back from this id;
    // callers take it from the index itself.
    return (quintptr(row) * quintptr(0x9E3779B97F4A7C15ULL)) & ~quintptr(1);
}

bool isLineId(quintptr id)
{
    return id & 1;
}

quintptr lineId(int cardRow)
{
    // Card row 3 gives 7, and cardRowOfLine() turns 7 back into 3. The low bit is what isLineId()
    // tests.
    return (quintptr(cardRow) << 1) | 1;
}

int cardRowOfLine(quintptr id)
{
    return int(id >> 1);
}

} // namespace

// Reads the children of the nodes once, up front, so that later index and row queries do not have
// to ask the tree.
void ZABAddressListModel::setNodes(const QList<std::shared_ptr<ZABRecordTreeNode>> &nodes)
{
    QList<QList<std::shared_ptr<ZABRecordTreeNode>>> children;
    children.reserve(nodes.size());
    for (const auto &node : nodes) {
        QList<std::shared_ptr<ZABRecordTreeNode>> lines;
        // A null node gets an empty list of lines, and a child of another type is left out. An
        // entry is still added for each node, so both lists keep the same positions.
        for (qint64 i = 0; node && i < node->numberOfChildren(); ++i)
            if (auto child = std::dynamic_pointer_cast<ZABRecordTreeNode>(node->childAtIndex(i)))
                lines << std::move(child);
        children << std::move(lines);
    }
    setRows(nodes, children);
}

void ZABAddressListModel::setRows(const QList<std::shared_ptr<ZABRecordTreeNode>> &nodes,
                                  const QList<QList<std::shared_ptr<ZABRecordTreeNode>>> &children)
{
    beginResetModel();
    m_nodes = nodes;
    m_children = children;
    // index(), rowCount() and indexForNode() look up m_children by card row without checking its
    // size, so it is brought to the length of m_nodes: missing entries become empty lists and
    // surplus ones are cut off.
    m_children.resize(m_nodes.size());
    endResetModel();
}

std::shared_ptr<ZABRecordTreeNode> ZABAddressListModel::nodeForIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    // For a card the row counts in m_nodes; for a line it counts within the lines of the card
    // named by the id. value() gives null for a row out of range.
    if (!isLineId(index.internalId()))
        return m_nodes.value(index.row());
    return m_children.value(cardRowOfLine(index.internalId())).value(index.row());
}

QModelIndex ZABAddressListModel::indexForNode(const ZABRecordTreeNode *node) const
{
    // Compares pointers through cards and lines in turn, so the cost grows with the size of the
    // model. The index returned is in the first column.
    for (qsizetype row = 0; row < m_nodes.size(); ++row) {
        if (m_nodes[row].get() == node)
            return createIndex(int(row), 0, cardId(int(row)));
        const auto &lines = m_children[row];
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].get() == node)
                return createIndex(int(i), 0, lineId(int(row)));
    }
    return {};
}

QModelIndex ZABAddressListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column > AddressColumn)
        return {};
    if (!parent.isValid())
        return row < m_nodes.size() ? createIndex(row, column, cardId(row)) : QModelIndex();
    // Lines have no children, so the tree ends at the second level.
    if (isLineId(parent.internalId()) || parent.row() >= m_nodes.size())
        return {};
    if (row >= m_children[parent.row()].size())
        return {};
    return createIndex(row, column, lineId(parent.row()));
}

QModelIndex ZABAddressListModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || !isLineId(child.internalId()))
        return {};
    const int card = cardRowOfLine(child.internalId());
    // Has to carry the same id that index() gives the card; otherwise the two indexes would not
    // compare equal and views would lose track of the parent.
    return createIndex(card, 0, cardId(card));
}

int ZABAddressListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_nodes.size());
    // Only the first column of a card has children, as Qt's tree views expect.
    if (isLineId(parent.internalId()) || parent.column() != 0 || parent.row() >= m_nodes.size())
        return 0;
    return int(m_children[parent.row()].size());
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
    // Both columns of a row share one node: the first shows its name and image, the other its
    // value.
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
    // Asked for again on each call, so the highlighting follows the search text as soon as the
    // view repaints.
    const QString search = m_searchText();
    if (search.isEmpty())
        return {};
    // In a tree, row numbers repeat under each card, so the item itself is passed on, by its first
    // column; other views are asked by row.
    auto *tree = qobject_cast<QTreeView *>(m_view);
    const bool activeSelection = tree ? zak::shouldUseAlternateSelectedColorForItem(tree, index.siblingAtColumn(0))
                                      : zak::shouldUseAlternateSelectedColorForRow(m_view, index.row());
    // A row drawn in the alternate selected color reports no matches, and paint() then leaves it
    // to the standard drawing.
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
    // With the text removed, the style draws only the background, the selection and the icon. The
    // text follows below with its colored parts; left in, it would be drawn twice.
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
    // Cutting at the right keeps the beginning of the text, so the match positions found in the
    // full text still fit the part that is shown.
    const QString shown = opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width());
    QTextLayout layout(shown, opt.font);
    layout.setFormats(formats);
    layout.beginLayout();
    // Only one line is laid out, so the text does not wrap inside the row.
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(textRect.width());
    layout.endLayout();
    painter->save();
    // The pen colors the text outside the matches; inside them the red of the formats takes over.
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->setClipRect(textRect);
    const qreal y = textRect.top() + (textRect.height() - (line.isValid() ? line.height() : 0)) / 2;
    layout.draw(painter, QPointF(textRect.left(), y));
    painter->restore();
}
