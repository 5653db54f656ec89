#pragma once
// ZMessageTableModel: the message list's rows as a table: row i is element i
// of the rows handed over (the controller's sorted rows, no proxy between),
// the columns those of ZMessageTableColumns. A new set of rows comes in as
// one reset; a row's values are read from its node when painted, except its
// date text, kept per row until the row, the rows or the day change. Image
// cells give their state as text for screen readers ("Unread", "Flagged").
// Drags and drops are the controller's: the model asks its drag hooks.
// Main thread only.

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <functional>

#include "Ostrel/mainwindow/rows/ZMessageDragSource.h"
#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"

// The drag type of message rows, ZMessageTreeNodePboardType, is declared
// with ZMessageDragSource: its object is the source list's controller.

// What the list does with drags: the data of dragged rows (null refuses the
// drag), and whether and how a drop is taken.
struct ZMessageTableDragHooks {
    std::function<QMimeData *(const QList<qint64> &rows)> mimeDataForRows;
    std::function<bool(const QMimeData *data, Qt::DropAction action)> canDrop;
    std::function<bool(const QMimeData *data, Qt::DropAction action)> drop;
};

class ZMessageTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ZMessageTableModel(QObject *parent = nullptr);

    const QList<ZMessageTreeNode::Ptr> &rows() const { return m_rows; }
    // The node of a row; null outside the rows.
    ZMessageTreeNode::Ptr nodeAtRow(qint64 row) const;
    // The same without a copy: valid until the rows change.
    const ZMessageTreeNode::Ptr &rowAt(qint64 row) const;
    // Replaces every row in one reset.
    void setRows(QList<ZMessageTreeNode::Ptr> rows);
    // Repaints the cells of one column (all rows), or of every column with -1.
    void refreshColumn(int column);
    void refreshRow(qint64 row);
    // Dates of today, yesterday and the days around by their day names.
    bool usesRelativeDate() const { return m_usesRelativeDate; }
    void setUsesRelativeDate(bool relative);
    // Subjects shown without a leading tag in brackets.
    bool removesTopBrackets() const { return m_removesTopBrackets; }
    void setRemovesTopBrackets(bool remove);
    void setDragHooks(ZMessageTableDragHooks hooks) { m_dragHooks = std::move(hooks); }
    // The Size column's text of a byte count: kilobytes with one decimal.
    static QString sizeText(const QVariant &size);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Every role a cell is drawn with comes in one call: the row is found once.
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

    // Whether an image cell of the row shows a picture.
    static bool showsImage(const ZMessageTreeNode &node, int column);
    // What a screen reader hears of an image cell; empty when it shows none.
    static QString accessibleText(const ZMessageTreeNode &node, int column);

private:
    QVariant dataForRole(const ZMessageTreeNode &node, int row, int column, int role) const;
    // The Size column's text, made once per byte count.
    QString cachedSizeText(const ZMessageTreeNode &node) const;
    // The Date column's text of a row, formatted once a day.
    QString cachedDateText(int row, const ZMessageTreeNode &node) const;
    QString dateText(const QVariant &date) const;
    // A list picture by name; looked up once, missing ones too.
    QIcon cachedImage(const QString &name) const;
    void forgetDateTexts() const;

    QList<ZMessageTreeNode::Ptr> m_rows;
    mutable QHash<int, QString> m_dateTexts;
    // Parts of date texts by local day and by minute of the day.
    mutable QHash<qint64, QString> m_dayTexts;
    mutable QHash<int, QString> m_minuteTexts;
    // The local day the date texts were made on, in ms since 1970: [from, until).
    mutable qint64 m_dateTextsFrom = 0;
    mutable qint64 m_dateTextsUntil = 0;
    mutable QHash<QString, QIcon> m_images;
    mutable QHash<quint64, QString> m_sizeTexts;
    bool m_usesRelativeDate = false;
    bool m_removesTopBrackets = false;
    ZMessageTableDragHooks m_dragHooks;
};
