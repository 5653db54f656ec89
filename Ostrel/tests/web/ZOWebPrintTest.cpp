// Printing a message: the header, text parts and web parts in one PDF, read
// back by a PDF reader; the printer-font copy; what a printout may fetch.
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZOPrinterFontCopy.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZMessage/mime/ZMessage.h"

#include <QFontDatabase>
#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using ostrel::ZODisplayAttributes;

ZODisplayAttributes printedAttributes()
{
    // Starts from the viewer's own dictionary and changes two settings: HTML must be on for the
    // text/html part to become a web part, and the two header names put the subject where the
    // first printed page can be searched for it.
    ZODisplayAttributes attributes = ostrel::ZOViewerTextAttributesDictionary();
    attributes.showHTML = true;
    attributes.headerNames = QStringList{QStringLiteral("From"), QStringLiteral("Subject")};
    return attributes;
}

// A PDF printer of A4 paper with 72-point margins, writing to the path.
std::unique_ptr<QPrinter> pdfPrinter(const QString &path)
{
    // The caller owns the printer. The page layout is set before any painting, so the first page
    // already has the 72-point margins.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(72, 72, 72, 72),
                                       QPageLayout::Point));
    return printer;
}

// Every page's text, as a reader gets it.
QStringList pageTexts(QPdfDocument &pdf)
{
    QStringList texts;
    for (int page = 0; page < pdf.pageCount(); ++page)
        texts.append(pdf.getAllText(page).text());
    return texts;
}

// Whether the page shows a patch of the colour (the web part's block).
bool pageShows(QPdfDocument &pdf, int page, QColor colour)
{
    // 300 by 424 pixels keeps the proportions of A4 (210 to 297), so the page is drawn undistorted
    // at about half a pixel for each point.
    const QImage image = pdf.render(page, QSize(300, 424)).convertToFormat(QImage::Format_RGB32);
    int hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Each channel may be off by up to 23, which allows for colour conversion and smoothed
            // edges: for 0, 192, 0 a green between 169 and 215 still counts.
            if (std::abs(pixel.red() - colour.red()) < 24 && std::abs(pixel.green() - colour.green()) < 24 &&
                std::abs(pixel.blue() - colour.blue()) < 24)
                ++hits;
        }
    // The text area is 451 of the page's 595 points wide, about 227 of the 300 pixels, so one full
    // row of a block that wide is enough, while a few stray pixels are not.
    return hits > 200;
}

class ZOWebPrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can take the
        // plug-in and the folder for granted.
        ASSERT_TRUE(ostrel::ZShouldUseWebKit()) << "the plug-in beside the tests loads";
        ASSERT_TRUE(folder.isValid());
        view.resize(600, 400);
        view.show();
    }

    bool show(const QByteArray &message, const ZODisplayAttributes &attributes = printedAttributes())
    {
        view.setMessage(std::make_shared<ZMessage>(nullptr, message), attributes);
        // Loading goes on after setMessage returns, so the result is whether it ended within 20
        // seconds. Printing or reading the views is only meaningful after true.
        return zServeUntil([this] { return !view.isLoading(); }, 20000);
    }

    // Prints the view's message into a PDF and opens it.
    bool print(QPdfDocument &pdf)
    {
        // The counter goes up before it is used, so the first file is printed-1.pdf and a second
        // print in the same test gets a file of its own.
        const QString path = folder.filePath(QStringLiteral("printed-%1.pdf").arg(++m_printed));
        const std::unique_ptr<QPrinter> printer = pdfPrinter(path);
        if (!view.printMessage(printer.get()))
            return false;
        // An unreadable file and a PDF without pages both count as failure, so a caller that got
        // true may ask for page 0.
        return pdf.load(path) == QPdfDocument::Error::None && pdf.pageCount() > 0;
    }

    // Declared before the view and so destroyed after it: the folder outlasts the view that prints
    // into it.
    ZTempDir folder;
    ZOMessageView view;
    int m_printed = 0;
};

TEST_F(ZOWebPrintTest, HeaderTextAndWebPartsPrintIntoOneDocument)
{
    // Remote content allowed on screen: the printout still fetches nothing.
    std::atomic<int> requests = 0;
    // The count is atomic so that the handler may run on another thread than the test. A
    // connection that closes without sending a line is not counted as a request.
    ZLoopbackServer server([&](ZTestConnection &connection) {
        if (!connection.readLine().isEmpty())
            ++requests;
        // The image never needs to arrive. The test counts who asks for it, and an empty 404 ends
        // each request at once.
        connection.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    const QByteArray remote = "http://127.0.0.1:" + QByteArray::number(server.port()) + "/pixel.png";
    // Three parts in the order text, page, text. Engines normally leave backgrounds out of print;
    // print-color-adjust:exact asks for the green to be kept, and without it pageShows() could
    // find nothing. The block is 400 pixels tall, so it is easy to find on the rendered page.
    const QByteArray message =
        "MIME-Version: 1.0\r\nFrom: Ann <ann@example.org>\r\nSubject: Quarterly figures\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nPlain words before the page\r\n"
        "--b\r\nContent-Type: text/html\r\n\r\n<body style=\"margin:0\"><div style=\"height:400px;"
        "background:#00c000;-webkit-print-color-adjust:exact\">Green block</div><img src=\"" + remote +
        "\"></body>\r\n--b\r\nContent-Type: text/plain\r\n\r\nPlain words after the page\r\n--b--\r\n";
    // Set before the message is shown, so that its first load may already ask for the image.
    view.setLoadsRemoteURLs(true);
    ASSERT_TRUE(show(message));
    ASSERT_TRUE(view.showsHeader());
    ASSERT_EQ(view.webViews().size(), 1);
    // The header is showing but is not among the stack's views, hence three and not four.
    ASSERT_EQ(view.stackViews().size(), 3) << "text, page, text, in the message's order";
    EXPECT_EQ(view.stackViews().at(1), view.webViews().at(0)->widget());
    // Without this wait the last check would prove nothing: a count that stays the same could also
    // come from an image that nobody ever asks for.
    ASSERT_TRUE(zServeUntil([&] { return requests > 0; }, 20000)) << "the view on screen asks for the image";
    // Taken after the screen's request has arrived and before printing, so whatever is added later
    // belongs to the printout.
    const int before = requests;

    QPdfDocument pdf;
    ASSERT_TRUE(print(pdf));
    const QStringList texts = pageTexts(pdf);
    // The checks below want the closing text off the first page and on the last one, which takes
    // two pages at least.
    ASSERT_GE(texts.size(), 2) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.at(0).contains(QLatin1String("Quarterly figures"))) << texts.at(0).toStdString();
    EXPECT_TRUE(texts.at(0).contains(QLatin1String("Plain words before the page")));
    EXPECT_TRUE(pageShows(pdf, 0, QColor(0, 0xc0, 0))) << "the web part goes on below the text on the first page";
    EXPECT_FALSE(texts.at(0).contains(QLatin1String("Plain words after the page")));
    EXPECT_TRUE(texts.constLast().contains(QLatin1String("Plain words after the page")))
        << "text after a web part follows its pages";
    // A request could still arrive after print() has returned; this gives it time to be counted.
    zServeFor(300);
    EXPECT_EQ(requests, before) << "the printable copy loads nothing remote";
}

TEST_F(ZOWebPrintTest, TextRunsOverPagesBetweenLinesAndAHiddenHeaderStaysOff)
{
    // With 72-point margins A4 leaves about 698 points of height. 150 lines would fit one page
    // only at under 4.7 points each, so the text has to break.
    QByteArray body;
    for (int line = 1; line <= 150; ++line)
        body += "Numbered line " + QByteArray::number(line) + " ends here\r\n";
    ZODisplayAttributes attributes = printedAttributes();
    attributes.headerNames.clear();
    ASSERT_TRUE(show("MIME-Version: 1.0\r\nSubject: Long list\r\nContent-Type: text/plain\r\n\r\n" + body,
                     attributes));
    view.setShowsHeader(false);
    QPdfDocument pdf;
    ASSERT_TRUE(print(pdf));
    const QStringList texts = pageTexts(pdf);
    ASSERT_GE(texts.size(), 2) << "150 lines take more than a page";
    // Joined with a line break, so the last line of one page and the first of the next cannot run
    // together into a false match.
    const QString all = texts.join(u'\n');
    EXPECT_FALSE(all.contains(QLatin1String("Long list"))) << "no header when it is hidden";
    for (int line = 1; line <= 150; ++line) {
        const QString wanted = QStringLiteral("Numbered line %1 ends").arg(line);
        EXPECT_EQ(all.count(wanted), 1) << "each line once, none cut by a page: " << line;
    }
}

TEST(ZOPrinterFontCopyTest, OneFontOverTheTextWithBoldAndItalicKept)
{
    const QString family = QStringLiteral("DejaVu Sans");
    ASSERT_TRUE(QFontDatabase::families().contains(family)) << "fonts-dejavu-core is installed";
    QTextDocument text;
    // Serif at 30 pixels differs from the printer font in both family and size, so the checks
    // below can only pass if the copy replaced both.
    text.setHtml(QStringLiteral("<p style=\"font-family:serif; font-size:30px\">plain <b>bold</b> <i>slanted</i> "
                                "<a href=\"https://example.org/\" style=\"color:#c00\">link</a></p>"));
    const std::unique_ptr<QTextDocument> copy = ostrel::ZOCopyInPrinterFont(text, QFont(family, 10));
    EXPECT_EQ(copy->toPlainText(), text.toPlainText());
    int fragments = 0;
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QString words = fragment.text();
            ++fragments;
            EXPECT_EQ(format.font().family(), family) << words.toStdString();
            EXPECT_EQ(format.font().pointSizeF(), 10.0) << words.toStdString();
            // Comparing two truth values tests both directions: the fragment "bold" must be bold,
            // and the others, such as "plain ", must not be. The same holds for italics below.
            EXPECT_EQ(format.fontWeight() >= QFont::Bold, words == QLatin1String("bold")) << words.toStdString();
            EXPECT_EQ(format.fontItalic(), words == QLatin1String("slanted")) << words.toStdString();
            if (words == QLatin1String("link")) {
                EXPECT_EQ(format.anchorHref(), QLatin1String("https://example.org/"));
                // The colour comes from the link's own style, #c00, which is cc0000 written out:
                // the copy changes the font and leaves colour and target alone.
                EXPECT_EQ(format.foreground().color(), QColor(0xcc, 0, 0));
            }
        }
    }
    // Guards against a loop that checked nothing: an empty copy has no fragments, and the four
    // words differ in format, so each needs at least one.
    EXPECT_GE(fragments, 4);
}

} // namespace
