#pragma once
// ZDocument: what a window of the program shows about one thing of the
// user's (a message read in a window of its own, a message being written):
// its windows, the name their titles follow, and closing. It reads and
// writes no file: documents here are never filled from or saved to a path
// of their own (saving a copy is the subclass's). Closing first ends every
// window-modal dialog still open on its windows with abortedCode (-1001,
// the platform's aborted run), so that no sheet outlives its window; then
// the windows close and the document goes, later, on the event loop.
//
// A document counts its unsaved changes (isDocumentEdited): the changes
// told through updateChangeCount and every edit on its undo stack, which is
// the undo stack of one QTextDocument (a text document's edits and the
// document's own undoable actions then undo in one order). canClose asks,
// later, whether the document may close; without unsaved changes the answer
// is yes.
//
// Main thread only. The document owns its windows (they are deleted with
// it); whoever makes a document keeps it in a QPointer.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTextDocument;
class QWidget;

class ZDocument : public QObject {
    Q_OBJECT
public:
    static constexpr int abortedCode = -1001;

    explicit ZDocument(QObject *parent = nullptr);
    ~ZDocument() override;

    // The windows in the order they were added; a window deleted meanwhile
    // is left out.
    QList<QWidget *> windows() const;
    // The document owns the window from now on (deleted with the document,
    // or when the window is deleted first, forgotten).
    void addWindow(QWidget *window);

    // What the window titles show; "Untitled" unless a subclass knows better.
    virtual QString displayName();
    // Every window's title becomes displayName.
    void synchronizeWindowTitlesWithDocumentName();
    // Shows every window, in front and active.
    void showWindows();

    // Unsaved changes.
    enum ChangeType { ChangeDone, ChangeUndone, ChangeCleared };
    void updateChangeCount(ChangeType change);
    // Changes told, or the undo stack away from its last clean state.
    bool isDocumentEdited() const;
    // The one undo stack (made on first use, owned). Subclasses that show
    // text edit this document, or register their actions on it.
    QTextDocument *undoDocument();
    // Registers an undoable action as the last step of the undo stack
    // (inside an open edit block: part of that block).
    void registerUndo(std::function<void()> undo, std::function<void()> redo);
    // Calls answer once with whether the document may close: at once here;
    // a subclass may ask the user first (the answer comes later then).
    virtual void canClose(std::function<void(bool)> answer);

    bool isClosed() const { return m_closed; }
    // Ends the window-modal dialogs on its windows as aborted, closes the
    // windows and deletes the document on the next pass of the loop.
    // Closing twice does nothing.
    virtual void close();

Q_SIGNALS:
    // Before the windows close.
    void documentWillClose(ZDocument *document);

protected:
    // Ends the window-modal dialogs open on the window with abortedCode.
    static void abortSheets(QWidget *window);

private:
    QList<QPointer<QWidget>> m_windows;
    QTextDocument *m_undoDocument = nullptr; // child
    qint64 m_changeCount = 0;
    bool m_closed = false;
};
