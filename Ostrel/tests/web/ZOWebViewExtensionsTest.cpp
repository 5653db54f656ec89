// What the web view adds to a loaded page: quote depths for copying and
// replying, keys that scroll the message view's scroll area, find through
// the engine, link targets in tool tips, and pages too large for the walk.
#include "Ostrel/messagetext/text/ZQuoteRuns.h"
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/text/ZSearchOptions.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZAppKit/text/ZTextFinding.h"
#include "ZAppKit/text/ZTextView.h"
#include "ZMessage/mime/ZMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

using ostrel::ZODisplayAttributes;
using DepthRun = zak::ZQuoteDepthRun;

std::shared_ptr<ZMessage> webPageMessage(const QByteArray &html)
{
    // The whole message is a single text/html part, which is why show() can insist on exactly one
    // web view.
    return std::make_shared<ZMessage>(nullptr, "Subject: Quotes\r\nMIME-Version: 1.0\r\nContent-Type: text/html; "
                                               "charset=utf-8\r\n\r\n" + html);
}

ZODisplayAttributes webPageAttributes()
{
    // Without showHTML the tests would have no web view to work on; the rest stays as the viewer's
    // dictionary gives it.
    ZODisplayAttributes attributes = ostrel::ZOViewerTextAttributesDictionary();
    attributes.showHTML = true;
    return attributes;
}

// Collects the log lines that mention the walk.
class ZWalkLog {
public:
    // Qt takes a plain function as message handler, so the handler and the lines are static and
    // shared by all objects of the class. Clearing them here makes each object start from nothing,
    // and only one should be alive at a time.
    ZWalkLog() { s_lines.clear(), m_previous = qInstallMessageHandler(&ZWalkLog::handle); }
    // Puts back the handler found at construction, so output after the scope goes where it went
    // before.
    ~ZWalkLog() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        // Only matching lines are kept. The others are not passed to the previous handler, so they
        // do not appear while the object is alive.
        if (message.contains(QLatin1String("quote depths")))
            s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

class ZOWebViewExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ostrel::ZShouldUseWebKit()) << "the plug-in beside the tests loads";
        // Lets the scroll area size the message view to the viewport, so a resize of the window
        // reaches the web part's layout.
        scroll.setWidgetResizable(true);
        scroll.resize(500, 300);
        held = new ZOMessageView;
        scroll.setWidget(held);
        scroll.show();
    }

    // The timeout covers loading only; the wait for the text uses the default one. A page without
    // any text would never satisfy that second wait, so the pages given here need some.
    bool show(const QByteArray &html, int timeoutMs = 20000)
    {
        ZOMessageView *view = held;
        view->setMessage(webPageMessage(html), webPageAttributes());
        // The order matters: at(0) may be called only once the size is known to be 1. The text is
        // waited for separately because the end of loading does not yet mean that string() has it.
        return view->webViews().size() == 1 && zServeUntil([&] { return !view->isLoading(); }, timeoutMs) &&
               zServeUntil([&] { return !view->webViews().at(0)->string().isEmpty(); });
    }

    ZWebView *web() const { return held->webViews().at(0); }
    // Relies on the web view's widget being a QWebEngineView, which gives the tests the page for
    // scripts and scroll positions.
    QWebEnginePage *page() const { return qobject_cast<QWebEngineView *>(web()->widget())->page(); }

    // Selects from (the text node holding from, offset) to (to's, offset)
    // by the page's own selection, as a user's drag would.
    void select(const QString &from, int fromOffset, const QString &to, int toOffset)
    {
        // Written as JSON the arguments are also a valid JavaScript array, with quotes and special
        // characters in the text escaped: ["quoted",7,"after",3] becomes a, ao, b and bo through
        // apply().
        const QString arguments =
            QString::fromUtf8(QJsonDocument(QJsonArray{from, fromOffset, to, toOffset}).toJson(QJsonDocument::Compact));
        bool done = false;
        // The tree walker visits text nodes only, and find() takes the first that holds the
        // string. Offsets count from the start of that node, not from the match. The application
        // world has its own variables but shares the document and its selection with the page, so
        // the view sees what is selected here.
        page()->runJavaScript(
            QStringLiteral("(function(a, ao, b, bo) {"
                           " function find(t) { var w = document.createTreeWalker(document.body, 4);"
                           "  while (w.nextNode()) if (w.currentNode.data.indexOf(t) >= 0) return w.currentNode; }"
                           " var r = document.createRange(); r.setStart(find(a), ao); r.setEnd(find(b), bo);"
                           " var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); return true;"
                           "}).apply(null, %1)")
                .arg(arguments),
            QWebEngineScript::ApplicationWorld, [&](const QVariant &) { done = true; });
        // The script runs asynchronously. Waiting for its answer makes sure the selection is set
        // before the caller reads it.
        ASSERT_TRUE(zServeUntil([&] { return done; }));
    }

    // Presses the key at the engine's widget.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // The web view hands its focus to an inner widget that takes the input, so keys have to be
        // sent there. It may not exist right after loading, which is why some tests wait for it
        // first.
        QWidget *input = web()->widget()->focusProxy();
        ASSERT_TRUE(input);
        QTest::keyClick(input, key, modifiers);
    }

    QScrollArea scroll;
    // Owned by the scroll area since setWidget(), so it is not deleted here.
    ZOMessageView *held = nullptr;
};

TEST_F(ZOWebViewExtensionsTest, QuotesCarryTheirDepthIntoCopiesAndReplies)
{
    ASSERT_TRUE(show("<blockquote>a<blockquote>b</blockquote></blockquote>c"));
    const zak::ZQuoteDepthText text = web()->quotedString(ZWebView::TextRange::Document);
    EXPECT_EQ(text.text, QStringLiteral("a\nb\nc"));
    // Ranges are start and length in "a\nb\nc": characters 0 and 1, "a" and its line break, have
    // depth 1, and 2 and 3, "b" and its break, depth 2. The "c" at 4 is outside the quotes and
    // gets no run.
    const QList<DepthRun> runs{{ZRange(0, 2), 1}, {ZRange(2, 2), 2}};
    EXPECT_EQ(text.runs, runs);

    // The in-process copy reply quoting reads keeps them.
    std::unique_ptr<QMimeData> data(
        held->mimeDataIn(ZOMessageView::CopyBody | ZOMessageView::CopyWhole, {ZAttributedStringPboardType}));
    // The fragment travels as an object and not as bytes, so it can only be fetched through the
    // local mime data class.
    auto *local = qobject_cast<ZLocalMimeData *>(data.get());
    ASSERT_TRUE(local);
    QTextDocument copied;
    // Inserting the fragment into an empty document gives the reply code a document to read, and
    // shows that the depths survive both steps.
    QTextCursor(&copied).insertFragment(local->object(ZAttributedStringPboardType).value<QTextDocumentFragment>());
    const ostrel::ZQuotedText quoted = ostrel::quotedTextOfDocument(&copied);
    EXPECT_EQ(quoted.text, QStringLiteral("a\nb\nc"));
    const QList<ostrel::ZQuoteRun> quotes{{ZRange(0, 2), 1}, {ZRange(2, 2), 2}};
    EXPECT_EQ(quoted.quotes, quotes);
}

TEST_F(ZOWebViewExtensionsTest, SelectionsKeepTheDepthsTheyCross)
{
    struct Case {
        const char *name;
        QByteArray page;
        QString from;
        int fromOffset;
        QString to;
        int toOffset;
        QString text;
        QList<DepthRun> runs;
    };
    const QByteArray quotedPage = "<p>first</p><blockquote><p>quoted text</p></blockquote><p>after</p>";
    // In the first case offset 7 of "quoted text" is the "t" of "text" and offset 3 of "after"
    // follows "aft", giving "text\naft". The run of 5 covers "text" and its line break. In the
    // second, "quoted" starts at 6, after "first" and the break. Runs count from the start of the
    // selection, not of the document.
    const QList<Case> cases{
        {"inside to after", quotedPage, "quoted", 7, "after", 3, "text\naft", {{ZRange(0, 5), 1}}},
        {"before to inside", quotedPage, "first", 0, "quoted", 6, "first\nquoted", {{ZRange(6, 6), 1}}},
        {"no quotes", "<p>one two</p><p>three</p>", "one", 4, "three", 2, "two\nth", {}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(show(c.page)) << c.name;
        select(c.from, c.fromOffset, c.to, c.toOffset);
        const zak::ZQuoteDepthText text = web()->quotedString(ZWebView::TextRange::Selection);
        EXPECT_EQ(text.text, c.text) << c.name;
        EXPECT_EQ(text.runs, c.runs) << c.name;
    }
}

TEST_F(ZOWebViewExtensionsTest, KeysScrollTheMessageViewsScrollArea)
{
    ASSERT_TRUE(show("<div style=\"height:5000px\">tall</div>"));
    QScrollBar *bar = scroll.verticalScrollBar();
    // The part gets its height some time after loading. 5000 pixels in a window of 300 leave a
    // range of well over 4000, and the cases need it settled, since they read the page step when
    // the list is built.
    ASSERT_TRUE(zServeUntil([&] { return bar->maximum() > 4000; })) << bar->maximum();
    ASSERT_TRUE(zServeUntil([&] { return web()->widget()->focusProxy() != nullptr; }));
    web()->widget()->focusProxy()->setFocus();

    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected; // -1: the maximum
    };
    // Far enough from both ends that a page step in either direction is not cut off. As every
    // handled key must end somewhere else, a key that does nothing fails, while the engine's own
    // keys must leave the bar at 2000.
    const int middle = 2000;
    const QList<Case> cases{
        {"Ctrl+Up: top", Qt::Key_Up, Qt::ControlModifier, 0},
        {"Ctrl+Down: bottom", Qt::Key_Down, Qt::ControlModifier, -1},
        {"Meta+Down: a page", Qt::Key_Down, Qt::MetaModifier, middle + bar->pageStep()},
        {"Meta+Up: a page back", Qt::Key_Up, Qt::MetaModifier, middle - bar->pageStep()},
        {"Down: a line", Qt::Key_Down, {}, middle + bar->singleStep()},
        {"Home: top", Qt::Key_Home, {}, 0},
        {"End: bottom", Qt::Key_End, {}, -1},
        {"Page Down", Qt::Key_PageDown, {}, middle + bar->pageStep()},
        {"Shift+Down: the engine's", Qt::Key_Down, Qt::ShiftModifier, middle},
        {"Alt+Down: the engine's", Qt::Key_Down, Qt::AltModifier, middle},
    };
    for (const Case &c : cases) {
        // Each case starts from the middle again, so none depends on where the one before it
        // ended.
        bar->setValue(middle);
        press(c.key, c.modifiers);
        // The maximum is read after the key press and not stored in the case, so a late change of
        // the page's height does not matter.
        EXPECT_EQ(bar->value(), c.expected < 0 ? bar->maximum() : c.expected) << c.name;
    }

    // Delete in a page that cannot be edited goes to the view's parent.
    int deletes = 0;
    struct ZDeleteCounter : QObject {
        int *count;
        explicit ZDeleteCounter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Backspace)
                ++*count;
            // The filter only counts. Returning false lets the event go on to the parent as usual.
            return false;
        }
    } counter(&deletes);
    QWidget *parent = web()->widget()->parentWidget();
    // A filter on the parent sees only what is delivered to the parent itself, so a count of 1
    // means the web view passed the key on exactly once.
    parent->installEventFilter(&counter);
    EXPECT_FALSE(web()->isEditable());
    press(Qt::Key_Backspace);
    EXPECT_EQ(deletes, 1);
    parent->removeEventFilter(&counter);
}

TEST_F(ZOWebViewExtensionsTest, KeysOfAPageThatScrollsItselfReachTheEngine)
{
    // Without a scroll area around it the page scrolls itself.
    ZOMessageView bare;
    // This view stands alone and the fixture's scroll area plays no part, so there is no scroll
    // bar to read and the position comes from the engine's page.
    bare.resize(500, 300);
    bare.show();
    bare.setMessage(webPageMessage("<div style=\"height:5000px\">tall</div>"), webPageAttributes());
    ASSERT_TRUE(zServeUntil([&] { return !bare.isLoading(); }, 20000));
    QWidget *widget = bare.webViews().at(0)->widget();
    ASSERT_TRUE(zServeUntil([&] { return widget->focusProxy() != nullptr; }));
    widget->focusProxy()->setFocus();
    QWebEnginePage *bareePage = qobject_cast<QWebEngineView *>(widget)->page();
    // The page takes input a moment after it shows: press until it moves.
    for (int attempt = 0; attempt < 10 && bareePage->scrollPosition().y() <= 0; ++attempt) {
        QTest::keyClick(widget->focusProxy(), Qt::Key_End);
        // The result is not needed here, as the loop's condition looks at the position again: up
        // to ten presses with a second each.
        zServeUntil([&] { return bareePage->scrollPosition().y() > 0; }, 1000);
    }
    EXPECT_GT(bareePage->scrollPosition().y(), 0) << "End went to the engine, which scrolled the page";
}

TEST_F(ZOWebViewExtensionsTest, FindGoesThroughTheEngine)
{
    ASSERT_TRUE(show("<p>foo Foo foo</p>"));
    // Backwards and case-sensitive from the end: the middle word.
    held->setFocus();
    // In "foo Foo foo" a backward search that ignored case would stop at the last word. Only one
    // that respects it selects "Foo".
    ASSERT_TRUE(held->searchFor("Foo", NSBackwardsSearch, true, 0));
    // The engine reports the selection later than searchFor() returns, hence the wait.
    EXPECT_TRUE(zServeUntil([&] { return web()->selectedString() == "Foo"; })) << web()->selectedString().toStdString();
    // A pattern is searched for as plain text.
    EXPECT_TRUE(held->searchFor("foo", NSCaseInsensitiveSearch, true, zak::ZTextFinderRegularExpression));
    // As a regular expression "f.o" would match "foo". Not finding it, although that option is
    // given, shows that the dot is taken literally.
    EXPECT_FALSE(held->searchFor("f.o", NSCaseInsensitiveSearch, true, zak::ZTextFinderRegularExpression));
}

TEST_F(ZOWebViewExtensionsTest, LinkTargetsShowAsPlainTextToolTips)
{
    // The address holds markup because Qt shows a tool tip that looks like rich text as such. The
    // link is a block of 300 by 100 pixels, so the pointer is sure to be over it.
    ASSERT_TRUE(show("<a href=\"https://example.org/a?b=<i>c</i>\" "
                     "style=\"display:block;width:300px;height:100px\">link</a>"));
    QWidget *widget = web()->widget();
    ASSERT_TRUE(zServeUntil([&] { return widget->focusProxy() != nullptr; }));
    for (int attempt = 0; attempt < 10 && widget->toolTip().isEmpty(); ++attempt) {
        // Moves one pixel further at each attempt, since a pointer that stays in place may cause
        // no new hover.
        QTest::mouseMove(widget->focusProxy(), QPoint(40 + attempt, 40));
        zServeUntil([&] { return !widget->toolTip().isEmpty(); }, 1000);
    }
    // Either form is plain text to the reader: the brackets percent-encoded by the engine, or
    // escaped as HTML entities.
    EXPECT_TRUE(widget->toolTip().contains(QLatin1String("https://example.org/a?b=%3Ci%3Ec%3C/i%3E")) ||
                widget->toolTip().contains(QLatin1String("https://example.org/a?b=&lt;i&gt;c&lt;/i&gt;")))
        << widget->toolTip().toStdString();
    EXPECT_FALSE(widget->toolTip().contains(QLatin1String("<i>")));
}

TEST_F(ZOWebViewExtensionsTest, AWiderWindowGivesAShorterPartItsHeightBack)
{
    // Narrowed before the page is shown, so the first layout already has the many short lines.
    scroll.resize(300, 400);
    ASSERT_TRUE(show("<p style=\"margin:0\">" + QByteArray("word ").repeated(150) + "</p>"));
    // Asks the view afresh at each call, so the waits below see the current layout and not a
    // stored number.
    const auto height = [&] { return held->webViewPlace(web()).height(); };
    ASSERT_TRUE(zServeUntil([&] { return height() > 200; })) << height();
    const int narrow = height();
    // The document, now a few lines, is shorter than the view it had.
    scroll.resize(900, 400);
    // Three times the width leaves about a third of the lines, well under the half that is asked
    // for. A view that only ever grew would stay at the narrow height.
    EXPECT_TRUE(zServeUntil([&] { return height() < narrow / 2; })) << narrow << " then " << height();
    EXPECT_GT(height(), 0);
}

TEST_F(ZOWebViewExtensionsTest, PagesPastTheWalksBoundsGiveTheirPlainText)
{
    // Narrow, so that the cost is the nodes' and not a page thousands of
    // pixels wide. The engine's parser nests at most 512 deep and takes
    // minutes over 100,000 nested quotes (the walk's own test has those).
    const QByteArray narrow = "<style>blockquote{margin:0}</style>";
    // The quotes are never closed, which HTML allows. The margins are set to 0 above, as 5000
    // indents would otherwise make the page extremely wide.
    const QByteArray deep = narrow + QByteArray("<blockquote>").repeated(5000) + "deep";
    QByteArray wide = narrow;
    // Each turn adds three nodes, the element, its text and the space after it, so the page has
    // about 303,000 of them side by side.
    for (int i = 0; i < 101000; ++i)
        wide += "<i>x</i> ";
    for (const QByteArray &page : {deep, wide}) {
        // Set up before the page is shown, so lines logged during loading count too, and renewed
        // for each page.
        ZWalkLog log;
        ASSERT_TRUE(show(page, 180000));
        const zak::ZQuoteDepthText text = web()->quotedString(ZWebView::TextRange::Document);
        EXPECT_FALSE(text.text.isEmpty());
        // The deep page only has to give its text. The wide one must also come back without runs,
        // and the log must say so once.
        if (page == wide) {
            EXPECT_TRUE(text.runs.isEmpty());
            EXPECT_EQ(ZWalkLog::lines().size(), 1) << ZWalkLog::lines().join(u'\n').toStdString();
        }
        // The view still answers keys.
        web()->widget()->focusProxy()->setFocus();
        // Starts at the top, so that End has to move the bar to reach the maximum.
        scroll.verticalScrollBar()->setValue(0);
        press(Qt::Key_End);
        EXPECT_EQ(scroll.verticalScrollBar()->value(), scroll.verticalScrollBar()->maximum());
    }
}

} // namespace
