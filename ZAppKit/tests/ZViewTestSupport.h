#pragma once
// Small models and set-ups shared by the tests of the toolkit's views.

#include "Platform/core/ZUserDefaults.h"

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

// A table of rows × columns whose cells read "row,column".
class ZTestTableModel : public QAbstractTableModel {
public:
    ZTestTableModel(int rows, int columns) : m_rows(rows), m_columns(columns) {}
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_columns;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        return QStringLiteral("%1,%2").arg(index.row()).arg(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == identifierRole && section < identifiers.size())
            return identifiers.at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    QStringList identifiers; // header data under identifierRole, by column
    int identifierRole = -1;

private:
    int m_rows;
    int m_columns;
};

// Every test starts with empty settings of its own.
class ZViewTest : public ::testing::Test {
protected:
    void SetUp() override { ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>()); }
    void TearDown() override { ZUserDefaults::setStandardUserDefaults(nullptr); }
    static ZUserDefaults &defaults() { return ZUserDefaults::standardUserDefaults(); }
};

// Rows of one fixed height in any view.
class ZFixedHeightDelegate : public QStyledItemDelegate {
public:
    explicit ZFixedHeightDelegate(int height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_height);
    }

private:
    int m_height;
};

// Shows the view with exactly `rows` rows in its viewport (no frame, no
// header, no scroll bars).
inline void zShowWithVisibleRows(QAbstractItemView *view, int rows, int rowHeight)
{
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (auto *tree = qobject_cast<QTreeView *>(view)) {
        tree->setHeaderHidden(true);
        tree->setItemDelegate(new ZFixedHeightDelegate(rowHeight, tree));
    } else if (auto *table = qobject_cast<QTableView *>(view)) {
        table->horizontalHeader()->hide();
        table->verticalHeader()->setMinimumSectionSize(1);
        table->verticalHeader()->setDefaultSectionSize(rowHeight);
    }
    view->resize(300, rows * rowHeight);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    ASSERT_EQ(view->viewport()->height(), rows * rowHeight);
}

#include "ZAppKit/tree/ZTreeNode.h"

#include <QMap>

// A node named by its identifier whose children are loaded lazily from a
// shared plan (name: names of the children); it counts its loads.
class ZTestNode : public ZTreeNode {
public:
    using Plan = QMap<QString, QStringList>;
    ZTestNode(QString name, std::shared_ptr<Plan> plan) : name(std::move(name)), plan(std::move(plan)) {}
    QVariant identifier() const override { return name; }
    bool loadChildren() override
    {
        ++loads;
        for (const QString &child : plan->value(name))
            addChild(std::make_shared<ZTestNode>(child, plan));
        return true;
    }
    int compare(const ZTreeNode *other) const override
    {
        return name.compare(other->identifier().toString());
    }

    QString name;
    std::shared_ptr<Plan> plan;
    int loads = 0;
};

inline std::shared_ptr<ZTestNode> zTestTree(ZTestNode::Plan plan)
{
    return std::make_shared<ZTestNode>(QStringLiteral("root"), std::make_shared<ZTestNode::Plan>(std::move(plan)));
}
