#pragma once
// What the program and the web-view plug-in say to each other. The plug-in
// (PlugIns/ZWebKit) is the only code that links the web engine; the program
// loads it at run time and talks to it only through these interfaces, so it
// runs without it (HTML then takes the text path).
//
// ZWebView is one web view of a message view: a widget that shows one HTML
// part from bytes, loads nothing from the network unless its host allows it,
// never navigates and runs no script of the page. ZWebViewHost is the side
// of the message view that holds it: it is asked what may load and told what
// happened. Main thread only; the web view is owned by its parent widget
// and must not outlive its host.

#include "ZAppKit/text/ZQuoteDepthWalker.h"

#include <QByteArray>
#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QWidget;
struct ZWebPreferences;

// A web part as the engine prints it: its pages, laid out for the page
// layout it was asked for. Main thread only.
class ZWebPrintout {
public:
    virtual ~ZWebPrintout() = default;
    virtual int pageCount() const = 0;
    // A page's paper size in points.
    virtual QSizeF pageSize(int index) const = 0;
    // A page drawn at the size in pixels (blank parts transparent); null
    // when it cannot be.
    virtual QImage renderPage(int index, QSize pixels) const = 0;
    // The space left blank at the top of the first page (CSS pixels) for
    // what is printed above the part; 0 when none was left.
    virtual int firstPageTop() const = 0;
};

class ZWebViewHost {
public:
    virtual ~ZWebViewHost() = default;
    // Whether http and https resources may load now.
    virtual bool webViewAllowsRemoteContent() const = 0;
    // A resource that is neither the part itself nor one of its related
    // files was asked for; allowed says whether it goes out.
    virtual void webViewRequestedResource(const QUrl &url, bool allowed) = 0;
    // The part and what it asked for finished loading (ok: without error).
    virtual void webViewDidFinishLoading(bool ok) = 0;
    // The document's size changed (CSS pixels times the zoom).
    virtual void webViewContentsSizeChanged(const QSizeF &size) = 0;
    // A remote resource the page was let load did not come (told once the
    // part finished loading); reason says why, as far as the page knows.
    virtual void webViewResourceFailed(const QUrl &url, const QString &reason) = 0;
    // The user clicked a link: the view stays where it is, the host decides.
    virtual void webViewActivatedLink(const QUrl &url) = 0;
    // The user asked to download a linked file or an image: the path to save
    // it at (replaced once the download completes); empty cancels it.
    virtual QString webViewDownloadDestination(const QString &suggestedName) = 0;
};

class ZWebView {
public:
    virtual ~ZWebView() = default;

    virtual QWidget *widget() = 0;
    // Shows the bytes as text/html in the encoding (empty: the default);
    // file: URLs load only inside relatedDirectory (empty: none).
    virtual void loadHTML(const QByteArray &data, const QString &textEncodingName,
                          const QString &relatedDirectory) = 0;
    // The bytes and encoding shown (for printing and saving).
    virtual QByteArray data() const = 0;
    virtual QString textEncodingName() const = 0;
    // The related parts' directory given with the bytes (empty: none).
    virtual QString relatedDirectory() const = 0;
    // This page's own fonts and sizes (a printable copy's printer font),
    // in place of the shared ones; from the next load on.
    virtual void setFontPreferences(const ZWebPreferences &preferences) = 0;

    virtual bool isLoading() const = 0;
    virtual void stopLoading() = 0;

    // The page's text as read when it finished loading (empty before), and
    // the selection's text now.
    virtual QString string() const = 0;
    virtual QString selectedString() const = 0;
    virtual void selectAll() = 0;
    virtual void deselectAll() = 0;

    // The page's text, or the selection's, with the quote depth of what
    // BLOCKQUOTE elements hold, as a reply quotes it. Asked of the page
    // and waited for, two seconds at most, taking no user input; the view
    // may be gone when it returns (empty then). A page without quotes, or
    // one past the walk's bounds (logged), gives its text without depths.
    enum class TextRange { Document, Selection };
    virtual zak::ZQuoteDepthText quotedString(TextRange range) = 0;
    // Whether the page can be edited (never for a message's part, whose
    // scripts are off; the engine keeps delete keys then).
    virtual bool isEditable() const = 0;

    // The zoom of the page, 1.0 at creation.
    virtual void setTextSizeMultiplier(double multiplier) = 0;
    // The document's size as last reported (CSS pixels times the zoom),
    // whatever the view's own height.
    virtual QSizeF contentsSize() const = 0;
    // The part was laid out at the size (view pixels: its document's own
    // height) in a view that covers more (stretched to the bottom of the
    // window). A page that fills its view and so comes out taller gets its
    // html element that tall and its body 0 high, so that its height no
    // longer follows the view's; one wider gets its html element the width
    // less a scroller and 16 px. Done by a script in the application world
    // once the part has loaded, when the size changed since last time and
    // again when the page's size changes; the engine then reports the new
    // size. The page's own inline styles stay, but for the height and width
    // set. An empty size (a view no taller than its document, one about to
    // be measured) undoes the fitting, as does a new zoom.
    virtual void fitToSize(QSize laidOut) = 0;

    // The view may be shorter than its document: it then shows the document
    // from this offset down (view pixels, 0 at creation and for a new part).
    // The page's own scrolling does not change it; the next call does.
    virtual void setScrollOffset(int offset) = 0;
    virtual int scrollOffset() const = 0;

    // Finds the string after the last match (before it when backwards),
    // selects it and answers where it lies (view pixels from the
    // document's top left); null when not found. The engine's find always
    // goes round from the other end: without wrap, a match reached so
    // counts as none (and the page's match is cleared). Plain text only:
    // no whole words, no patterns. The page stays at its scroll offset.
    // Waits for the engine's answer, a second at most, taking no user input
    // meanwhile; the view may be gone when it returns (null then).
    virtual std::optional<QRectF> findString(const QString &string, bool caseSensitive, bool backwards,
                                             bool wrap) = 0;

    // The loaded page as the engine prints it for the layout (its own
    // pagination, print style sheets applied). With firstPageTop (CSS
    // pixels), the first page leaves that much blank above the part, unless
    // the page is wider than the paper (the engine would shrink the space
    // with the page); the page is changed for good then (for a printable
    // copy). Waits for the engine, at most waitMs, taking no user input;
    // null when it gave nothing, or when the view went meanwhile (guard it).
    virtual std::unique_ptr<ZWebPrintout> printout(const QPageLayout &layout, int firstPageTop, int waitMs) = 0;
};
