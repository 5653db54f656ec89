/*
 * Answers what a message view leaves to its delegate: opening links, choosing where a download
 * goes, and handling keys. Links of several kinds are reduced to a QUrl and given to the view's
 * header text view, which opens them. Download names are shortened and then put to the save panel,
 * while keys go to the delegate of the window.
 */
#include "Ostrel/viewer/view/ZODefaultMessageViewDelegate.h"

#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "ZAppKit/application/ZWindow.h"
#include "ZAppKit/keys/ZKeyBindManager.h"
#include "ZBasic/text/ZURLExtensions.h"

#include <QFileDialog>
#include <QTextDocumentFragment>

namespace {

// Shared by all delegates in the process. While it is empty, the ordinary file dialog asks.
ZODefaultMessageViewDelegate::SavePanel s_savePanel;

QString askWhereToSave(const QString &name, QWidget *window)
{
    return QFileDialog::getSaveFileName(window, QString(), name);
}

} // namespace

ZODefaultMessageViewDelegate::ZODefaultMessageViewDelegate(ZOMessageView *messageView, QObject *parent)
    : QObject(parent), m_messageView(messageView)
{
}

void ZODefaultMessageViewDelegate::setSavePanel(SavePanel panel)
{
    s_savePanel = std::move(panel);
}

bool ZODefaultMessageViewDelegate::openLink(const QVariant &link)
{
    if (link.isNull() || !link.isValid())
        return false;
    // A ready URL skips the reading meant for typed text below.
    if (link.metaType() == QMetaType::fromType<QUrl>())
        return openLink(link.toUrl());
    // Styled text stands for its text.
    const QString text = link.metaType() == QMetaType::fromType<QTextDocumentFragment>()
                             ? link.value<QTextDocumentFragment>().toPlainText()
                             : link.toString();
    const ZURL typed = zb::ZB_URLWithUserTypedString(text);
    // Strict parsing keeps QUrl from repairing a malformed address, so bad text is refused, not
    // opened as something else.
    const QUrl url(typed.absoluteString(), QUrl::StrictMode);
    if (typed.isNull() || !url.isValid() || url.isEmpty()) {
        qWarning("'%s' is not URL", qPrintable(text));
        return false;
    }
    return openLink(url);
}

bool ZODefaultMessageViewDelegate::openLink(const QUrl &url)
{
    if (!m_messageView || !url.isValid() || url.isEmpty())
        return false;
    // The viewer's one rule, as its text views apply it.
    m_messageView->headerView()->openLink(url);
    // Means that the link was handed on, not that anything opened.
    return true;
}

QString ZODefaultMessageViewDelegate::proposedDownloadName(const QString &suggestedName)
{
    if (!suggestedName.startsWith(QLatin1String("cid"), Qt::CaseInsensitive))
        return suggestedName;
    // "cid:part1;photo.png" becomes "photo.png". With no semicolon, or nothing after the last one,
    // the name is returned whole, so it does not become empty here.
    const qsizetype semicolon = suggestedName.lastIndexOf(u';');
    if (semicolon < 0 || semicolon + 1 >= suggestedName.size())
        return suggestedName;
    return suggestedName.mid(semicolon + 1);
}

QString ZODefaultMessageViewDelegate::downloadDestination(const QString &suggestedName)
{
    // With a null window the dialog has no parent and is not tied to the message's window.
    QWidget *window = m_usesSheet && m_messageView ? m_messageView->window() : nullptr;
    return (s_savePanel ? s_savePanel : askWhereToSave)(proposedDownloadName(suggestedName), window);
}

bool ZODefaultMessageViewDelegate::textViewHandleKeyDownEvent(ZTextView *view, QKeyEvent *event)
{
    auto *window = qobject_cast<ZWindow *>(view ? view->window() : nullptr);
    QObject *delegate = window ? window->delegate() : nullptr;
    if (!delegate)
        return false;
    // A delegate with this interface has the last word: when it returns false, the key bindings
    // are not tried.
    if (auto *handler = dynamic_cast<ZWindowHandleKeyDownEvent *>(delegate))
        return handler->windowHandleKeyDownEvent(window, event);
    return ZKeyBindManager::defaultManager()->handleKeyboardEvents({event}, delegate);
}
