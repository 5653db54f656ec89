#pragma once
// What a screen reader gets of a pop-up button (QComboBox): named by its
// label (its accessible name, else the label whose buddy it is), not by its
// current choice, which is its value and its (read-only) text; its list of choices as its child (and
// its text field, when editable); opened and closed by its actions. Qt's
// own interface names it by the current choice on this platform, so every
// pop-up read as the choice it shows. The application object installs the
// factory. Main thread only.

#include <QAccessibleWidget>

class QComboBox;

namespace zak {
// Makes the interface of a QComboBox; null for other objects.
QAccessibleInterface *popUpAccessibleFactory(const QString &className, QObject *object);
} // namespace zak

class ZPopUpAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ZPopUpAccessible(QComboBox *popUp);

    // Name: the label, else (nothing labels it) the current choice. Value:
    // the current choice.
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // The current choice as text; nothing of it can be chosen or changed.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    QComboBox *popUp() const;
    QString choice() const;
};
