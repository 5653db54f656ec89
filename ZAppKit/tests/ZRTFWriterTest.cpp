// RTF written for the clipboard, read back by another program (unrtf): the
// text, its bold and italic runs, a link and characters RTF must escape.
#include "ZAppKit/text/ZRTFWriter.h"

#include <QProcess>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// unrtf's reading of the RTF in the format ("html" or "text").
QString readBack(const QByteArray &rtf, const char *format)
{
    QProcess unrtf;
    unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--") + QLatin1String(format)});
    // The message is returned as if it were the output, so the first check fails and prints it.
    if (!unrtf.waitForStarted(10000))
        return QStringLiteral("unrtf did not start");
    unrtf.write(rtf);
    // Ends the program's input. Without this, a reader that waits for the end of its input would
    // run into the timeout below.
    unrtf.closeWriteChannel();
    unrtf.waitForFinished(10000);
    return QString::fromUtf8(unrtf.readAllStandardOutput());
}

// Starts from an empty format, so bold, italic or a link does not carry over from the text before.
// The style is a plain function pointer, so a lambda passed here cannot capture.
void insert(QTextCursor &cursor, const QString &text, void (*style)(QTextCharFormat &) = nullptr)
{
    QTextCharFormat format;
    if (style)
        style(format);
    cursor.insertText(text, format);
}

TEST(ZRTFWriterTest, AnotherReaderKeepsTextRunsAndLinks)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    insert(cursor, QStringLiteral("Plain {braces} back\\slash caf\u00E9 \u20AC "));
    insert(cursor, QStringLiteral("heavy"), [](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); });
    insert(cursor, QStringLiteral(" "));
    insert(cursor, QStringLiteral("slanted"), [](QTextCharFormat &f) { f.setFontItalic(true); });
    insert(cursor, QStringLiteral(" "));
    insert(cursor, QStringLiteral("site"), [](QTextCharFormat &f) {
        f.setAnchor(true);
        f.setAnchorHref(QStringLiteral("http://example.org/a?b=1"));
    });
    cursor.insertBlock();
    insert(cursor, QStringLiteral("second line"));

    const QByteArray rtf = ZRTFWriter::RTFFromDocument(document);
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
    // the comparison.
    for (const char c : rtf)
        ASSERT_TRUE(uchar(c) < 0x80) << "plain ASCII";
    const QString html = readBack(rtf, "html");
    EXPECT_TRUE(html.contains(QStringLiteral("<b>heavy</b>"))) << qPrintable(html);
    EXPECT_TRUE(html.contains(QStringLiteral("<i>slanted</i>"))) << qPrintable(html);
    EXPECT_TRUE(html.contains(QStringLiteral("http://example.org/a?b=1"))) << qPrintable(html);
    const QString text = readBack(rtf, "text");
    // The check ends before the accented letter, which the HTML check below accepts either as an
    // entity or as the character.
    EXPECT_TRUE(text.contains(QStringLiteral("Plain {braces} back\\slash caf"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("second line"))) << qPrintable(text);
    EXPECT_TRUE(html.contains(QStringLiteral("&eacute;")) || html.contains(QStringLiteral("\u00E9")))
        << qPrintable(html);

    // A range: only its characters, cut inside the runs.
    const QString part = readBack(ZRTFWriter::RTFFromRange(document, ZRange(2, 5)), "text");
    // Counted from 0, character 2 is the "a" of "Plain" and the fifth from there is the brace, so
    // "Pl" and "braces" lie just outside the range.
    EXPECT_TRUE(part.contains(QStringLiteral("ain {"))) << qPrintable(part);
    EXPECT_FALSE(part.contains(QStringLiteral("Pl"))) << qPrintable(part);
    EXPECT_FALSE(part.contains(QStringLiteral("braces"))) << qPrintable(part);
}

} // namespace
