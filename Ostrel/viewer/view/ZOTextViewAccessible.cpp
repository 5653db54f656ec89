/*
 * Presents a ZOTextView to assistive technology as text with its attachments as children. Qt
 * reaches it through the factory; text, selection and caret are read from the view on each call,
 * so nothing has to be kept in step. Attachments are found by scanning the document, and child()
 * makes an interface for one when asked and remembers its id under its text position in
 * m_children. Those interfaces are registered with Qt and have to be deleted through it, by
 * child() when stale or by the destructor. Offsets are document positions; rectangles given to Qt
 * are in screen coordinates.
 */
#include "Ostrel/viewer/view/ZOTextViewAccessible.h"

#include "Ostrel/viewer/view/ZOTextView.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QWindow>
#include <algorithm>

namespace ostrel {

// Qt calls this with the class names of an object, from its own class up to its bases, so a match
// also makes the cast valid for a subclass. Null lets Qt go on with the next name or factory.
QAccessibleInterface *textViewAccessibleFactory(const QString &className, QObject *object)
{
    if (className == u"ZOTextView")
        return new ZOTextViewAccessible(static_cast<ZOTextView *>(object));
    return nullptr;
}

} // namespace ostrel

namespace {

// The document's character count includes the final paragraph end, which is no character of the
// text: with "ab" and one attachment the count is 4 and positions 0 to 2 are accepted. Both the
// placeholder character and the format must match, as an object character may also stand for an
// ordinary image.
bool isAttachmentAt(const QTextDocument *document, int position)
{
    if (position < 0 || position >= document->characterCount() - 1 ||
        document->characterAt(position) != QChar::ObjectReplacementCharacter)
        return false;
    QTextCursor cursor(const_cast<QTextDocument *>(document));
    // The cursor's format is that of the character before it, hence one past the position.
    cursor.setPosition(position + 1);
    return cursor.charFormat().objectType() == zak::ZTextAttachmentObjectType;
}

// The rectangle of the characters in the view's viewport; empty when the
// text is not laid out.
QRect viewportRect(const ZOTextView *view, int position, int length)
{
    const QTextDocument *document = view->document();
    const QTextBlock block = document->findBlock(position);
    const QTextLayout *layout = block.layout();
    if (!block.isValid() || !layout)
        return QRect();
    // Layout positions count from the start of the block, document positions from the start of the
    // text.
    const int inBlock = position - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid())
        return QRect();
    // Lines are placed relative to their layout, the layout in the document.
    const qreal left = line.cursorToX(inBlock);
    // Only the part on the first line is covered. On a line holding positions 0 to 23, a range
    // from 10 with length 20 ends at 24, not 30.
    const int end = std::min(inBlock + length, line.textStart() + line.textLength());
    // At least one pixel wide, so that a character without width still gives a rectangle that can
    // be found and scrolled to.
    const qreal right = std::max(line.cursorToX(end), left + 1);
    const QRectF inDocument(layout->position().x() + left, layout->position().y() + line.y(), right - left,
                            line.height());
    return inDocument.toAlignedRect().translated(-view->horizontalScrollBar()->value(),
                                                 -view->verticalScrollBar()->value());
}

// A null rectangle is passed on as null; mapping it would turn "not laid out" into a real place on
// the screen.
QRect screenRect(const ZOTextView *view, int position, int length)
{
    const QRect rect = viewportRect(view, position, length);
    if (rect.isNull())
        return QRect();
    return QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

// One attachment of the text: named by what its cell shows.
class ZOAttachmentAccessible : public QAccessibleInterface {
public:
    // Holds a position, not a cursor, so it does not follow edits. isValid therefore checks on
    // each use that an attachment still stands there, and the guarded pointer covers a view that
    // has been deleted.
    ZOAttachmentAccessible(ZOTextView *view, int position) : m_view(view), m_position(position) {}

    bool isValid() const override { return m_view && isAttachmentAt(m_view->document(), m_position); }
    // There is no QObject behind an attachment, so Qt cannot find or clean up this interface by
    // itself; ZOTextViewAccessible registers and deletes it.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        switch (t) {
        case QAccessible::Name: {
            QTextCursor cursor(m_view->document());
            cursor.setPosition(m_position + 1);
            const QTextCharFormat format = cursor.charFormat();
            const QString caption = format.property(zak::ZTextAttachmentCaptionProperty).toString();
            if (!caption.isEmpty())
                return caption;
            // A picture shown without its caption: the file's name.
            const std::shared_ptr<ZFileWrapper> wrapper = zak::fileWrapperOfAttachment(format);
            return wrapper ? wrapper->preferredFilename() : QString();
        }
        case QAccessible::Description:
            return ZOTextView::tr("Attachment");
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return isValid() ? screenRect(m_view, m_position, 1) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        // A client may still hold this interface after its attachment has gone; it then reads as
        // invisible, with empty text and rectangle.
        if (!isValid() || !m_view->isVisible())
            state.invisible = true;
        return state;
    }

private:
    QPointer<ZOTextView> m_view;
    int m_position;
};

} // namespace

ZOTextViewAccessible::ZOTextViewAccessible(ZOTextView *view) : QAccessibleWidget(view, QAccessible::StaticText) {}

// Qt's registry owns the children, and no QObject's end would remove them, so they are deleted
// here by id.
ZOTextViewAccessible::~ZOTextViewAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

ZOTextView *ZOTextViewAccessible::view() const
{
    return static_cast<ZOTextView *>(widget());
}

// Gives the positions in document order; the index in this list is the child index. It scans the
// whole document on each call.
QList<int> ZOTextViewAccessible::attachmentPositions() const
{
    QList<int> positions;
    const QTextDocument *document = view()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().objectType() != zak::ZTextAttachmentObjectType)
                continue;
            const QString text = fragment.text();
            // Neighbouring attachments of the same format can share one fragment, so each
            // character is looked at: a fragment at 12 with two placeholders gives 12 and 13.
            for (int i = 0; i < text.size(); ++i)
                if (text.at(i) == QChar::ObjectReplacementCharacter)
                    positions << fragment.position() + i;
        }
    return positions;
}

QString ZOTextViewAccessible::text(QAccessible::Text t) const
{
    // The whole text is offered as the value; name, description and the rest come from the base
    // class.
    if (t == QAccessible::Value)
        return view()->toPlainText();
    return QAccessibleWidget::text(t);
}

QAccessible::State ZOTextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

int ZOTextViewAccessible::childCount() const
{
    return int(attachmentPositions().size());
}

// Stale entries are removed before the index is looked at. With attachments at 5 and 9, child(1)
// is the one at 9; if an edit moves it to 7, the entry for 9 is deleted and a new interface is
// made for 7. Null for an index out of range.
QAccessibleInterface *ZOTextViewAccessible::child(int index) const
{
    const QList<int> positions = attachmentPositions();
    // Children of attachments that are gone go with them.
    for (auto it = m_children.begin(); it != m_children.end();) {
        if (!positions.contains(it.key()) || !QAccessible::accessibleInterface(it.value())) {
            QAccessible::deleteAccessibleInterface(it.value());
            it = m_children.erase(it);
        } else {
            ++it;
        }
    }
    if (index < 0 || index >= positions.size())
        return nullptr;
    const int position = positions.at(index);
    if (const auto found = m_children.constFind(position); found != m_children.cend())
        return QAccessible::accessibleInterface(found.value());
    auto *attachment = new ZOAttachmentAccessible(view(), position);
    // Registering gives the interface its id and hands it to Qt; the id, not the pointer, is kept,
    // so an interface deleted elsewhere is noticed as missing.
    m_children.insert(position, QAccessible::registerAccessibleInterface(attachment));
    return attachment;
}

// Only children made by child() are known. The result is -1 for any other interface, and also for
// a known one whose attachment has left its position.
int ZOTextViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it)
        if (it.value() == id)
            return int(attachmentPositions().indexOf(it.key()));
    return -1;
}

// Takes screen coordinates, like the rectangles of the children. Null means that no attachment is
// there and the point belongs to the text itself.
QAccessibleInterface *ZOTextViewAccessible::childAt(int x, int y) const
{
    for (int i = 0; i < childCount(); ++i)
        if (QAccessibleInterface *attachment = child(i); attachment && attachment->rect().contains(x, y))
            return attachment;
    return nullptr;
}

// Qt finds the text methods only through this cast. The static_cast is needed because the text
// interface is a second base at its own address, which a void pointer would lose.
void *ZOTextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

// The end of the text is a valid offset: with 5 characters, -3 becomes 0 and 99 becomes 5. Without
// this, the cursor would refuse a position out of range and stay where it was.
int ZOTextViewAccessible::clamped(int offset) const
{
    return std::clamp(offset, 0, characterCount());
}

// The view has at most one selection, so an index other than 0 gives an empty range. The start is
// the smaller offset whichever way the user selected.
void ZOTextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    const QTextCursor cursor = view()->textCursor();
    if (selectionIndex != 0 || !cursor.hasSelection()) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = cursor.selectionStart();
    *endOffset = cursor.selectionEnd();
}

int ZOTextViewAccessible::selectionCount() const
{
    return view()->textCursor().hasSelection() ? 1 : 0;
}

// Replaces the current selection, as the view cannot hold a second one.
void ZOTextViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void ZOTextViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    // The view hands out a copy of its cursor, so a change shows only once it is set back. The
    // caret stays where it was.
    QTextCursor cursor = view()->textCursor();
    cursor.clearSelection();
    view()->setTextCursor(cursor);
}

void ZOTextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = view()->textCursor();
    // The anchor goes to the start and the caret to the end, so a start after the end selects
    // backwards.
    cursor.setPosition(clamped(startOffset));
    cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
    view()->setTextCursor(cursor);
}

int ZOTextViewAccessible::cursorPosition() const
{
    return view()->textCursor().position();
}

void ZOTextViewAccessible::setCursorPosition(int position)
{
    QTextCursor cursor = view()->textCursor();
    // Moves the anchor too, which drops any selection.
    cursor.setPosition(clamped(position));
    view()->setTextCursor(cursor);
}

QString ZOTextViewAccessible::text(int startOffset, int endOffset) const
{
    // A cursor of its own leaves the user's selection alone. Each separator is replaced by one
    // character, so offsets into the result still match the document.
    QTextCursor cursor(view()->document());
    cursor.setPosition(clamped(startOffset));
    cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
    return cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
}

int ZOTextViewAccessible::characterCount() const
{
    // Leaves out the document's final paragraph end: "abc" counts 4 in the document and 3 here.
    return std::max(view()->document()->characterCount() - 1, 0);
}

QRect ZOTextViewAccessible::characterRect(int offset) const
{
    // The offset at the end is a valid caret position but has no character, so it gets no
    // rectangle.
    if (offset < 0 || offset >= characterCount())
        return QRect();
    return screenRect(view(), offset, 1);
}

int ZOTextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint inViewport = view()->viewport()->mapFromGlobal(point);
    // The view would answer with the nearest position for a point outside it, so such points are
    // turned away first.
    if (!view()->viewport()->rect().contains(inViewport))
        return -1;
    return view()->cursorForPosition(inViewport).position();
}

void ZOTextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The view is as high as its text; the message view's scroll area moves.
    const int start = clamped(startIndex);
    // An empty or reversed range is treated as one character, so scrolling to a bare caret
    // position works.
    const QRect rect = viewportRect(view(), start, std::max(clamped(endIndex) - start, 1));
    if (rect.isNull())
        return;
    for (QWidget *above = view()->parentWidget(); above; above = above->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(above); area && area->widget() && area->widget()->isAncestorOf(view())) {
            const QPoint centre = view()->viewport()->mapTo(area->widget(), rect.center());
            // The margins are half the rectangle plus one pixel, so all of it is shown and not
            // just its centre: 40 by 16 gives margins of 21 and 9. They count from the centre,
            // mapped to the scrolled widget's coordinates.
            area->ensureVisible(centre.x(), centre.y(), rect.width() / 2 + 1, rect.height() / 2 + 1);
            return;
        }
}

QString ZOTextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // The run of the same format around the offset, without attributes.
    const QTextBlock block = view()->document()->findBlock(clamped(offset));
    *startOffset = *endOffset = clamped(offset);
    // An offset in no fragment, such as the end of a block or an empty block, keeps the empty
    // range at the clamped offset. In a fragment covering 10 to 17, offset 15 gives 10 and 18, the
    // end being exclusive.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (offset >= fragment.position() && offset < fragment.position() + fragment.length()) {
            *startOffset = fragment.position();
            *endOffset = fragment.position() + fragment.length();
            break;
        }
    }
    return QString();
}
