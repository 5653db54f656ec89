#pragma once
// The delegate the preview pane and the viewer windows give their message
// view: message content never navigates inside the viewer, so a link goes
// to the desktop by the viewer's one link rule (http, https and mailto open,
// other schemes ask first), and a download the user starts from a web
// view's menu is saved where the user says. It does not own the message view
// and forgets it when that goes. As the text views' delegate
// (ZOMessageView::setTextDelegate) it hands their keys to the window's key
// bindings first. Main thread only.

#include "ZAppKit/text/ZTextView.h"
#include "ZAppKit/web/ZWebViewDelegate.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>

class ZOMessageView;
class QWidget;

class ZODefaultMessageViewDelegate : public QObject, public ZWebViewDelegate, public ZTextViewHandleKeyDownEvent {
    Q_OBJECT
public:
    explicit ZODefaultMessageViewDelegate(ZOMessageView *messageView = nullptr, QObject *parent = nullptr);

    ZOMessageView *messageView() const { return m_messageView; }
    void setMessageView(ZOMessageView *messageView) { m_messageView = messageView; }
    // Save dialogs are modal to the message view's window (else to the
    // application).
    bool usesSheet() const { return m_usesSheet; }
    void setUsesSheet(bool uses) { m_usesSheet = uses; }

    // A link as a URL, or as text read as a typed address; false for
    // nothing, for text that makes no URL (logged) and when nothing opened.
    bool openLink(const QVariant &link);
    bool openLink(const QUrl &url) override;
    QString downloadDestination(const QString &suggestedName) override;
    // A key of a text view: the window's delegate's key handling when it has
    // one (the main window's), else the key bindings for the window's
    // delegate; false without a delegate.
    bool textViewHandleKeyDownEvent(ZTextView *view, QKeyEvent *event) override;
    // The name offered for a download: a name from a related part,
    // "cid:<id>;<file name>", offers the file name.
    static QString proposedDownloadName(const QString &suggestedName);

    // Where to save; by default a file dialog. Replaceable by tests.
    using SavePanel = std::function<QString(const QString &proposedName, QWidget *window)>;
    static void setSavePanel(SavePanel panel);

private:
    QPointer<ZOMessageView> m_messageView;
    bool m_usesSheet = false;
};
