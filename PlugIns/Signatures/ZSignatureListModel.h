#pragma once
// The Signatures pane's list: the names of the shared signature manager's
// signatures, in list order, and the moving of one row by dragging it within
// the list. A drag carries ZSignaturePboardType in a ZLocalMimeData, which
// never leaves the program; only drags begun in this list are accepted, and
// only between rows. Without a manager (its class not found) the list is
// empty. Main thread only.

#include <QAbstractListModel>
#include <functional>
#include <memory>

class ZSignatureManager;

class ZSignatureListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static const QString ZSignaturePboardType;

    using ManagerLookup = std::function<std::shared_ptr<ZSignatureManager>()>;
    explicit ZSignatureListModel(ManagerLookup manager, QObject *parent = nullptr);

    // Tells the views the list changed.
    void reload();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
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
    // A row was moved to `to` (its index afterwards); the pane saves the list
    // and keeps the selection.
    void rowMoved(int from, int to);

private:
    ManagerLookup m_manager;
    mutable QList<int> _draggedRows;
};
