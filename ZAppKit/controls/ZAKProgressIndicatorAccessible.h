#pragma once
// What screen readers see of a ZAKProgressIndicator: a progress bar with its
// value and range, busy while it animates, hidden while it draws nothing, and
// with a press action while it can be clicked. Its name is the indicator's
// accessible name, else its tool tip, else "Progress". The indicator installs
// the factory itself. Main thread only.

#include <QAccessibleWidget>

class ZAKProgressIndicator;

namespace zak {
// Makes the interface of a ZAKProgressIndicator; null for other objects.
QAccessibleInterface *progressIndicatorAccessibleFactory(const QString &className, QObject *object);
} // namespace zak

class ZAKProgressIndicatorAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ZAKProgressIndicatorAccessible(ZAKProgressIndicator *indicator);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &name) const override;

    // The bar's value; the user cannot set it.
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override { return 0; }

private:
    ZAKProgressIndicator *indicator() const;
};
