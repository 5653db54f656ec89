#pragma once
// ZMessageTableDelegate: how the message list draws its rows. One item
// delegate for every column: the Subject of a reply starts one indentation
// per level further right (less when the column is too narrow, so its first
// letter and an ellipsis stay visible), unread messages are bold when the
// appearance asks, and the text takes the first colour that applies: junk,
// label, remote, unread, else the list's own. Junk and label colours can
// also fill the row (or the Label cell) behind the cells. It is also the
// table's delegate for row backgrounds, which the table paints before the
// cells. Selected rows keep the selection's colours. Main thread only.

#include <QCache>
#include <QFont>
#include <QFontMetrics>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <array>
#include <memory>
#include <optional>

#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"
#include "ZAppKit/views/ZTableViewDelegate.h"

class ZJunkSortProperty;
class ZLabelsProperty;
class ZMessageTableProperty;
class ZMessageTableModel;
class ZTableView;

class ZMessageTableDelegate : public QStyledItemDelegate,
                              public ZTableViewDrawBackgroundForRow,
                              public ZTableViewDragImage {
    Q_OBJECT
public:
    ZMessageTableDelegate(ZMessageTableModel *model, ZTableView *table);

    double indentationPerLevel() const { return m_indentationPerLevel; }
    // Negative reads as 0. Repaints the table.
    void setIndentationPerLevel(double indentation);
    // The labels' colours and how they show; none shows no label colours.
    void setLabelsProperty(std::shared_ptr<ZLabelsProperty> labels);
    // The list's appearance (colours of unread and remote messages, bold
    // unread); none: the desktop's colours, unread in bold.
    void setAppearance(std::shared_ptr<ZMessageTableProperty> appearance);
    // How junk messages are drawn; none draws them as any other.
    void setJunkSortProperty(std::shared_ptr<ZJunkSortProperty> junk);

    // The colour of a row's text in a column when not selected; invalid: the
    // list's foreground colour.
    QColor textColor(const ZMessageTreeNode &node, int column) const;

    // The first-line indent of a cell's text: (level - 1) indentations in
    // the Subject column, 0 elsewhere; then shrunk so that firstCharWidth
    // (the first letter and an ellipsis) fits into titleWidth.
    static int indentForCell(qint64 level, int column, double indentationPerLevel, int titleWidth,
                             int firstCharWidth);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void tableViewDrawBackgroundForRow(ZTableView *view, QPainter *painter, qint64 row, const QRect &clip) override;
    // A drag of rows shows the program's "DraggingMessage" picture.
    QPixmap tableViewDragImageForRows(ZTableView *view, const QList<qint64> &rows, const QList<int> &columns,
                                      QPoint pressPosition, QPoint *hotSpot) override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    // Counts the table's paints (see RowLook).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What a row's background and cells need of its message's state and of
    // the list's settings to be drawn: read once per row and paint, where
    // each cell used to read the flags several times. Kept only for the
    // paint of the table it was read in (a painter on its viewport), so a
    // change is seen by the next paint.
    struct RowLook {
        const ZMessageTreeNode *node = nullptr;
        bool bold = false; // unread, drawn in bold
        bool junk = false;
        qint64 label = 0;
        // The text colours of the Label column and of the others; invalid:
        // the list's foreground.
        QColor labelColumnText, text;
        // Whether each picture column (Status .. Type) shows a picture.
        std::array<bool, 4> showsImage{};
    };
    RowLook rowLook(const ZMessageTreeNode &node, const QPainter *painter) const;
    void readRowLook(const ZMessageTreeNode &node, RowLook &look) const;
    // The row's font and colours on an option already filled from the model.
    void applyRowLook(QStyleOptionViewItem *option, int column, const RowLook &look) const;

    // A cell's text shaped and laid out in one line for one width (elided
    // when too wide), drawn again as it is.
    struct ShapedText {
        QTextLayout layout;
        qreal height = 0;
    };
    struct ShapedKey {
        QString text;
        qsizetype font; // index in m_shapedFonts
        int width;
        int alignment;
        Qt::LayoutDirection direction;
        Qt::TextElideMode elideMode;
        bool operator==(const ShapedKey &) const = default;
    };
    friend size_t qHash(const ShapedKey &key, size_t seed);

    // The label colour of a row's text, or invalid for the usual one.
    QColor labelTextColor(qint64 label, int column) const;
    // The text of a cell as the style lays it out in a rectangle of that
    // width: aligned, elided at the end when too wide. Shaped once; the
    // same text in the same font and width is drawn from the cache.
    const ShapedText &shapedText(const QStyleOptionViewItem &option, int width, const QString &text) const;

    ZMessageTableModel *m_model;
    ZTableView *m_table;
    QWidget *m_viewport; // the table's, whose paints are counted
    double m_indentationPerLevel = 16;
    std::shared_ptr<ZLabelsProperty> m_labels;
    std::shared_ptr<ZMessageTableProperty> m_appearance;
    std::shared_ptr<ZJunkSortProperty> m_junk;
    struct BoldFont {
        QFont base, bold;
        QFontMetrics metrics;
    };
    mutable std::optional<BoldFont> m_boldFont;
    // Texts repeat across rows (senders, sizes, days, subjects of a thread)
    // and a screen is drawn again and again, while shaping a text costs
    // more than drawing it; a few screens' worth is kept.
    mutable QList<QFont> m_shapedFonts;
    mutable QCache<ShapedKey, ShapedText> m_shapedTexts{4000};
    quint64 m_paints = 0;
    // The looks read in the paint numbered m_looksPaint, the last one used
    // at m_lastLook.
    mutable QList<RowLook> m_looks;
    mutable quint64 m_looksPaint = 0;
    mutable qsizetype m_lastLook = 0;
};
