#pragma once
// The text view the message viewer and the composer's editor build on: a
// QTextBrowser that loads no remote resource unless allowed, opens clicked
// links by a safe rule (through ZWorkspace by default), lets a delegate see
// the keys of a read-only view first, moves the focus with Tab and Shift-Tab
// (read-only: out of the view at once; Control-Tab and Control-Shift-Tab go
// from link to link, Return opening the chosen link by the same rule as a
// click), scrolls sideways with the arrow keys when read-only,
// shows the pointing hand over links and the arrow over attachments when
// asked, can draw its text without antialiasing, passes its own styled text
// to other text views of the process as the text itself, and zooms with its
// scale factor. Main thread only.

#include "ZAppKit/extensions/ZScalableView.h"

#include <QPointer>
#include <QTextBrowser>
#include <functional>
#include <memory>

class QKeyEvent;
class QPaintDevice;
class QTextDocumentFragment;
struct ZRange;

// Clipboard and drag type under which the view's selection travels, as a
// QTextDocumentFragment, between the text views of this process.
extern const QString ZAttributedStringPboardType; // "ZAttributedStringPboardType"

// The delegate's hook: true when it dealt with the key of a read-only view.
class ZTextViewHandleKeyDownEvent {
public:
    virtual ~ZTextViewHandleKeyDownEvent() = default;
    virtual bool textViewHandleKeyDownEvent(class ZTextView *view, QKeyEvent *event) = 0;
};

class ZTextView : public QTextBrowser, public ZScalableView {
    Q_OBJECT
public:
    // Loads what the view may show: called for cid: and data: URLs, and for
    // http and https ones when remote content is allowed. Null: nothing loads.
    using ResourceHandler = std::function<QVariant(int type, const QUrl &url)>;
    // Opens a link; by default the desktop's handler, through ZWorkspace.
    using LinkOpener = std::function<void(const QUrl &url)>;
    // Asks whether to open a link of another scheme; by default a question box.
    using LinkQuestion = std::function<bool(const QUrl &url)>;

    explicit ZTextView(QWidget *parent = nullptr);
    ~ZTextView() override;

    void setDelegate(QObject *delegate);
    QObject *delegate() const { return m_delegate; }

    bool createsCursorRectsForLinks() const { return m_createsCursorRectsForLinks; }
    void setCreatesCursorRectsForLinks(bool on) { m_createsCursorRectsForLinks = on; }
    bool createsCursorRectsForAttachments() const { return m_createsCursorRectsForAttachments; }
    void setCreatesCursorRectsForAttachments(bool on) { m_createsCursorRectsForAttachments = on; }
    // Pasting the process's own styled text (ZAttributedStringPboardType)
    // takes the text itself instead of its rich-text form.
    bool storesResourceForkAndFinderInfo() const { return m_storesResourceForkAndFinderInfo; }
    // Also: dropped or pasted files become attachments that keep their
    // resource fork and Finder information.
    void setStoresResourceForkAndFinderInfo(bool on) { m_storesResourceForkAndFinderInfo = on; }
    // Dropped or pasted files become attachments of what their symbolic
    // links point to.
    bool resolvesAliases() const { return m_resolvesAliases; }
    void setResolvesAliases(bool on) { m_resolvesAliases = on; }

    bool usesAntialiasText() const { return m_usesAntialiasText; }
    void setUsesAntialiasText(bool on);

    bool allowsRemoteContent() const { return m_allowsRemoteContent; }
    void setAllowsRemoteContent(bool allow) { m_allowsRemoteContent = allow; }
    void setResourceHandler(ResourceHandler handler) { m_resourceHandler = std::move(handler); }
    void setLinkOpener(LinkOpener opener) { m_linkOpener = std::move(opener); }
    void setLinkQuestion(LinkQuestion question) { m_linkQuestion = std::move(question); }

    QVariant loadResource(int type, const QUrl &name) override;
    // http, https and mailto open at once; other schemes after a yes.
    void openLink(const QUrl &url);
    // Read-only: selects the next (or previous) link, going round at the
    // ends, as Control-Tab (Control-Shift-Tab) does; false without links.
    bool selectNextLink(bool forward);

protected:
    // Asked before the view replaces text it was given (dropped files, the
    // process's own styled text); a refusal beeps. True by default.
    virtual bool shouldChangeTextInRange(ZRange range, const QString &replacement);
    // Lays the document out again at the new scale: its fonts and images
    // grow or shrink alike, and the text wraps to the view's width.
    void scaleFactorChanged() override;

    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool scrollSideways(QKeyEvent *event);
    bool readsFileNames(const QMimeData *source) const;
    void insertFiles(const QStringList &paths);
    void replaceSelection(const QTextDocumentFragment &text);

    QPointer<QObject> m_delegate;
    ZTextViewHandleKeyDownEvent *m_keyHook = nullptr;
    bool m_createsCursorRectsForLinks = false;
    bool m_createsCursorRectsForAttachments = false;
    bool m_storesResourceForkAndFinderInfo = false;
    bool m_resolvesAliases = false;
    bool m_usesAntialiasText = true;
    bool m_allowsRemoteContent = false;
    ResourceHandler m_resourceHandler;
    LinkOpener m_linkOpener;
    LinkQuestion m_linkQuestion;
    std::unique_ptr<QPaintDevice> m_scaledDevice;
};
