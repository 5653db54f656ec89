/*
 * Builds the rows of labels and fields once, in the constructor, and afterwards moves, resizes,
 * shows or hides them. displayOrder is the base of the rest: it turns the hidden flags and the
 * order setting into the list of shown tags, from which layoutSubviews takes the rows and
 * updateKeyViewChain the Tab order. A change of either setting must therefore be stored first and
 * then be followed by both calls. Tags start at 1 and the arrays at 0; ostHeaderIndex converts
 * between them and answers -1 for a foreign tag, which methods given a tag by a caller check
 * before indexing.
 */
#include "Ostrel/composer/views/OSTHeaderView.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZRange.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>

namespace {

// Row i's name, by tag - 1.
const char *const ostHeaderTitles[5] = {"To", "Cc", "Bcc", "Reply-To", "Subject"};
const int ostFieldHeight = 24;

int ostHeaderIndex(qint64 tag)
{
    return tag >= 1 && tag <= 5 ? int(tag - 1) : -1;
}

} // namespace

void OSTLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        Q_EMIT clicked(this);
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

OSTHeaderView::OSTHeaderView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OSTHeaderView"));
    _nameLabelGroupView = new QWidget(this);
    _valueFieldGroupView = new QWidget(this);
    for (qint64 tag = ToTag; tag <= SubjectTag; ++tag) {
        const int i = ostHeaderIndex(tag);
        const QString title = ZLocalizedString("MessageEditor", ostHeaderTitles[i]);
        auto *label = new OSTLabel(title + QLatin1Char(':'), _nameLabelGroupView);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setProperty("tag", tag);
        auto *field = new QLineEdit(_valueFieldGroupView);
        field->setProperty("tag", tag);
        field->setObjectName(QString::fromLatin1(ostHeaderTitles[i]));
        field->setAccessibleName(title);
        field->resize(field->width(), ostFieldHeight);
        label->setBuddy(field);
        // The label is 3 points shorter than the field (21 against 24) and starts 3 points lower,
        // so both end on the same line.
        label->resize(label->sizeHint().width(), ostFieldHeight - labelOffset);
        connect(label, &OSTLabel::clicked, this, &OSTHeaderView::labelDidClick);
        // Begin is told once per editing run: at the first change after the
        // field took the caret (or after the last end).
        connect(field, &QLineEdit::textEdited, this, [this, field, i] {
            // textEdited comes from edits by the user and not from setText, so setValue raises
            // none of these signals.
            if (!_editing[i]) {
                _editing[i] = true;
                Q_EMIT textDidBeginEditing(field);
            }
            Q_EMIT textDidChange(field);
        });
        connect(field, &QLineEdit::editingFinished, this, [this, field, i] {
            // editingFinished may also come when nothing was typed since the last end; the flag
            // lets through one end for each begin.
            if (!_editing[i]) return;
            _editing[i] = false;
            Q_EMIT textDidEndEditing(field);
        });
        _labels[i] = label;
        _fields[i] = field;
    }
    // Both calls read _labels and _fields, so they can run only once the loop has filled all five
    // rows.
    layoutSubviews();
    updateKeyViewChain();
}

OSTHeaderView::~OSTHeaderView() = default;

QString OSTHeaderView::valueForHeaderWithTag(qint64 tag) const
{
    const int i = ostHeaderIndex(tag);
    return i < 0 ? QString(QLatin1String("")) : _fields[i]->text();
}

void OSTHeaderView::setValue(const QString &value, qint64 tag)
{
    const int i = ostHeaderIndex(tag);
    if (i < 0) return;
    _fields[i]->setText(value);
}

bool OSTHeaderView::isHidden(qint64 tag) const
{
    const int i = ostHeaderIndex(tag);
    return i >= 0 && _hidden[i];
}

void OSTHeaderView::setRowHidden(qint64 tag, bool hidden)
{
    const int i = ostHeaderIndex(tag);
    // To and Subject cannot be hidden, so displayOrder has at least two tags. An unchanged value
    // returns before a needless layout.
    if (i < 0 || tag == ToTag || tag == SubjectTag || _hidden[i] == hidden)
        return;
    _hidden[i] = hidden;
    // Hidden rows stay children (and keep their text); they are only not shown.
    _labels[i]->setVisible(!hidden);
    _fields[i]->setVisible(!hidden);
    if (!hidden) {
        _labels[i]->resize(_nameLabelGroupView->width(), _labels[i]->height());
        _fields[i]->resize(_valueFieldGroupView->width(), _fields[i]->height());
    }
    layoutSubviews();
    updateKeyViewChain();
}

void OSTHeaderView::setSameDisplayOrderAsMail(bool same)
{
    _sameDisplayOrderAsMail = same;
    layoutSubviews();
    updateKeyViewChain();
}

QList<qint64> OSTHeaderView::displayOrder() const
{
    QList<qint64> shown;
    const QList<qint64> all = _sameDisplayOrderAsMail ? QList<qint64>{1, 2, 3, 4, 5} : QList<qint64>{5, 1, 2, 3, 4};
    for (qint64 tag : all)
        if (!_hidden[ostHeaderIndex(tag)]) shown << tag;
    return shown;
}

void OSTHeaderView::layoutSubviews()
{
    const QList<qint64> order = displayOrder();
    int labelWidth = 0;
    int labelBottom = 0;
    int fieldBottom = 0;
    // row is the place among the shown rows, not the tag, so hidden rows leave no gap. With all
    // five shown, the last label sits at 123 and is 21 high, which with the extra 2 gives a column
    // of 146; the last field ends at 144.
    for (int row = 0; row < order.size(); ++row) {
        OSTLabel *label = _labels[ostHeaderIndex(order[row])];
        label->move(labelX, labelOffset + rowSpacing * row);
        // The size hint is measured and not the width, because the second loop stretches the
        // labels: otherwise the column could not get narrower after its widest label is hidden.
        labelWidth = qMax(labelWidth, label->sizeHint().width());
        labelBottom = label->y() + label->height() + labelBottomExtra;
        QLineEdit *field = _fields[ostHeaderIndex(order[row])];
        field->move(0, rowSpacing * row);
        fieldBottom = field->y() + field->height();
    }
    // Every label is as wide as the column and right-aligned in it, so the
    // widest shown label fits whole and the colons line up; the column clips
    // its children, so a label reaching past it would lose its first letters.
    for (int row = 0; row < order.size(); ++row) {
        OSTLabel *label = _labels[ostHeaderIndex(order[row])];
        label->resize(labelWidth, label->height());
    }
    _nameLabelGroupView->setGeometry(_nameLabelGroupView->x(), _nameLabelGroupView->y(), labelWidth, labelBottom);
    // With the column at 0 and 60 wide in a view of 400, the fields start at 68 and get 332. A
    // view narrower than 68 gives them 0, not a negative width.
    const int fieldX = _nameLabelGroupView->x() + labelWidth + labelGap;
    const int fieldWidth = qMax(width() - fieldX, 0);
    _valueFieldGroupView->setGeometry(fieldX, _valueFieldGroupView->y(), fieldWidth, fieldBottom);
    for (qint64 tag : order)
        _fields[ostHeaderIndex(tag)]->resize(fieldWidth, _fields[ostHeaderIndex(tag)]->height());
    // The size hints depend on what was just laid out, so a surrounding layout is told to ask for
    // them again.
    updateGeometry();
    Q_EMIT layoutDidChange();
}

void OSTHeaderView::updateKeyViewChain()
{
    const QList<qint64> order = displayOrder();
    // Neighbours among the shown fields are linked pair by pair; a row shown again is linked in by
    // the next call.
    for (int row = 0; row + 1 < order.size(); ++row)
        QWidget::setTabOrder(_fields[ostHeaderIndex(order[row])], _fields[ostHeaderIndex(order[row + 1])]);
}

QLineEdit *OSTHeaderView::firstKeyView() const
{
    const QList<qint64> order = displayOrder();
    return order.isEmpty() ? nullptr : _fields[ostHeaderIndex(order.first())];
}

QLineEdit *OSTHeaderView::lastKeyView() const
{
    const QList<qint64> order = displayOrder();
    return order.isEmpty() ? nullptr : _fields[ostHeaderIndex(order.last())];
}

QLineEdit *OSTHeaderView::fieldForHeaderWithTag(qint64 tag) const
{
    const int i = ostHeaderIndex(tag);
    return i < 0 ? nullptr : _fields[i];
}

QLabel *OSTHeaderView::labelForHeaderWithTag(qint64 tag) const
{
    const int i = ostHeaderIndex(tag);
    return i < 0 ? nullptr : _labels[i];
}

void OSTHeaderView::selectValueForHeaderWithTag(qint64 tag)
{
    const int i = ostHeaderIndex(tag);
    if (i < 0 || _hidden[i]) return;
    _fields[i]->setFocus(Qt::OtherFocusReason);
    _fields[i]->selectAll();
}

void OSTHeaderView::labelDidClick(OSTLabel *label)
{
    const int i = ostHeaderIndex(label->property("tag").toLongLong());
    if (i < 0) return;
    QLineEdit *field = _fields[i];
    if (_hidden[i] || !field->isEnabled()) {
        QApplication::beep();
        return;
    }
    field->setFocus(Qt::MouseFocusReason);
}

QSize OSTHeaderView::sizeThatFits(const QSize &proposed) const
{
    const int right = _nameLabelGroupView->x() + _nameLabelGroupView->width();
    const int height = qMax(_nameLabelGroupView->height(), _valueFieldGroupView->height());
    // With the label edge at 60 and a current width of 400, a proposal of 500 gives 400 and one of
    // 20 gives 60.
    const int w = qMin(qMax(right, proposed.width()), qMax(width(), right));
    return QSize(w, height);
}

QSize OSTHeaderView::sizeHint() const
{
    return QSize(qMax(width(), 300), sizeThatFits(size()).height());
}

QSize OSTHeaderView::minimumSizeHint() const
{
    return QSize(_nameLabelGroupView->width() + labelGap + 80, sizeThatFits(size()).height());
}

void OSTHeaderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Nothing in the layout depends on the height, so only a new width leads to a new layout and
    // to layoutDidChange.
    if (event->size().width() != event->oldSize().width())
        layoutSubviews();
}

qint64 OSTHeaderViewTagForHeaderName(const QString &name)
{
    const QString lower = name.toLower();
    // The comparison uses the untranslated titles and not the label text, so header names match
    // whatever the interface language.
    for (qint64 tag = OSTHeaderView::ToTag; tag <= OSTHeaderView::SubjectTag; ++tag)
        if (lower == QString::fromLatin1(ostHeaderTitles[tag - 1]).toLower()) return tag;
    return ZNotFound;
}
