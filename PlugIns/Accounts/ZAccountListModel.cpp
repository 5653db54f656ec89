/*
 * Presents the shared manager's accounts as table rows without keeping a copy; only the optional
 * draft row, placed after the last account, is held here. A change made in the manager must
 * therefore be followed by reload, or by refreshRows when just the texts differ. Edits go the
 * other way: setData and dropMimeData change the manager, notify the views and then signal the
 * owner. A drag passes from mimeData, which notes the source row, through canDropMimeData to
 * dropMimeData, which uses up that note.
 */
#include "PlugIns/Accounts/ZAccountListModel.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"

#include <climits>

const QString ZAccountListModel::ZAccountPboardType = QStringLiteral("ZAccountPboardType");

namespace {
QString text(const char *english)
{
    return ZLocalizedString("Accounts", english);
}
} // namespace

ZAccountListModel::ZAccountListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void ZAccountListModel::reload()
{
    // An empty reset is enough, since no rows are cached and the views ask for everything again.
    beginResetModel();
    endResetModel();
}

void ZAccountListModel::refreshRows()
{
    // Without rows there is no valid last index to report. Unlike a reset, this leaves the
    // selection alone.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void ZAccountListModel::setDraft(const QString &name, const QString &kind)
{
    // Renaming an existing draft resets the model too, so the caller has to select the row again
    // after each call.
    beginResetModel();
    m_hasDraft = true;
    m_draftName = name;
    m_draftKind = kind;
    endResetModel();
}

void ZAccountListModel::clearDraft()
{
    if (!m_hasDraft)
        return;
    beginResetModel();
    m_hasDraft = false;
    endResetModel();
}

int ZAccountListModel::accountCount() const
{
    // Capped one below INT_MAX so that rowCount can add the draft row without overflowing.
    return int(std::min<qint64>(ZAccountManager::sharedAccountManager()->numberOfAccounts(), INT_MAX - 1));
}

int ZAccountListModel::draftRow() const
{
    // With three accounts in rows 0 to 2 the draft is row 3, which accountAtRow answers with null.
    return m_hasDraft ? accountCount() : -1;
}

std::shared_ptr<ZAccount> ZAccountListModel::accountAtRow(int row) const
{
    const auto accounts = ZAccountManager::sharedAccountManager()->accounts();
    return row >= 0 && row < accounts.size() ? accounts.at(row) : nullptr;
}

int ZAccountListModel::rowOfAccount(const std::shared_ptr<ZAccount> &account) const
{
    // Compares pointers, so a different object is not found even if it describes the same account;
    // the answer is then -1.
    return int(ZAccountManager::sharedAccountManager()->accounts().indexOf(account));
}

QString ZAccountListModel::kindName(const ZAccount &account)
{
    if (account.isIMAPAccount())
        return text("IMAP");
    if (account.isPOP3Account())
        return text("POP3");
    return text("Local");
}

int ZAccountListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return accountCount() + (m_hasDraft ? 1 : 0);
}

int ZAccountListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ZAccountListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const bool isDraft = m_hasDraft && index.row() == draftRow();
    const auto account = isDraft ? nullptr : accountAtRow(index.row());
    // An index can outlast the account it was made for, when the manager has dropped one and the
    // views have not been told yet.
    if (!isDraft && !account)
        return QVariant();
    // isMailAccount vouches for the static cast. Without a mail account there is no check state,
    // so the cell shows no check box.
    const auto mail = account && account->isMailAccount() ? std::static_pointer_cast<ZMailAccount>(account) : nullptr;
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return isDraft ? m_draftName : account->name();
        break;
    case KindColumn:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return isDraft ? m_draftKind : kindName(*account);
        break;
    case EnabledColumn:
        if (role == Qt::CheckStateRole && mail)
            return mail->isOnline() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return mail ? (mail->isOnline() ? text("Enabled") : text("Disabled")) : QString();
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant ZAccountListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QVariant();
    switch (section) {
    case NameColumn:
        return text("Account");
    case KindColumn:
        return text("Kind");
    case EnabledColumn:
        return text("Enabled");
    default:
        return QVariant();
    }
}

bool ZAccountListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != EnabledColumn)
        return false;
    const auto account = accountAtRow(index.row());
    if (!account || !account->isMailAccount())
        return false;
    std::static_pointer_cast<ZMailAccount>(account)->setOnline(value.toInt() == Qt::Checked);
    Q_EMIT dataChanged(index, index);
    Q_EMIT enabledChanged();
    return true;
}

Qt::ItemFlags ZAccountListModel::flags(const QModelIndex &index) const
{
    // The rows themselves lack the drop flag, so a drop lands between rows and not on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const auto account = accountAtRow(index.row());
    if (account)
        flags |= Qt::ItemIsDragEnabled;
    if (account && account->isMailAccount() && index.column() == EnabledColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QStringList ZAccountListModel::mimeTypes() const
{
    return {ZAccountPboardType};
}

QMimeData *ZAccountListModel::mimeData(const QModelIndexList &indexes) const
{
    // Noted here for canDropMimeData. The field is mutable because Qt declares this method const.
    _draggedRow = indexes.isEmpty() ? -1 : indexes.first().row();
    auto *data = new ZLocalMimeData;
    // The list itself says where the drag began.
    data->setObject(ZAccountPboardType, QVariant::fromValue(quintptr(this)));
    return data;
}

bool ZAccountListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                        const QModelIndex &parent) const
{
    const auto *local = qobject_cast<const ZLocalMimeData *>(data);
    // The address serves as a mark of identity and is not followed as a pointer.
    if (!local || local->object(ZAccountPboardType).value<quintptr>() != quintptr(this))
        return false;
    if (parent.isValid() || row < 0 || _draggedRow < 0 || _draggedRow >= accountCount())
        return false;
    // Here row is the gap to drop into. For a dragged row 1, gaps 1 and 2 would change nothing and
    // are refused. The gap after the last account is allowed, the one after the draft is not.
    return row != _draggedRow && row != _draggedRow + 1 && row <= accountCount();
}

bool ZAccountListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                     const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Cleared as it is read, so one drag cannot be dropped twice.
    const int from = std::exchange(_draggedRow, -1);
    ZAccountManager::sharedAccountManager()->moveAccountAtIndex(from, row);
    reload();
    // Taking the row out shifts the later ones up: from 0 into gap 3 ends at index 2, from 3 into
    // gap 1 ends at 1.
    Q_EMIT rowMoved(from, row > from ? row - 1 : row);
    // The view then asks to remove the source rows, which this model never
    // does: the move is complete here.
    return true;
}
