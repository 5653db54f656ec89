#pragma once
// ZOMessageView shows one message: a header block on top, then one text view
// per run of rendered content in document order (plain and flowed text,
// attachment cells, HTML imported into its own view). It places its children
// itself, as wide as it is and each as tall as its text, and grows to hold
// them; its host puts it in a scroll area. What each part becomes is
// ZOMessageRenderer's; the http(s) resources HTML may load are
// ZORemoteResources'. Mail is hostile input: HTML loads only its own related
// parts (written into a private directory per message, removed in the
// background with the rendering) and cid:/data: URLs, and header and body
// text never reach a label as rich text. Main thread only.

#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"
#include "Platform/text/ZSearchOptions.h"
#include "ZAppKit/text/ZTextFinderTarget.h"
#include "ZAppKit/web/ZWebKitSupport.h"
#include "ZAppKit/web/ZWebView.h"
#include "ZAppKit/web/ZWebViewDelegate.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMimeData;
class QPrinter;
class QScrollArea;
class QTextDocument;
class ZMessage;
class ZOMessageRenderer;
class ZORemoteResources;
class ZOMessageViewJobTarget;
class ZOTextView;
class ZTextFinder;

class ZOMessageView : public QWidget, public ZWebViewHost, public ZTextFinderTargetProvider {
    Q_OBJECT
    // Read by the text views to follow the zoom.
    Q_PROPERTY(double textSizeMultiplier READ textSizeMultiplier WRITE setTextSizeMultiplier)
public:
    // Parts nested deeper than this are shown as attachments.
    static constexpr int maxPartDepth = 32;
    // Links detected per header line and per text run.
    static constexpr quint64 maxHeaderLinks = 512;
    static constexpr quint64 maxBodyLinks = 1024;
    // The widest the HTML of a message makes the view (pixels): real pages
    // stay far below it (newsletters are 600-1200 wide).
    static constexpr int maxHTMLWidth = 4096;

    explicit ZOMessageView(QWidget *parent = nullptr);
    // Returns at once: the related parts' directories are removed in the
    // background, and before the program quits.
    ~ZOMessageView() override;

    // Empties the view and renders the message (null: stays empty).
    void setMessage(const std::shared_ptr<ZMessage> &message, const ostrel::ZODisplayAttributes &attributes);
    // Removes every body view, empties the header, stops loading remote
    // content and removes the related parts written for the last message.
    // The next rendering's remote content is capped as the viewer settings
    // say now.
    void clearContents();

    bool showsHeader() const;
    void setShowsHeader(bool shows);
    // Replaces the header text (the header view's document takes a copy).
    void setHeaderText(const QTextDocument *text);

    // Plain text in the style, appended to the last plain body view or a new one.
    void appendText(const QString &text, const ostrel::ZOTextAttributes &attributes);
    // Styled text appended the same way.
    void appendDocument(const QTextDocument &text);
    // One HTML part in a new body view: a web view when the web-view
    // plug-in is there, else imported into a text view. file: URLs load
    // only inside localRoot.
    void addHTMLWithData(const QByteArray &data, const QString &textEncodingName, const QString &localRoot);

    // Decides where links and downloads of the web views go (not owned: it
    // must outlive the view or be unset first);
    // without one links follow the text views' rule and downloads are
    // cancelled.
    ZWebViewDelegate *webDelegate() const { return m_webDelegate; }
    void setWebDelegate(ZWebViewDelegate *delegate) { m_webDelegate = delegate; }
    // The text views' delegate (ZTextView::setDelegate: keys of the
    // read-only views first, links, attachments), the header's and every
    // body text view's, those of later renderings too; not owned.
    QObject *textDelegate() const { return m_textDelegate; }
    void setTextDelegate(QObject *delegate);
    // Opens a link the viewer's rule let through (the text views' opener):
    // with the desktop's handler; when the settings open links in the
    // background, the view's window is put back in front once the handler
    // has started and again a moment later (the desktop offers no way to
    // start a browser behind a window).
    void openLinkURL(const QUrl &url);
    // Replaces the desktop's handler (tests).
    using LinkLauncher = std::function<void(const QUrl &url)>;
    static void setLinkLauncher(LinkLauncher launcher);
    // How long after opening a link in the background the window is put back
    // in front once more.
    static constexpr int backgroundLinkRefocusMs = 1000;

    const QString &subject() const { return m_subject; }
    void setSubject(const QString &subject) { m_subject = subject; }

    // Whether HTML may load http(s) resources (off at creation); they come
    // asynchronously, without cookies, and the view is laid out again when
    // they arrive. Applies to the next rendering.
    bool loadsRemoteURLs() const { return m_loadsRemoteURLs; }
    // A change also empties the engine's memory cache (when HTML takes the
    // web path), so what loaded under the other choice is not reused.
    void setLoadsRemoteURLs(bool loads);
    // The line that tells the user some remote content of this rendering
    // was not loaded (a cap was reached); hidden otherwise.
    QLabel *remoteContentNotice() const { return m_remoteNotice; }

    // Antialiased text in the header and every text view, those of later
    // renderings too (on at creation). The web engine follows the desktop's
    // font settings and has no switch of its own: web views keep theirs.
    bool usesAntialiasText() const { return m_usesAntialiasText; }
    void setUsesAntialiasText(bool uses);

    double textSizeMultiplier() const { return m_textSizeMultiplier; }
    // Zooms every text view; nothing for the current value.
    void setTextSizeMultiplier(double multiplier);

    ZOTextView *headerView() const { return m_headerView; }
    // The body text views in order.
    QList<ZOTextView *> bodyViews() const;
    // The web views in order (none without the plug-in).
    const QList<ZWebView *> &webViews() const { return m_webViews; }
    // Every body view, text or web, in order.
    const QList<QWidget *> &stackViews() const { return m_stack; }
    // The place a web view's part takes in the stack, as tall as its
    // document (the last part of a short message also covers the rest of a
    // taller window below it, which its document does not count). The web view itself covers only the part of it in sight
    // (and as much again around it), scrolled to match, so a long part
    // costs what the window shows, not what the document measures.
    QRect webViewPlace(ZWebView *web) const;

    // Whether a web view is still loading its part or what it asked for.
    bool isLoading() const;
    // Stops every web view that is loading; lays out when one was stopped.
    void stopLoading();
    // Serves the event loop while a web view is loading, until the deadline
    // passes; without one, a single pass over what is pending. The view may
    // be gone when it returns (guard it).
    void waitUntilFinishLoadingBeforeDate(std::optional<QDeadlineTimer> deadline);
    // The remote resources this rendering's web views asked for (allowed
    // or not), and those done, as the progress row counts them.
    quint64 resourceCount() const { return m_resourceCount; }
    quint64 resourceCompletedCount() const { return m_resourceCompletedCount; }
    // "Loading "<subject>", completed <done> of <all> items".
    QString resourceStatus() const;
    // Whether remote loading shows a row in the progress panel (on at
    // creation when the web-view plug-in is there); the row's job target.
    bool showsResourceStatus() const { return m_showsResourceStatus; }
    void setShowsResourceStatus(bool shows) { m_showsResourceStatus = shows; }
    const std::shared_ptr<ZOMessageViewJobTarget> &jobTarget() const { return m_jobTarget; }
    // Gives the progress row the current count.
    void updateResourceStatus();
    // The directories written for the related parts of the message shown.
    const QStringList &relatedDirectories() const { return m_relatedDirectories; }

    // The message as one text, for quoting, copying and saving. The header
    // (while shown) comes first with an empty line after it; the body views
    // follow, joined by "\n", each only when it has text. A web view gives
    // its page's text (read when it finished loading).
    QString string() const;
    QString headerString() const; // null while the header is hidden
    QString bodyString() const;
    // The body's text views as one styled text, a new line between views
    // (HTML shown in a web view is not in it).
    std::unique_ptr<QTextDocument> attributedString() const;
    // The same over the views' selections.
    QString selectedString() const;
    QString selectedHeaderString() const;
    QString selectedBodyString() const;
    bool hasSelection() const;
    void selectAll();
    void deselectAll();

    // What a copy covers: bits 0-1 the header (1), the body (2) or both (3);
    // bit 2 (4) the whole text instead of the selection.
    enum CopyArea { CopyHeader = 1, CopyBody = 2, CopyWhole = 4 };
    // The styled text of the area, text views' styles kept, web views as
    // plain text with their quote depths (ZQuoteAttribute), which reply
    // quoting reads. Waits for the pages (ZWebView::quotedString): the view
    // may be gone when it returns (guard it; nothing is written then).
    void writeStyledText(int area, QTextDocument *into) const;
    // The clipboard types the view writes, in order: "text/plain",
    // "text/rtf" and ZAttributedStringPboardType (in-process).
    static QStringList writablePasteboardTypes();
    // The area's text in the requested types (the writable ones among
    // them); null when none is writable. For the whole text (bit 2) the
    // in-process type leaves out the usenet signature when the compose
    // settings say quoting the whole message drops it. Null also when the
    // view went while its pages were asked.
    QMimeData *mimeDataIn(int area, const QStringList &types) const;
    // The whole message on the clipboard; nothing for an empty view.
    void copyAll();
    bool canCopyAll() const { return !m_stack.isEmpty() || showsHeader(); }

    // Find: the Find panel works on the message as one text (the view
    // itself is its target while the focus is inside it).
    std::shared_ptr<ZTextFinderTarget> textFinderTarget() override;
    // Find next / previous and the find string from the selection; 0 for
    // other actions or not found.
    qint64 performTextFinderAction(ZTextFinder *finder);
    // Searches the view holding the focus first (none: the first view, or
    // the last when backwards) from its selection without wrapping, then
    // the views after it (before it when backwards), then, with wrap, round
    // through the rest and the starting view. A match is selected and
    // scrolled into sight, every other view deselected. Web views find
    // plain text: every match option, patterns too, searches for the
    // string as it is.
    bool searchFor(const QString &find, ZStringCompareOptions options, bool wrap, qint64 matchOption);

    // The window's scrolling commands: the scroll area that holds the view
    // moves by a page or a line (its own steps); false without one.
    Q_INVOKABLE bool scrollPageUp();
    Q_INVOKABLE bool scrollPageDown();
    Q_INVOKABLE bool scrollLineUp();
    Q_INVOKABLE bool scrollLineDown();

    // The keyboard: the shown header and the body views take the focus in
    // stack order, between the view before the message view and the one
    // after it. A rendering rebuilds the chain (Qt puts new children last).
    void rebuildKeyViewChain();
    // The first / last view that takes the focus; the message view itself
    // when there is none.
    QWidget *firstKeyView() const;
    QWidget *lastKeyView() const;
    // The first view outside the message view (and its scroll area) that Tab
    // from the last view / Shift-Tab from the first reaches; null when the
    // chain comes back without leaving.
    QWidget *nextKeyViewOutside() const;
    QWidget *previousKeyViewOutside() const;

    // Printing. A fresh view of this one's content for paper whose printable
    // area is the size (points): the shown header and the text parts copied
    // in the viewer settings' printer font (bold and italic kept where the
    // font has them), consecutive texts in one view, each web part loaded
    // again from its bytes in the printer font. Nothing remote loads in it,
    // whatever this view allows. Web parts get 5 s to load; what has not
    // loaded by then is printed as it stands. Stops this view's loading;
    // this view may be gone when it returns (guard it), the copy is not.
    std::unique_ptr<ZOMessageView> printableViewWithMinSize(const QSizeF &size);
    // Prints the view, as laid out, page after page: text runs over the
    // pages, broken between lines; a web part as the engine paginates it,
    // from a new page. False when the printer would not start or a web part
    // could not be printed (logged; the rest is printed). For a printable
    // view.
    bool print(QPrinter *printer);
    // The message on the printer: a printable view for the printer's page,
    // printed. The way a window prints the message it shows.
    bool printMessage(QPrinter *printer);
    // The engine's printout of a web part is waited for this long at most.
    static constexpr int printWaitMs = 20000;
    static constexpr int printLoadWaitMs = 5000;

    // The width the HTML of this rendering needs: the view is never laid out
    // narrower (a wide table or picture turns the scroller on instead).
    int minHTMLWidth() const { return m_minHTMLWidth; }

    // Lays the views out now (normally queued and coalesced).
    void sizeToFit();
    QSize sizeHint() const override;

    // The web views' host: see ZWebViewHost.
    bool webViewAllowsRemoteContent() const override { return m_loadsRemoteURLs; }
    void webViewRequestedResource(const QUrl &url, bool allowed) override;
    void webViewDidFinishLoading(bool ok) override;
    void webViewContentsSizeChanged(const QSizeF &size) override;
    // Logged with the address while remote content may load.
    void webViewResourceFailed(const QUrl &url, const QString &reason) override;
    void webViewActivatedLink(const QUrl &url) override;
    QString webViewDownloadDestination(const QString &suggestedName) override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What the renderer adds besides the public appends.
    friend class ZOMessageRenderer;
    void startOnNewLine();
    void insertAttachment(const QTextCharFormat &attachment);
    void addRelatedDirectory(const QString &directory);

    ZOTextView *createTextView();
    QScrollArea *enclosingScrollArea() const;
    bool scrollBy(int action);
    QList<QWidget *> keyViews() const;
    QList<QWidget *> textViews(int area) const;
    bool searchIn(QWidget *view, const QString &find, ZStringCompareOptions options, bool wrap, qint64 matchOption);
    void deselect(QWidget *view);
    QWidget *keyViewOutside(bool next) const;
    int naturalWebWidth(QWidget *view, const ZWebView &web, int visibleWidth);
    QRect visibleArea() const;
    void placeWebViews();
    // Measures the web views 1 px high until the engine reports a height
    // (at most maxMeasureMs): it reports no document shorter than its view.
    // With onlyClamped, only views whose document may be (no taller than
    // the view).
    void measureWebViews(bool onlyClamped);
    void addWebView(const QByteArray &data, const QString &textEncodingName, const QString &localRoot);
    // The printing (ZOMessageViewPrint.cpp).
    struct PrintFlow;
    void printText(PrintFlow &flow, QTextDocument &text, int width);
    bool printWeb(PrintFlow &flow, ZWebView &web);
    ZOTextView *plainTarget();
    // The last view of the stack when it is a plain text view, else null.
    ZOTextView *lastPlainView() const;
    void requestLayout();
    void showRemoteContentNotice();
    void stopLoadingAndRelayout(bool relayout);

    // Space between the header block and the body, with the separator line
    // in it.
    static constexpr int headerGap = 8;

    // First: the header view is made with it.
    bool m_usesAntialiasText = true;
    QPointer<QObject> m_textDelegate;
    ZOTextView *m_headerView;
    QList<ZOTextView *> m_bodyViews;
    QList<ZWebView *> m_webViews;
    QList<QWidget *> m_stack;
    struct WebPlace {
        // The width the document needs, as last known (0: any).
        int naturalWidth = 0;
        // Its place in the stack, the document's own height; the view also
        // covers the stretch below it that takes the last part to the
        // bottom of the window.
        QRect place;
        int documentHeight = 0;
        int stretch = 0;
        // Whether the engine reported a height taller than the view it had
        // then (only such a height is surely the document's own).
        bool heightKnown = false;
        // The engine's last report, and the most of the place the view has
        // covered since its height was measured (the engine reports the
        // view's height for a document shorter than it).
        int reportedHeight = -1;
        int coveredHeight = 0;
        // While measured 1 px high after a zoom: the height it had (-1: not
        // measured).
        int measuringFrom = -1;
    };
    quint64 m_measureGeneration = 0;
    // The last widening, measured once the width has rested.
    quint64 m_widenGeneration = 0;
    int m_lastLayoutWidth = 0;
    QHash<const QWidget *, WebPlace> m_webPlaces;
    // The widget whose size and moves change what is in sight (the scroll
    // area's viewport).
    QPointer<QWidget> m_watchedParent;
    quint64 m_resourceCount = 0;
    quint64 m_resourceCompletedCount = 0;
    bool m_webPreferencesApplied = false;
    QLabel *m_remoteNotice;
    ZORemoteResources *m_remoteResources;
    QString m_subject;
    QStringList m_relatedDirectories;
    double m_textSizeMultiplier = 1.0;
    bool m_loadsRemoteURLs = false;
    bool m_showsResourceStatus = false;
    std::shared_ptr<ZOMessageViewJobTarget> m_jobTarget;
    ZWebViewDelegate *m_webDelegate = nullptr;
    // A printable copy's web parts use these fonts, not the shared ones.
    std::optional<ZWebPreferences> m_printFonts;
    int m_minHTMLWidth = 0;
    bool m_layoutPending = false;
    bool m_disableSizeToFit = false;
    int m_contentHeight = 0;
};
