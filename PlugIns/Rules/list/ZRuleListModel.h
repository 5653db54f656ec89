#pragma once
// The Rules and Filters panes' list: the shared rule manager's rules (or
// download filters) in list order, each with its active box and name; the
// box is switched in place, the order changed by dragging one row within
// the list. A drag carries a ZLocalMimeData that never leaves the program;
// only drags begun in this list are accepted, and only between rows. The
// model changes the manager's list; the pane writes the file. Main thread
// only.

#include <QAbstractListModel>
#include <memory>

class ZAbstractRule;
class ZRuleManager;

class ZRuleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Rules, Filters };
    static const QString ZRuleListPboardType;

    explicit ZRuleListModel(Kind kind, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    // The shared manager; null when there is none.
    std::shared_ptr<ZRuleManager> manager() const;
    std::shared_ptr<ZAbstractRule> ruleAtRow(int row) const;
    // Tells the views the list changed.
    void reload();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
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
    // The list changed in the manager (a box switched, a row moved to `to`,
    // its index afterwards); the pane saves it.
    void activeChanged(int row);
    void rowMoved(int from, int to);

private:
    Kind m_kind;
    mutable QList<int> _draggedRows;
};
