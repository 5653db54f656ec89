// ZOEditorDocument: the services of its text, the attachments and the
// status bar under it.
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"

#include "Ostrel/mainwindow/editor/ZOEditorAttachments.h"
#include "Ostrel/mainwindow/editor/ZOEditorStatusBar.h"
#include "Platform/core/ZUserDefaults.h"

#include <QVBoxLayout>

// Puts attachment handling and a status bar under the composer's text view and passes the
// composer's commands on to them. makeTextServices has to run first, when _textView already
// exists; while the helpers are null, showsStatus answers false and the other methods do nothing.
// The bar's first state comes from the user defaults.
void ZOEditorDocument::makeTextServices(QVBoxLayout *column)
{
    m_attachments = new ZOEditorAttachments(this);
    _textView->setDelegate(m_attachments);
    m_statusBar = new ZOEditorStatusBar(_textView, _textView->parentWidget());
    column->addWidget(m_statusBar->statusView());
    m_statusBar->setShowsStatus(ZUserDefaults::standardUserDefaults().boolForKey(ZShowMessageEditorStatusKey));
}

bool ZOEditorDocument::showsStatus() const
{
    return m_statusBar && m_statusBar->showsStatus();
}

void ZOEditorDocument::setShowsStatus(bool shows)
{
    if (m_statusBar) m_statusBar->setShowsStatus(shows);
}

void ZOEditorDocument::addAttachments(QObject *sender)
{
    if (m_attachments) m_attachments->addAttachments(sender);
}

void ZOEditorDocument::toggleStatusShown(QObject *)
{
    setShowsStatus(!showsStatus());
}
