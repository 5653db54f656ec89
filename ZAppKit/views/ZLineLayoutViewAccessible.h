#pragma once
// What screen readers see of a ZLineLayoutView: a list whose items are its
// subviews in line order (each keeps its own role and name). Its name is the
// view's accessible name, else its label's text, else its window's title
// (the progress panel's). The view installs the factory itself. Main thread
// only.

#include <QAccessibleWidget>

namespace zak {
// Makes the interface of a ZLineLayoutView; null for other objects.
QAccessibleInterface *lineLayoutViewAccessibleFactory(const QString &className, QObject *object);
} // namespace zak

class ZLineLayoutViewAccessible : public QAccessibleWidget {
public:
    explicit ZLineLayoutViewAccessible(QWidget *view);

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

private:
    QList<QWidget *> shownSubviews() const;
};
