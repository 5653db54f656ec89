// The viewer's text styles, its link schemes and the splitting of old-style
// text with uuencoded files.
#include "Ostrel/viewer/text/ZOSplitUUEncodedText.h"
#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"
#include "TestSupport/ZTempDir.h"
#include "ZAppKit/extensions/ZFileWrapper.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using ostrel::ZOTextRun;

// "hello\n" uuencoded.
const QString helloBlock = QStringLiteral("begin 644 %1\n&:&5L;&\\*\n`\nend\n");

// Writes a run as one string that starts with its kind, so that a whole split can be compared as a
// list. A file shows its name and contents, as in "file:notes.txt=hello\n"; a file without
// contents shows nothing after the equals sign.
QString runText(const ZOTextRun &run)
{
    if (const auto *text = std::get_if<QString>(&run))
        return QStringLiteral("text:") + *text;
    const auto &file = std::get<std::shared_ptr<ZFileWrapper>>(run);
    return QStringLiteral("file:") + file->preferredFilename() + u'=' + QString::fromLatin1(file->regularFileContents().value_or(""));
}

// The splitter can return no list at all, which is not the same as a list with one empty text.
// "nil" keeps the two apart in the expected values.
QStringList runsOf(const QString &text)
{
    QStringList out;
    const auto runs = ostrel::ZOSplitUUEncodedText(text);
    if (!runs)
        return {QStringLiteral("nil")};
    for (const ZOTextRun &run : *runs)
        out << runText(run);
    return out;
}

TEST(ZViewerTextTest, SplitsUUEncodedBlocksFromText)
{
    const QString block = helloBlock.arg(u"notes.txt");
    // Text around a block keeps its line ends as they were. A block that never ends or does not
    // decode is left in the text, which then stays one single run. A slash in a file name becomes
    // a colon, and a missing name becomes Untitled. A line that merely begins with "end" closes a
    // block and is consumed whole, which leaves "z".
    const struct {
        const char *name;
        QString text;
        QStringList runs;
    } cases[] = {
        {"null", QString(), {"nil"}},
        {"empty", QStringLiteral(""), {"text:"}},
        {"no block", QStringLiteral("Hi\nbegin\n"), {"text:Hi\nbegin\n"}},
        {"text, file, text", QStringLiteral("Hi\r\n") + block + QStringLiteral("Bye\n"),
         {"text:Hi\r\n", "file:notes.txt=hello\n", "text:Bye\n"}},
        {"block first", block + QStringLiteral("after"), {"file:notes.txt=hello\n", "text:after"}},
        {"two blocks", block + block, {"file:notes.txt=hello\n", "file:notes.txt=hello\n"}},
        {"no end line", QStringLiteral("a\n") + QStringLiteral("begin 644 x\n&:&5L;&\\*\n"),
         {"text:a\nbegin 644 x\n&:&5L;&\\*\n"}},
        {"does not decode", QStringLiteral("a\nbegin 644 x\n\x7f\x7f\x7f\nend\nb\n"),
         {"text:a\nbegin 644 x\n\x7f\x7f\x7f\nend\nb\n"}},
        {"slash in name", helloBlock.arg(u"a/b.txt"), {"file:a:b.txt=hello\n"}},
        {"mode only", QStringLiteral("begin 644\n&:&5L;&\\*\n`\nend\n"), {"file:Untitled=hello\n"}},
        {"endless closes", QStringLiteral("begin 644 x\n&:&5L;&\\*\n`\nendless\nz"),
         {"file:x=hello\n", "text:z"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runsOf(c.text), c.runs) << c.name;
}

// The list of schemes is a property list with an array at its root. Entries that are not strings,
// such as the integer 3, are skipped; a file that is absent, cut short or has a dictionary at its
// root gives an empty list and no failure.
TEST(ZViewerTextTest, ReadsLinkSchemesAndToleratesBadResources)
{
    ZTempDir dir;
    // The file object dies when the lambda returns, which flushes and closes the file, so the
    // reader called with the returned path sees all the bytes.
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    EXPECT_EQ(ostrel::linkSchemesFromFile(write("good", "<plist><array><string>http</string>"
                                                       "<integer>3</integer><string>mailto</string>"
                                                       "</array></plist>")),
              QStringList({"http", "mailto"}));
    EXPECT_TRUE(ostrel::linkSchemesFromFile(dir.filePath("missing")).isEmpty());
    EXPECT_TRUE(ostrel::linkSchemesFromFile(write("broken", "<plist><array><str")).isEmpty());
    EXPECT_TRUE(ostrel::linkSchemesFromFile(write("dict", "<plist><dict/></plist>")).isEmpty());
    // The program's own resource.
    EXPECT_TRUE(ostrel::ZOLinkSchemes().contains("https"));
    // A link in a mail that names a local file is not made clickable.
    EXPECT_FALSE(ostrel::ZOLinkSchemes().contains("file"));
}

TEST(ZViewerTextTest, PlainTextStyleUsesTheFixedPitchFontOnlyWhenAsked)
{
    const ostrel::ZOTextAttributes rich = ostrel::ZOViewerTextAttributes();
    const ostrel::ZOTextAttributes plain = ostrel::ZOViewerPlainTextAttributes();
    // Both fonts are needed for the comparisons below, so a style without one ends the test here.
    ASSERT_TRUE(rich.font && plain.font);
    EXPECT_TRUE(rich.paragraphStyle.has_value()) << "a font brings its paragraph style";
    const ostrel::ZODisplayAttributes both = ostrel::ZOViewerTextAttributesDictionary();
    EXPECT_EQ(both.textAttributes.font, rich.font);
    EXPECT_EQ(both.plainTextAttributes.font, plain.font);
    EXPECT_FALSE(both.showHTML);
    EXPECT_TRUE(ostrel::ZOTextAttributes().isEmpty());
    EXPECT_FALSE(ostrel::ZOLinkTextAttributes().has_value());
}

} // namespace
