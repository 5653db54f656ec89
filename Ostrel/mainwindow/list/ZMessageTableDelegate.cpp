#include "Ostrel/mainwindow/list/ZMessageTableDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTextLayout>

#include "Ostrel/core/ZFlagsExtensions.h"
#include "Ostrel/core/ZLabelsProperty.h"
#include "Ostrel/core/ZViewBasicProperty.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/mainwindow/list/ZMessageTableColumns.h"
#include "Ostrel/mainwindow/list/ZMessageTableModel.h"
#include "Ostrel/mainwindow/rows/ZMessageRowImages.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZMessage/mime/ZFlags.h"

ZMessageTableDelegate::ZMessageTableDelegate(ZMessageTableModel *model, ZTableView *table)
    : QStyledItemDelegate(table), m_model(model), m_table(table), m_viewport(table->viewport())
{
    m_viewport->installEventFilter(this);
}

bool ZMessageTableDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport is watched for its paints only; editors go the usual way.
    // Compared only: it is also watched while the table is destroyed.
    if (watched == m_viewport) {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void ZMessageTableDelegate::setIndentationPerLevel(double indentation)
{
    m_indentationPerLevel = indentation > 0 ? indentation : 0;
    m_table->viewport()->update();
}

void ZMessageTableDelegate::setLabelsProperty(std::shared_ptr<ZLabelsProperty> labels)
{
    m_labels = std::move(labels);
    m_table->viewport()->update();
}

void ZMessageTableDelegate::setAppearance(std::shared_ptr<ZMessageTableProperty> appearance)
{
    m_appearance = std::move(appearance);
    m_table->viewport()->update();
}

void ZMessageTableDelegate::setJunkSortProperty(std::shared_ptr<ZJunkSortProperty> junk)
{
    m_junk = std::move(junk);
    m_table->viewport()->update();
}

QColor ZMessageTableDelegate::textColor(const ZMessageTreeNode &node, int column) const
{
    RowLook look;
    readRowLook(node, look);
    return column == ZMessageTableColumns::Label ? look.labelColumnText : look.text;
}

void ZMessageTableDelegate::readRowLook(const ZMessageTreeNode &node, RowLook &look) const
{
    look.node = &node;
    const std::shared_ptr<ZFlags> flags = node.flags();
    const bool seen = flags && flags->containsSystemFlags(ZFlags::Seen);
    look.bold = !seen && (!m_appearance || m_appearance->usesBoldFontForUnread());
    look.junk = flags && flags->containsUserFlag(ZUserFlagJunk);
    look.label = ostrel::labelNumber(flags.get());
    // The first colour that applies: junk, label, remote, unread, else the
    // appearance's own.
    const bool junkColored = look.junk && m_junk && m_junk->usesForegroundColorForJunk();
    QColor color;
    if (junkColored)
        color = m_junk->foregroundColorForJunk();
    else if (m_appearance && m_appearance->usesColorFontForRemote() && node.isRemote())
        color = m_appearance->foregroundColorForRemote();
    else if (m_appearance && m_appearance->usesColorFontForUnread() && !seen)
        color = m_appearance->foregroundColorForUnread();
    else if (m_appearance)
        color = m_appearance->foregroundColor();
    const QColor labelColumn = junkColored ? QColor() : labelTextColor(look.label, ZMessageTableColumns::Label);
    const QColor otherColumns = junkColored ? QColor() : labelTextColor(look.label, ZMessageTableColumns::Subject);
    look.labelColumnText = labelColumn.isValid() ? labelColumn : color;
    look.text = otherColumns.isValid() ? otherColumns : color;
    for (int column = ZMessageTableColumns::Status; column <= ZMessageTableColumns::Type; ++column)
        look.showsImage[size_t(column - ZMessageTableColumns::Status)] = ZMessageTableModel::showsImage(node, column);
}

ZMessageTableDelegate::RowLook ZMessageTableDelegate::rowLook(const ZMessageTreeNode &node,
                                                             const QPainter *painter) const
{
    if (!painter || painter->device() != m_viewport) {
        // Read outside a paint of the table: not kept.
        RowLook fresh;
        readRowLook(node, fresh);
        return fresh;
    }
    if (m_looksPaint != m_paints) {
        m_looks.clear();
        m_looksPaint = m_paints;
        m_lastLook = 0;
    }
    // Each row's background is drawn, then its cells one after the other:
    // the look last used is most often the one asked for.
    if (m_lastLook < m_looks.size() && m_looks.at(m_lastLook).node == &node)
        return m_looks.at(m_lastLook);
    for (qsizetype i = 0; i < m_looks.size(); ++i) {
        if (m_looks.at(i).node == &node) {
            m_lastLook = i;
            return m_looks.at(i);
        }
    }
    RowLook look;
    readRowLook(node, look);
    m_looks.append(look);
    m_lastLook = m_looks.size() - 1;
    return m_looks.at(m_lastLook);
}

int ZMessageTableDelegate::indentForCell(qint64 level, int column, double indentationPerLevel, int titleWidth,
                                         int firstCharWidth)
{
    if (column != ZMessageTableColumns::Subject || level <= 1)
        return 0;
    const int indent = int(double(level - 1) * indentationPerLevel + 0.5);
    // Text is never squeezed here, so the first letter and its ellipsis need
    // their full width.
    if (indent > titleWidth || firstCharWidth > titleWidth - indent)
        return std::max(0, titleWidth - firstCharWidth);
    return indent;
}

QColor ZMessageTableDelegate::labelTextColor(qint64 label, int column) const
{
    if (!m_labels || label <= 0 || m_labels->fillsBackground())
        return QColor();
    if (!m_labels->usesColorForEntireRow() && column != ZMessageTableColumns::Label)
        return QColor();
    return m_labels->colorForNumber(qint16(label));
}

void ZMessageTableDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const ZMessageTreeNode::Ptr node = m_model->nodeAtRow(index.row());
    if (!node || option->text.isEmpty())
        return;
    RowLook look;
    readRowLook(*node, look);
    applyRowLook(option, index.column(), look);
}

void ZMessageTableDelegate::applyRowLook(QStyleOptionViewItem *option, int column, const RowLook &look) const
{
    // A drag over the table shows the rows as not selected, so the drop
    // target reads as the whole list.
    if (m_table->isDraggingEntered())
        option->state &= ~QStyle::State_Selected;
    if (look.bold) {
        // Made once per font: every cell of an unread row asks.
        if (!m_boldFont || m_boldFont->base != option->font) {
            QFont bold = option->font;
            bold.setBold(true);
            m_boldFont.emplace(BoldFont{option->font, bold, QFontMetrics(bold)});
        }
        option->font = m_boldFont->bold;
        option->fontMetrics = m_boldFont->metrics;
    }
    if (option->state & QStyle::State_Selected)
        return;
    const QColor &color = column == ZMessageTableColumns::Label ? look.labelColumnText : look.text;
    if (color.isValid())
        option->palette.setColor(QPalette::Text, color);
}

size_t qHash(const ZMessageTableDelegate::ShapedKey &key, size_t seed)
{
    return qHashMulti(seed, key.text, key.font, key.width, key.alignment, int(key.direction), int(key.elideMode));
}

const ZMessageTableDelegate::ShapedText &ZMessageTableDelegate::shapedText(const QStyleOptionViewItem &opt,
                                                                         int width, const QString &text) const
{
    qsizetype font = m_shapedFonts.indexOf(opt.font);
    if (font < 0) {
        // A few fonts at most (regular, bold); a change of the list's font
        // starts afresh.
        if (m_shapedFonts.size() >= 4) {
            m_shapedFonts.clear();
            m_shapedTexts.clear();
        }
        font = m_shapedFonts.size();
        m_shapedFonts.append(opt.font);
    }
    const int alignment = int(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    ShapedKey key{text, font, width, alignment, opt.direction, opt.textElideMode};
    if (ShapedText *shaped = m_shapedTexts.object(key))
        return *shaped;
    auto *shaped = new ShapedText;
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(Qt::Alignment(alignment));
    QTextLayout &layout = shaped->layout;
    // Without it, the layout forgets its glyphs when laid out and shapes the
    // text again on every drawing.
    layout.setCacheEnabled(true);
    layout.setText(text);
    layout.setFont(opt.font);
    layout.setTextOption(textOption);
    const auto layOut = [&] {
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        return line;
    };
    QTextLine line = layOut();
    if (line.naturalTextWidth() > width) {
        layout.setText(opt.fontMetrics.elidedText(text, opt.textElideMode, width));
        line = layOut();
    }
    shaped->height = line.height();
    m_shapedTexts.insert(std::move(key), shaped);
    return *shaped;
}

void ZMessageTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const ZMessageTreeNode::Ptr &node = m_model->rowAt(index.row());
    if (!node) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const RowLook look = rowLook(*node, painter);
    const bool plain = !(option.state & (QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver));
    if (ZMessageTableColumns::isImageColumn(index.column())) {
        // Most picture cells are empty (not flagged, plain text): with no
        // panel to draw either, there is nothing to draw.
        if (plain && !look.showsImage[size_t(index.column() - ZMessageTableColumns::Status)])
            return;
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    QStyledItemDelegate::initStyleOption(&opt, index);
    if (!opt.text.isEmpty())
        applyRowLook(&opt, index.column(), look);
    const bool indented = index.column() == ZMessageTableColumns::Subject && node->level() > 1;
    const bool decorated = opt.features & (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator);
    // A cell that is neither selected, focused nor under the mouse and has
    // no background, picture or check box has no panel to draw: the style
    // is not asked, which costs as much as drawing its text. Empty, it has
    // nothing at all to draw.
    const bool bare = !(opt.state & (QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver))
                      && !decorated && opt.backgroundBrush.style() == Qt::NoBrush;
    if (bare && opt.text.isEmpty())
        return;
    // Cells of one line of text alone are drawn here; the focused cell and
    // anything with a picture, a check box or several lines go the usual way.
    const bool plainText = !opt.text.isEmpty() && !(opt.state & QStyle::State_HasFocus) && !decorated
                           && !(opt.features & QStyleOptionViewItem::WrapText)
                           && !opt.text.contains(QChar::LineSeparator);
    if (!indented && !plainText) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    const QString text = opt.text;
    // The cell's panel, selection and focus as usual, the text on its own.
    opt.text.clear();
    if (!bare)
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    QRect title = opt.rect.adjusted(margin, 0, -margin, 0);
    if (indented) {
        const QString first = text.isEmpty() ? QString() : text.left(text.at(0).isHighSurrogate() ? 2 : 1);
        const int firstWidth = opt.fontMetrics.horizontalAdvance(first + QChar(0x2026));
        title.setLeft(title.left()
                      + indentForCell(node->level(), index.column(), m_indentationPerLevel, title.width(), firstWidth));
    }
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                            : QPalette::Inactive;
    painter->save();
    painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                     : QPalette::Text));
    // Laid out as the style lays out an item's text, shaped once where the
    // style's own path shapes it up to three times.
    const ShapedText &shaped = shapedText(opt, title.width(), text);
    const QRect lineRect = QStyle::alignedRect(opt.direction, opt.displayAlignment & Qt::AlignVertical_Mask,
                                               QSize(title.width(), int(shaped.height)), title);
    shaped.layout.draw(painter, QPointF(title.x(), lineRect.top()));
    painter->restore();
}

void ZMessageTableDelegate::tableViewDrawBackgroundForRow(ZTableView *view, QPainter *painter, qint64 row,
                                                          const QRect &clip)
{
    const ZMessageTreeNode::Ptr &node = m_model->rowAt(row);
    if (!node || view->selectionModel()->isRowSelected(int(row), QModelIndex()))
        return;
    const RowLook look = rowLook(*node, painter);
    const int y = view->rowViewportPosition(int(row));
    QRect area(0, y, view->viewport()->width(), view->rowHeight(int(row)));
    QColor color;
    bool wholeRow = true;
    if (look.junk && m_junk && m_junk->usesBackgroundColorForJunk()) {
        color = m_junk->backgroundColorForJunk();
    } else if (look.label > 0 && m_labels && m_labels->fillsBackground()) {
        color = m_labels->colorForNumber(qint16(look.label));
        wholeRow = m_labels->usesColorForEntireRow();
    }
    if (!color.isValid())
        return;
    if (!wholeRow) {
        if (view->isColumnHidden(ZMessageTableColumns::Label))
            return;
        area.setLeft(view->columnViewportPosition(ZMessageTableColumns::Label));
        area.setWidth(view->columnWidth(ZMessageTableColumns::Label));
    }
    // One pixel short at the bottom, so rows of one label stay apart.
    area.setHeight(area.height() - 1);
    area &= clip;
    if (!area.isEmpty())
        painter->fillRect(area, color);
}

QPixmap ZMessageTableDelegate::tableViewDragImageForRows(ZTableView *, const QList<qint64> &, const QList<int> &,
                                                         QPoint, QPoint *hotSpot)
{
    const QPixmap picture = ostrel::listImage(QStringLiteral("DraggingMessage")).pixmap(QSize(32, 32));
    if (hotSpot)
        *hotSpot = QPoint(picture.width() / 2, picture.height() / 2);
    return picture;
}
