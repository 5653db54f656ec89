/*
 * Paints a button as a patch of its colour and lets a click change that colour through a dialog. A
 * pick travels from the dialog to takeColor, which stores it through setColor and then emits
 * colorChanged; a direct setColor call stays silent, so loading a saved value does not look like a
 * user's choice.
 */
#include "PlugIns/PaneSupport/ZColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>

ZColorWell::ZColorWell(QWidget *parent)
    : QPushButton(parent)
{
    setMinimumSize(44, 24);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &ZColorWell::chooseColor);
    setColor(m_color);
}

void ZColorWell::setColor(const QColor &color)
{
    // An invalid colour turns black here, whereas takeColor ignores it and keeps the old one.
    m_color = color.isValid() ? color : QColor(Qt::black);
    setAccessibleDescription(m_color.name());
    setToolTip(m_color.name());
    update();
}

void ZColorWell::takeColor(const QColor &color)
{
    if (!color.isValid())
        return;
    setColor(color);
    Q_EMIT colorChanged(m_color);
}

void ZColorWell::chooseColor()
{
    auto *dialog = new QColorDialog(m_color, window());
    dialog->setObjectName(QStringLiteral("colorWellDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(accessibleName());
    // The dialog belongs to the window, not to the well, so it can outlive the well; the guarded
    // pointer covers that case.
    const QPointer<ZColorWell> well(this);
    connect(dialog, &QColorDialog::colorSelected, this, [well](const QColor &color) {
        if (well)
            well->takeColor(color);
    });
    dialog->open();
}

void ZColorWell::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect swatch = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(3, 3, -3, -3);
    QColor shown = m_color;
    if (!isEnabled())
        shown.setAlphaF(0.4f);
    painter.fillRect(swatch, shown);
    painter.setPen(palette().color(QPalette::Mid));
    // The outline is drawn one pixel beyond a rectangle's size, so the rectangle shrinks by one to
    // keep it on the swatch.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}
