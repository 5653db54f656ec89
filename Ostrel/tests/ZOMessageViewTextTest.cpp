// The message view as one document: its text with and without the header,
// the selection across views, and what a copy puts on the clipboard (the
// quoting form without the usenet signature when the settings say so).
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZAppKit/text/ZTextView.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds one message view from a header and three body pieces, then checks the text it joins, the
// selections it gathers and the clipboard data it makes. SetUp fills the view anew for each test,
// and the order of its three appends fixes both the expected strings and the view indexes 0 to 2.
// The quoting setting lives in a shared object outside the view, so TearDown puts it back. The
// copy test switches that setting between two copies and reads the rich form back through
// objectText.
class ZOMessageViewTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A plain run, an HTML part and a plain run ending in a signature:
        // three body views.
        const ostrel::ZOTextAttributes plain = ostrel::ZOViewerPlainTextAttributes();
        view.appendText(QStringLiteral("Hello there"), plain);
        view.addHTMLWithData("<p>Some <b>bold</b> news</p>", QString(), QString());
        view.appendText(QStringLiteral("Bye\n-- \nName\nCompany"), plain);
        QTextDocument header;
        header.setPlainText(QStringLiteral("Subject: text"));
        view.setHeaderText(&header);
        view.setShowsHeader(true);
        // A fatal failure here keeps the test body from running, which matters because the tests
        // reach into the list with at(0) to at(2).
        ASSERT_EQ(view.bodyViews().size(), 3);
    }
    void TearDown() override { ZComposeProperty::sharedProperty()->setRemovesUsenetSignatureWhenQuotingAll(false); }

    // Null data, or data that is not a ZLocalMimeData, gives an empty string. A check that some
    // word is absent would pass on that, so pair it with one for text that must be there.
    static QString objectText(const QMimeData *data)
    {
        const auto *local = qobject_cast<const ZLocalMimeData *>(data);
        return local ? local->object(ZAttributedStringPboardType).value<QTextDocumentFragment>().toPlainText()
                     : QString();
    }

    ZOMessageView view;
};

TEST_F(ZOMessageViewTextTest, JoinsTheViewsWithTheHeaderApart)
{
    const QString body = QStringLiteral("Hello there\nSome bold news\nBye\n-- \nName\nCompany");
    EXPECT_EQ(view.bodyString().trimmed(), body);
    EXPECT_EQ(view.string().trimmed(), "Subject: text\n\n" + body);
    EXPECT_EQ(view.headerString(), "Subject: text");
    view.setShowsHeader(false);
    EXPECT_EQ(view.string().trimmed(), body) << "no empty line without the header";
    EXPECT_TRUE(view.headerString().isNull());

    // A selection in the second and third views only.
    EXPECT_FALSE(view.hasSelection());
    for (int index : {1, 2}) {
        ZOTextView *text = view.bodyViews().at(index);
        QTextCursor cursor(text->document());
        cursor.setPosition(0);
        // KeepAnchor moves only the cursor's end, so characters 0 to 3 are selected: "Some" in the
        // second view, but "Bye" plus its line break in the third. That break is the last "\n" of
        // the expected string; the one between the words comes from joining the views.
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
    }
    EXPECT_TRUE(view.hasSelection());
    EXPECT_EQ(view.selectedString(), "Some\nBye\n");
    view.deselectAll();
    EXPECT_FALSE(view.hasSelection());
}

TEST_F(ZOMessageViewTextTest, CopiesTheAreaInEveryTypeAsked)
{
    EXPECT_EQ(view.mimeDataIn(ZOMessageView::CopyBody, {QStringLiteral("image/png")}), nullptr);

    ZComposeProperty::sharedProperty()->setRemovesUsenetSignatureWhenQuotingAll(true);
    const int all = ZOMessageView::CopyHeader | ZOMessageView::CopyBody | ZOMessageView::CopyWhole;
    std::unique_ptr<QMimeData> data(view.mimeDataIn(all, ZOMessageView::writablePasteboardTypes()));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->text().contains(QLatin1String("Company"))) << "the text stays whole";
    EXPECT_TRUE(data->data(QStringLiteral("text/rtf")).contains("\\b"));
    EXPECT_TRUE(data->data(QStringLiteral("text/rtf")).contains("Company"));
    const QString quoted = objectText(data.get());
    EXPECT_TRUE(quoted.startsWith(QLatin1String("Subject: text\n\nHello there"))) << qPrintable(quoted);
    EXPECT_TRUE(quoted.contains(QLatin1String("Bye"))) << qPrintable(quoted);
    EXPECT_FALSE(quoted.contains(QLatin1String("Name"))) << "the quote leaves the signature out";

    ZComposeProperty::sharedProperty()->setRemovesUsenetSignatureWhenQuotingAll(false);
    // The copy is made afresh because the earlier data was built while the setting was still on.
    data.reset(view.mimeDataIn(all, {ZAttributedStringPboardType}));
    EXPECT_TRUE(objectText(data.get()).contains(QLatin1String("Company")));

    // The selection of the body alone.
    view.bodyViews().at(0)->selectAll();
    // Without CopyWhole only the selected text is taken, so the other two views add nothing.
    data.reset(view.mimeDataIn(ZOMessageView::CopyBody, {QStringLiteral("text/plain")}));
    EXPECT_EQ(data->text().trimmed(), "Hello there");

    ZOMessageView empty;
    EXPECT_FALSE(empty.canCopyAll());
    EXPECT_TRUE(view.canCopyAll());
}

} // namespace
