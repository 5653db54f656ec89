#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextView.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class KeyEater : public QObject, public ZTextViewHandleKeyDownEvent {
public:
    int keys = 0;
    bool textViewHandleKeyDownEvent(ZTextView *, QKeyEvent *) override
    {
        ++keys;
        return true;
    }
};

class ZTextViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        view = new ZTextView(&window);
        after = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(view);
        layout->addWidget(after);
        window.resize(300, 300);
        window.show();
        window.activateWindow();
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
    view->document()->documentLayout()->documentSize();
    QTest::qWait(1);
    view->viewport()->repaint();
    EXPECT_EQ(requests, QStringList{"cid:part1@example"}) << "only the message's own parts";

    requests.clear();
    view->setAllowsRemoteContent(true);
    view->setHtml(html + QStringLiteral("<i>again</i>"));
    view->document()->documentLayout()->documentSize();
    view->viewport()->repaint();
    requests.sort();
    EXPECT_EQ(requests, (QStringList{"cid:part1@example", "http://tracker.example/pixel.png",
                                     "https://tracker.example/b.png"}))
        << "remote content when the caller allowed it; never local files";
    EXPECT_FALSE(view->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname")))
                     .toByteArray()
                     .size());
}

TEST_F(ZTextViewTest, WebAndMailLinksOpenAtOnceOthersAskFirst)
{
    QStringList opened;
    QStringList asked;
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
        Q_EMIT view->anchorClicked(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(asked.size(), c.asks ? 1 : 0);
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
    }
}

TEST_F(ZTextViewTest, ReadOnlyViewsMoveTheFocusAndScrollSideways)
{
    view->setReadOnly(true);
    view->setLineWrapMode(QTextEdit::NoWrap);
    view->setPlainText(QString(2000, u'x'));
    QScrollBar *bar = view->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), bar->pageStep());

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int from;
        int to;
    };
    const int step = bar->singleStep();
    const int page = bar->pageStep();
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, 0, step},
        {Qt::Key_Right, Qt::ControlModifier, 0, page},
        {Qt::Key_Left, Qt::ControlModifier, page + step, step},
        {Qt::Key_Right, Qt::MetaModifier, 0, bar->maximum()},
        {Qt::Key_Left, Qt::MetaModifier, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << int(c.modifiers));
        bar->setValue(c.from);
        QTest::keyClick(view, c.key, c.modifiers);
        EXPECT_EQ(bar->value(), c.to);
    }

    QTextBrowser usual;
    usual.setLineWrapMode(QTextEdit::NoWrap);
    usual.setPlainText(view->toPlainText());
    usual.resize(view->size());
    usual.show();
    for (QTextEdit *edit : {static_cast<QTextEdit *>(view), static_cast<QTextEdit *>(&usual)}) {
        edit->moveCursor(QTextCursor::Start);
        edit->horizontalScrollBar()->setValue(page);
        QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
    }
    EXPECT_EQ(bar->value(), usual.horizontalScrollBar()->value()) << "shift and an arrow as usual";

    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus()) << "Tab moves on";
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus()) << "Shift-Tab moves back";

    KeyEater eater;
    view->setDelegate(&eater);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(eater.keys, 2);
    EXPECT_TRUE(view->hasFocus()) << "the delegate took even Tab";

    view->setReadOnly(false);
    view->setPlainText(QString());
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("\t")) << "an editable view types Tab";
    EXPECT_EQ(eater.keys, 2) << "and keeps its keys from the delegate";
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus()) << "Shift-Tab moves back from an editable view too";
}

TEST_F(ZTextViewTest, OwnStyledTextTravelsBetweenViewsAsItself)
{
    ZTextView target;
    target.setReadOnly(false);
    target.setStoresResourceForkAndFinderInfo(true);
    view->setHtml(QStringLiteral("plain <b>bold</b>"));
    view->selectAll();
    view->copy();
    const auto *copied = qobject_cast<const ZLocalMimeData *>(QApplication::clipboard()->mimeData());
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->hasObject(ZAttributedStringPboardType));
    target.paste();
    EXPECT_EQ(target.toPlainText(), QStringLiteral("plain bold"));
    QTextCursor probe(target.document());
    probe.setPosition(8);
    EXPECT_EQ(probe.charFormat().fontWeight(), QFont::Bold);

    QApplication::clipboard()->setText(QStringLiteral(" other"));
    target.paste();
    EXPECT_EQ(target.toPlainText(), QStringLiteral("plain bold other")) << "another program's text the usual way";

    QTextCharFormat retained;
    retained.setProperty(zak::ZHTMLTreeRetainProperty, 1);
    QTextCursor all(view->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(retained);
    view->selectAll();
    view->copy();
    copied = qobject_cast<const ZLocalMimeData *>(QApplication::clipboard()->mimeData());
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->hasObject(ZAttributedStringPboardType)) << "text of an HTML tree is not copied as itself";
}
