/*
 * Keeps the windows, title and edit state of one document and takes them down in order when it
 * closes. Windows are held as guarded pointers, so one deleted elsewhere drops out of windows(),
 * the list that titling, showing and closing go through. Edits are tracked in two places, a
 * counter and a QTextDocument made on first use, and isDocumentEdited combines them.
 */
#include "ZAppKit/application/ZDocument.h"

#include <QApplication>
#include <QAbstractUndoItem>
#include <QDialog>
#include <QTextDocument>
#include <QWidget>

ZDocument::ZDocument(QObject *parent) : QObject(parent) {}

ZDocument::~ZDocument()
{
    // Deleting one window may delete another that is its child; that one's guarded pointer is null
    // by then, and deleting null does nothing.
    for (const QPointer<QWidget> &window : std::as_const(m_windows))
        delete window.data();
}

QList<QWidget *> ZDocument::windows() const
{
    QList<QWidget *> result;
    for (const QPointer<QWidget> &window : m_windows)
        if (window) result << window;
    return result;
}

void ZDocument::addWindow(QWidget *window)
{
    if (!window || m_windows.contains(window)) return;
    // A closed window stays until the document goes: the document decides.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_windows << window;
}

QString ZDocument::displayName()
{
    return QCoreApplication::translate("Document", "Untitled");
}

void ZDocument::synchronizeWindowTitlesWithDocumentName()
{
    const QString name = displayName();
    for (QWidget *window : windows())
        window->setWindowTitle(name);
}

void ZDocument::showWindows()
{
    for (QWidget *window : windows()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void ZDocument::abortSheets(QWidget *window)
{
    if (!window) return;
    // Dialogs are collected first: ending one may delete it (and others).
    QList<QPointer<QDialog>> sheets;
    for (QDialog *dialog : window->findChildren<QDialog *>())
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal) sheets << dialog;
    // -1001 is neither Accepted nor Rejected, so a listener to the dialog's finished signal can
    // tell an abort from the user's answer.
    for (const QPointer<QDialog> &sheet : std::as_const(sheets))
        if (sheet) sheet->done(abortedCode);
}

void ZDocument::close()
{
    if (m_closed) return;
    // Set before any dialog or slot runs, so a documentWillClose handler that calls close() again
    // returns at once.
    m_closed = true;
    for (QWidget *window : windows())
        abortSheets(window);
    Q_EMIT documentWillClose(this);
    for (QWidget *window : windows())
        window->close();
    deleteLater();
}

// The count is signed: two changes done and two undone give 0, unedited again, while one undone
// after a clear gives -1, which counts as edited.
void ZDocument::updateChangeCount(ChangeType change)
{
    switch (change) {
    case ChangeDone:
        ++m_changeCount;
        break;
    case ChangeUndone:
        --m_changeCount;
        break;
    case ChangeCleared:
        m_changeCount = 0;
        if (m_undoDocument) m_undoDocument->setModified(false);
        break;
    }
}

bool ZDocument::isDocumentEdited() const
{
    return m_changeCount != 0 || (m_undoDocument && m_undoDocument->isModified());
}

QTextDocument *ZDocument::undoDocument()
{
    if (!m_undoDocument) {
        m_undoDocument = new QTextDocument(this);
        m_undoDocument->setUndoRedoEnabled(true);
    }
    return m_undoDocument;
}

namespace {

class ZDocumentUndoItem : public QAbstractUndoItem {
public:
    ZDocumentUndoItem(std::function<void()> undo, std::function<void()> redo)
        : m_undo(std::move(undo)), m_redo(std::move(redo))
    {
    }
    void undo() override
    {
        if (m_undo) m_undo();
    }
    void redo() override
    {
        if (m_redo) m_redo();
    }

private:
    std::function<void()> m_undo;
    std::function<void()> m_redo;
};

} // namespace

void ZDocument::registerUndo(std::function<void()> undo, std::function<void()> redo)
{
    // Neither function runs at registration, so the caller carries out the action itself. The undo
    // stack takes ownership of the item.
    undoDocument()->appendUndoItem(new ZDocumentUndoItem(std::move(undo), std::move(redo)));
}

void ZDocument::canClose(std::function<void(bool)> answer)
{
    if (answer) answer(true);
}
