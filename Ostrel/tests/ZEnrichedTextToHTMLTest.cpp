// text/enriched as an HTML page.
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Ostrel/viewer/html/ZEnrichedTextToHTML.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZMessage/mime/ZMessage.h"

#include <gtest/gtest.h>

namespace {

// The page's body.
QString body(const QString &enriched)
{
    // Decoding as UTF-8 fits because the converter is called without a charset here, and the page
    // is then written in utf-8.
    const QString page = QString::fromUtf8(ostrel::ZEnrichedTextToHTML(enriched));
    // The first opening tag and the last closing tag bound the body. The 6 is the length of
    // "<body>": with start 10 and end 17, mid(16, 1) returns the single character between them.
    const qsizetype start = page.indexOf(u"<body>");
    const qsizetype end = page.lastIndexOf(u"</body>");
    if (start < 0 || end < start)
        return QStringLiteral("<no body>");
    return page.mid(start + 6, end - start - 6);
}

TEST(ZEnrichedTextToHTMLTest, ConvertsCommandsAndLineEnds)
{
    // Of a run of n line ends outside nofill, the first is dropped, or becomes a space if it
    // stands alone: three give two <br>. Colour parts shrink from 16 to 8 bits by scaling and
    // cutting off, not by taking the high byte: 0x8000 * 255 / 65535 is 127.5, hence 7F and not
    // 80, and 0x1000 gives 15.9, hence 0F.
    const struct {
        const char *enriched;
        const char *html;
    } cases[] = {
        {"a\nb", "a b"},
        {"a\n\nb", "a<br>b"},
        {"a\r\n\r\n\r\nb", "a<br><br>b"},
        {"<nofill>a\n\nb</nofill>", "<pre>a\n\nb</pre>"},
        {"1 << 2 & \"x\" > y", "1 &lt; 2 &amp; &quot;x&quot; &gt; y"},
        {"cut <", "cut "},
        {"cut <bold", "cut "},
        {"<bigger><bigger>x</bigger></bigger>",
         "<span style=\"font-size:116%\"><span style=\"font-size:114%\">x</span></span>"},
        {"<smaller>x</smaller>", "<span style=\"font-size:83%\">x</span>"},
        {"<Bold>b</BOLD><italic>i</italic>",
         "<span style=\"font-weight:bold\">b</span><span style=\"font-style:italic\">i</span>"},
        {"<color><param>1000,8000,ffff</param>c</color>", "<span style=\"color:#0F7FFF\">c</span>"},
        {"<color><param>GrEeN</param>c</color>", "<span style=\"color:lime\">c</span>"},
        {"<color><param>teal</param>c</color>", "<span style=\"color:\">c</span>"},
        {"<paraindent><param>out</param>p</paraindent>", "<div style=\"text-indent:-40px\">p</div>"},
        {"<paraindent><param>left,right</param>p</paraindent>", "<div>p</div>"},
        {"<excerpt><param>x</param>q</excerpt><lang><param>en</param>l</lang>",
         "<blockquote type=\"cite\">q</blockquote>l"},
        {"<fontfamily><param>A<param>B</param>C</param>t</fontfamily>",
         "<span style=\"font-family:A&lt;param&gt;B&lt;/param&gt;C\">t</span>"},
        {"<fontfamily><param>x\"><img src=http://h/>", "<no body>"},
        {"<fontfamily><param>x\"><img src=1></param>t", "<span style=\"font-family:x&quot;&gt;&lt;img src=1&gt;\">t"},
        {"<unknown>u</param>", "u"},
    };
    for (const auto &c : cases) {
        const QString got = body(QString::fromUtf8(c.enriched));
        // In the table this marker stands for an empty body, while body() returns the same text
        // when the page has no body tags. Such a page therefore fails the isEmpty check instead of
        // matching the marker.
        if (QByteArray(c.html) == "<no body>")
            EXPECT_TRUE(got.isEmpty()) << c.enriched << " stops at a parameter without its end: " << got.toStdString();
        else
            EXPECT_EQ(got, QString::fromUtf8(c.html)) << c.enriched;
    }
}

TEST(ZEnrichedTextToHTMLTest, WritesAWholePageInItsCharset)
{
    // A null text must give a null array, which is stricter than an empty one: isEmpty() would
    // accept both.
    EXPECT_TRUE(ostrel::ZEnrichedTextToHTML(QString()).isNull());
    EXPECT_TRUE(ostrel::ZEnrichedTextToHTML(QStringLiteral("")).isEmpty());
    const QByteArray utf8 = ostrel::ZEnrichedTextToHTML(QStringLiteral("caf\u00e9"));
    EXPECT_TRUE(utf8.startsWith("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\""));
    EXPECT_TRUE(utf8.contains("charset=utf-8\">"));
    // U+00E9 takes the two bytes C3 A9 in UTF-8. Matching it together with the closing tags also
    // shows that nothing is written between the text and the end of the page.
    EXPECT_TRUE(utf8.contains("caf\xc3\xa9</body></html>"));
    // The same character is the single byte E9 in Latin-1, which has no place for U+4E00. The
    // check ends at the space before that character, so whatever replaces it is left open.
    const QByteArray latin1 = ostrel::ZEnrichedTextToHTML(QStringLiteral("caf\u00e9 \u4e00"), "iso-8859-1");
    EXPECT_TRUE(latin1.contains("charset=iso-8859-1\">"));
    EXPECT_TRUE(latin1.contains("caf\xe9 ")) << "lossy where the charset has no character";
    // An unknown charset falls back to utf-8, and the page must name the charset really used, not
    // the one asked for.
    EXPECT_TRUE(ostrel::ZEnrichedTextToHTML(QStringLiteral("x"), "no-such-charset").contains("charset=utf-8"));
}

TEST(ZEnrichedTextToHTMLTest, SavesUnnamedEnrichedPartsAsPages)
{
    ZProgramWiring::installMessageContent();
    const auto wrapper = ostrel::fileWrapper(
        std::make_shared<ZMessage>(nullptr, "Content-Type: text/enriched\r\n\r\n<bold>x</bold>"));
    // A fatal check, since the lines below dereference the pointer.
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->preferredFilename(), "Rich Text Message.html");
    // value_or turns absent contents into a failed comparison, where reading an empty optional
    // would be undefined.
    EXPECT_TRUE(wrapper->regularFileContents().value_or("").contains("<span style=\"font-weight:bold\">x</span>"));
    // Only the name parameter differs from the part above, so it alone decides between converting
    // the text and saving it unchanged.
    const auto named = ostrel::fileWrapper(
        std::make_shared<ZMessage>(nullptr, "Content-Type: text/enriched; name=r.txt\r\n\r\n<bold>x</bold>"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->regularFileContents().value_or(""), "<bold>x</bold>") << "a named part is saved as it is";
}

} // namespace
