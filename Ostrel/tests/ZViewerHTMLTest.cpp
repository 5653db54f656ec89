// HTML parts prepared for the view: the text/html representation, related
// parts written to files from hostile names, style-sheet links emptied, and
// the text import that search reads.
#include "Ostrel/viewer/html/ZHTMLStyleSheetLinks.h"
#include "Ostrel/viewer/html/ZMultipartRelatedRep.h"
#include "Ostrel/viewer/html/ZOHTMLImport.h"
#include "Ostrel/viewer/html/ZOPrivateDirectory.h"
#include "Ostrel/viewer/html/ZOTextHTMLRep.h"
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/mime/ZPartContent.h"
#include "ZMessage/mime/ZTextHandler.h"

#include <QDirIterator>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Reads a test message from the folder that OSTREL_TEST_DATA names. A file that cannot be read
// gives empty bytes, which the caller's expectations then catch.
QByteArray fixture(const char *name)
{
    QFile file(QString::fromLocal8Bit(qgetenv("OSTREL_TEST_DATA")) + u'/' + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::shared_ptr<ZMessage> messageOf(const QByteArray &bytes)
{
    return std::make_shared<ZMessage>(nullptr, bytes);
}

// Takes a whole raw message through the program's own content lookup. The HTML representation has
// to be installed before contentObject is asked, and doing it here lets each test run alone.
// Callers assert the result, because content of another class gives null.
std::shared_ptr<ZOHTMLContent> htmlOf(const QByteArray &message)
{
    ZProgramWiring::installMessageContent();
    return zObject<ZOHTMLContent>(messageOf(message)->contentObject());
}

// Paths relative to the given directory, sorted because the directory iterator promises no order
// and a test picks files by index. Hidden files are included, so a part written under a name with
// a leading dot does not go unnoticed.
QStringList filesBelow(const QString &path)
{
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(path.size() + 1);
    files.sort();
    return files;
}

// The data stays in its own charset, with the charset's name passed beside it; only the line ends
// change, from CR LF to LF. Without a charset in the header the dictionary has no such key at all,
// which a reader can tell apart from an empty name.
TEST(ZViewerHTMLTest, HandsOnHTMLBytesWithTheirCharset)
{
    const auto crlf = htmlOf("Content-Type: text/html; charset=ISO-8859-1\r\n\r\n<p>a</p>\r\n<p>b</p>\r\n");
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->htmlData(), QByteArray("<p>a</p>\n<p>b</p>\n"));
    EXPECT_EQ(crlf->textEncodingName(), "ISO-8859-1");
    EXPECT_EQ(crlf->dictionary().value("TextEncodingName").toString(), "ISO-8859-1");
    const auto bare = htmlOf("Content-Type: text/htm\r\n\r\n<p>one line</p>");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->htmlData(), QByteArray("<p>one line</p>"));
    EXPECT_FALSE(bare->dictionary().contains("TextEncodingName"));
    // The label auto-detect-jp is a request to look at the bytes, not a charset. The escape
    // sequences around the Japanese text are those of ISO-2022-JP, so that name is reported.
    const auto japanese = htmlOf("Content-Type: text/html; charset=auto-detect-jp\r\n\r\n<p>\x1b$B$3$s\x1b(B</p>");
    ASSERT_TRUE(japanese);
    EXPECT_EQ(japanese->textEncodingName().toLower(), "iso-2022-jp");
    // An empty body is still HTML content, with no bytes in it, and not a failure.
    const auto empty = htmlOf("Content-Type: text/html\r\n\r\n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->htmlData().isEmpty());
}

// Search and quoting need the words as a reader sees them. Tags inside a word or sentence must
// leave neither their names nor extra blanks behind, and comments must not be found.
TEST(ZViewerHTMLTest, SearchReadsTheTextOfHTMLNotItsTags)
{
    const auto html = htmlOf("Content-Type: text/html\r\n\r\n<p>Hello <b>bold</b> world</p><!-- hidden -->"
                             "<img src=\"http://127.0.0.1:1/x.png\">");
    ASSERT_TRUE(html);
    EXPECT_TRUE(html->string().contains("Hello bold world"));
    EXPECT_FALSE(html->string().contains("hidden"));
    // What the text walker (search terms, quoting) reads of an HTML part.
    auto handler = ZTextHandler::handlerWithPart(
        messageOf("Content-Type: text/html\r\n\r\n<p>needle<i>in</i>haystack</p>"));
    // The handler has to be told that HTML counts as text before its parts are counted.
    handler->setSubTypes({"html"});
    ASSERT_EQ(handler->numberOfParts(), 1);
    const auto text = zObject<ZAttributedString>(handler->textAtIndex(0));
    ASSERT_TRUE(text);
    // Inline tags add no blank, so a term that runs across the italics is found as one word.
    // Trimmed, because line ends around a paragraph do not matter here.
    EXPECT_EQ(text->string().trimmed(), "needleinhaystack");
}

// The parts beside the root are written to files and the root's cid references are turned into
// file URLs. The names come from the mail and may try to climb out of the directory, so both the
// files and the rewritten references are checked.
TEST(ZViewerHTMLTest, WritesRelatedPartsOnlyInsideTheirDirectory)
{
    ZProgramWiring::installMessageContent();
    const auto message = messageOf(fixture("related.eml"));
    ZTempDir outside;
    ZTempDir dir;
    const QString messageDir = dir.filePath("message");
    ASSERT_TRUE(QDir().mkdir(messageDir));
    ZMultipartRelatedRep rep;
    EXPECT_TRUE(rep.canInitWithContentType(*message->contentType()));
    // The directory has to be set before the content is asked for, as that call writes the files.
    rep.setDirectory(messageDir);
    const auto html = zObject<ZOHTMLContent>(rep.objectWithContent(ZPartContent::contentWithPart(message)));
    ASSERT_TRUE(html);
    const QStringList files = filesBelow(messageDir);
    ASSERT_EQ(files.size(), 2) << files.join(u',').toStdString();
    EXPECT_EQ(files.at(1), "img1@x/logo.png");
    const QString logo = messageDir + QStringLiteral("/img1@x/logo.png");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(logo).constData(), &info), 0);
    // Readable and writable for the owner alone: the parts of a mail are private even in a shared
    // temporary folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const QString evil = files.at(0);
    EXPECT_FALSE(evil.contains(u"..") && evil.count(u'/') > 1) << evil.toStdString();
    // canonicalFilePath resolves ".." and symbolic links before the prefix is compared. It is
    // empty for a file that does not exist, so this also shows that the file is really there.
    EXPECT_TRUE(QFileInfo(messageDir + u'/' + evil).canonicalFilePath().startsWith(messageDir + u'/'));
    const QString text = QString::fromUtf8(html->htmlData());
    // Encoded in full, the form in which the URL stands in the HTML; the plain path would not
    // match if it held a character that needs escaping.
    const QString url = QUrl::fromLocalFile(logo).toString(QUrl::FullyEncoded);
    EXPECT_EQ(text.count(url), 2) << "every reference, whatever its case: " << text.toStdString();
    EXPECT_FALSE(text.contains(u"cid:img1", Qt::CaseInsensitive));
    EXPECT_EQ(html->textEncodingName(), "utf-8");
    EXPECT_TRUE(filesBelow(outside.path()).isEmpty());
    EXPECT_TRUE(ostrel::isPathInsideDirectory(logo, messageDir));
    // The path climbs out and back in, which leaves the directory itself, and a directory does not
    // count as being inside itself.
    EXPECT_FALSE(ostrel::isPathInsideDirectory(messageDir + QStringLiteral("/../message"), messageDir));

    // A second rendering into the same directory never replaces a file.
    ZLogCapture log;
    ZMultipartRelatedRep again;
    again.setDirectory(messageDir);
    const auto second = zObject<ZOHTMLContent>(again.objectWithContent(ZPartContent::contentWithPart(message)));
    ASSERT_TRUE(second);
    EXPECT_TRUE(log.contains("Could not write file"));
    // No file was written for this reference, so it keeps its cid form and does not point at a
    // file made by the earlier rendering.
    EXPECT_TRUE(QString::fromUtf8(second->htmlData()).contains(u"cid:img1@x", Qt::CaseInsensitive));
}

TEST(ZViewerHTMLTest, RelatedWithoutHTMLRootGivesNothing)
{
    ZLogCapture log;
    // The header promises an HTML root, but the single part is plain text. The promise is
    // therefore checked again against the actual part, and the result is invalid with a line in
    // the log.
    const auto message = messageOf("MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=b; type=\"text/html\"\r\n\r\n"
                                   "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n--b--\r\n");
    ZMultipartRelatedRep rep;
    EXPECT_FALSE(rep.objectWithContent(ZPartContent::contentWithPart(message)).isValid());
    EXPECT_TRUE(log.contains("-[ZMultipartRelatedRep objectWithContent:] can interpret only type=text/html"));
    // A type that is not HTML is turned down from the header alone, before any content is looked
    // at.
    EXPECT_FALSE(rep.canInitWithContentType(*ZContentType::contentTypeWithData("multipart/related; type=image/png")));
}

// Just the value of href is cut out; the rest of the tag keeps its bytes and letter case. An
// unquoted value ends at the blank. A quoted value that never closes ends at the ">", so the text
// after the tag is not swallowed. Links that are no style sheets, such as icons, are kept.
TEST(ZViewerHTMLTest, EmptiesStyleSheetLinks)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"<LINK rel=\"StyleSheet\" href=\"http://h/a.css\">x", "<LINK rel=\"StyleSheet\" href=\"\">x"},
        {"<link rel=stylesheet href=http://h/a.css type=text/css>", "<link rel=stylesheet href= type=text/css>"},
        {"<link rel=icon href=\"http://h/i.ico\">", "<link rel=icon href=\"http://h/i.ico\">"},
        {"<link rel=stylesheet href=\"http://h/cut>", "<link rel=stylesheet href=\">"},
        {"<link rel=stylesheet href=\"a\"><link rel=stylesheet href=\"b\">",
         "<link rel=stylesheet href=\"\"><link rel=stylesheet href=\"\">"},
        {"<link rel=stylesheet href=", "<link rel=stylesheet href="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ostrel::ZHTMLDataWithoutStyleSheetLinks(c.in), QByteArray(c.out)) << c.in;
}

TEST(ZViewerHTMLTest, NoWebEngineWithoutThePlugIn)
{
    EXPECT_FALSE(ostrel::ZShouldUseWebKit());
    EXPECT_EQ(ostrel::ZWebKit(), nullptr);
}

// A pixel counts as three quarters of a point: 20px becomes 15pt, 14px 10.5pt and 3.5px 2.625pt.
// The property and the unit match in any letter case and blanks around the colon are kept.
// Anything doubtful stays untouched: other units, no digits, a dot without decimals, five decimals
// or seven digits, and properties such as width.
TEST(ZViewerHTMLTest, PixelFontSizesBecomePoints)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"<p style=\"FONT-SIZE: 20px; width: 9px\">", "<p style=\"FONT-SIZE: 15pt; width: 9px\">"},
        {"font-size:14px;font-size :\t 3.5PX", "font-size:10.5pt;font-size :\t 2.625pt"},
        {"font-size: 1.12345px font-size: 1234567px font-size: 12em font-size: px",
         "font-size: 1.12345px font-size: 1234567px font-size: 12em font-size: px"},
        {"font-size: 12.px font-size: 12p font-size", "font-size: 12.px font-size: 12p font-size"},
        {"<b>no sizes</b>", "<b>no sizes</b>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ostrel::htmlWithPointFontSizes(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

} // namespace
