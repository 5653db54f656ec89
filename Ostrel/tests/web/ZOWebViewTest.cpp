// HTML parts in the message view's web views, through the plug-in loaded as
// the program loads it: what a message may fetch, what its page may do, and
// where a clicked link goes. A loopback HTTP server counts what reaches it.
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"
#include "Ostrel/viewer/view/ZODefaultMessageViewDelegate.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZOMessageViewJobTarget.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "Platform/text/ZSearchOptions.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/mime/ZMessage.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using ostrel::ZODisplayAttributes;

// Encodes a picture of the given size in memory. The tests look at its height in the page or at
// its bytes, not at its colour, but the fill matters: a new QImage holds uninitialised pixels.
QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer has to be open before the image is saved into it. It writes straight into png,
    // which it refers to and does not own.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Answers every request with a small image and keeps the request lines.
class ZCountingResponder {
public:
    // The handler captures this, so the responder must stay where it is for as long as the server
    // may call it. The picture is encoded before the server is built, because members are
    // initialised in the order of their declaration.
    ZCountingResponder()
        : m_png(pngOf(QSize(8, 8))), m_server([this](ZTestConnection &connection) { serve(connection); })
    {
    }
    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(m_server.port()); }
    // Returns a copy taken under the lock, so a test can poll, compare and join the lines while
    // connections are still being served.
    QList<QByteArray> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve(ZTestConnection &connection)
    {
        // One connection may carry several requests, so the loop goes on until reading a line
        // yields nothing. A blank line inside a request still holds its "\r\n" and is not mistaken
        // for that end.
        for (;;) {
            const QByteArray first = connection.readLine();
            if (first.isEmpty())
                return;
            // Starts at zero for each request, so a GET without the header has no body read for
            // it, and a length from the request before cannot linger.
            qint64 length = 0;
            for (QByteArray line = connection.readLine(); !line.isEmpty() && line != "\r\n";
                 line = connection.readLine()) {
                // The name is compared in lower case, as header names ignore case. It is 15
                // characters long with its colon, so "Content-Length: 3\r\n" leaves " 3\r\n",
                // which trims to 3.
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // The body is read and dropped so that the next line read is the start of the next
            // request. A posted form with a=b would leave 3 bytes in the way.
            if (length > 0)
                connection.read(length);
            {
                // The line is noted before the answer is written: once a client has its picture,
                // the request is already in the list. Trimming takes off the line end, so tests
                // compare with "GET /x.png HTTP/1.1".
                const std::lock_guard lock(m_mutex);
                m_requests.append(first.trimmed());
            }
            // The length tells the client where the picture ends without the connection being
            // closed. The path plays no part: a style sheet's address would get the same picture,
            // as the tests count requests and not content.
            connection.write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                             QByteArray::number(m_png.size()) + "\r\n\r\n" + m_png);
        }
    }

    QByteArray m_png;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests; // guarded by m_mutex
    // Declared last, so it is built after the picture, the mutex and the list that serve() uses,
    // and destroyed before them.
    ZLoopbackServer m_server;
};

// Joins the header and the page into one raw message. The subject and the page go in as they are,
// so a line break in the subject would start another header line or end the header.
std::shared_ptr<ZMessage> htmlMessage(const QByteArray &html, const QByteArray &subject = "Hello")
{
    return std::make_shared<ZMessage>(nullptr, "Subject: " + subject +
                                                   "\r\nMIME-Version: 1.0\r\nContent-Type: text/html; "
                                                   "charset=utf-8\r\n\r\n" + html);
}

// show() passes these for the fixture's view; a test that builds a view of its own has to pass
// them to setMessage() itself.
ZODisplayAttributes htmlAttributes()
{
    ZODisplayAttributes attributes = ostrel::ZOViewerTextAttributesDictionary();
    attributes.showHTML = true;
    return attributes;
}

// GoogleTest builds a new fixture for each test, so zoom, the leave to load remote content and the
// link opener start afresh with the view. What is set through a class or a shared object (the job
// poster, the save panel, the viewer's background colour) outlives the view, and the test that
// sets it puts it back.
class ZOWebViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, where webViews().at(0) would have
        // no view to return.
        ASSERT_TRUE(ostrel::ZShouldUseWebKit()) << "the plug-in beside the tests loads";
        // Tests lean on this size: the long word has to wrap at its width, and pixels are sampled
        // at x 300.
        view.resize(600, 400);
        view.show();
    }

    // Renders and waits until the page and what it asked for are done.
    bool show(const std::shared_ptr<ZMessage> &message)
    {
        view.setMessage(message, htmlAttributes());
        // The count is checked first and without waiting, so a message that gives no web view, or
        // two, fails at once instead of after 20 seconds. The end of loading does not promise the
        // final layout, which is why tests wait for webHeight() separately.
        return view.webViews().size() == 1 && zServeUntil([this] { return !view.isLoading(); }, 20000);
    }

    // The height the first web part takes in the stack.
    int webHeight() const { return view.webViewPlace(view.webViews().at(0)).height(); }

    // A click in the first web view, once it is laid out past the point.
    void click(QPoint point)
    {
        // A failed check leaves this helper and not the test that called it. A click at y 50 needs
        // a part at least 51 pixels high, or it would land below the page.
        ASSERT_TRUE(zServeUntil([&] { return webHeight() > point.y(); })) << webHeight();
        // The web view's widget hands its input to a child, its focus proxy, so the event is sent
        // there and not to the widget itself.
        QWidget *input = view.webViews().at(0)->widget()->focusProxy();
        ASSERT_TRUE(input);
        QTest::mouseClick(input, Qt::LeftButton, {}, point);
    }

    ZOMessageView view;
};

// The same view is tried twice, first as it comes and then with remote content allowed, so the
// second half shows that the silence of the first is not a server that cannot be reached.
TEST_F(ZOWebViewTest, RemoteContentStaysOutUnlessAllowed)
{
    ZCountingResponder responder;
    const QByteArray base = responder.base();
    // Three ways to reach the server in one page: a linked style sheet, a background named in CSS
    // and a picture. One that slipped through would be named by its path in the failure.
    const QByteArray page = "<html><head><link rel=stylesheet href=\"" + base + "/s.css\"><style>body{background:url(" +
                            base + "/bg.png)}</style></head><body><p>Hi</p><img src=\"" + base +
                            "/x.png\"></body></html>";
    // The progress row's job: posted only for content that goes out.
    QStringList rows;
    // The poster notes the title and still passes the job on, so the work runs as it would without
    // the test. It holds references to locals, so it must be taken out before they go.
    ZOMessageViewJobTarget::setPoster([&](const std::shared_ptr<ZJob> &job, const QString &title) {
        rows.append(title);
        return ZJobCenter::defaultCenter()->postJob(job);
    });
    ASSERT_TRUE(show(htmlMessage(page)));
    // Nothing signals that a request was not made, so the test leaves time for a late one before
    // it looks.
    zServeFor(300);
    EXPECT_TRUE(responder.requests().isEmpty()) << responder.requests().join(", ").constData();
    EXPECT_TRUE(rows.isEmpty());

    view.setLoadsRemoteURLs(true);
    // One picture and nothing else to fetch, which makes the exact request list and the count "1
    // of 1" below predictable. The subject is there to be found in the status line.
    ASSERT_TRUE(show(htmlMessage("<p>Hi</p><img src=\"" + base + "/x.png\">", "Pictures")));
    EXPECT_TRUE(zServeUntil([&] { return !responder.requests().isEmpty(); }));
    // Compares the whole list, so a second fetch of the picture or a request for anything else
    // fails as well.
    EXPECT_EQ(responder.requests(), QList<QByteArray>{"GET /x.png HTTP/1.1"});
    EXPECT_EQ(view.resourceStatus(), "Loading \"Pictures\", completed 1 of 1 items");
    EXPECT_EQ(rows, QStringList{"Loading HTML..."});
    EXPECT_EQ(view.jobTarget()->statusInformation(), view.resourceStatus());
    EXPECT_FALSE(view.jobTarget()->hasJob()) << "the row goes when the page is done";
    ZOMessageViewJobTarget::setPoster(nullptr);
}

TEST_F(ZOWebViewTest, OnlyTheMessagesOwnFilesLoad)
{
    // The picture is 600 pixels high and the text beside it is a single line, so the height of the
    // part alone tells whether the picture was loaded.
    const QByteArray tall = pngOf(QSize(10, 600));
    ZTempDir elsewhere;
    QFile outside(elsewhere.filePath("tall.png"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(tall);
    // Closing flushes the file, so the picture is complete on disk when the page names it; a
    // half-written one could stay out for the wrong reason.
    outside.close();

    // The picture travels inside the message. The page names it as cid:tall@x, which is the
    // Content-ID without its angle brackets.
    const QByteArray related = "MIME-Version: 1.0\r\nSubject: Related\r\n"
                               "Content-Type: multipart/related; boundary=b; type=\"text/html\"\r\n\r\n"
                               "--b\r\nContent-Type: text/html\r\n\r\n<p>Logo</p><img src=\"cid:tall@x\">\r\n"
                               "--b\r\nContent-Type: image/png\r\nContent-ID: <tall@x>\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\n" + tall.toBase64() + "\r\n--b--\r\n";
    ASSERT_TRUE(show(std::make_shared<ZMessage>(nullptr, related)));
    EXPECT_TRUE(zServeUntil([&] { return webHeight() >= 600; })) << "the related image loads: " << webHeight();

    // The same picture as a file in another folder. The address is encoded, so a character in the
    // path that has a meaning in a URL cannot break the attribute.
    ASSERT_TRUE(show(htmlMessage("<p>Logo</p><img src=\"" + QUrl::fromLocalFile(outside.fileName()).toEncoded() +
                                 "\">")));
    zServeFor(300);
    EXPECT_LT(webHeight(), 600) << "a file outside the message's folder stays out";
}

// Each of the three leaves its own trace if it acts: the refresh and the form a request with its
// own path, the script both a request and a height of 5000 pixels.
TEST_F(ZOWebViewTest, PageScriptsRefreshesAndFormsDoNothing)
{
    ZCountingResponder responder;
    const QByteArray base = responder.base();
    // Remote content is allowed on purpose. Were it not, an empty request list could come from
    // that rule and would say nothing about scripts, refreshes or forms.
    view.setLoadsRemoteURLs(true);
    QList<QUrl> opened;
    view.headerView()->setLinkOpener([&](const QUrl &url) { opened.append(url); });
    const QByteArray page =
        "<html><head><meta http-equiv=\"refresh\" content=\"0; url=" + base + "/refresh\"></head><body>"
        "<script>document.body.style.height='5000px'; new Image().src='" + base + "/script.png';</script>"
        "<form method=post action=\"" + base + "/form\"><input type=hidden name=a value=b>"
        "<input type=submit value=Send style=\"display:block;width:300px;height:100px\"></form>"
        "</body></html>";
    ASSERT_TRUE(show(htmlMessage(page)));
    // The submit button is a block of 300 by 100 pixels, so a click at (50, 50) lies well inside
    // it, with or without a margin around the page.
    click(QPoint(50, 50));
    zServeFor(800);
    EXPECT_TRUE(responder.requests().isEmpty()) << responder.requests().join(", ").constData();
    EXPECT_LT(webHeight(), 5000) << "the page's script did not run";
    // The form's address was not handed to the link opener either, so the click came to nothing at
    // all.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ZOWebViewTest, ClickedLinksLeaveTheViewWhereItIs)
{
    ZCountingResponder responder;
    view.setLoadsRemoteURLs(true);
    // New windows, not the tool tip a link shows while the pointer rests on
    // it (what earlier tests left may go meanwhile).
    const QWidgetList before = QApplication::topLevelWidgets();
    const auto newWindows = [&before] {
        const QWidgetList all = QApplication::topLevelWidgets();
        return std::count_if(all.cbegin(), all.cend(),
                             [&](QWidget *w) { return w->windowType() != Qt::ToolTip && !before.contains(w); });
    };
    QList<QUrl> opened;
    // Notes the address instead of opening it, so no browser is started. It stays in place for the
    // whole test, also for the link that is refused at the end.
    view.headerView()->setLinkOpener([&](const QUrl &url) { opened.append(url); });
    // The link fills a block of 300 by 100 pixels, so the fixed point that is clicked hits it
    // whatever the font.
    const auto linkAt = [](const QByteArray &href) {
        return htmlMessage("<a href=\"" + href +
                           "\" style=\"display:block;width:300px;height:100px\">"
                           "link</a>");
    };
    // The page takes input a moment after it shows: click again until it
    // does (a click never navigates, so a repeat changes nothing).
    const auto clickUntil = [&](const std::function<bool()> &done) {
        // The condition is tested before each click, so clicking stops as soon as one has worked.
        // At most 10 clicks with 2 seconds each give a page 20 seconds to respond.
        for (int attempt = 0; attempt < 10 && !done(); ++attempt) {
            click(QPoint(50, 50));
            zServeUntil(done, 2000);
        }
        return done();
    };
    ASSERT_TRUE(show(linkAt(responder.base() + "/page")));
    EXPECT_TRUE(clickUntil([&] { return !opened.isEmpty(); }));
    // The whole list is compared, so a click that opened its link twice would fail.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromLatin1(responder.base() + "/page"))});
    zServeFor(300);
    EXPECT_TRUE(responder.requests().isEmpty()) << "the view itself did not go there";

    // A link into a new window reaches the same rule; no window, no request.
    opened.clear();
    ASSERT_TRUE(show(htmlMessage("<a href=\"" + responder.base() +
                                 "/other\" target=\"_blank\" style=\"display:block;width:300px;height:100px\">"
                                 "new window</a>")));
    EXPECT_TRUE(clickUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromLatin1(responder.base() + "/other"))});
    zServeFor(300);
    EXPECT_TRUE(responder.requests().isEmpty()) << "the catcher did not go there either";
    EXPECT_EQ(newWindows(), 0) << "no window opened";

    // Another scheme asks first; no answer, nothing opens.
    int asked = 0;
    // Counts and refuses. As the opener is still set, an address that went through in spite of the
    // answer would show in the list.
    view.headerView()->setLinkQuestion([&](const QUrl &) {
        ++asked;
        return false;
    });
    opened.clear();
    ASSERT_TRUE(show(linkAt("file:///etc/passwd")));
    EXPECT_TRUE(clickUntil([&] { return asked > 0; }));
    // One question for one click: the loop above stops at the first, so a higher count means that
    // a single click asked more than once.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ZOWebViewTest, ZoomScalesThePartAndWideContentScrollsSideways)
{
    const QByteArray tall = "<div style=\"height:300px;background:#08f\">text</div>";
    ASSERT_TRUE(show(htmlMessage(tall)));
    ASSERT_TRUE(zServeUntil([&] { return webHeight() >= 300; })) << webHeight();
    // The measure for what follows is the height as drawn, not 300, since the page may add
    // margins. If it is 316, the doubled height may lie from 630 to 634; the slack of 2 is for
    // rounding.
    const int single = view.webViews().at(0)->widget()->grab().height();
    view.setTextSizeMultiplier(2.0);
    EXPECT_TRUE(zServeUntil([&] { return std::abs(webHeight() - 2 * single) <= 2; }))
        << single << " then " << webHeight();
    // The place in the stack and the widget are measured separately: the widget has to grow too,
    // not just the room kept for it.
    EXPECT_NEAR(view.webViews().at(0)->widget()->grab().height(), 2 * single, 2);
    view.setTextSizeMultiplier(1.0);
    EXPECT_TRUE(zServeUntil([&] { return std::abs(webHeight() - single) <= 2; }))
        << "a shorter document gives its height back: " << single << " then " << webHeight();

    // In a scroll area, as the hosts hold it.
    QScrollArea scroll;
    // The scroll area fits its widget to the viewport but not below the widget's minimum size, so
    // the sideways bar appears when the content needs more than the window has.
    scroll.setWidgetResizable(true);
    scroll.resize(500, 300);
    // Deleted by the scroll area, which takes ownership in setWidget(); the test must not delete
    // it.
    ZOMessageView *held = new ZOMessageView;
    scroll.setWidget(held);
    scroll.show();
    const auto showIn = [&](const QByteArray &html) {
        held->setMessage(htmlMessage(html), htmlAttributes());
        return zServeUntil([&] { return !held->isLoading(); }, 20000);
    };
    // At 1500 pixels in a window of 500 the table cannot fit. The narrow page goes into the same
    // view afterwards, so a width left over from this one would show.
    ASSERT_TRUE(showIn("<table width=1500><tr><td>wide</td></tr></table>"));
    // A part that was wide while it loaded is measured again at the
    // window's width once loaded: the state to check is the one it rests in.
    const auto webWidth = [&] { return held->webViews().at(0)->widget()->width(); };
    EXPECT_TRUE(zServeUntil([&] { return scroll.horizontalScrollBar()->isVisible() && webWidth() >= 1500; }, 20000))
        << webWidth();
    ASSERT_TRUE(showIn("<p>narrow</p>"));
    EXPECT_TRUE(zServeUntil(
        [&] { return !scroll.horizontalScrollBar()->isVisible() && webWidth() == scroll.viewport()->width(); }, 20000))
        << webWidth() << " in " << scroll.viewport()->width();
}

TEST_F(ZOWebViewTest, ALongWordWrapsAndAWideCellIsBounded)
{
    // 30,000 letters without a place to break, far more than a line of 600 pixels holds.
    const QByteArray word(30000, 'w');
    ASSERT_TRUE(show(htmlMessage("<p>" + word + "</p>")));
    // Wide while it loads, then measured again at the view's width.
    EXPECT_TRUE(zServeUntil([&] { return view.webViewPlace(view.webViews().at(0)).width() == view.width(); }))
        << "the word breaks at the view's width, not " << view.webViewPlace(view.webViews().at(0)).width();
    // A table cell is as wide as its longest word: the message is bounded.
    ASSERT_TRUE(show(htmlMessage("<table><tr><td>" + word + "</td></tr></table>")));
    // The width can still be the narrow one when loading ends, so the test first waits for it to
    // pass the view's, then lets it settle. Reading it once would depend on timing.
    ASSERT_TRUE(zServeUntil([&] { return view.webViewPlace(view.webViews().at(0)).width() > view.width(); }));
    zServeFor(300);
    // The cell asks for more than the bound, so the width comes to rest exactly on it.
    EXPECT_EQ(view.webViewPlace(view.webViews().at(0)).width(), ZOMessageView::maxHTMLWidth);
}

TEST_F(ZOWebViewTest, ALongPartCostsTheWindowNotItsLength)
{
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    scroll.resize(500, 300);
    ZOMessageView *held = new ZOMessageView;
    scroll.setWidget(held);
    scroll.show();
    // 60,000 px: red, then blue.
    held->setMessage(htmlMessage("<body style=\"margin:0\"><div style=\"height:30000px;background:#f00\"></div>"
                                 "<div style=\"height:30000px;background:#00f\"><p style=\"margin:0;padding-top:15000px;"
                                 "color:#00f\">needle</p></div></body>"),
                     htmlAttributes());
    ASSERT_EQ(held->webViews().size(), 1);
    ZWebView *web = held->webViews().at(0);
    ASSERT_TRUE(zServeUntil([&] { return !held->isLoading() && held->webViewPlace(web).height() >= 60000; }, 20000))
        << held->webViewPlace(web).height();
    EXPECT_GE(held->height(), 60000) << "the scroll area scrolls the whole part";
    const int viewport = scroll.viewport()->height();
    // Grabs what the viewport shows, so y counts from the top of the window and not of the part; x
    // 250 is the middle of the window.
    const auto colourAt = [&](int y) { return scroll.viewport()->grab().toImage().pixelColor(250, y); };
    const auto isRed = [](const QColor &c) { return c.red() > 200 && c.blue() < 60; };
    const auto isBlue = [](const QColor &c) { return c.blue() > 200 && c.red() < 60; };
    EXPECT_TRUE(zServeUntil([&] { return isRed(colourAt(viewport / 2)); })) << colourAt(viewport / 2).name().toStdString();

    // The web view moves with what is in sight and shows its page from there.
    QScrollBar *bar = scroll.verticalScrollBar();
    // The end, the border in the middle of the window, just above the border and near the top. The
    // jumps go back up and are far longer than the window, so a picture kept from the last
    // position would have the wrong colour.
    for (const int value : {bar->maximum(), 30000 - viewport / 2, 29000, 100}) {
        bar->setValue(value);
        // Where the border lies in the window. With a viewport 300 high the second value is 29,850
        // and the border 150, so row 130 is red and row 170 blue. At the end it is negative and
        // both rows are blue; at 29,000 it is 1,000 and both are red.
        const int border = 30000 - value;
        for (const int y : {viewport / 2 - 20, viewport / 2 + 20}) {
            const bool red = y < border;
            EXPECT_TRUE(zServeUntil([&] { return red ? isRed(colourAt(y)) : isBlue(colourAt(y)); }))
                << "at " << value << ", y " << y << ": " << colourAt(y).name().toStdString();
        }
        // The cost the test is about: the part is 60,000 pixels long, but the widget may be no
        // higher than two windows, and it must overlap the stretch in sight.
        EXPECT_LE(web->widget()->height(), 2 * viewport) << "at " << value;
        EXPECT_TRUE(web->widget()->geometry().intersects(QRect(QPoint(0, value), scroll.viewport()->size())));
    }

    // Find reaches far into the part: the scroll area goes there.
    EXPECT_TRUE(held->searchFor("needle", NSCaseInsensitiveSearch, true, 0));
    // The word starts near 45,000, so a position between these bounds puts it inside the window:
    // with a viewport 300 high, from 44,701 to 44,999.
    EXPECT_GT(bar->value(), 45000 - viewport);
    EXPECT_LT(bar->value(), 45000);
    // The page reports its selection a little later than the search returns, so it is waited for.
    EXPECT_TRUE(zServeUntil([&] { return held->selectedString() == "needle"; })) << held->selectedString().toStdString();
    EXPECT_TRUE(zServeUntil([&] { return isBlue(colourAt(viewport / 2 - 60)); })) << "the page follows";
}

TEST_F(ZOWebViewTest, WaitingForLoadingEndsByItsDeadline)
{
    // Set directly and not through show(), which would wait until loading was over and leave
    // nothing to test.
    view.setMessage(htmlMessage("<p>Hello</p>"), htmlAttributes());
    ASSERT_TRUE(view.isLoading());
    view.waitUntilFinishLoadingBeforeDate(QDeadlineTimer(0));
    EXPECT_TRUE(view.isLoading()) << "a past deadline returns at once";
    view.waitUntilFinishLoadingBeforeDate(std::nullopt);
    // Nothing is checked after the call without a deadline, so the last check holds whichever of
    // the two calls saw the page finish.
    view.waitUntilFinishLoadingBeforeDate(QDeadlineTimer(20000));
    EXPECT_FALSE(view.isLoading()) << "a later deadline waits for the page";
}

TEST_F(ZOWebViewTest, TheViewersStyleSheetGoesUnderTheMessagesOwn)
{
    const auto viewer = ZViewProperty::sharedProperty()->messageViewerProperty();
    // The property is shared by the whole process, so the colour is kept here and put back at the
    // end; later tests would otherwise draw on it.
    const QColor before = viewer->backgroundColor();
    viewer->setBackgroundColor(QColor(0, 255, 0));
    ASSERT_TRUE(show(htmlMessage("<body style=\"margin:0\"><div style=\"height:150px\">plain</div>"
                                 "<div style=\"height:150px;background:#f00\">own</div></body>")));
    // The blocks cover rows 0 to 149 and 150 to 299, so 75 and 225 are their middles. The first
    // has no colour of its own and shows the viewer's; the second must keep the message's red.
    const auto colourAt = [&](int y) { return view.webViews().at(0)->widget()->grab().toImage().pixelColor(300, y); };
    // Both at once: the view is filled with the page's background before its
    // first picture comes.
    EXPECT_TRUE(zServeUntil([&] { return colourAt(75) == QColor(0, 255, 0) && colourAt(225) == QColor(255, 0, 0); }))
        << colourAt(75).name().toStdString() << " " << colourAt(225).name().toStdString();

    // A change reaches the next rendering.
    viewer->setBackgroundColor(QColor(0, 0, 255));
    ASSERT_TRUE(show(htmlMessage("<div style=\"height:150px\">plain</div>")));
    EXPECT_TRUE(zServeUntil([&] { return colourAt(75) == QColor(0, 0, 255); })) << colourAt(75).name().toStdString();
    viewer->setBackgroundColor(before);
}

// Needs no fixture and no page: the delegate is called directly, and the view serves to hold the
// link opener.
TEST(ZODefaultMessageViewDelegateTest, LinksAndDownloadNames)
{
    // A name that starts with "cid:", in either case, gives what follows its last semicolon:
    // "cid:a;b;c.txt" becomes "c.txt". When nothing follows, or the prefix is not there, the name
    // stays whole.
    const std::pair<const char *, const char *> names[] = {
        {"cid:logo@example.org;logo.png", "logo.png"},
        {"cid:a;b;c.txt", "c.txt"},
        {"cid:ends;", "cid:ends;"},
        {"cidnone", "cidnone"},
        {"report.pdf", "report.pdf"},
        {"CID:x;y", "y"},
    };
    for (const auto &[suggested, proposed] : names)
        EXPECT_EQ(ZODefaultMessageViewDelegate::proposedDownloadName(QString::fromUtf8(suggested)),
                  QString::fromUtf8(proposed))
            << suggested;

    ZOMessageView view;
    ZODefaultMessageViewDelegate delegate(&view);
    QList<QUrl> opened;
    view.headerView()->setLinkOpener([&](const QUrl &url) { opened.append(url); });
    EXPECT_TRUE(delegate.openLink(QVariant(QUrl("https://example.org/a"))));
    EXPECT_TRUE(delegate.openLink(QVariant(QStringLiteral("  https://example.org/b c  "))));
    EXPECT_FALSE(delegate.openLink(QVariant()));
    EXPECT_FALSE(delegate.openLink(QVariant(QStringLiteral("  ")))) << "blanks make no address";
    // Two entries for four calls: the empty value and the blank text returned false and left
    // nothing in the list.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://example.org/a"), QUrl("https://example.org/b%20c")}));
    view.setWebDelegate(&delegate);
    // Called as a click in a page would, so the link takes the way through the delegate to the
    // same opener and becomes the third entry.
    view.webViewActivatedLink(QUrl("https://example.org/c"));
    EXPECT_EQ(opened.size(), 3) << "a web view's link goes through the delegate";
    // The delegate was declared after the view and is destroyed before it, so the view must let go
    // of it first.
    view.setWebDelegate(nullptr);
}

TEST_F(ZOWebViewTest, ImagesDownloadWhereTheUserSaysAndNowhereElse)
{
    // With no margin around it the picture covers (0, 0) to (199, 199), so the right click at
    // (100, 100) hits it.
    const QByteArray png = pngOf(QSize(200, 200));
    const QByteArray related = "MIME-Version: 1.0\r\nSubject: Related\r\n"
                               "Content-Type: multipart/related; boundary=b; type=\"text/html\"\r\n\r\n"
                               "--b\r\nContent-Type: text/html\r\n\r\n<body style=\"margin:0\"><img src=\"cid:p@x\"></body>\r\n"
                               "--b\r\nContent-Type: image/png\r\nContent-ID: <p@x>\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\n" + png.toBase64() + "\r\n--b--\r\n";
    ZODefaultMessageViewDelegate delegate(&view);
    view.setWebDelegate(&delegate);
    ZTempDir folder;
    const QString target = folder.filePath("picture.png");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("what was there");
    }
    QString answer = target;
    QStringList offered;
    // Stands in for the dialog. It reads answer through a reference, so changing that variable
    // later changes the user's reply without setting the panel again.
    ZODefaultMessageViewDelegate::setSavePanel([&](const QString &name, QWidget *) {
        offered.append(name);
        return answer;
    });
    ASSERT_TRUE(show(std::make_shared<ZMessage>(nullptr, related)));
    ASSERT_TRUE(zServeUntil([&] { return webHeight() >= 200; })) << webHeight();

    // The menu of an image: download and copy it, nothing that navigates.
    const auto menuAt = [&](QPoint point) -> QMenu * {
        QWidget *input = view.webViews().at(0)->widget()->focusProxy();
        for (int attempt = 0; attempt < 10; ++attempt) {
            QTest::mouseClick(input, Qt::RightButton, {}, point);
            QMenu *menu = nullptr;
            // The menu comes some time after the click, as a child of the web view's widget. The
            // condition stores what it finds, so the pointer tested is the one returned; if no
            // menu comes, the click is repeated.
            if (zServeUntil([&] { return (menu = view.webViews().at(0)->widget()->findChild<QMenu *>()) != nullptr; },
                            2000))
                return menu;
        }
        return nullptr;
    };
    QMenu *menu = menuAt(QPoint(100, 100));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"Download Image...", "Copy Image"}));
    menu->actions().at(0)->trigger();
    menu->close();
    // A file that cannot be opened reads as empty, so polling while it is being replaced just
    // counts as not done yet.
    const auto contents = [&] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Equal bytes mean that the part itself was saved, and not a picture encoded anew from the
    // page.
    EXPECT_TRUE(zServeUntil([&] { return contents() == png; }, 10000)) << contents().left(20).constData();
    EXPECT_EQ(offered.size(), 1);
    // Hidden files are listed too, so a temporary file with a leading dot would not go unnoticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"picture.png"})
        << "nothing left beside it";

    // No answer, no file.
    answer.clear();
    // The closed menu may live on for a moment, and menuAt() would find it and return it instead
    // of a new one.
    zServeUntil([&] { return !view.webViews().at(0)->widget()->findChild<QMenu *>(); }, 2000);
    menu = menuAt(QPoint(100, 100));
    ASSERT_TRUE(menu);
    menu->actions().at(0)->trigger();
    menu->close();
    // First the proof that the panel was asked again, then time for a file to appear. Without the
    // first, an action that did nothing would pass too.
    EXPECT_TRUE(zServeUntil([&] { return offered.size() == 2; }));
    zServeFor(500);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"picture.png"});
    ZODefaultMessageViewDelegate::setSavePanel(nullptr);
    view.setWebDelegate(nullptr);
}

TEST_F(ZOWebViewTest, FindRunsOverTextAndWebViewsInOrder)
{
    // Each part has the word, in different case, and the text comes first. With one HTML part the
    // message still meets the single web view that show() asks for.
    const QByteArray mixed = "MIME-Version: 1.0\r\nSubject: Fruit\r\n"
                             "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                             "--b\r\nContent-Type: text/plain\r\n\r\nan apple here\r\n"
                             "--b\r\nContent-Type: text/html\r\n\r\n<p>Apple two</p><p>apple three</p>\r\n--b--\r\n";
    ASSERT_TRUE(show(std::make_shared<ZMessage>(nullptr, mixed)));
    ASSERT_EQ(view.stackViews().size(), 2);
    auto *text = qobject_cast<ZOTextView *>(view.stackViews().at(0));
    // The cast gives null for a view of another class, so this also checks that the text part
    // stands first in the stack.
    ASSERT_TRUE(text);
    ZWebView *web = view.webViews().at(0);
    // Finding needs the page's text, which can arrive after loading has ended; an earlier search
    // could miss it.
    ASSERT_TRUE(zServeUntil([&] { return !web->string().isEmpty(); }));
    EXPECT_TRUE(text->textFinderTarget()) << "a text view's find is the message view's";
    const auto textSelected = [&] { return text->textCursor().selectedText(); };
    // The page's selection is polled, while the text view's can be read at once. Case is ignored,
    // so both matches in the page satisfy it, and an empty wanted text means that nothing is
    // selected.
    const auto webSelected = [&](const QString &wanted) {
        return zServeUntil([&] { return web->selectedString().compare(wanted, Qt::CaseInsensitive) == 0; });
    };

    // Text, the page's two, then round to the text: the view holding the
    // focus is searched first, without wrapping inside it.
    ASSERT_TRUE(view.searchFor("apple", NSCaseInsensitiveSearch, true, 0));
    EXPECT_EQ(textSelected(), "apple");
    EXPECT_TRUE(webSelected(QString()));
    ASSERT_TRUE(view.searchFor("apple", NSCaseInsensitiveSearch, true, 0));
    EXPECT_TRUE(webSelected("apple"));
    EXPECT_EQ(textSelected(), QString()) << "a match clears the other views";
    ASSERT_TRUE(view.searchFor("apple", NSCaseInsensitiveSearch, true, 0));
    EXPECT_TRUE(webSelected("apple"));
    // Also proves that the search before moved on. The selection reads much the same on either
    // match, but from "Apple two" there would still be "apple three" to find.
    EXPECT_FALSE(view.searchFor("apple", NSCaseInsensitiveSearch, false, 0)) << "nothing after it without wrap";
    ASSERT_TRUE(view.searchFor("apple", NSCaseInsensitiveSearch, true, 0));
    EXPECT_EQ(textSelected(), "apple");
    EXPECT_TRUE(webSelected(QString()));

    // Case counts when asked; backwards without focus starts at the end.
    view.setFocus();
    // Without the case-insensitive option just one match is left. Coming from the end, "apple
    // three" is passed over and "Apple two" is found, and the text's lower-case word does not
    // count.
    EXPECT_TRUE(view.searchFor("Apple", NSBackwardsSearch, false, 0));
    EXPECT_TRUE(webSelected("Apple"));
    EXPECT_EQ(textSelected(), QString());
    EXPECT_FALSE(view.searchFor("pear", NSCaseInsensitiveSearch, true, 0));
}

} // namespace
