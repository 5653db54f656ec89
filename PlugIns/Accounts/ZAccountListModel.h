#pragma once
// The Accounts pane's list: the shared account manager's accounts in its
// order (name, kind, and for mail accounts whether they are enabled, the
// online switch), then the new account being filled in, when there is one.
// Rows move by dragging within the list: the drag carries
// ZAccountPboardType in a ZLocalMimeData, which never leaves the program;
// only drags begun here are taken, only between the manager's rows. Main
// thread only.

#include <QAbstractTableModel>
#include <functional>
#include <memory>

class ZAccount;
class ZAccountManager;

class ZAccountListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static const QString ZAccountPboardType;
    enum Column { NameColumn, KindColumn, EnabledColumn, ColumnCount };

    explicit ZAccountListModel(QObject *parent = nullptr);

    // Tells the views the list changed (the selection is lost).
    void reload();
    // Tells the views the rows' texts may have changed.
    void refreshRows();
    // The row of the new account (its name and kind), or none.
    void setDraft(const QString &name, const QString &kind);
    void clearDraft();
    bool hasDraft() const { return m_hasDraft; }
    int draftRow() const;
    // The account of a row; null for the draft or out of range.
    std::shared_ptr<ZAccount> accountAtRow(int row) const;
    int rowOfAccount(const std::shared_ptr<ZAccount> &account) const;
    static QString kindName(const ZAccount &account);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

Q_SIGNALS:
    // A row was dragged to `to` (its index afterwards); the pane saves.
    void rowMoved(int from, int to);
    // A mail account was switched on or off here; the pane saves.
    void enabledChanged();

private:
    int accountCount() const;

    bool m_hasDraft = false;
    QString m_draftName;
    QString m_draftKind;
    mutable int _draggedRow = -1;
};
