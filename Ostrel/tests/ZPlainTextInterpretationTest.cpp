// Reading received plain and flowed text: joined paragraphs, stripped quote
// marks and stuffed spaces, and the quote depth of each paragraph, in the
// plain form and in a document.
#include "Ostrel/messagetext/text/ZPlainTextInterpretation.h"
#include "Platform/text/ZCharacterSet.h"

#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

using ostrel::ZQuoteRun;

// Hands received text and its format parameters to the interpreter and compares the cleaned text
// and the quote runs that come back. A run is a range of the cleaned text with a quote depth, and
// text outside the runs is unquoted. The first test goes through a table in the plain form; the
// second builds a document and reads text and runs back from it. Parameter names and values appear
// in mixed case, as matching must not depend on it.
QVariantMap flowedParameters(const char *delSp = nullptr)
{
    QVariantMap parameters{{QStringLiteral("Format"), QStringLiteral("Flowed")}};
    if (delSp)
        parameters.insert(QStringLiteral("DelSp"), QString::fromLatin1(delSp));
    return parameters;
}

struct InterpretationCase {
    const char *name;
    QString input;
    QVariantMap parameters;
    QString text;
    QList<ZQuoteRun> quotes;
};

TEST(ZPlainTextInterpretationTest, JoinsFlowedLinesAndMarksQuotedParagraphs)
{
    const QVariantMap plain;
    const QVariantMap bar{{QStringLiteral("QuoteMarks"), QStringLiteral("|")}};
    // Ranges count characters after the marks are gone. "> one \n> two\n" becomes "one two\n", and
    // its run (0, 8) takes in the line end. In "> a \n" the paragraph is still open at the end, so
    // the run covers 2 characters and leaves the line end out. Flowed text stops counting at the
    // first space, so "> >a" has depth 1 and keeps ">a"; fixed text skips spaces between marks and
    // finds depth 2.
    const InterpretationCase cases[] = {
        {"soft break joins", "one \ntwo\n", flowedParameters(), "one two\n", {}},
        {"delsp drops the space", "one \ntwo", flowedParameters("YES"), "onetwo", {}},
        {"delsp needs flowed", "one \ntwo", {{QStringLiteral("DelSp"), QStringLiteral("yes")}},
         "one \ntwo", {}},
        {"signature separator is hard", "a\n-- \nsig", flowedParameters(), "a\n-- \nsig", {}},
        {"stuffed space dropped", " From x\n  two", flowedParameters(), "From x\n two", {}},
        {"mark and space is an empty quoted line", "> \nb", flowedParameters(), "\nb",
         {{ZRange(0, 1), 1}}},
        {"flowed: two marks", ">>a\nb", flowedParameters(), "a\nb", {{ZRange(0, 2), 2}}},
        {"flowed: mark space mark", "> >a", flowedParameters(), ">a", {{ZRange(0, 2), 1}}},
        {"flowed quoted paragraph", "> one \n> two\n", flowedParameters(), "one two\n",
         {{ZRange(0, 8), 1}}},
        {"depth change closes a soft paragraph", "> a \n>> b\n", flowedParameters(), "a \nb\n",
         {{ZRange(0, 3), 1}, {ZRange(3, 2), 2}}},
        {"unquoted soft line then quoted", "a \n> b", flowedParameters(), "a \nb",
         {{ZRange(3, 1), 1}}},
        {"open paragraph at the end", "> a \n", flowedParameters(), "a \n", {{ZRange(0, 2), 1}}},
        {"fixed: spaces between marks", "> > word\n", plain, "word\n", {{ZRange(0, 5), 2}}},
        {"fixed: no soft breaks", "a \nb", plain, "a \nb", {}},
        {"fixed: unquoted keeps its space", " a", plain, " a", {}},
        {"fixed: extra mark", "| hi\nyo", bar, "hi\nyo", {{ZRange(0, 3), 1}}},
        {"flowed knows only >", "| hi", QVariantMap{{QStringLiteral("Format"),
                                                      QStringLiteral("flowed")},
                                                     {QStringLiteral("QuoteMarks"),
                                                      QStringLiteral("|")}},
         "| hi", {}},
        {"mark set", "# x", {{QStringLiteral("QuoteMarks"),
                              QVariant::fromValue(ZCharacterSet::characterSetWithCharactersInString(
                                  QStringLiteral("#")))}},
         "x", {{ZRange(0, 1), 1}}},
        {"mark of another type ignored", "# x", {{QStringLiteral("QuoteMarks"), 35}}, "# x", {}},
        {"CRLF and no final newline", "> a\r\n> b", plain, "a\nb", {{ZRange(0, 2), 1}, {ZRange(2, 1), 1}}},
        {"empty quoted last line", "a\n\n> ", flowedParameters(), "a\n\n", {}},
        {"empty", "", plain, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ostrel::ZQuotedText result = ostrel::interpretPlainText(c.input, c.parameters);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.quotes, c.quotes);
    }
}

TEST(ZPlainTextInterpretationTest, DocumentCarriesTheDepthsOverLineEnds)
{
    // Null text gives no document, empty text gives an empty one; callers have to check the
    // pointer.
    EXPECT_EQ(ostrel::attributedStringByInterpretingPlainText(QString(), {}), nullptr);
    const auto empty = ostrel::attributedStringByInterpretingPlainText(QStringLiteral(""), {});
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isEmpty());

    const auto document = ostrel::attributedStringByInterpretingPlainText(
        QStringLiteral("a\n> b\n> c\n>> d\ne"), {});
    ASSERT_NE(document, nullptr);
    const ostrel::ZQuotedText back = ostrel::quotedTextOfDocument(document.get());
    EXPECT_EQ(back.text, QStringLiteral("a\nb\nc\nd\ne"));
    // In the cleaned text "b" stands at 2 and "d" at 6. The two lines of depth 1 come back as one
    // run (2, 4) with both line ends, whereas the plain form in the table above keeps a run for
    // each paragraph.
    const QList<ZQuoteRun> expected{{ZRange(2, 4), 1}, {ZRange(6, 2), 2}};
    EXPECT_EQ(back.quotes, expected);
}

} // namespace
