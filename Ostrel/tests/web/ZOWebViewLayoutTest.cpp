// A web part in a window taller than its message: the last part reaches the
// window's bottom while its document keeps its own height (a page that fills
// its view is fitted to that height), and gives the room back when the
// window shrinks. And remote resources that do not come are logged with
// their address.
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTestWait.h"
#include "ZMessage/mime/ZMessage.h"

#include <QBuffer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

std::shared_ptr<ZMessage> layoutMessage(const QByteArray &html)
{
    // One text/html part makes up the whole message, so show() can require a single web view.
    return std::make_shared<ZMessage>(nullptr, "Subject: Layout\r\nMIME-Version: 1.0\r\nContent-Type: text/html; "
                                               "charset=utf-8\r\n\r\n" + html);
}

ostrel::ZODisplayAttributes layoutAttributes()
{
    // Only HTML is switched on; without it there would be no web part whose layout could be
    // measured.
    ostrel::ZODisplayAttributes attributes = ostrel::ZOViewerTextAttributesDictionary();
    attributes.showHTML = true;
    return attributes;
}

class ZOWebViewLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ostrel::ZShouldUseWebKit()) << "the plug-in beside the tests loads";
        scroll.setWidgetResizable(true);
        scroll.resize(500, 600);
        // The scroll area takes ownership in setWidget(), so the pointer is only borrowed by the
        // tests.
        held = new ZOMessageView;
        scroll.setWidget(held);
        scroll.show();
    }

    bool show(const QByteArray &html)
    {
        held->setMessage(layoutMessage(html), layoutAttributes());
        // Checks that there is exactly one web view, which the helpers below rely on when they
        // take at(0).
        return held->webViews().size() == 1 && zServeUntil([&] { return !held->isLoading(); }, 20000);
    }

    QWidget *webWidget() const { return held->webViews().at(0)->widget(); }
    // The height the message's layout gives the part, which is the document's own. The widget of
    // the same part may be taller when it is stretched to the window's bottom, and the tests
    // compare the two.
    int partHeight() const { return held->webViewPlace(held->webViews().at(0)).height(); }
    // Takes a new picture at each call, so it can be polled in a wait. 250 is the middle of a
    // window 500 wide, and y counts from the top of the visible area.
    QColor colourAt(int y) const { return scroll.viewport()->grab().toImage().pixelColor(250, y); }

    // The page's answer to a script of the application world; null when
    // none came.
    QVariant pageAnswer(const QString &script)
    {
        QWebEnginePage *page = qobject_cast<QWebEngineView *>(webWidget())->page();
        QVariant answer;
        bool done = false;
        page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &result) {
            answer = result;
            done = true;
        });
        // The script's answer arrives through the callback. If it does not come in time the answer
        // stays null, and the caller's comparison reports it.
        zServeUntil([&] { return done; }, 20000);
        return answer;
    }

    QScrollArea scroll;
    ZOMessageView *held = nullptr;
};

TEST_F(ZOWebViewLayoutTest, TheLastPartReachesTheWindowsBottomAndGivesTheRoomBack)
{
    const auto isGreen = [](const QColor &c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; };
    struct Case {
        const char *name;
        QByteArray html;
        bool fills; // the page fills its view: fitted to its own height
    };
    // The inner block is 100 pixels tall in both, hence the bounds of 100 and 150 below. A body's
    // background spreads over the whole canvas, so a stretched view is green to its bottom even
    // where the body has ended.
    const Case cases[] = {
        {"a page of its own height",
         "<!DOCTYPE html><body style=\"margin:0;background:#0f0\"><div style=\"height:100px\">short</div></body>", false},
        {"a page that fills its view",
         "<html style=\"height:100%\"><body style=\"margin:0;height:100%;background:#0f0;color:#000\">"
         "<div style=\"height:100px\">short</div></body></html>",
         true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The case before left the window 60 pixels tall, so the size is set again.
        scroll.resize(500, 600);
        ASSERT_TRUE(show(test.html));
        const int viewport = scroll.viewport()->height();
        // The web view goes down to the bottom; the part stays as tall as
        // its document, and nothing scrolls.
        EXPECT_TRUE(zServeUntil([&] { return isGreen(colourAt(viewport - 3)); }, 20000))
            << colourAt(viewport - 3).name().toStdString();
        // QRect::bottom() is the last row inside, one less than top plus height: a widget at 40
        // that is 560 tall has its bottom at 599, and adding 1 gives the 600 of the view around
        // it.
        EXPECT_TRUE(zServeUntil([&] {
            return webWidget()->geometry().bottom() + 1 == held->height() && held->height() == viewport;
        }, 20000)) << webWidget()->geometry().bottom() << " in " << held->height() << " of " << viewport;
        // Gives a late change of height time to happen. If the stretched view's size were taken
        // for the document's, the part would have grown by now.
        zServeFor(300);
        EXPECT_GE(partHeight(), 100);
        EXPECT_LT(partHeight(), 150) << "the stretch is not the document's";
        EXPECT_FALSE(scroll.verticalScrollBar()->isVisible());
        if (test.fills) {
            // A fitted page has its root set to the part's height and its body to 0, for example
            // "100px 0px" for a part of 100.
            EXPECT_EQ(pageAnswer("document.documentElement.style.height + ' ' + document.body.style.height"),
                      QString("%1px 0px").arg(partHeight()));
            EXPECT_EQ(pageAnswer("document.body.style.backgroundColor"), "rgb(0, 255, 0)")
                << "the page's own style stays";
        } else {
            // Inline heights are empty strings unless something sets them, so any fitting would
            // show here.
            EXPECT_EQ(pageAnswer("document.documentElement.style.height + document.body.style.height"), "")
                << "a page of its own height is not touched";
        }

        // A window shorter than the message: the part is its document's
        // height again, the rest scrolls.
        scroll.resize(500, 60);
        EXPECT_TRUE(zServeUntil([&] { return held->height() > scroll.viewport()->height(); }, 20000));
        zServeFor(300);
        EXPECT_GE(partHeight(), 100);
        EXPECT_LT(partHeight(), 150);
        // The view was as tall as the viewport, close to 600, a moment ago. Staying there would
        // leave empty space to scroll through.
        EXPECT_LT(held->height(), 150) << "the room the stretch took is given back";
    }
}

TEST_F(ZOWebViewLayoutTest, RemoteResourcesThatDoNotComeAreLoggedWithTheirAddress)
{
    QByteArray png;
    {
        QImage image(QSize(4, 4), QImage::Format_RGB32);
        image.fill(Qt::blue);
        // Writes straight into the byte array. The block ends the buffer's life before the server
        // reads the bytes.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // "/ok.png" comes, anything else is not found.
    ZLoopbackServer server([&png](ZTestConnection &connection) {
        // The engine may send several requests over one connection, so the handler goes on until
        // no further line comes. The Content-Length of each answer tells the engine where the next
        // one begins.
        for (;;) {
            const QByteArray first = connection.readLine();
            if (first.isEmpty())
                return;
            // Reads the headers up to the blank line, so that the next pass starts at a request
            // line again.
            for (QByteArray line = connection.readLine(); !line.isEmpty() && line != "\r\n";
                 line = connection.readLine()) {
            }
            // The space after the name makes the whole path match, so "/ok.png2" would get the
            // 404.
            if (first.startsWith("GET /ok.png "))
                connection.write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                 QByteArray::number(png.size()) + "\r\n\r\n" + png);
            else
                connection.write("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n");
        }
    });
    const QByteArray live = "http://127.0.0.1:" + QByteArray::number(server.port());
    // A port that refuses connections gives a second kind of failure: no HTTP answer at all, in
    // contrast to the 404 from the live server.
    const QByteArray dead = "http://127.0.0.1:" + QByteArray::number(zRefusingLoopbackPort());
    // Four addresses, of which three fail: the stylesheet and one image are refused, and one image
    // is not found. Only ok.png arrives.
    const QByteArray page = "<html><head><link rel=stylesheet href=\"" + dead + "/s.css\"></head><body>"
                            "<img src=\"" + live + "/ok.png\"><img src=\"" + live + "/missing.png\">"
                            "<img src=\"" + dead + "/refused.png\"></body></html>";
    const auto logged = [](const ZLogCapture &log, const QByteArray &address) {
        const QStringList lines = log.lines();
        // The line has to end with the full address after a colon and a space, so a mention of
        // part of it does not count.
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&](const QString &line) { return line.endsWith(": " + QString::fromLatin1(address)); });
    };
    {
        // The first round runs before remote loading is allowed. Its capture ends with the block,
        // so the second one counts from nothing.
        ZLogCapture log;
        ASSERT_TRUE(show(page));
        zServeFor(500);
        EXPECT_EQ(log.count(), 0) << "nothing was let out: " << log.lines().join(" | ").toStdString();
    }
    ZLogCapture log;
    held->setLoadsRemoteURLs(true);
    // The message is set again, because the permission is to apply to a load that starts after it.
    ASSERT_TRUE(show(page));
    for (const QByteArray &address : {live + "/missing.png", dead + "/refused.png", dead + "/s.css"})
        EXPECT_TRUE(zServeUntil([&] { return logged(log, address); }, 20000))
            << address.constData() << " in " << log.lines().join(" | ").toStdString();
    // Leaves time for a late or repeated line, which the exact count below would then reveal.
    zServeFor(300);
    EXPECT_FALSE(logged(log, live + "/ok.png")) << log.lines().join(" | ").toStdString();
    // One line for each of the three failures: no address is logged twice, and nothing else is
    // logged.
    EXPECT_EQ(log.count(), 3) << log.lines().join(" | ").toStdString();
}

} // namespace
