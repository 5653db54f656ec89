/*
 * Shows the names of the manager's signatures as a flat list and moves one when its row is dropped
 * in another gap. The manager is fetched through the lookup whenever it is needed, so a missing
 * one gives an empty list. mimeData records the dragged rows, canDropMimeData judges a gap against
 * them, and dropMimeData moves the signature, resets the views and emits rowMoved last.
 */
#include "PlugIns/Signatures/ZSignatureListModel.h"

#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"

#include <algorithm>

const QString ZSignatureListModel::ZSignaturePboardType = QStringLiteral("ZSignaturePboardType");

// The lookup has to be callable, as it is invoked without a check; what it returns may be null.
ZSignatureListModel::ZSignatureListModel(ManagerLookup manager, QObject *parent)
    : QAbstractListModel(parent)
    , m_manager(std::move(manager))
{
}

void ZSignatureListModel::reload()
{
    beginResetModel();
    endResetModel();
}

int ZSignatureListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const auto manager = m_manager();
    return manager ? int(std::min<qint64>(manager->numberOfSignatures(), INT_MAX)) : 0;
}

QVariant ZSignatureListModel::data(const QModelIndex &index, int role) const
{
    // Other roles return before the manager is looked up.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return QVariant();
    const auto manager = m_manager();
    if (!manager || !index.isValid() || index.row() >= manager->numberOfSignatures())
        return QVariant();
    return manager->signatureAtIndex(index.row())->name();
}

Qt::ItemFlags ZSignatureListModel::flags(const QModelIndex &index) const
{
    // Names are edited in the sheet, never in the list.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // The rows carry no drop flag, so a drop goes between them, onto the list itself.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ZSignatureListModel::mimeTypes() const
{
    return {ZSignaturePboardType};
}

QMimeData *ZSignatureListModel::mimeData(const QModelIndexList &indexes) const
{
    // Mutable because Qt declares this method const; each drag starts it afresh.
    _draggedRows.clear();
    for (const QModelIndex &index : indexes)
        _draggedRows << index.row();
    std::sort(_draggedRows.begin(), _draggedRows.end());
    auto *data = new ZLocalMimeData;
    // The list itself says where the drag began.
    data->setObject(ZSignaturePboardType, QVariant::fromValue(quintptr(this)));
    return data;
}

bool ZSignatureListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                          const QModelIndex &parent) const
{
    const auto *local = qobject_cast<const ZLocalMimeData *>(data);
    if (!local || local->object(ZSignaturePboardType).value<quintptr>() != quintptr(this))
        return false;
    // Between rows only, and only where the row would move.
    if (parent.isValid() || row < 0 || _draggedRows.isEmpty())
        return false;
    // A gap next to the dragged row changes nothing: for row 2 these are gaps 2 and 3. The gap
    // after the last row equals rowCount() and is allowed.
    const int dragged = _draggedRows.first();
    return row != dragged && row != dragged + 1 && row <= rowCount();
}

bool ZSignatureListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                       const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const auto manager = m_manager();
    if (!manager)
        return false;
    // Only the first dragged row moves.
    const int from = _draggedRows.first();
    // Emptied so that the same drag cannot be dropped twice.
    _draggedRows.clear();
    manager->moveSignatureAtIndex(from, row);
    reload();
    // When a row moves down, its own removal shifts the gap by one: from 1 to gap 4 ends at 3.
    Q_EMIT rowMoved(from, row > from ? row - 1 : row);
    // The view then asks to remove the source rows, which this model never
    // does (removeRows is the base's no-op): the move is complete here.
    return true;
}
