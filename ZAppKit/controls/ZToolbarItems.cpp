/*
 * Keeps a toolbar item, the button it carries and its menu form in step. The item's setters pass
 * each value on to the objects that hold a copy of it, and sizes end in setMinMaxSize, which fixes
 * the button's size. Once button and item are joined, the image lives in the button and the menu
 * form, because setToolbarItem clears the item's own icon. A click on the button and a trigger of
 * the menu form both send the action to the target, each with itself as sender.
 */
#include "ZAppKit/controls/ZToolbarItems.h"

#include "ZAppKit/application/ZActionTargets.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>


namespace {

constexpr QSize regularSize(32, 32);
constexpr QSize smallSize(24, 24);

// A copy at 75 %, drawn with smooth scaling.
QIcon scaledCopy(const QIcon &image, QSize size)
{
    if (image.isNull())
        return image;
    const QSize scaled = size * 3 / 4;
    // The pixmap comes at the screen's density; scaling is in its own pixels.
    const QPixmap full = image.pixmap(size);
    // At a density of 2, a full 32 x 32 image has 64 x 64 pixels; it is scaled to 48 x 48 and,
    // with the ratio set again below, shows as 24 x 24.
    QPixmap copy = full.scaled(scaled * full.devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    copy.setDevicePixelRatio(full.devicePixelRatio());
    return QIcon(copy);
}

} // namespace

ZToolbarItemValidator::~ZToolbarItemValidator() = default;

ZCustomToolbarItem::ZCustomToolbarItem(const QString &identifier, QObject *parent)
    : QWidgetAction(parent)
    , m_menuForm(new QAction(this))
{
    setObjectName(identifier);
}

void ZCustomToolbarItem::validate()
{
    // A cross-cast: the validator interface is no QObject, so a target has to inherit both. A
    // target that is unset, destroyed or no validator gives null, and the enabled states stay as
    // they were.
    auto *validator = dynamic_cast<ZToolbarItemValidator *>(m_target.data());
    if (!defaultWidget() || !validator)
        return;
    const bool enabled = validator->validateToolbarItem(this);
    setEnabled(enabled);
    defaultWidget()->setEnabled(enabled);
    m_menuForm->setEnabled(enabled);
}

ZFileDroppableToolbarButton::ZFileDroppableToolbarButton(QWidget *parent)
    : ZFileDroppableButton(parent)
{
    resize(regularSize);
    setFlat(true);
    setIconSize(regularSize);
    // A click is a drop of nothing: the target asks for the files itself.
    connect(this, &QAbstractButton::clicked, this, [this] { zak::sendAction(action(), target(), this); });
}

void ZFileDroppableToolbarButton::setShowsTitle(bool shows)
{
    if (shows == m_showsTitle)
        return;
    // Set before fitTitle, because sizeHint and painting choose their branch by this flag.
    m_showsTitle = shows;
    setFocusPolicy(shows ? Qt::TabFocus : Qt::StrongFocus);
    // Hover tracking repaints the button as the pointer enters and leaves, which the raised look
    // depends on.
    setAttribute(Qt::WA_Hover, shows);
    setText(shows && _item ? _item->text() : QString());
    fitTitle();
}

void ZFileDroppableToolbarButton::fitTitle()
{
    // With an item the size has to go through setMinMaxSize: the button's size is fixed there, and
    // a plain resize would not get past it.
    const QSize wanted = m_showsTitle ? sizeHint() : regularSize;
    if (_item)
        _item->setMinMaxSize(wanted);
    else
        resize(wanted);
    update();
}

namespace {

// Shared by sizeHint and paintEvent, so that the style measures the same button it draws.
QStyleOptionToolButton toolButtonOption(const ZFileDroppableToolbarButton &button)
{
    QStyleOptionToolButton option;
    option.initFrom(&button);
    option.subControls = QStyle::SC_ToolButton;
    option.activeSubControls = QStyle::SC_None;
    option.features = QStyleOptionToolButton::None;
    option.arrowType = Qt::NoArrow;
    option.toolButtonStyle = Qt::ToolButtonTextUnderIcon;
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    option.text = button.text();
    option.font = button.font();
    option.state |= QStyle::State_AutoRaise;
    option.state |= button.isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    if (button.isDown())
        option.activeSubControls = QStyle::SC_ToolButton;
    return option;
}

} // namespace

QSize ZFileDroppableToolbarButton::sizeHint() const
{
    if (!m_showsTitle)
        return ZFileDroppableButton::sizeHint();
    // As a tool button with its text under its image measures itself.
    const QFontMetrics metrics = fontMetrics();
    QSize text = metrics.size(Qt::TextShowMnemonic, this->text());
    text.setWidth(text.width() + metrics.horizontalAdvance(QLatin1Char(' ')) * 2);
    // With a 32 x 32 icon and a text of 40 x 15, side spaces included, the contents are 40 wide
    // and 32 + 4 + 15 = 51 high; the style then adds its own margins.
    const QSize contents(qMax(iconSize().width(), text.width()), iconSize().height() + 4 + text.height());
    QStyleOptionToolButton option = toolButtonOption(*this);
    option.rect.setSize(contents);
    return style()->sizeFromContents(QStyle::CT_ToolButton, &option, contents, this);
}

void ZFileDroppableToolbarButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    if (m_showsTitle) {
        painter.drawComplexControl(QStyle::CC_ToolButton, toolButtonOption(*this));
        return;
    }
    // Only the image shows, and pressing does not darken it.
    const QPixmap image = icon().pixmap(iconSize(), devicePixelRatio(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    // Centred by its size on screen, not in pixels: a 64 pixel image at ratio 2 takes up 32.
    const QSize shown = image.deviceIndependentSize().toSize();
    painter.drawPixmap(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, shown, rect()), image);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void ZFileDroppableToolbarButton::setToolbarItem(PWLFileDroppableToolbarItem *item)
{
    if (_item == item)
        return;
    _item = item;
    // Null just forgets the item, and an item that already carries this button is not taken over
    // again.
    if (!item || item->defaultWidget() == this)
        return;
    setTarget(item->target());
    setAction(item->action());
    setEnabled(item->isEnabled());
    // The image must be copied before the next line clears it in the item.
    setImage(item->icon());
    item->setIcon(QIcon());
    item->setDefaultWidget(this);
    item->setMinMaxSize(size());
}

void ZFileDroppableToolbarButton::setControlSize(ControlSize controlSize)
{
    if ((size() != regularSize && size() != smallSize) || controlSize == m_controlSize)
        return;
    m_controlSize = controlSize;
    // Rescaled while the button still has its old size: going small from 32 x 32 gives a 24 x 24
    // image, but after the resize below it would be 18 x 18.
    setImage(_image);
    if (_item)
        _item->setMinMaxSize(controlSize == ControlSize::Regular ? regularSize : smallSize);
}

void ZFileDroppableToolbarButton::setImage(const QIcon &image)
{
    // The unscaled image is kept, so that a change of control size starts from it and not from a
    // reduced copy.
    _image = image;
    setIcon(m_controlSize == ControlSize::Regular ? image : scaledCopy(image, size()));
}

PWLFileDroppableToolbarItem::PWLFileDroppableToolbarItem(const QString &identifier, QObject *parent)
    : ZCustomToolbarItem(identifier, parent)
    , _button(new ZFileDroppableToolbarButton)
{
    // Makes the button the item's default widget, which hands its ownership to the QWidgetAction.
    _button->setToolbarItem(this);
    m_menuForm->setText(text());
    // Read from the button, since the call above has emptied the item's own icon.
    m_menuForm->setIcon(_button->originalImage());
    connect(m_menuForm, &QAction::triggered, this,
            [this] { zak::sendAction(m_action, m_target, m_menuForm); });
}

void PWLFileDroppableToolbarItem::setMinMaxSize(QSize size)
{
    m_minSize = m_maxSize = size;
    _button->setFixedSize(size);
}

void PWLFileDroppableToolbarItem::setLabel(const QString &label)
{
    setText(label);
    m_menuForm->setText(label);
    // Without a shown title the button's text stays empty; setShowsTitle fetches the label from
    // the item later.
    if (_button->showsTitle()) {
        _button->setText(label);
        _button->fitTitle();
    }
    // The button shows only its image: a screen reader reads the label.
    _button->setAccessibleName(label);
}

void PWLFileDroppableToolbarItem::setToolTip(const QString &toolTip)
{
    QWidgetAction::setToolTip(toolTip);
    _button->setToolTip(toolTip);
    m_menuForm->setToolTip(toolTip);
}

void PWLFileDroppableToolbarItem::setTag(int tag)
{
    m_tag = tag;
    // The menu form is the sender when it is triggered, so it carries the tag as its data.
    m_menuForm->setData(tag);
}

void PWLFileDroppableToolbarItem::setItemTarget(QObject *target)
{
    // The button sends clicks and drops to its own copy of the target, so both copies have to
    // change together.
    m_target = target;
    _button->setTarget(target);
}

void PWLFileDroppableToolbarItem::setAction(ZSelector action)
{
    m_action = action;
    _button->setAction(action);
}

void PWLFileDroppableToolbarItem::setItemEnabled(bool enabled)
{
    setEnabled(enabled);
    _button->setEnabled(enabled);
    m_menuForm->setEnabled(enabled);
}

void PWLFileDroppableToolbarItem::setImage(const QIcon &image)
{
    _button->setImage(image);
    m_menuForm->setIcon(image);
}

void PWLFileDroppableToolbarItem::validate()
{
    auto *validator = dynamic_cast<ZToolbarItemValidator *>(m_target.data());
    if (!validator)
        return;
    // Unlike the base class, this leaves the item's own enabled state alone.
    const bool enabled = validator->validateToolbarItem(this);
    _button->setEnabled(enabled);
    m_menuForm->setEnabled(enabled);
}
