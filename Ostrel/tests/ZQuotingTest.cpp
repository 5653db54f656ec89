// Quoting for replies and forwards, the viewer's quote display and the
// quote pasteboard.
#include "Ostrel/messagetext/text/ZPlainTextInterpretation.h"
#include "Ostrel/messagetext/text/ZQuotePasteboard.h"
#include "Ostrel/messagetext/text/ZQuoting.h"
#include "Platform/core/ZException.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <gtest/gtest.h>

namespace {

using ostrel::ZQuotedText;
using ostrel::ZQuoteRun;

// Format 1 is flowed text and 0 is fixed, as the case names below have it. The increase is added
// to the depth a run already has, so the default of 1 quotes a message once more and 0 leaves it
// at its own depth.
QString replyQuote(const ZQuotedText &text, qint64 format, qint64 increase = 1)
{
    return ostrel::quotedStringUsingFormat(text, format, increase, ostrel::ZQuotingSettings());
}

// The number in a word is taken modulo 10, which keeps every word at five characters. With the
// joining spaces, count words are 6 * count - 1 columns wide: 119 for 20 words and 239 for 40,
// both too wide for one line.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("word%1").arg(i % 10);
    return list.join(u' ');
}

TEST(ZQuotingTest, QuotesReplyLinesByDepth)
{
    // A ZRange is a start and a length: in "x\na\nb\ny" the range (2, 4) covers a, b and their
    // line ends, so these two lines get depth 1 + 1 and the others 0 + 1. The space after the
    // marks is left out when the text itself begins with a mark, and stays on an empty line.
    const struct {
        const char *name;
        ZQuotedText text;
        qint64 format;
        qint64 increase;
        QString expected;
    } cases[] = {
        {"unquoted line", {"hello", {}}, 0, 1, "> hello"},
        {"line beginning with a mark", {">old", {}}, 0, 1, ">>old"},
        {"depth-2 run", {"a", {{ZRange(0, 1), 2}}}, 0, 1, ">>> a"},
        {"runs and lines", {"x\na\nb\ny", {{ZRange(2, 4), 1}}}, 0, 1, "> x\n>> a\n>> b\n> y"},
        {"flowed depth 0 stuffs From", {"From me", {}}, 1, 0, " From me"},
        {"fixed depth 0 leaves From", {"From me", {}}, 0, 0, "From me"},
        {"flowed drops trailing spaces", {"a  \nb", {}}, 1, 1, "> a\n> b"},
        {"empty line of a quote", {"a\n\nb", {}}, 0, 1, "> a\n> \n> b"},
        {"empty", {"", {}}, 1, 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replyQuote(c.text, c.format, c.increase), c.expected);
    }
}

TEST(ZQuotingTest, WrapsReplyLinesAtTheLimitLessThePrefix)
{
    // Flowed: limit 78, so 76 columns stay whole after "> " and 77 wrap.
    const QString fits = QString(71, u'x') + QStringLiteral(" abcd");
    ASSERT_EQ(fits.size(), 76);
    EXPECT_EQ(replyQuote({fits, {}}, 1), QStringLiteral("> ") + fits);
    // One more letter makes 2 + 77 = 79 columns. The break falls after the space behind the x's,
    // and that space stays at the end of the first line as the flowed soft break.
    const QString wraps = fits + u'e';
    const QString out = replyQuote({wraps, {}}, 1);
    EXPECT_EQ(out, QStringLiteral("> ") + QString(71, u'x') + QStringLiteral(" \n> abcde"));

    // The run adds its own depth, so the prefix is three columns. Broken lines keep within 72
    // columns, narrower than the 78 up to which a line stays whole: eleven words and their spaces
    // give 3 + 66 = 69, a twelfth would give 75.
    const QString out2 = replyQuote({words(40), {{ZRange(0, words(40).size()), 1}}}, 1);
    const QStringList lines = out2.split(u'\n');
    ASSERT_GT(lines.size(), 2);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines.at(i).toStdString());
        EXPECT_TRUE(lines.at(i).startsWith(QStringLiteral(">> ")));
        EXPECT_LE(lines.at(i).size(), 72);
        // Only the last line lacks the trailing space, because that space is what tells a flowed
        // reader to join the next line on.
        EXPECT_EQ(lines.at(i).endsWith(u' '), i + 1 < lines.size());
        EXPECT_FALSE(lines.at(i).endsWith(QStringLiteral("  ")));
    }

    // A sub-line ending in a CJK character gets no soft-break space.
    const QString kana = QString(60, QChar(0x3042));
    const QStringList kanaLines = replyQuote({kana, {}}, 1).split(u'\n');
    ASSERT_EQ(kanaLines.size(), 2);
    // A kana is two columns wide, so 35 of them take 70 and the prefix brings the line to 72. The
    // 60 together need 120 and must break.
    EXPECT_EQ(kanaLines.at(0), QStringLiteral("> ") + QString(35, QChar(0x3042)));

    // A prefix as wide as the limit leaves its lines whole.
    const ZQuotedText deep{QStringLiteral("a b c"), {{ZRange(0, 5), 80}}};
    // Depth 80 plus the increase gives 81 marks, which leaves no room for text. The line is kept
    // whole although it has spaces to break at.
    EXPECT_EQ(replyQuote(deep, 0), QString(81, u'>') + QStringLiteral(" a b c"));
}

std::unique_ptr<QTextDocument> documentWithAttachmentAndPrefix()
{
    auto document = ostrel::documentWithQuotedText(
        ostrel::interpretPlainText(QStringLiteral("hi\n> one\n> two\nbye"), {}));
    QTextCursor cursor(document.get());
    // Interpretation has turned the marks into depth and taken them out of the text, so position 2
    // is the end of "hi". The image goes in first and moves the rest by one, which puts the start
    // of "one" at 4.
    cursor.setPosition(2);
    QTextImageFormat image;
    image.setName(QStringLiteral("x.png"));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), image);
    QTextCharFormat prefix;
    prefix.setProperty(ostrel::ZQuotePrefixAttributeName, true);
    cursor.setPosition(4);
    cursor.insertText(QStringLiteral("> "), prefix);
    return document;
}

TEST(ZQuotingTest, ReplyLeavesOutAttachmentsAndDisplayPrefixes)
{
    const auto document = documentWithAttachmentAndPrefix();
    ASSERT_EQ(zak::documentText(document.get()),
              QString::fromUtf16(u"hi\uFFFC\u2029> one\u2029two\u2029bye"));
    // The hand-made prefix must not count as text: "one" has depth 1 and comes out as ">> one",
    // not ">> > one".
    EXPECT_EQ(ostrel::quotedStringUsingFormat(ostrel::quotedTextOfDocument(document.get()), 0, 1,
                                              ostrel::ZQuotingSettings()),
              QStringLiteral("> hi\n>> one\n>> two\n> bye"));
}

TEST(ZQuotingTest, ForwardWrapsAndPrefixesQuotedRunsAndKeepsAttachments)
{
    auto document = documentWithAttachmentAndPrefix();
    QTextCursor cursor(document.get());
    cursor.setPosition(zak::documentLength(document.get()));
    const QString longLine = words(20);
    cursor.insertText(QStringLiteral("\n"));
    QTextCharFormat depth2;
    depth2.setProperty(ostrel::ZQuoteAttribute, 2);
    cursor.insertText(longLine, depth2);

    const auto forward = ostrel::quotedAttributedStringForForward(document.get(), {});
    ASSERT_NE(forward, nullptr);
    const QString text = zak::documentText(forward.get());
    // A forward writes the depth out as it is, without the extra level of a reply: depth 1 gives
    // "> ", depth 2 gives ">> ", and hi and bye stay bare.
    EXPECT_TRUE(text.startsWith(QString::fromUtf16(u"hi\uFFFC\u2029> one\u2029> two\u2029bye\u2029>> ")))
        << text.toStdString();
    for (const QString &line : text.mid(text.indexOf(QStringLiteral("bye")) + 4).split(QChar::ParagraphSeparator)) {
        EXPECT_TRUE(line.startsWith(QStringLiteral(">> "))) << line.toStdString();
        EXPECT_LE(line.size(), 78);
    }
    // The attachment is still one, and no text keeps the depth.
    EXPECT_TRUE(zak::containsAttachmentsInRange(forward.get(), ZRange(0, 4)));
    // The marks are now part of the text, so a depth left behind would be counted a second time by
    // a later quote.
    EXPECT_TRUE(ostrel::quotedTextOfDocument(forward.get()).quotes.isEmpty());

    QTextDocument empty;
    const auto emptyForward = ostrel::quotedAttributedStringForForward(&empty, {});
    EXPECT_TRUE(emptyForward->isEmpty());
}

TEST(ZQuotingTest, DisplayShowsOnePrefixPerBlockWithAHangingIndent)
{
    auto document = ostrel::attributedStringByInterpretingPlainText(
        QStringLiteral("top\n> a\n> b\n> c\nend"), {});
    QTextCharFormat plain;
    plain.setForeground(QColor(Qt::black));
    QTextCursor all(document.get());
    all.select(QTextCursor::Document);
    // Merging sets only the colour and keeps the depth properties that the display step needs to
    // find the quotes.
    all.mergeCharFormat(plain);

    ostrel::ZQuoteDisplayStyle style;
    style.plainTextAttributes = plain;
    style.usesColorQuotedText = true;
    style.foregroundColor = QColor(Qt::black);
    style.colorForQuotedDepth = [](qint64) { return QColor(Qt::blue); };

    QTextDocument untouched;
    untouched.setPlainText(QStringLiteral("no quotes"));
    ostrel::prepareQuoteForDisplayWithRange(&untouched, ZRange(0, 9), style);
    EXPECT_EQ(untouched.toPlainText(), QStringLiteral("no quotes"));

    ostrel::prepareQuoteForDisplayWithRange(document.get(),
                                            ZRange(0, zak::documentLength(document.get())), style);
    EXPECT_EQ(document->toPlainText(), QStringLiteral("top\n> a\nb\nc\nend"));
    const QTextBlock first = document->findBlockByNumber(1);
    const QTextBlock second = document->findBlockByNumber(2);
    EXPECT_GT(first.blockFormat().leftMargin(), 0);
    // The negative indent pulls the first line back over the whole margin, so the prefix can hang
    // there, while the following blocks, which have no prefix, start at the margin itself.
    EXPECT_EQ(first.blockFormat().textIndent(), -first.blockFormat().leftMargin());
    EXPECT_EQ(second.blockFormat().leftMargin(), first.blockFormat().leftMargin());
    EXPECT_EQ(second.blockFormat().textIndent(), 0);
    EXPECT_EQ(document->findBlockByNumber(4).blockFormat().leftMargin(), 0);
    EXPECT_EQ(second.begin().fragment().charFormat().foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(document->findBlockByNumber(0).begin().fragment().charFormat().foreground().color(),
              QColor(Qt::black));

    // What was only shown is never quoted.
    EXPECT_EQ(ostrel::quotedStringUsingFormat(ostrel::quotedTextOfDocument(document.get()), 0, 1,
                                              ostrel::ZQuotingSettings()),
              QStringLiteral("> top\n>> a\n>> b\n>> c\n> end"));

    EXPECT_THROW(ostrel::prepareQuoteForDisplayWithRange(document.get(), ZRange(0, 999), style),
                 ZException);
}

TEST(ZQuotingTest, StuffsSpacesAndBuildsTheParagraphStyle)
{
    const struct {
        const char *line;
        const char *expected;
    } cases[] = {{" a", "  a"}, {"From x", " From x"}, {">x", " >x"}, {"Fromx", "Fromx"}, {"a", "a"}};
    for (const auto &c : cases)
        EXPECT_EQ(ostrel::stringByStuffingSpace(QString::fromLatin1(c.line)),
                  QString::fromLatin1(c.expected));

    QFont font;
    font.setPointSizeF(12);
    const auto style = ostrel::defaultParagraphStyleWithTabIntervalForFont(font, 0.5, 4);
    EXPECT_GT(style.tabInterval, 0);
    EXPECT_TRUE(style.blockFormat.tabPositions().isEmpty());
    // Half of the 12 point font size. In the call below, a last argument of 0 gives no tab
    // interval.
    EXPECT_EQ(style.blockFormat.lineHeight(), 6);
    EXPECT_EQ(ostrel::defaultParagraphStyleWithTabIntervalForFont(font, 1, 0).tabInterval, 0);
}

TEST(ZQuotingTest, QuotePasteboardLivesUntilReleased)
{
    // The pasteboard is shared by the process, so anything left in it earlier is dropped before
    // the empty state is checked.
    ostrel::ZQuotePasteboard::releaseQuotePasteboardGlobally();
    auto &pasteboard = ostrel::ZQuotePasteboard::quotePasteboard();
    EXPECT_EQ(pasteboard.contents(), nullptr);
    auto *data = new QMimeData;
    data->setText(QStringLiteral("quote me"));
    pasteboard.setContents(data);
    EXPECT_EQ(ostrel::ZQuotePasteboard::quotePasteboard().contents()->text(),
              QStringLiteral("quote me"));
    ostrel::ZQuotePasteboard::releaseQuotePasteboardGlobally();
    ostrel::ZQuotePasteboard::releaseQuotePasteboardGlobally();
    // Asked for anew, since the reference from above was taken before the release. The second
    // release in a row has to pass without effect.
    EXPECT_EQ(ostrel::ZQuotePasteboard::quotePasteboard().contents(), nullptr);
}

} // namespace
