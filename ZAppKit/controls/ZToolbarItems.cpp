#include "ZAppKit/controls/ZToolbarItems.h"

#include "ZAppKit/application/ZActionTargets.h"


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
    // Only the image shows, and pressing does not darken it.
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; }"));
}

void ZFileDroppableToolbarButton::setToolbarItem(PWLFileDroppableToolbarItem *item)
{
    if (_item == item)
        return;
    _item = item;
    if (!item || item->defaultWidget() == this)
        return;
    setTarget(item->target());
    setAction(item->action());
    setEnabled(item->isEnabled());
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
    setImage(_image);
    if (_item)
        _item->setMinMaxSize(controlSize == ControlSize::Regular ? regularSize : smallSize);
}

void ZFileDroppableToolbarButton::setImage(const QIcon &image)
{
    _image = image;
    setIcon(m_controlSize == ControlSize::Regular ? image : scaledCopy(image, size()));
}

PWLFileDroppableToolbarItem::PWLFileDroppableToolbarItem(const QString &identifier, QObject *parent)
    : ZCustomToolbarItem(identifier, parent)
    , _button(new ZFileDroppableToolbarButton)
{
    _button->setToolbarItem(this);
    m_menuForm->setText(text());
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
    m_menuForm->setData(tag);
}

void PWLFileDroppableToolbarItem::setItemTarget(QObject *target)
{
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
    const bool enabled = validator->validateToolbarItem(this);
    _button->setEnabled(enabled);
    m_menuForm->setEnabled(enabled);
}
