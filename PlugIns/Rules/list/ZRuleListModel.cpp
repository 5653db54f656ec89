/*
 * Presents the shared rule manager's rules or filters as a flat, checkable list and turns a
 * switched box or a dragged row into a change in the manager. Only the rows of the current drag
 * are kept here; counts and rules are asked from the manager afresh. After a change the views are
 * told first, and activeChanged or rowMoved is emitted last, so that a listener finds the list
 * already up to date.
 */
#include "PlugIns/Rules/list/ZRuleListModel.h"

#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"

#include <algorithm>

const QString ZRuleListModel::ZRuleListPboardType = QStringLiteral("ZRuleListPboardType");

ZRuleListModel::ZRuleListModel(Kind kind, QObject *parent)
    : QAbstractListModel(parent)
    , m_kind(kind)
{
}

std::shared_ptr<ZRuleManager> ZRuleListModel::manager() const
{
    return ZRuleManager::sharedRuleManager();
}

// The bounds are checked here for the other methods and for the pane: row -1, which an invalid
// index or an empty selection gives, a row past the end and a missing manager all yield null.
std::shared_ptr<ZAbstractRule> ZRuleListModel::ruleAtRow(int row) const
{
    const auto rules = manager();
    if (!rules || row < 0)
        return nullptr;
    if (m_kind == Kind::Rules)
        return row < rules->numberOfRules() ? rules->ruleAtIndex(row) : nullptr;
    return row < rules->numberOfFilters() ? rules->filterAtIndex(row) : nullptr;
}

void ZRuleListModel::reload()
{
    beginResetModel();
    endResetModel();
}

int ZRuleListModel::rowCount(const QModelIndex &parent) const
{
    const auto rules = manager();
    if (parent.isValid() || !rules)
        return 0;
    const qint64 count = m_kind == Kind::Rules ? rules->numberOfRules() : rules->numberOfFilters();
    // Held in 64 bits and capped first, so that the cast to int cannot wrap.
    return int(std::min<qint64>(count, INT_MAX));
}

QVariant ZRuleListModel::data(const QModelIndex &index, int role) const
{
    const auto rule = ruleAtRow(index.row());
    if (!rule)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return rule->name();
    if (role == Qt::CheckStateRole)
        return rule->isActive() ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

bool ZRuleListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const auto rule = ruleAtRow(index.row());
    if (role != Qt::CheckStateRole || !rule)
        return false;
    // A partly checked value counts as off.
    const bool active = value.value<Qt::CheckState>() == Qt::Checked;
    // An unchanged state is accepted without signals, so it causes no replacement and no save.
    if (active == rule->isActive())
        return true;
    // Stored rules never change: a copy with the box switched replaces it.
    if (const auto stored = std::dynamic_pointer_cast<ZRule>(rule)) {
        const auto changed = stored->mutableCopy();
        changed->setActive(active);
        manager()->replaceRuleAtIndex(index.row(), changed);
    } else if (const auto filter = std::dynamic_pointer_cast<ZFilter>(rule)) {
        const auto changed = filter->mutableCopy();
        changed->setActive(active);
        manager()->replaceFilterAtIndex(index.row(), changed);
    }
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT activeChanged(index.row());
    return true;
}

Qt::ItemFlags ZRuleListModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the list itself. With drops enabled only there, a row can land
    // between others but not on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable;
}

QStringList ZRuleListModel::mimeTypes() const
{
    return {ZRuleListPboardType};
}

QMimeData *ZRuleListModel::mimeData(const QModelIndexList &indexes) const
{
    _draggedRows.clear();
    for (const QModelIndex &index : indexes)
        _draggedRows << index.row();
    std::sort(_draggedRows.begin(), _draggedRows.end());
    auto *data = new ZLocalMimeData;
    data->setObject(ZRuleListPboardType, QVariant::fromValue(quintptr(this)));
    return data;
}

bool ZRuleListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                     const QModelIndex &parent) const
{
    const auto *local = qobject_cast<const ZLocalMimeData *>(data);
    // The Rules and Filters lists share one type string, so the model's address tells which list
    // began the drag.
    if (!local || local->object(ZRuleListPboardType).value<quintptr>() != quintptr(this))
        return false;
    if (parent.isValid() || row < 0 || _draggedRows.isEmpty())
        return false;
    // Here row names a gap, not an item. With row 1 of three dragged, gaps 1 and 2 would leave it
    // where it is, so only gaps 0 and 3 are accepted.
    const int dragged = _draggedRows.first();
    return row != dragged && row != dragged + 1 && row <= rowCount();
}

bool ZRuleListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                  const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const auto rules = manager();
    if (!rules)
        return false;
    const int from = _draggedRows.first();
    _draggedRows.clear();
    if (m_kind == Kind::Rules)
        rules->moveRuleAtIndex(from, row);
    else
        rules->moveFilterAtIndex(from, row);
    reload();
    // The gap is counted with the row still in its old place: from 0 to gap 3 ends at index 2,
    // from 2 to gap 0 ends at 0.
    Q_EMIT rowMoved(from, row > from ? row - 1 : row);
    // The view then asks to remove the source rows, which this model never
    // does: the move is complete here.
    return true;
}
