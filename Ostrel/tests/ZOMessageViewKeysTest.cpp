// The message view on the keyboard: Tab goes from the header to the body
// view and from the last one out to the next view of the window, past the
// links of the text, also after a second rendering made its views anew; a
// screen reader hears the views by name.
#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/tests/ZAccessibilityRecorder.h"
#include "ZMessage/mime/ZMessage.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

std::shared_ptr<ZMessage> plainMessage(const QByteArray &word)
{
    return std::make_shared<ZMessage>(nullptr, "Subject: keys\r\n\r\nbody " + word + "\r\n");
}

TEST(ZOMessageViewKeysTest, TabLeavesTheLastViewForTheNextViewOutside)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit(&window);
    auto *scroll = new QScrollArea(&window);
    auto *after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(scroll);
    layout->addWidget(after);
    auto *view = new ZOMessageView;
    scroll->setWidgetResizable(true);
    scroll->setWidget(view);
    window.resize(500, 500);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    ostrel::ZODisplayAttributes attributes = ostrel::ZOViewerTextAttributesDictionary();
    attributes.showHTML = true;
    // The second rendering's views are new children, which Qt puts last.
    for (const QByteArray word : {"one", "two"}) {
        view->setMessage(plainMessage(word), attributes);
        QTextDocument header;
        header.setPlainText(QStringLiteral("Subject: keys"));
        view->setHeaderText(&header);
        view->setShowsHeader(true);
        const QList<ZOTextView *> bodies = view->bodyViews();
        ASSERT_EQ(bodies.size(), 1);
        EXPECT_EQ(view->firstKeyView(), view->headerView());
        EXPECT_EQ(view->lastKeyView(), bodies.last());
        EXPECT_EQ(view->nextKeyViewOutside(), after);
        EXPECT_EQ(view->previousKeyViewOutside(), before);

        view->headerView()->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(zServeUntil([&] { return view->headerView()->hasFocus(); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), bodies.last());
        // Links in the text do not hold Tab.
        for (const char *url : {"http://example.com/a", "http://example.com/b"}) {
            QTextCursor end(bodies.last()->document());
            end.movePosition(QTextCursor::End);
            QTextCharFormat link;
            link.setAnchor(true);
            link.setAnchorHref(QString::fromLatin1(url));
            end.insertText(QStringLiteral(" link"), link);
            end.insertText(QStringLiteral(" "), QTextCharFormat());
        }
        ASSERT_TRUE(bodies.last()->selectNextLink(true));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), after) << word.constData();

        ZAccessibilityRecorder reader;
        for (QWidget *text : {static_cast<QWidget *>(view->headerView()), static_cast<QWidget *>(bodies.last())}) {
            QAccessibleInterface *seen = QAccessible::queryAccessibleInterface(text);
            ASSERT_NE(seen, nullptr);
            EXPECT_FALSE(seen->text(QAccessible::Name).isEmpty()) << "a named text";
            EXPECT_NE(seen->textInterface(), nullptr) << "whose text a reader can read";
            EXPECT_NE(seen->role(), QAccessible::NoRole);
            EXPECT_NE(seen->role(), QAccessible::Client);
        }
    }
}

} // namespace
