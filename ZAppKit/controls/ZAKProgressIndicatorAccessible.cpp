/*
 * Presents the progress indicator to assistive technology as a progress bar that can also be
 * pressed. The factory ties the interface to the widget, and each answer is read from the
 * indicator at the time of the call, so nothing here needs updating when it starts or stops.
 * Presses go back through the indicator's performClick, which applies its usual conditions.
 */
#include "ZAppKit/controls/ZAKProgressIndicatorAccessible.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/controls/ZAKProgressIndicator.h"

namespace zak {

QAccessibleInterface *progressIndicatorAccessibleFactory(const QString &className, QObject *object)
{
    // The name comes from the object's own class chain, which is what makes the static cast valid.
    if (className == u"ZAKProgressIndicator")
        return new ZAKProgressIndicatorAccessible(static_cast<ZAKProgressIndicator *>(object));
    return nullptr;
}

} // namespace zak

ZAKProgressIndicatorAccessible::ZAKProgressIndicatorAccessible(ZAKProgressIndicator *indicator)
    : QAccessibleWidget(indicator, QAccessible::ProgressBar)
{
}

ZAKProgressIndicator *ZAKProgressIndicatorAccessible::indicator() const
{
    return static_cast<ZAKProgressIndicator *>(widget());
}

QString ZAKProgressIndicatorAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name) {
        // Usually it stands alone, without a label to name it.
        QString name = QAccessibleWidget::text(t);
        // The name falls back in steps: the one Qt finds, then the tool tip, then the localized
        // "Progress", so that the reader has something to say.
        if (name.isEmpty())
            name = indicator()->toolTip();
        return name.isEmpty() ? ZLocalizedString("Common", "Progress") : name;
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State ZAKProgressIndicatorAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.busy = indicator()->isAnimating();
    // Only ever adds the flag: when the indicator does draw, the base class's answer stands, for
    // example for a hidden parent.
    if (!indicator()->isIndicatorVisible())
        state.invisible = true;
    return state;
}

void *ZAKProgressIndicatorAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QStringList ZAKProgressIndicatorAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    // Offered only while a click would send the action, and placed first, ahead of the base
    // class's actions.
    if (indicator()->isClickable())
        names.prepend(pressAction());
    return names;
}

void ZAKProgressIndicatorAccessible::doAction(const QString &name)
{
    if (name == pressAction())
        indicator()->performClick();
    else
        QAccessibleWidget::doAction(name);
}

QStringList ZAKProgressIndicatorAccessible::keyBindingsForAction(const QString &name) const
{
    // The same keys that the indicator's keyPressEvent accepts; Enter works there too but is not
    // listed.
    if (name == pressAction())
        return {QStringLiteral("Space"), QStringLiteral("Return")};
    return QAccessibleWidget::keyBindingsForAction(name);
}

QVariant ZAKProgressIndicatorAccessible::currentValue() const
{
    return indicator()->value();
}

QVariant ZAKProgressIndicatorAccessible::maximumValue() const
{
    // startAnimation sets the range to 0..0, so minimum and maximum are then both 0; stopAnimation
    // puts the maximum back to 1.
    return indicator()->maximum();
}

QVariant ZAKProgressIndicatorAccessible::minimumValue() const
{
    return indicator()->minimum();
}
