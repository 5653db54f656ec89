/*
 * Turns caret moves and text edits into a lazily redrawn status label. The view's signals and the
 * document's contentsChange either correct the kept line number or set it to 0, meaning unknown,
 * and then queue a notification. When that arrives, doUpdateStatus asks statusLine for the text,
 * which recounts from the top only if the number is 0. The number is valid only together with the
 * recorded start and end of the caret's line, so the two must change together.
 */
#include "Ostrel/mainwindow/editor/ZOEditorStatusBar.h"

#include "Ostrel/composer/views/ZMessageEditor.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZObject.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

const QString ZOEditorDocumentStatusDidUpdateNotification = QStringLiteral("ZOEditorDocumentStatusDidUpdateNotification");
const QString ZShowMessageEditorStatusKey = QStringLiteral("ShowMessageEditorStatus");

namespace {

bool isStatusLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

// Walks the clipped range once, starting at 1, so an empty range still counts as one line:
// "a\r\nb" gives 2.
quint64 _lineCountInRange(const QString &string, ZRange range)
{
    const qsizetype start = qBound<qsizetype>(0, range.location, string.size());
    // The lower bound is start, so a range wholly outside the string becomes empty instead of
    // running backwards.
    const qsizetype end = qBound<qsizetype>(start, range.maxRange(), string.size());
    quint64 lines = 1;
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = string[i];
        if (!isStatusLineBreak(c)) continue;
        // CR LF is one break.
        if (c == u'\r' && i + 1 < end && string[i + 1] == u'\n') ++i;
        ++lines;
    }
    return lines;
}

ZOEditorStatusBar::ZOEditorStatusBar(ZMessageEditor *view, QWidget *parent)
    : QObject(parent), m_view(view), m_sender(std::make_shared<ZObject>())
{
    _statusView = new QFrame(parent);
    _statusView->setObjectName(QStringLiteral("statusView"));
    auto *layout = new QHBoxLayout(_statusView);
    layout->setContentsMargins(4, 1, 4, 1);
    _statusField = new QLabel(_statusView);
    _statusField->setObjectName(QStringLiteral("editorStatusField"));
    _statusField->setTextFormat(Qt::PlainText);
    _statusField->setAccessibleName(ZLocalizedString("MessageEditor", "Caret position"));
    // Reachable by keyboard, so a screen reader can read it on request.
    _statusField->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    _statusField->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(_statusField, 1);
    _statusView->hide();

    // Filtering on m_sender makes each bar hear only its own requests, although all bars post
    // under the same name.
    ZNotificationCenter::defaultCenter().addObserver(this, ZOEditorDocumentStatusDidUpdateNotification, m_sender.get(),
                                                     [this](const ZNotification &) { doUpdateStatus(); });
    connect(view, &QTextEdit::cursorPositionChanged, this, &ZOEditorStatusBar::selectionDidChange);
    connect(view, &QTextEdit::selectionChanged, this, &ZOEditorStatusBar::selectionDidChange);
    // Comes last because it only connects and resets; nothing is counted until a redraw asks for
    // the line.
    attachDocument(view->document());
}

ZOEditorStatusBar::~ZOEditorStatusBar()
{
    // The observer's lambda holds a bare this, so it must be gone before the object is; a request
    // still queued is then withdrawn as well.
    ZNotificationCenter::defaultCenter().removeObserver(this);
    ZNotificationQueue::defaultQueue().dequeueNotificationsMatchingName(
        ZOEditorDocumentStatusDidUpdateNotification, m_sender, ZNotificationCoalescingOnName | ZNotificationCoalescingOnSender);
}

void ZOEditorStatusBar::attachDocument(QTextDocument *document)
{
    // Without this, edits of the previous document would go on shifting the line range of the new
    // one.
    disconnect(m_contentsConnection);
    m_document = document;
    if (document)
        m_contentsConnection = connect(document, &QTextDocument::contentsChange, this,
                                       &ZOEditorStatusBar::contentsDidChange);
    // 0 is never a real line number, as lines start at 1; it makes the next statusLine count
    // afresh.
    _lineNumber = 0;
}

bool ZOEditorStatusBar::showsStatus() const
{
    return m_shown;
}

void ZOEditorStatusBar::setShowsStatus(bool shows)
{
    if (shows == m_shown) return;
    m_shown = shows;
    // The layout gives the bar's height to the text and back.
    _statusView->setVisible(shows);
    ZUserDefaults::standardUserDefaults().setBool(shows, ZShowMessageEditorStatusKey);
    // Edits are ignored while the bar is hidden, so the number kept from before may be stale and
    // must be recounted.
    _lineNumber = 0;
    if (shows) updateStatus();
}

void ZOEditorStatusBar::updateStatus()
{
    ZNotificationQueue::defaultQueue().enqueueNotification(
        ZNotification(ZOEditorDocumentStatusDidUpdateNotification, m_sender), ZPostingStyle::WhenIdle,
        ZNotificationCoalescingOnName | ZNotificationCoalescingOnSender);
}

// Narrows the text block to the part between line separators. For a block at 10 holding two
// letters, a separator and two letters, position 14 is column 4, the separator is at 2, and the
// result starts at 13 with length 2.
ZRange ZOEditorStatusBar::lineRangeAt(qint64 position) const
{
    const QTextBlock block = m_document->findBlock(int(position));
    if (!block.isValid()) return ZRange(position, 0);
    const QString text = block.text();
    const qint64 column = qBound<qint64>(0, position - block.position(), text.size());
    // The search starts one before the caret, so a caret right after a separator belongs to the
    // new line. Column 0 is handled apart because lastIndexOf takes -1 as "from the last
    // character".
    const qsizetype before = column > 0 ? text.lastIndexOf(QChar::LineSeparator, column - 1) : -1;
    const qsizetype after = text.indexOf(QChar::LineSeparator, column);
    const qint64 start = block.position() + before + 1;
    const qint64 end = block.position() + (after < 0 ? text.size() : after);
    return ZRange(start, end - start);
}

// Selected text gives block ends as U+2029, which the line counter takes as breaks. Callers
// subtract 1 to get the breaks alone.
quint64 ZOEditorStatusBar::lineCountBetween(qint64 from, qint64 to) const
{
    QTextCursor between(m_document);
    between.setPosition(int(from));
    between.setPosition(int(to), QTextCursor::KeepAnchor);
    const QString text = between.selectedText();
    return _lineCountInRange(text, ZRange(0, text.size()));
}

void ZOEditorStatusBar::updateLineNumber()
{
    ++m_recounts;
    // 1 + every line break before the caret: the blocks before its block,
    // and the line separators inside them and before it in its own.
    const qint64 caret = m_view->textCursor().selectionStart();
    const QTextBlock caretBlock = m_document->findBlock(int(caret));
    // With blocks of 0 and 1 separators before the caret's block, this gives 1 + 1 + 2 = 4 at that
    // block's start.
    quint64 line = 1;
    for (QTextBlock block = m_document->begin(); block.isValid() && block != caretBlock; block = block.next())
        line += 1 + quint64(block.text().count(QChar::LineSeparator));
    if (caretBlock.isValid())
        line += quint64(caretBlock.text().left(caret - caretBlock.position()).count(QChar::LineSeparator));
    _lineNumber = line;
}

void ZOEditorStatusBar::followCaret()
{
    const qint64 caret = m_view->textCursor().selectionStart();
    const ZRange line = lineRangeAt(caret);
    if (_lineNumber != 0 && m_lineStart >= 0 && m_lineStart <= zak::documentLength(m_document) &&
        line.location != m_lineStart) {
        if (line.location > m_lineStart)
            _lineNumber += lineCountBetween(m_lineStart, line.location) - 1;
        else
            _lineNumber -= lineCountBetween(line.location, m_lineStart) - 1;
    }
    m_lineStart = line.location;
    m_lineEnd = line.maxRange();
}

void ZOEditorStatusBar::contentsDidChange(int position, int removed, int added)
{
    if (!m_shown) return;
    // Holds off selectionDidChange until the redraw, since the caret move that comes with an edit
    // is handled there by statusLine.
    _textChanged = true;
    if (_lineNumber != 0) {
        // An edit that starts before the line, or removes beyond its end and so takes its closing
        // break, can change the numbering.
        bool moves = m_lineStart < 0 || position < m_lineStart || position + removed > m_lineEnd;
        if (!moves && added > 0) {
            // A line break among what came in.
            QTextCursor inserted(m_document);
            inserted.setPosition(position);
            inserted.setPosition(position + added, QTextCursor::KeepAnchor);
            const QString text = inserted.selectedText();
            moves = std::any_of(text.cbegin(), text.cend(), isStatusLineBreak);
        }
        // An edit within the line moves only its end: replacing 2 characters by 5 in a line ending
        // at 30 makes the end 33.
        if (moves)
            _lineNumber = 0;
        else
            m_lineEnd += added - removed;
    }
    updateStatus();
}

void ZOEditorStatusBar::selectionDidChange()
{
    // Two signals can lead here for one move; the second finds the caret on the recorded line and
    // changes nothing.
    if (!m_shown || _textChanged) return;
    if (_lineNumber != 0) followCaret();
    updateStatus();
}

QString ZOEditorStatusBar::statusLine()
{
    // The view may have been given another document since; attaching it here also drops the old
    // number before it is used.
    if (m_view && m_view->document() != m_document) attachDocument(m_view->document());
    if (!m_view || !m_document) return QString();
    if (_lineNumber == 0) {
        // The recount finds only the number, so the line's range is recorded right after it for
        // later corrections.
        updateLineNumber();
        const ZRange line = lineRangeAt(m_view->textCursor().selectionStart());
        m_lineStart = line.location;
        m_lineEnd = line.maxRange();
    } else {
        followCaret();
    }
    const QTextCursor cursor = m_view->textCursor();
    const quint64 caret = quint64(cursor.selectionStart());
    const quint64 selected = quint64(cursor.selectionEnd() - cursor.selectionStart());
    const quint64 length = quint64(zak::documentLength(m_document));
    // Columns count from 0, so a caret at the start of a line shows 0.
    const quint64 column = caret - quint64(lineRangeAt(qint64(caret)).location);
    // The fraction is cut off, not rounded: caret 2 of 3 gives 66. An empty text is caught first
    // to avoid dividing by zero.
    const quint64 percent = length == 0 ? 0 : quint64(double(caret) / double(length) * 100.0);
    const QString separator = QStringLiteral("     ");
    QString text = zFormat(ZLocalizedString("MessageEditor", "%1$lu:%2$lu"), _lineNumber, column) + separator +
                   zFormat(ZLocalizedString("MessageEditor", "Character: %1$lu of %2$lu (%3$lu%%)"), caret, length,
                           percent);
    if (selected > 0) text += separator + zFormat(ZLocalizedString("MessageEditor", "Selection: %lu"), selected);
    return text;
}

void ZOEditorStatusBar::doUpdateStatus()
{
    const QString text = statusLine();
    if (_statusField->text() != text) _statusField->setText(text);
    // Cleared only after statusLine has caught up with the edit; from here caret moves are
    // followed directly again.
    _textChanged = false;
}
