#pragma once
// What a screen reader gets of a text view of the message view: its text as
// Qt's read-only text views give it (static text, caret and selection), and
// each attachment in it, an object character in that text, as a child of its
// own: a link named by the caption the cell shows (the file name and its
// size), else the file name. The children follow the text's order. The view
// installs the factory itself. Main thread only.

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class ZOTextView;

namespace ostrel {
// Makes the interface of a ZOTextView; null for other objects.
QAccessibleInterface *textViewAccessibleFactory(const QString &className, QObject *object);
} // namespace ostrel

class ZOTextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ZOTextViewAccessible(ZOTextView *view);
    ~ZOTextViewAccessible() override;

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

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

    // The document positions of the view's attachments, in order.
    QList<int> attachmentPositions() const;

private:
    ZOTextView *view() const;
    int clamped(int offset) const;

    // The children made so far, by document position; an interface whose
    // attachment is gone is dropped when the children are asked for again.
    mutable QHash<int, QAccessible::Id> m_children;
};
