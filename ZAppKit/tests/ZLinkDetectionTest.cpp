#include "ZAppKit/text/ZLinkDetection.h"
#include "Platform/text/ZCharacterSet.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

const QStringList httpAndMail = {QStringLiteral("http"), QStringLiteral("mailto")};

// The links of the document as "text=>target", in order; the document's
// block breaks read as "\n".
QStringList linksOf(const QTextDocument &document)
{
    const QString text = zak::documentText(&document);
    QStringList hrefs(text.size());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            for (int at = fragment.position(); at < fragment.position() + fragment.length() && at < text.size(); ++at)
                hrefs[at] = fragment.charFormat().anchorHref();
        }
    }
    // A block break inside a link belongs to it (the break keeps its block's format).
    for (qsizetype at = 1; at + 1 < text.size(); ++at) {
        if (text[at] == QChar::ParagraphSeparator && hrefs[at - 1] == hrefs[at + 1])
            hrefs[at] = hrefs[at - 1];
    }
    QStringList links;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = at + 1;
        while (end < text.size() && hrefs[end] == hrefs[at])
            ++end;
        if (!hrefs[at].isEmpty())
            links << text.sliced(at, end - at).replace(QChar::ParagraphSeparator, u'\n') + QStringLiteral("=>") + hrefs[at];
        at = end;
    }
    return links;
}

QStringList detect(const QString &text, quint64 maxLinks = zak::ZUnlimitedLinks,
                   const QStringList &schemes = httpAndMail)
{
    QTextDocument document;
    document.setPlainText(text);
    QTextCharFormat style;
    style.setForeground(Qt::blue);
    zak::addURLLinksWithSchemes(&document, schemes, zak::ZBareLinks::Include, style,
                                ZRange(0, zak::documentLength(&document)), maxLinks);
    return linksOf(document);
}

} // namespace

TEST(ZLinkDetection, LinksFollowTheRulesOfSchemesBracketsAndBareNames)
{
    struct Case {
        const char *text;
        QStringList links;
    };
    const Case cases[] = {
        {"See http://example.com/a. Then", {"http://example.com/a=>http://example.com/a"}},
        {"x http://example.com/a(b) y", {"http://example.com/a=>http://example.com/a"}},
        {"say \"http://example.com/q\" now", {"http://example.com/q=>http://example.com/q"}},
        {"<http://example.com/wiki/A_(b)>", {"http://example.com/wiki/A_(b)=>http://example.com/wiki/A_(b)"}},
        {"<http://example.com/a)>", {"http://example.com/a=>http://example.com/a"}},
        {"(see http://example.com/(x)y)", {"http://example.com/=>http://example.com/"}},
        {"(http://example.com/(x)y)", {"http://example.com/(x=>http://example.com/(x"}},
        {"<http://example.com/long\npath>", {"http://example.com/long\npath=>http://example.com/longpath"}},
        {"xhttp://example.com/", {}},
        {"HTTP://Example.com/", {"HTTP://Example.com/=>HTTP://Example.com/"}},
        {"http: nothing", {}},
        {"mail ann@example.com now", {"ann@example.com=>mailto:ann@example.com"}},
        {"mail ann@ab now", {}},
        {"<ann@example.com>", {"ann@example.com=>mailto:ann@example.com"}},
        {"go to www.example.com/x.", {"www.example.com/x.=>http://www.example.com/x."}},
        {"awww.example.com", {}},
        {"WWW.example.com", {"WWW.example.com=>http://WWW.example.com"}},
        {"mailto:ann@example.com", {"mailto:ann@example.com=>mailto:ann@example.com"}},
        {"http://a.example/ and http://b.example/",
         {"http://a.example/=>http://a.example/", "http://b.example/=>http://b.example/"}},
        {"http://ann@www.example.com/", {"http://ann@www.example.com/=>http://ann@www.example.com/"}},
        {"\xef\xbc\x88http://example.com/x\xef\xbc\x89", {"http://example.com/x=>http://example.com/x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detect(QString::fromUtf8(c.text)), c.links);
    }
}

TEST(ZLinkDetection, TheLinkBudgetBoundsEveryPass)
{
    const QString text = QStringLiteral("http://a.example/ ann@example.com www.example.com http://b.example/");
    EXPECT_EQ(detect(text, 1), QStringList{"http://a.example/=>http://a.example/"})
        << "the first scheme URL only, and no bare names after it";
    EXPECT_EQ(detect(text, 3).size(), 3);
    EXPECT_EQ(detect(text, 0), QStringList());
    EXPECT_EQ(detect(text).size(), 4);
    EXPECT_EQ(detect(text, zak::ZUnlimitedLinks, {QStringLiteral("mailto")}),
              QStringList{"ann@example.com=>mailto:ann@example.com"})
        << "bare hosts only with http among the schemes";
    EXPECT_EQ(detect(text, zak::ZUnlimitedLinks, {}), QStringList());
}

TEST(ZLinkDetection, ExistingLinksAreNeverLinkedAgain)
{
    QTextDocument document;
    document.setHtml(QStringLiteral("<a href=\"http://kept.example/\">http://other.example/ ann@example.com</a>"
                                    " tail http://new.example/"));
    zak::addURLLinksWithSchemes(&document, httpAndMail, zak::ZBareLinks::Include, QTextCharFormat(),
                                ZRange(0, zak::documentLength(&document)));
    EXPECT_EQ(linksOf(document), (QStringList{"http://other.example/ ann@example.com=>http://kept.example/",
                                              "http://new.example/=>http://new.example/"}));

    QTextDocument overlap;
    overlap.setHtml(QStringLiteral("http://a.example/<a href=\"http://b.example/\">more</a>"));
    zak::addURLLinksWithSchemes(&overlap, httpAndMail, zak::ZBareLinks::Include, QTextCharFormat(),
                                ZRange(0, zak::documentLength(&overlap)));
    EXPECT_EQ(linksOf(overlap), QStringList{"more=>http://b.example/"}) << "a candidate overlapping a link";
}

// Each pass adds its links between those of the passes before it (kept
// apart, so a pass never moves the others' runs): every later pass must
// still see them all.
TEST(ZLinkDetection, LaterPassesSeeTheLinksOfEveryEarlierPass)
{
    const QString text = QStringLiteral(
        "ann@example.com http://a.example/x@y.example ben@example.com www.example.com/p "
        "http://b.example/ cat@example.com www.example.org");
    EXPECT_EQ(detect(text), (QStringList{"ann@example.com=>mailto:ann@example.com",
                                         "http://a.example/x@y.example=>http://a.example/x@y.example",
                                         "ben@example.com=>mailto:ben@example.com",
                                         "www.example.com/p=>http://www.example.com/p",
                                         "http://b.example/=>http://b.example/",
                                         "cat@example.com=>mailto:cat@example.com",
                                         "www.example.org=>http://www.example.org"}));
}

TEST(ZLinkDetection, OnlyTheRangeIsScannedAndTheStyleIsApplied)
{
    QTextDocument document;
    document.setPlainText(QStringLiteral("http://a.example/ http://b.example/"));
    QTextCharFormat style;
    style.setFontUnderline(true);
    zak::addURLLinksWithSchemes(&document, httpAndMail, zak::ZBareLinks::Skip, style, ZRange(18, 500));
    EXPECT_EQ(linksOf(document), QStringList{"http://b.example/=>http://b.example/"});
    QTextCursor cursor(&document);
    cursor.setPosition(20);
    EXPECT_TRUE(cursor.charFormat().fontUnderline());
    cursor.setPosition(5);
    EXPECT_FALSE(cursor.charFormat().fontUnderline());
    document.undo();
    EXPECT_EQ(linksOf(document), QStringList()) << "one edit block, undone at once";
}

TEST(ZLinkDetection, StopSetsHoldTheirCharacters)
{
    const ZCharacterSet &url = zak::URLStopCharacterSet();
    const ZCharacterSet &address = zak::addrspecStopCharacterSet();
    for (const char16_t c : {u'(', u'<', u'"', u'\'', u' ', u'\t', u'\n', u'\u00e9', u'\u2029'})
        EXPECT_TRUE(url.characterIsMember(c)) << int(c);
    for (const char16_t c : {u'a', u'/', u':', u'@', u'.', u'?', u'#'})
        EXPECT_FALSE(url.characterIsMember(c)) << int(c);
    for (const char16_t c : {u':', u';', u'@', u'\\', u',', u'{'})
        EXPECT_TRUE(address.characterIsMember(c)) << int(c);
    EXPECT_FALSE(address.characterIsMember(u'\''));
    EXPECT_TRUE(zak::leftRoundBracketCharacterSet().characterIsMember(0xFF08));
    EXPECT_FALSE(zak::leftSquareBracketCharacterSet().characterIsMember(0xFE5B));
}
