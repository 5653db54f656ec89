/*
 * Checks how the parameters after a MIME header value are parsed, looked up by name, changed and
 * written back. The tests build a ZMimeParameterList from raw bytes or through its setters, then
 * compare its items, which are the single sections, with the decoded value that parameterForName
 * joins from them. For writing, rewritten() folds a list, measures the lines and parses the
 * unfolded bytes again, so a value has to survive the whole round trip. Malformed input shows up
 * in ZLogCapture while parsing carries on; arguments that cannot be stored show up as a
 * ZException.
 */
#include "ZMessage/mime/ZMimeParameterList.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZMessage/service/ZMessagingExceptions.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// Every line of folded output (the field's first line taken as usedLength
// bytes long) and whether each fits in 76 bytes.
QList<QByteArray> outputLines(const QByteArray &folded, quint64 usedLength)
{
    // Splitting at the line feed leaves the carriage return of a CR LF pair at the end of the
    // line, so it is chopped before lengths are compared. split() gives at least one element even
    // for empty input, which keeps first() below valid.
    QList<QByteArray> lines = folded.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    lines.first().prepend(QByteArray(qsizetype(usedLength), 'u'));
    return lines;
}

// The list written after "Content-Disposition: attachment" and read back.
ZMimeParameterList rewritten(const ZMimeParameterList &list)
{
    // The text named above takes 31 bytes: 20 for the field name with its colon, 1 for the space
    // and 10 for "attachment".
    const quint64 used = 31;
    const QByteArray folded = list.foldedDataWithUsedLength(used);
    // EXPECT_LE does not leave the function, so an overlong line is reported and the list is still
    // read back for the caller's own check.
    for (const QByteArray &line : outputLines(folded, used))
        EXPECT_LE(line.size(), ZMimeHeaderLineMaxLen) << line.toStdString();
    return ZMimeParameterList(zm::unfoldedData(folded));
}

} // namespace

TEST(ZMimeParameterList, JoinsAndDecodesSections)
{
    // A null logged means the case must log nothing at all; otherwise it is a piece of text that
    // the log must contain. An expected QString() also matches an empty value, because the
    // comparison treats null and empty alike.
    struct Case {
        const char *name;
        QByteArray data;
        QString parameter;
        QString expected;
        const char *logged;
    } cases[] = {
        {"RFC 2231 sections", "; title*0*=us-ascii'en'This%20is; title*1*=%20long", "title",
         "This is long", nullptr},
        {"sections out of order", "; title*1*=%20long; title*0*=us-ascii'en'This%20is", "title",
         "This is long", nullptr},
        {"unsectioned hides sections", "; a*0=x; a=whole; a*1=y", "a", "whole", nullptr},
        {"a gap is joined silently", "; a*0=one; a*2=three", "a", "onethree", nullptr},
        {"percent decoding spans plain sections", "; a*0*=utf-8''%C3%A9; a*1=%41", "a",
         QStringLiteral("éA"), nullptr},
        {"extended value without apostrophes", "; a*=no%20charset", "a", "no%20charset",
         "-[ZMimeParameterList parameterForName:mimeCharset:]: "},
        {"names match without case", "; Charset=UTF-8", "charset", "UTF-8", nullptr},
        {"quoted string", "; name=\"a b; c\"", "name", "a b; c", nullptr},
        {"encoded word", "; name=\"=?utf-8?B?w6kudHh0?=\"", "name", QStringLiteral("é.txt"),
         nullptr},
        {"no semicolons needed", "; a=1 b=2", "b", "2", nullptr},
        {"raw UTF-8, quoted", "; name=\"R\xC3\xA9sum\xC3\xA9.pdf\"", "name", QStringLiteral("Résumé.pdf"), nullptr},
        {"raw UTF-8, unquoted", "; name=R\xC3\xA9sum\xC3\xA9.pdf; size=3", "name", QStringLiteral("Résumé.pdf"),
         nullptr},
        {"raw UTF-8 first, unquoted", "; name=\xC3\xA9t\xC3\xA9 x=y", "name", QStringLiteral("été"), nullptr},
        {"after a raw value, the next one", "; name=\xC3\xA9t\xC3\xA9 x=y", "x", "y", nullptr},
        {"missing", "; a=1", "b", QString(), nullptr},
        {"comment stops the list", "; a=1 (note) b=2", "b", QString(),
         "Illegal MIME header parameter-list '; a=1 (note) b=2'"},
        {"missing value stops the list", "; a=1; b=; c=3", "a", "1",
         "Illegal MIME header parameter-list"},
        {"missing equals", "; a 1", "a", QString(), "Illegal MIME header parameter-list"},
        {"section beyond 64 bits is unsectioned", "; a*99999999999999999999=x", "a", "x", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The capture is opened before the list is built, so it sees messages from parsing as well
        // as from the lookup. A new one per case keeps the count from including earlier cases.
        ZLogCapture log;
        const ZMimeParameterList list(c.data);
        EXPECT_EQ(list.parameterForName(c.parameter), c.expected);
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << log.lines().join('\n').toStdString();
        else
            EXPECT_EQ(log.count(), 0) << log.lines().join('\n').toStdString();
    }
}

TEST(ZMimeParameterList, AnalysesSectionNames)
{
    // "filename*0*" breaks down into the name, section 0 and a final asterisk that marks the value
    // as extended. A name without a section number, such as "title*", reports section -1.
    const ZMimeParameterList list("; filename*0*=iso-8859-1'fr'caf%E9; filename*1=x; title*=a'b'c");
    ASSERT_EQ(list.items().size(), 3);
    const ZListItem &first = list.items()[0];
    EXPECT_EQ(first.name(), "filename");
    EXPECT_EQ(first.section(), 0);
    EXPECT_TRUE(first.isExtended());
    EXPECT_EQ(first.charset(), "iso-8859-1");
    EXPECT_EQ(first.language(), "fr");
    EXPECT_EQ(list.items()[1].section(), 1);
    EXPECT_FALSE(list.items()[1].isExtended());
    EXPECT_EQ(list.items()[2].section(), -1);
    EXPECT_EQ(list.items()[2].charset(), "a");
    // %E9 is é in the iso-8859-1 that section 0 names. Section 1 is plain, so its x is appended as
    // it stands.
    EXPECT_EQ(list.parameterForName("filename"), QStringLiteral("caféx"));
    // A charset given by the caller wins over the one the value names.
    const ZMimeParameterList accent("; a*=iso-8859-1''%E8");
    // Byte E8 is è in iso-8859-1 but č in iso-8859-2, so the result tells which charset was used.
    // The upper-case A still finds the parameter a.
    EXPECT_EQ(accent.parameterForName("A"), QStringLiteral("è"));
    EXPECT_EQ(accent.parameterForName("A", "iso-8859-2"), QStringLiteral("č"));
    EXPECT_EQ(list.names(), (QStringList{"filename", "title"}));
    EXPECT_EQ(list.string(), QStringLiteral("; filename=caféx; title=c"));
}

TEST(ZMimeParameterList, SetsValuesInSections)
{
    ZMimeParameterList list;
    // These 104 characters cannot fit on one line, and being ASCII they need no charset, so the
    // value is split into plain sections.
    const QString longName = QString(100, u'n') + QStringLiteral(".pdf");
    // The blanks around the name are trimmed and its case is lowered before it is stored, as the
    // item names below show.
    list.setParameter(longName, QStringLiteral(" FileName\t"));
    ASSERT_GT(list.items().size(), 1);
    for (qsizetype i = 0; i < list.items().size(); ++i) {
        const ZListItem &item = list.items()[i];
        EXPECT_EQ(item.name(), "filename");
        EXPECT_EQ(item.section(), i);
        EXPECT_FALSE(item.isExtended());
        // The 2 stands for what folding puts around an item on a line of its own: a leading space
        // and a closing semicolon.
        EXPECT_LE(item.data().size() + 2, ZMimeHeaderLineMaxLen - 1);
    }
    EXPECT_EQ(list.parameterForName(ZStrFilename), longName);
    EXPECT_EQ(rewritten(list).parameterForName(ZStrFilename), longName);

    // A short value needing a charset is one extended item with its prefix.
    list.setParameter(QStringLiteral("résumé.txt"), ZStrFilename);
    // Setting a name again replaces all of its earlier sections, so the list shrinks to a single
    // item.
    ASSERT_EQ(list.items().size(), 1);
    EXPECT_EQ(list.items()[0].section(), -1);
    EXPECT_TRUE(list.items()[0].isExtended());
    EXPECT_TRUE(list.items()[0].value().contains("''"));
    EXPECT_EQ(rewritten(list).parameterForName(ZStrFilename), QStringLiteral("résumé.txt"));

    // A long one is split with the prefix on section 0 only.
    const QString longText = QString(30, QChar(0x65E5)) + QStringLiteral("abc") +
                             QString(20, QChar(0x00E9));
    list.setParameter(longText, ZStrFilename);
    ASSERT_GT(list.items().size(), 2);
    for (const ZListItem &item : list.items()) {
        EXPECT_TRUE(item.isExtended());
        EXPECT_EQ(item.value().contains("''"), item.section() == 0);
    }
    EXPECT_EQ(list.parameterForName(ZStrFilename), longText);
    EXPECT_EQ(rewritten(list).parameterForName(ZStrFilename), longText);

    // Encoded words: one plain item, however long.
    list.setParameter(longText, ZStrName, ZParameterEncoding::EncodedWords);
    qsizetype nameItems = 0;
    // The list still holds the sections of the file name, so the items have to be picked out by
    // name before they are counted.
    for (const ZListItem &item : list.items()) {
        if (item.name() == ZStrName) {
            ++nameItems;
            EXPECT_EQ(item.section(), -1);
            EXPECT_FALSE(item.isExtended());
            EXPECT_TRUE(item.value().startsWith("=?"));
        }
    }
    EXPECT_EQ(nameItems, 1);
    EXPECT_EQ(list.parameterForName(ZStrName), longText);
    EXPECT_EQ(list.names().last(), ZStrName);

    // A null value removes every section of that name and leaves the other parameter in place.
    list.setParameter(QString(), ZStrFilename);
    EXPECT_EQ(list.names(), (QStringList{ZStrName}));
}

TEST(ZMimeParameterList, ValuesWithQuotesAndBackslashesReadBackWhole)
{
    ZMimeParameterList list;
    const QString value = QStringLiteral("My \"best\" file\\.txt");
    list.setParameter(value, ZStrFilename);
    // With nothing used on the line the item needs no fold. Each quote and each backslash of the
    // value gains one backslash in front.
    EXPECT_EQ(list.foldedDataWithUsedLength(0), "; filename=\"My \\\"best\\\" file\\\\.txt\"");
    EXPECT_EQ(rewritten(list).parameterForName(ZStrFilename), value);
}

TEST(ZMimeParameterList, NeverWritesALineBreakInAValue)
{
    // A file name may hold a line break on this system; written raw it would
    // end the header line.
    for (const ZParameterEncoding encoding :
         {ZParameterEncoding::RFC2231, ZParameterEncoding::EncodedWords}) {
        ZMimeParameterList list;
        const QString value = QStringLiteral("two\nlines\r\nBcc: x");
        list.setParameter(value, ZStrFilename, encoding);
        const QByteArray folded = list.foldedDataWithUsedLength(21);
        // Unfolding takes out the breaks that folding put in, so a line feed still present here
        // could only come from the value itself.
        EXPECT_EQ(zm::unfoldedData(folded).indexOf('\n'), -1) << folded.toStdString();
        EXPECT_EQ(rewritten(list).parameterForName(ZStrFilename), value);
    }
}

TEST(ZMimeParameterList, WritesAQuotedValueBackAsItWasRead)
{
    const ZMimeParameterList read("; filename=\"a\\\"b\\\\c.txt\"; plain=\"x y\"");
    // The escapes must come out exactly as they were read. Escaping them a second time would
    // change the value with every read and write.
    EXPECT_EQ(read.foldedDataWithUsedLength(0), "; filename=\"a\\\"b\\\\c.txt\"; plain=\"x y\"");
    EXPECT_EQ(read.parameterForName(ZStrFilename), "a\"b\\c.txt");
    EXPECT_EQ(rewritten(read).parameterForName(ZStrFilename), read.parameterForName(ZStrFilename));
}

TEST(ZMimeParameterList, FoldsAtTheLineLimit)
{
    ZMimeParameterList list;
    list.addValue(QByteArray(18, 'v'), "a");   // 20 bytes written
    list.addValue(QByteArray(58, 'w'), "b");   // 60 bytes written
    list.addValue("1", "c");
    // The 24 used bytes, "; " and the 20 of a make 46. Another 2 and 60 would reach 108, over the
    // limit of 76, so b moves to a new line. There it takes 61 bytes with its leading space, and
    // "; c=1" brings that to 66, so c stays beside it.
    const QByteArray folded = list.foldedDataWithUsedLength(24);
    EXPECT_EQ(folded, "; a=" + QByteArray(18, 'v') + ";\r\n b=" + QByteArray(58, 'w') + "; c=1");
    // A line already over the limit folds before the first item too.
    EXPECT_TRUE(list.foldedDataWithUsedLength(200).startsWith(";\r\n a="));
}

TEST(ZMimeParameterList, EmptyListAndRawValues)
{
    const ZMimeParameterList empty;
    EXPECT_TRUE(empty.names().isEmpty());
    EXPECT_TRUE(empty.parameters().isEmpty());
    // isNull() is stricter than a comparison with an empty string: an empty list has to give null
    // here and for the folded data.
    EXPECT_TRUE(empty.string().isNull());
    EXPECT_TRUE(empty.foldedDataWithUsedLength(10).isNull());

    ZMimeParameterList list;
    // Runs a call and hands back the reason of the exception it raised. If nothing is raised the
    // result is null, which fails the comparison with the expected reason.
    auto raised = [&](auto &&f) -> QString {
        try {
            f();
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
            return e.reason();
        }
        return QString();
    };
    EXPECT_EQ(raised([&] { list.addValue("v", QByteArray()); }), "attempt to insert nil name");
    EXPECT_EQ(raised([&] { list.addValue(QByteArray(), "n"); }),
              "attempt to insert nil value for name 'n'");
    EXPECT_EQ(raised([&] { list.setParameter("v", QString()); }), "attempt to insert nil name");
    list.addValue("text", "Format");
    // "x*0" and "X*1" count as two sections of one parameter because names match without case.
    // parameters() therefore lists it once, under the first spelling, with "1" and "2" joined to
    // "12".
    list.addValue("1", "x*0");
    list.addValue("2", "X*1");
    EXPECT_EQ(list.parameters(), (ZMimeParameters{{"Format", "text"}, {"x", "12"}}));
    // Removal goes by the name without its section number, so both sections disappear, including
    // the one added as "X*1".
    list.removeValuesForName("x");
    EXPECT_EQ(list.names(), (QStringList{"Format"}));
}

TEST(ZMimeParameterList, UnholdableCharsetIsAMessagingFailure)
{
    ZMimeParameterList list;
    try {
        // A lone surrogate is not a character that a charset can encode, so the setter cannot pick
        // one for the value.
        list.setParameter(QString(QChar(0xD800)), ZStrFilename);
        FAIL() << "nothing raised";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZMessagingException);
        // The charset failure stays attached to the messaging exception as its cause. The ASSERT
        // guards the next line, which dereferences the optional.
        ASSERT_TRUE(zb::previousException(e).has_value());
        EXPECT_EQ(zb::previousException(e)->name(), ZCharsetNotFoundException);
    }
}
