#pragma once
// The status bar of a composer: one line under the text with the caret's
// line and column, its character position with the percentage of the text,
// and the length of the selection. Shown or hidden for every composer by the
// user default "ShowMessageEditorStatus".
//
// The caret's line number is kept, not counted on every keystroke: an edit
// inside the caret's line keeps it, a caret move corrects it by the line
// breaks between the old and the new line, and only an edit that may move
// lines (a line break typed, pasted or deleted, an edit on another line)
// makes it counted again. The line is redrawn through the main thread's
// notification queue when the application is idle, many requests giving one
// redraw. Main thread only.

#include "Platform/core/ZRange.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QFrame;
class QLabel;
class QTextDocument;
class ZMessageEditor;
class ZObject;

// Posted (when idle, coalesced on name and object) to redraw a bar.
extern const QString ZOEditorDocumentStatusDidUpdateNotification; // "ZOEditorDocumentStatusDidUpdateNotification"
extern const QString ZShowMessageEditorStatusKey;                 // "ShowMessageEditorStatus"

// 1 + the line breaks (LF, CR, CR LF, U+2028, U+2029) in the range of the
// string, clipped to it.
quint64 _lineCountInRange(const QString &string, ZRange range);

class ZOEditorStatusBar : public QObject {
    Q_OBJECT
public:
    // The bar under the view, a child of parent; hidden until shown.
    ZOEditorStatusBar(ZMessageEditor *view, QWidget *parent);
    ~ZOEditorStatusBar() override;

    QFrame *statusView() const { return _statusView; }
    QLabel *statusField() const { return _statusField; }

    bool showsStatus() const;
    // Writes "ShowMessageEditorStatus" when it changes anything.
    void setShowsStatus(bool shows);

    // The line the status line would show, and the status line itself.
    quint64 lineNumber() const { return _lineNumber; }
    QString statusLine();
    // Asks for a redraw when idle; writes the line now.
    void updateStatus();
    void doUpdateStatus();

    // How often the lines were counted from the start of the text.
    quint64 recountCount() const { return m_recounts; }

private:
    void updateLineNumber();
    void contentsDidChange(int position, int removed, int added);
    void selectionDidChange();
    void attachDocument(QTextDocument *document);
    // The line (between breaks) holding the position: its start and the
    // position of the break that ends it (or the text's end).
    ZRange lineRangeAt(qint64 position) const;
    // 1 + the line breaks between two line starts.
    quint64 lineCountBetween(qint64 from, qint64 to) const;
    // Follows the caret to its line from the line recorded last.
    void followCaret();

    QPointer<ZMessageEditor> m_view;
    QFrame *_statusView = nullptr;
    QLabel *_statusField = nullptr;
    quint64 _lineNumber = 0;
    bool _textChanged = false;
    bool m_shown = false;
    quint64 m_recounts = 0;
    // Where the caret's line was when the line number was last right.
    qint64 m_lineStart = -1;
    qint64 m_lineEnd = -1;
    QPointer<QTextDocument> m_document;
    QMetaObject::Connection m_contentsConnection;
    std::shared_ptr<ZObject> m_sender; // the notification's object
};
