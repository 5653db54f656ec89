#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextView.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZAppKit/text/ZTextViewExtensions.h"
#include "ZTextTestSupport.h"
#include "ZBasic/files/ZFileManagerExtensions.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// A delegate that claims each key it is offered: returning true tells the view to do nothing more
// with it. The count shows whether the view asked at all, which an unchanged view alone would not
// prove.
class KeyEater : public QObject, public ZTextViewHandleKeyDownEvent {
public:
    int keys = 0;
    bool textViewHandleKeyDownEvent(ZTextView *, QKeyEvent *) override
    {
        ++keys;
        return true;
    }
};

// Stands in for the desktop's handler of a URL scheme: what ZWorkspace opens
// arrives here.
class OpenedURLs : public QObject {
    Q_OBJECT
public:
    explicit OpenedURLs(QStringList schemes) : m_schemes(std::move(schemes))
    {
        // Handlers are registered for the whole process, one for each scheme. Qt finds the method
        // by its name, so "open" has to remain a slot that takes a QUrl; renaming it would still
        // compile and then record nothing.
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~OpenedURLs() override
    {
        // Gives back the same schemes the constructor took, so later tests open such URLs in the
        // usual way again.
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url.toString(); }

private:
    // Kept so that the destructor gives up exactly the schemes that were registered.
    QStringList m_schemes;
};

// Each test begins with the view shown and holding the focus between two other fields. The
// children belong to the window, a plain member, and go with it when the test ends.
class ZTextViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        // Qt's default Tab order follows the order in which the widgets are made: before, view,
        // after. The focus tests count on it, so these three constructions must keep their order.
        before = new QLineEdit(&window);
        view = new ZTextView(&window);
        after = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(view);
        layout->addWidget(after);
        window.resize(300, 300);
        window.show();
        window.activateWindow();
        // A window system activates windows in its own time, and a widget has the keyboard focus
        // only in an active window. A fatal failure here makes googletest skip the test body, so
        // no key test runs without focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
    }

    QWidget window;
    QLineEdit *before = nullptr;
    ZTextView *view = nullptr;
    QLineEdit *after = nullptr;
};

} // namespace

// The handler answers every request with an empty variant, so nothing is fetched and just the list
// of requested URLs counts. The five images cover two web addresses, one part of the message, one
// local file and one relative name.
TEST_F(ZTextViewTest, MailLoadsNoRemoteResourceUnlessAllowed)
{
    QStringList requests;
    view->setResourceHandler([&](int, const QUrl &url) {
        requests << url.toString();
        return QVariant();
    });
    const QString html = QStringLiteral("<p>Hello<img src=\"http://tracker.example/pixel.png\">"
                                        "<img src=\"https://tracker.example/b.png\"><img src=\"cid:part1@example\">"
                                        "<img src=\"file:///etc/hostname\"><img src=\"other.png\"></p>");
    view->setHtml(html);
    // Images are asked for when the text is laid out or painted. Asking for the document's size
    // forces the layout, the short wait lets posted events run, and the repaint forces the
    // painting, so a late request would still be in the list when it is compared.
    view->document()->documentLayout()->documentSize();
    QTest::qWait(1);
    view->viewport()->repaint();
    // The whole list is compared, so a second request for the same part would fail as well as a
    // foreign one.
    EXPECT_EQ(requests, QStringList{"cid:part1@example"}) << "only the message's own parts";

    requests.clear();
    view->setAllowsRemoteContent(true);
    view->setHtml(html + QStringLiteral("<i>again</i>"));
    view->document()->documentLayout()->documentSize();
    view->viewport()->repaint();
    // Sorting frees the comparison from the order of requests. With remote content allowed, three
    // of the five images arrive at the handler: the part and the two web ones. The local file and
    // the relative name still do not.
    requests.sort();
    EXPECT_EQ(requests, (QStringList{"cid:part1@example", "http://tracker.example/pixel.png",
                                     "https://tracker.example/b.png"}))
        << "remote content when the caller allowed it; never local files";
    // Asks the view directly, past any layout, while remote content is still allowed: even then a
    // local file yields no bytes.
    EXPECT_FALSE(view->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname")))
                     .toByteArray()
                     .size());
}

// The opener and the question are both replaced, so each case shows two things apart: whether the
// user was asked and whether the link was opened.
TEST_F(ZTextViewTest, WebAndMailLinksOpenAtOnceOthersAskFirst)
{
    QStringList opened;
    QStringList asked;
    // Captured by reference, so the question gives whatever answer the loop has set for the
    // current case.
    bool answer = false;
    view->setLinkOpener([&](const QUrl &url) { opened << url.toString(); });
    view->setLinkQuestion([&](const QUrl &url) {
        asked << url.toString();
        return answer;
    });
    struct Case {
        const char *url;
        bool answer;
        bool asks;
        bool opens;
    };
    // A link opens if it needs no question or if the question is answered yes. The last two rows
    // use one URL with both answers: x-handler:run with no opens nothing, with yes it opens. The
    // capital HTTPS row checks that the case of a scheme makes no difference.
    const Case cases[] = {
        {"http://example.com/", false, false, true},   {"HTTPS://example.com/", false, false, true},
        {"mailto:ann@example.com", false, false, true}, {"file:///etc/passwd", false, true, false},
        {"x-handler:run", false, true, false},          {"x-handler:run", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        asked.clear();
        answer = c.answer;
        // Emitting the signal stands for a click, so the test needs no pixel position of a link.
        Q_EMIT view->anchorClicked(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(asked.size(), c.asks ? 1 : 0);
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
    }
}

TEST_F(ZTextViewTest, ReadOnlyViewsMoveTheFocusAndScrollSideways)
{
    view->setReadOnly(true);
    view->setLineWrapMode(QTextEdit::NoWrap);
    // One unwrapped line of 2000 characters is far wider than the window, which gives the
    // horizontal bar a long way to go.
    view->setPlainText(QString(2000, u'x'));
    QScrollBar *bar = view->horizontalScrollBar();
    // A scroll bar cuts values to its range. Without more than a page of range, the page row could
    // not be told from the row that goes to the end.
    ASSERT_GT(bar->maximum(), bar->pageStep());

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int from;
        int to;
    };
    const int step = bar->singleStep();
    const int page = bar->pageStep();
    // Each row puts the bar at its first number and expects the second after one key. For example,
    // Left with the Meta modifier starts at page + step, goes back one page and must stop at step.
    // Starting there rather than at page keeps the result away from 0, where a jump to the start
    // would look the same.
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, 0, step},
        // The control key (the logo key) pages, the command key (Ctrl) goes to the end.
        {Qt::Key_Right, Qt::MetaModifier, 0, page},
        {Qt::Key_Left, Qt::MetaModifier, page + step, step},
        {Qt::Key_Right, Qt::ControlModifier, 0, bar->maximum()},
        {Qt::Key_Left, Qt::ControlModifier, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << int(c.modifiers));
        bar->setValue(c.from);
        QTest::keyClick(view, c.key, c.modifiers);
        EXPECT_EQ(bar->value(), c.to);
    }

    // A plain QTextBrowser serves as the measure here: same text, wrapping and size, same key, and
    // the two bars must end alike. That avoids writing down a number that depends on Qt's own
    // cursor scrolling.
    QTextBrowser usual;
    usual.setLineWrapMode(QTextEdit::NoWrap);
    usual.setPlainText(view->toPlainText());
    usual.resize(view->size());
    usual.show();
    for (QTextEdit *edit : {static_cast<QTextEdit *>(view), static_cast<QTextEdit *>(&usual)}) {
        // The cursor is moved before the bar is set, because moving it scrolls it into view and
        // would undo the value.
        edit->moveCursor(QTextCursor::Start);
        edit->horizontalScrollBar()->setValue(page);
        QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
    }
    EXPECT_EQ(bar->value(), usual.horizontalScrollBar()->value()) << "shift and an arrow as usual";

    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus()) << "Tab moves on";
    // The Tab before took the focus away, and the view has to hold it again for the next key to
    // test anything.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus()) << "Shift-Tab moves back";

    // The view is still read-only here. Both keys go to the delegate, and since it claims them,
    // neither the focus nor the text may react.
    KeyEater eater;
    view->setDelegate(&eater);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(eater.keys, 2);
    EXPECT_TRUE(view->hasFocus()) << "the delegate took even Tab";

    // The delegate stays set while the view becomes editable, so the count still being 2 after
    // another Tab shows that the delegate was not asked for it.
    view->setReadOnly(false);
    view->setPlainText(QString());
    // In an editable view the two directions differ: Tab is text, while Shift-Tab still serves to
    // leave the view.
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("\t")) << "an editable view types Tab";
    EXPECT_EQ(eater.keys, 2) << "and keeps its keys from the delegate";
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus()) << "Shift-Tab moves back from an editable view too";
}

TEST_F(ZTextViewTest, TabLeavesAndControlTabGoesFromLinkToLinkAndReturnOpensIt)
{
    // The scheme x-handler is registered too, although its link must not open: if the view ignored
    // the refusal, the URL would show up in the list instead of being lost on the desktop.
    OpenedURLs desktop({QStringLiteral("http"), QStringLiteral("mailto"), QStringLiteral("x-handler")});
    QStringList asked;
    // Only the question is replaced and no opener is set, so links take the view's default way out
    // to the desktop's handlers.
    view->setLinkQuestion([&](const QUrl &url) {
        asked << url.toString();
        return false;
    });
    view->setReadOnly(true);
    view->setHtml(QStringLiteral("<p>See <a href=\"http://example.com/a\">the page</a>, write to "
                                 "<a href=\"mailto:ann@example.com\">Ann</a> or "
                                 "<a href=\"x-handler:run\">run it</a>.</p>"));
    // Keys go to the native window instead of the view, so they pass through the application's key
    // handling and reach whichever widget has the focus. The local name hides the fixture's
    // member, hence the explicit this.
    QWindow *window = this->window.windowHandle();
    // A chosen link shows itself as the selected text. The answer is empty both when no link is
    // chosen and when the view lacks the focus, so the steps that expect it to be empty check the
    // focus first.
    auto focusedLink = [&] { return view->hasFocus() ? view->textCursor().selectedText() : QString(); };

    // A view full of links is one stop of Tab, either way.
    before->setFocus();
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(focusedLink(), QString()) << "coming in chooses no link";
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus()) << "Tab leaves the view past its links";
    QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus()) << "Shift-Tab leaves it backwards";

    // From here the choice moves over three links in document order: the page, Ann, run it, then
    // round to the page, and backwards to run it and Ann. Each expectation starts from the link
    // the step before it left chosen.
    view->setFocus();
    QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focusedLink(), QStringLiteral("the page")) << "Control-Tab chooses the first link";
    // Return acts on the link that is chosen now. An http link is opened without a question, so
    // the list of questions stays empty until the third link.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(desktop.urls, QStringList{"http://example.com/a"}) << "through the workspace";
    QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focusedLink(), QStringLiteral("Ann"));
    QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focusedLink(), QStringLiteral("run it"));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(asked, QStringList{"x-handler:run"}) << "the rule of a click: other schemes ask first";
    EXPECT_EQ(desktop.urls.size(), 1) << "and a no opens nothing";
    QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focusedLink(), QStringLiteral("the page")) << "past the last link round to the first";
    QTest::keyClick(window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(focusedLink(), QStringLiteral("run it")) << "and back round to the last";
    QTest::keyClick(window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(focusedLink(), QStringLiteral("Ann"));

    // New contents without anchors. The selection is read before the key and compared after it, so
    // the test does not depend on what setHtml leaves selected.
    view->setHtml(QStringLiteral("<p>no links</p>"));
    const QString selected = view->textCursor().selectedText();
    QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(view->hasFocus()) << "without links Control-Tab stays";
    EXPECT_EQ(view->textCursor().selectedText(), selected) << "and chooses nothing";
}

// Copying puts the view's own kind of object on the clipboard beside the usual formats, and
// another view prefers it when pasting. Text marked as belonging to an HTML tree is the exception,
// checked at the end.
TEST_F(ZTextViewTest, OwnStyledTextTravelsBetweenViewsAsItself)
{
    ZTextView target;
    target.setReadOnly(false);
    target.setStoresResourceForkAndFinderInfo(true);
    view->setHtml(QStringLiteral("plain <b>bold</b>"));
    view->selectAll();
    view->copy();
    // The cast works as long as the clipboard still hands out the very object the view put there;
    // a general QMimeData would give null and stop the test.
    const auto *copied = qobject_cast<const ZLocalMimeData *>(QApplication::clipboard()->mimeData());
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->hasObject(ZAttributedStringPboardType));
    target.paste();
    EXPECT_EQ(target.toPlainText(), QStringLiteral("plain bold"));
    QTextCursor probe(target.document());
    // A cursor reports the format of the character before it. "plain " takes positions 0 to 5, so
    // position 8 looks at the second letter of "bold".
    probe.setPosition(8);
    EXPECT_EQ(probe.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(target.textCursor().selectedText(), QStringLiteral("plain bold")) << "the pasted text is selected";

    // A paste replaces the selection, and the pasted text is still selected, so the cursor must go
    // to the end first or " other" would take its place.
    target.moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(QStringLiteral(" other"));
    target.paste();
    EXPECT_EQ(target.toPlainText(), QStringLiteral("plain bold other")) << "another program's text the usual way";

    QTextCharFormat retained;
    retained.setProperty(zak::ZHTMLTreeRetainProperty, 1);
    // Merging adds the property to the whole document and leaves the other formatting as it was,
    // so the mark is the one difference from the first copy.
    QTextCursor all(view->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(retained);
    view->selectAll();
    view->copy();
    // Fetched again because the clipboard owns its data and drops the earlier object when new
    // contents arrive; the old pointer must not be used past that.
    copied = qobject_cast<const ZLocalMimeData *>(QApplication::clipboard()->mimeData());
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->hasObject(ZAttributedStringPboardType)) << "text of an HTML tree is not copied as itself";
}

namespace {

// Pastes the paths as file URLs and answers the wrappers of the attachments
// the view then holds, in order.
std::vector<std::shared_ptr<ZFileWrapper>> pasteFiles(ZTextView *view, const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
    view->paste();
    // The whole document is searched, not just what this paste added. Attachments from an earlier
    // paste are therefore in the answer too, and a caller that wants only new ones has to empty
    // the view first.
    std::vector<std::shared_ptr<ZFileWrapper>> wrappers;
    const QString text = zak::documentText(view->document());
    for (int at = 0; at < text.size(); ++at) {
        QTextCursor cursor(view->document());
        // The format belongs to the character before the cursor, so the character at index 0 is
        // read with the cursor at 1.
        cursor.setPosition(at + 1);
        if (text[at] == QChar::ObjectReplacementCharacter)
            wrappers.push_back(zak::fileWrapperOfAttachment(cursor.charFormat()));
    }
    return wrappers;
}

} // namespace

TEST_F(ZTextViewTest, DroppedFilesBecomeAttachmentsInOrder)
{
    QTemporaryDir dir;
    // The names are chosen so that sorting them would reverse the order of pasting; the result
    // must follow the pasted list.
    const QString first = dir.filePath(QStringLiteral("b-report.pdf"));
    const QString second = dir.filePath(QStringLiteral("a-notes.txt"));
    for (const QString &path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The eight letters are filled up with zero bytes to sixteen, beside a second block of
    // sixteen. Only the second file gets this and a resource fork, so the two wrappers can be told
    // apart by their attributes.
    ASSERT_TRUE(zb::ZB_setFinderInfo(QByteArray("TEXTttxt", 8) + QByteArray(8, '\0'), QByteArray(16, '\0'), second));
    ASSERT_TRUE(zb::ZB_setResourceFork(QByteArray("fork"), second));
    view->setReadOnly(false);
    view->setPlainText(QStringLiteral("ab"));
    // textCursor() gives a copy, so moving it does nothing until it is set back. Position 1 lies
    // between "a" and "b".
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(1);
    view->setTextCursor(cursor);

    // Without either switch the paths are pasted the usual way.
    EXPECT_TRUE(pasteFiles(view, {first}).empty());
    // The paste before this put a path into the text, so the starting point is made anew.
    view->setPlainText(QStringLiteral("ab"));
    cursor.setPosition(1);
    view->setTextCursor(cursor);

    view->setStoresResourceForkAndFinderInfo(true);
    // The path without a file stands between two real ones, which shows that skipping it neither
    // ends the paste nor leaves a gap.
    const auto wrappers = pasteFiles(view, {first, dir.filePath(QStringLiteral("missing")), second});
    ASSERT_EQ(wrappers.size(), 2u) << "a path that names nothing is skipped";
    EXPECT_EQ(wrappers[0]->filename(), QStringLiteral("b-report.pdf"));
    EXPECT_EQ(wrappers[1]->filename(), QStringLiteral("a-notes.txt"));
    EXPECT_EQ(zak::documentText(view->document()), QStringLiteral("a\uFFFC\uFFFCb"));
    // The two attachments take one character each, at positions 1 and 2, so the selection runs
    // from 1 to 3.
    EXPECT_EQ(view->textCursor().selectionStart(), 1);
    EXPECT_EQ(view->textCursor().selectionEnd(), 3) << "the attachments are selected";
    EXPECT_TRUE(wrappers[0]->fileAttributes().isEmpty());
    EXPECT_EQ(wrappers[1]->fileAttributes().value(ZResourceForkAttribute).toByteArray(), "fork");
    EXPECT_EQ(wrappers[1]->fileAttributes().value(ZFinderInfoAttribute).toByteArray().left(8), "TEXTttxt");

    // An empty list of files changes nothing.
    EXPECT_EQ(pasteFiles(view, {}).size(), 2u);
    EXPECT_EQ(zak::documentText(view->document()), QStringLiteral("a\uFFFC\uFFFCb"));

    // Copied to another view of the process, the attachments are made anew
    // from the same wrappers.
    view->selectAll();
    view->copy();
    ZTextView other;
    other.setReadOnly(false);
    other.setStoresResourceForkAndFinderInfo(true);
    other.paste();
    QTextCursor probe(other.document());
    // Position 3 looks back at character 2, the second attachment. Comparing the shared pointers
    // proves that it is the same wrapper object and not an equal copy.
    probe.setPosition(3);
    EXPECT_EQ(zak::fileWrapperOfAttachment(probe.charFormat()), wrappers[1]);

    // A read-only view takes no file.
    view->setPlainText(QString());
    // The view was emptied first, so any attachment found now would have come from this paste.
    view->setReadOnly(true);
    EXPECT_TRUE(pasteFiles(view, {first}).empty());
}

// Pastes one link twice, with resolving off and then on. The name and the kind of the wrapper must
// change together: link.txt as a link, or target.txt as an ordinary file.
TEST_F(ZTextViewTest, SymbolicLinksResolvedOnlyWhenAsked)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(target, link));
    view->setReadOnly(false);
    view->setStoresResourceForkAndFinderInfo(true);
    for (const bool resolves : {false, true}) {
        SCOPED_TRACE(resolves);
        view->setResolvesAliases(resolves);
        // Emptied on each round, because the helper counts every attachment in the document and
        // the second round would otherwise find two.
        view->setPlainText(QString());
        const auto wrappers = pasteFiles(view, {link});
        ASSERT_EQ(wrappers.size(), 1u);
        EXPECT_EQ(wrappers[0]->filename(), resolves ? QStringLiteral("target.txt") : QStringLiteral("link.txt"));
        EXPECT_EQ(wrappers[0]->isSymbolicLink(), !resolves);
    }
}

TEST_F(ZTextViewTest, ZoomLaysTheTextOutAgainAtTheScale)
{
    QFont font = zTestFixedFont();
    // A QFont holds either a pixel size or a point size, so this replaces the 12 pixels of the
    // shared font and lets the test cover text measured in points.
    font.setPointSize(10);
    QTextDocument *document = view->document();
    document->setDefaultFont(font);
    ZTextAttachmentCell::registerWithDocument(document);
    // At 40 pixels the image is much taller than a line of 10 point text, so the height of its
    // block follows the image.
    QImage icon(24, 40, QImage::Format_RGB32);
    icon.fill(Qt::red);
    document->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:icon")), icon);
    view->setHtml(QStringLiteral("<p>word word word word word word word word word word word word</p>"
                                 "<p><img src=\"cid:icon\"></p><p></p>"));
    QTextCharFormat attachment;
    zak::swapAttachmentCellWithAttributedString(&attachment, QString(), icon);
    // The last block is the empty paragraph at the end of the HTML, which puts the attachment
    // alone on its line.
    QTextCursor(document->lastBlock()).insertText(QString(QChar::ObjectReplacementCharacter), attachment);

    // The first block: one line of text (two once zoomed); the others: the
    // image and the attachment, each alone on its line.
    const auto heights = [&] {
        // Asking the layout for each block's rectangle gives one height for each paragraph, in
        // document order: words, image, attachment.
        QList<qreal> all;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            all.append(document->documentLayout()->blockBoundingRect(block).height());
        return all;
    };
    const auto wordRect = [&] { return zak::boundingRectForCharacterRange(view, ZRange(0, 1)); };
    const QList<qreal> plain = heights();
    const QRect plainWord = wordRect();
    ASSERT_EQ(plain.size(), 3);

    view->setScaleFactor(QSizeF(2, 2));
    const QList<qreal> zoomed = heights();
    // Two pixels of tolerance leave room for rounding glyph sizes to whole pixels.
    EXPECT_NEAR(wordRect().height(), 2.0 * plainWord.height(), 2) << "text in points";
    EXPECT_NEAR(wordRect().width(), 2.0 * plainWord.width(), 2);
    // Doubled letters alone would give about twice the height. The words also need a further line
    // at that size, so the block must exceed it: two lines in place of one come to about four
    // times.
    EXPECT_GT(zoomed[0], 2 * plain[0]) << "twice as high and wrapped to more lines";
    EXPECT_NEAR(zoomed[1], 2 * plain[1], 4) << "images grow alike";
    EXPECT_NEAR(zoomed[2], 2 * plain[2], 4) << "attachments grow alike";
    // Each word and its space take five characters, so index 30 is the first letter of a word. The
    // point is one pixel inside that letter's left edge at half its height; turning it back into
    // an index must give 30 again, which fails if one of the two directions forgets the scale.
    const QRect sixth = zak::boundingRectForCharacterRange(view, ZRange(30, 1));
    EXPECT_EQ(zak::characterIndexForPoint(view, sixth.topLeft() + QPoint(1, sixth.height() / 2)), 30)
        << "clicks find the characters they hit";

    view->setScaleFactor(QSizeF(1, 1));
    // Compared exactly, without tolerance: going back to a scale of 1 must not leave a remainder
    // of the zoom.
    EXPECT_EQ(heights(), plain);
    EXPECT_EQ(wordRect(), plainWord);
}

#include "ZTextViewTest.moc"
