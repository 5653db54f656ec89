/*
 * Exercises the header block of a message: finding its end, reading it into records, and adding,
 * replacing, removing and listing them by name. A block read from bytes or fed line by line keeps
 * the order of its lines, while a default-constructed one writes known names in a fixed order,
 * whatever the order of the calls. Lines come out with folds as CR LF and without their final line
 * end. Names are matched without case, and values set by name may contain line breaks only as
 * folds.
 */
#include "ZMessage/mime/ZHeaders.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "ZBasic/support/ZCStringPool.h"
#include "ZMessage/mime/ZHeader.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The names of the records an enumerator yields, in order.
QStringList enumeratedNames(const std::shared_ptr<hdrEnum> &enumerator)
{
    QStringList names;
    // A block that holds no records gives a null enumerator, which counts as an empty list here.
    if (!enumerator)
        return names;
    while (const auto header = enumerator->nextHeader())
        names.append(header->name());
    return names;
}

QStringList names(const ZHeaders &headers)
{
    return enumeratedNames(headers.allHeadersEnumerator());
}

QList<QByteArray> lines(const ZHeaders &headers)
{
    QList<QByteArray> lines;
    const auto enumerator = headers.allHeaderLinesEnumerator();
    while (enumerator) {
        const QByteArray line = enumerator->nextLine();
        // Null marks the end of the enumeration; a header with an empty value still has a line,
        // such as "Empty:".
        if (line.isNull())
            break;
        lines.append(line);
    }
    return lines;
}

// Returns the reason so that the caller can check its text. A wrong exception name or no exception
// at all is reported as a failure, but the calling test carries on.
QString raisedReason(const std::function<void()> &f, const QString &name)
{
    try {
        f();
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), name);
        return e.reason();
    }
    ADD_FAILURE() << "nothing raised";
    return QString();
}

} // namespace

TEST(ZHeaders, SplitsHeaderFromBody)
{
    // Ranges are start and length. In the first row the header is the 12 bytes up to and including
    // its last line end, the empty line takes bytes 12 and 13, and the body starts at 14; the
    // empty line belongs to neither range. Without an empty line the body is an empty range at the
    // end of the data. A line holding a blank is not empty and doesn't end the header.
    struct Case {
        const char *name;
        QByteArray data;
        ZRange header;
        ZRange body;
    } cases[] = {
        {"CR LF", "ab:c\r\nde:f\r\n\r\nbody", {0, 12}, {14, 4}},
        {"LF", "ab:c\nde:f\n\nbody", {0, 10}, {11, 4}},
        {"CR", "ab:c\rde:f\r\rbody", {0, 10}, {11, 4}},
        {"mixed line ends", "ab:c\r\nde:f\n\r\nbody", {0, 11}, {13, 4}},
        {"no empty line", "ab:c\r\nde:f", {0, 10}, {10, 0}},
        {"no empty line, final line end", "ab:c\r\n", {0, 6}, {6, 0}},
        {"leading empty line", "\r\nab:c\r\n", {0, 0}, {2, 6}},
        {"leading LF", "\nbody", {0, 0}, {1, 4}},
        {"blank line is not empty", "a:b\n \nc:d\n\nx", {0, 10}, {11, 1}},
        {"empty body", "a:b\n\n", {0, 4}, {5, 0}},
        {"empty", QByteArray(""), {0, 0}, {0, 0}},
        {"null", QByteArray(), ZRange::notFound(), ZRange::notFound()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both start at -1, which no row expects, so a range left unwritten can't pass by chance.
        ZRange header(-1, -1), body(-1, -1);
        ZHeaders::getHeaderRange(&header, &body, c.data);
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(body, c.body);
        ZRange onlyBody(-1, -1);
        // Either output may be null when the caller wants just the other range.
        ZHeaders::getHeaderRange(nullptr, &onlyBody, c.data);
        EXPECT_EQ(onlyBody, c.body);
        ZRange loadedBody(-1, -1);
        ZHeaders loaded(c.data, &loadedBody);
        EXPECT_EQ(loadedBody, c.body);
    }
}

TEST(ZHeaders, ReadsLinesAsTheyStand)
{
    ZLogCapture log;
    // A line without a colon is kept, with its trimmed text as name and the line as it stands as
    // value. A line with nothing before the colon is dropped. Reading stops at the empty line, so
    // Body is not found.
    ZHeaders headers(QByteArray("Subject: one\n\ttwo\n"
                                "Spaced\t : value\n"
                                "no colon here  \n"
                                ": nameless\n"
                                "Empty:\n"
                                "\nBody: not a header\n"));
    EXPECT_EQ(lines(headers), (QList<QByteArray>{"Subject: one\r\n\ttwo", "Spaced\t : value",
                                                 "no colon here  ", "Empty:"}));
    EXPECT_EQ(names(headers), (QStringList{"Subject", "Spaced", "no colon here", "Empty"}));
    EXPECT_EQ(headers.headerForName("subject"), "one\r\n\ttwo");
    EXPECT_EQ(headers.headerForName("SPACED"), "value");
    EXPECT_EQ(headers.headerForName("No Colon Here"), "no colon here  ");
    EXPECT_EQ(headers.headerForName("Empty"), "");
    // Empty means that the header is there without a value, null that there is no such header.
    EXPECT_FALSE(headers.headerForName("Empty").isNull());
    EXPECT_TRUE(headers.headerForName("Body").isNull());
    EXPECT_EQ(log.count(), 0);
}

TEST(ZHeaders, ContinuationWithoutHeaderIsLoggedAndKept)
{
    // A continuation line with nothing before it to continue becomes a record of its own, so its
    // bytes are not lost.
    ZLogCapture log;
    ZHeaders headers(QByteArray("\tstray\nA: 1\n"));
    EXPECT_TRUE(log.contains("Forward header of \"\tstray\" not found"));
    EXPECT_EQ(lines(headers), (QList<QByteArray>{"\tstray", "A: 1"}));
}

TEST(ZHeaders, AddHeaderLineKeepsEveryLineItsOwnRecord)
{
    // The null array makes a block with no records and no fixed order, unlike the default
    // constructor.
    ZHeaders headers{QByteArray()};
    EXPECT_EQ(headers.allHeadersEnumerator(), nullptr);
    headers.addHeaderLine("Subject: a\r\n b");
    // One call may carry several lines with mixed line ends. Each becomes its own record, so Bcc
    // can be found and removed by name instead of hiding in the value of X-A.
    headers.addHeaderLine("X-A: 1\r\nBcc: hidden\nX-B: 2\r\n");
    // A line that starts with a blank continues the last record, here X-B, even when it arrives in
    // a later call.
    headers.addHeaderLine("\tmore");
    headers.addHeaderLine(QByteArray());
    EXPECT_EQ(lines(headers), (QList<QByteArray>{"Subject: a\r\n b", "X-A: 1", "Bcc: hidden",
                                                 "X-B: 2\r\n\tmore"}));
}

TEST(ZHeaders, LinesFedOneByOneGiveTheBlockReadWhole)
{
    // How the IMAP and POP3 clients build a block: one fetched line at a time.
    const QByteArray inputs[] = {
        "Subject: a\r\n b\r\nFrom: x\r\n\r\nbody",
        "\tstray\nA: 1\n\tcont\n \nB:2\n",
        "A: 1\rB: 2\r\r",
        "no colon\r\n: nameless\r\n  X  :  v  \r\n",
    };
    // The stray continuation among the inputs logs a line; this test compares results and leaves
    // the log alone.
    ZLogCapture log;
    for (const QByteArray &input : inputs) {
        SCOPED_TRACE(input.toStdString());
        ZRange header;
        ZHeaders::getHeaderRange(&header, nullptr, input);
        ZHeaders fed{QByteArray()};
        qsizetype start = 0;
        for (qsizetype i = 0; i < header.length; ++i) {
            // The CR of a CR LF is no line end by itself, otherwise its LF would be fed as an
            // empty line. The look-ahead stops at the end of the header range, so it never sees
            // the body.
            const bool crlf =
                input.at(i) == '\r' && i + 1 < header.length && input.at(i + 1) == '\n';
            if (input.at(i) == '\n' || (input.at(i) == '\r' && !crlf)) {
                // The line end is passed along with the line, as in a fetched line.
                fed.addHeaderLine(input.mid(start, i + 1 - start));
                start = i + 1;
            }
        }
        if (start < header.length)
            fed.addHeaderLine(input.mid(start, header.length - start));
        // The block read whole serves as the reference, so both ways must agree on strays,
        // nameless lines and lines without a colon.
        EXPECT_EQ(lines(fed), lines(ZHeaders(input)));
        EXPECT_EQ(fed.description(), ZHeaders(input).description());
    }
}

TEST(ZHeaders, SeededBlockWritesInTableOrder)
{
    // The fixed order is already there, but names without a value are not listed.
    ZHeaders headers;
    EXPECT_TRUE(names(headers).isEmpty());
    headers.addHeader("Ostrel", ZStrXMailer);
    headers.addHeader("face", ZStrXFace);
    headers.setHeader("Hello", ZStrSubject);
    EXPECT_EQ(names(headers), (QStringList{"Subject", "X-Mailer", "X-Face"}));
    headers.addHeader("12", ZStrContentLength);
    headers.setHeader("a@x", ZStrFrom);
    headers.setHeader("<1@x>", ZStrMessageID);
    // From and Message-ID were set last and still come before Subject, because the position
    // depends on the name and not on the time of the call.
    EXPECT_EQ(names(headers),
              (QStringList{"From", "Message-ID", "Subject", "X-Mailer", "X-Face",
                           "Content-Length"}));
    EXPECT_EQ(lines(headers).first(), "From: a@x");
}

TEST(ZHeaders, RemovedHeaderComesBackInItsPlace)
{
    ZHeaders headers;
    headers.setHeader("r@x", ZStrReplyTo);
    headers.setHeader("t@x", ZStrTo);
    headers.setHeader("c@x", ZStrCc);
    headers.removeHeaderForName("to");
    EXPECT_EQ(names(headers), (QStringList{"Reply-To", "Cc"}));
    EXPECT_TRUE(headers.headersForName(ZStrTo).isEmpty());
    // Removing To took away its value but not its position, so the new value lands between
    // Reply-To and Cc again and not at the end.
    headers.setHeader("u@x", ZStrTo);
    EXPECT_EQ(names(headers), (QStringList{"Reply-To", "To", "Cc"}));
    headers.removeAllHeaders();
    EXPECT_TRUE(names(headers).isEmpty());
    // A block that was emptied can still be filled.
    headers.addHeader("again", ZStrCc);
    EXPECT_EQ(names(headers), (QStringList{"Cc"}));
}

TEST(ZHeaders, ReadBlockInsertsAfterTheLastOfItsName)
{
    // Here the order is that of the data: an added header goes behind the last one of its name, or
    // to the end if the name is new. The added name keeps its own spelling, "b", although it
    // matched "B".
    const QByteArray data("B: 1\r\nA: 2\r\nB: 3\r\n\r\n");
    ZHeaders added(data);
    added.addHeader("4", "b");
    added.addHeader("5", "C");
    EXPECT_EQ(lines(added), (QList<QByteArray>{"B: 1", "A: 2", "B: 3", "b: 4", "C: 5"}));

    ZHeaders set(data);
    // Setting replaces the first B in place and removes the second, leaving one record of that
    // name.
    set.setHeader("new", "B");
    EXPECT_EQ(lines(set), (QList<QByteArray>{"B: new", "A: 2"}));
    // A null value removes the header.
    set.setHeader(QByteArray(), "A");
    EXPECT_EQ(lines(set), (QList<QByteArray>{"B: new"}));
    set.setHeader("back", "A");
    EXPECT_EQ(lines(set), (QList<QByteArray>{"B: new", "A: back"}));

    ZHeaders prepended(data);
    // Prepending keeps the order of the lists and replaces nothing.
    prepended.prependHeaders({"p", "q"}, {"P", "Q"});
    EXPECT_EQ(names(prepended), (QStringList{"P", "Q", "B", "A", "B"}));
}

TEST(ZHeaders, JoinsValuesWithADelimiter)
{
    ZHeaders headers(QByteArray("K: a\r\nK:\r\nK: c\r\nOne:\r\n"));
    // Empty values are left out of the join, giving "a,c" and not "a,,c"; headersForName() keeps
    // them. Without a delimiter only the first value is returned.
    EXPECT_EQ(headers.headerForName("k", ","), "a,c");
    EXPECT_EQ(headers.headerForName("k"), "a");
    EXPECT_EQ(headers.headersForName("K"), (QList<QByteArray>{"a", "", "c"}));
    EXPECT_EQ(headers.headerForName("One", ","), "");
    EXPECT_TRUE(headers.headerForName("Missing", ",").isNull());
    EXPECT_TRUE(headers.headerForName(QString()).isNull());
}

TEST(ZHeaders, EnumeratorsMatchNamesWithoutCase)
{
    // Subject is set before From but listed after it below, since the fixed order also holds for
    // enumerators. The names returned are the stored ones, not the spelling asked for.
    ZHeaders headers;
    headers.setHeader("s", ZStrSubject);
    headers.setHeader("f", ZStrFrom);
    headers.addHeader("x", "X-Other");
    EXPECT_EQ(enumeratedNames(headers.matchingHeadersEnumeratorForNames({"subject", "x-other"})),
              (QStringList{"Subject", "X-Other"}));
    EXPECT_EQ(enumeratedNames(headers.nonMatchingHeadersEnumeratorForNames({"FROM"})),
              (QStringList{"Subject", "X-Other"}));
    // An empty list matches nothing, and so excludes nothing in the opposite enumerator.
    EXPECT_TRUE(enumeratedNames(headers.matchingHeadersEnumeratorForNames({})).isEmpty());
    EXPECT_EQ(enumeratedNames(headers.nonMatchingHeadersEnumeratorForNames({})),
              (QStringList{"From", "Subject", "X-Other"}));

    // Line enumerators give byte arrays and header enumerators give header objects, both wrapped
    // in variants.
    const auto lineEnumerator = headers.matchingHeaderLinesEnumeratorForNames({"from"});
    EXPECT_EQ(lineEnumerator->allObjects(), (QVariantList{QByteArray("From: f")}));
    const QVariantList objects = headers.matchingHeadersEnumeratorForNames({"from"})->allObjects();
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(zObject<ZHeader>(objects.first())->value(), "f");
    EXPECT_EQ(headers.nonMatchingHeaderLinesEnumeratorForNames({"From", "Subject"})->allObjects(),
              (QVariantList{QByteArray("X-Other: x")}));
}

TEST(ZHeaders, RefusesNamesAndValuesThatWouldMakeNewLines)
{
    ZHeaders headers;
    const QString op = QStringLiteral("-[ZHeaders setHeader:forName:]");
    // A line break that isn't CR LF followed by a blank would end the header when the block is
    // written: "hi\r\nBcc: victim@x" as a subject would add a recipient. A break at the very end
    // is refused too, as no blank follows it. Names must be ASCII without blanks, colons or
    // breaks.
    struct Case {
        const char *name;
        QString header;
        QByteArray value;
    } refused[] = {
        {"name with a blank", "Bad Name", "v"},
        {"name with a colon", "X:Y", "v"},
        {"name with a line break", "X\r\nBcc", "v"},
        {"name outside ASCII", QStringLiteral("Sübject"), "v"},
        {"CR LF and a header", ZStrSubject, "hi\r\nBcc: victim@x"},
        {"bare LF", ZStrSubject, "hi\nthere"},
        {"bare CR", ZStrSubject, "hi\rthere"},
        {"CR LF at the end", ZStrSubject, "hi\r\n"},
        {"CR LF without a blank", ZStrSubject, "hi\r\nthere"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        const QString reason = raisedReason([&] { headers.setHeader(c.value, c.header); },
                                            NSInvalidArgumentException);
        EXPECT_TRUE(reason.startsWith(op)) << reason.toStdString();
        raisedReason([&] { headers.addHeader(c.value, c.header); }, NSInvalidArgumentException);
        // The first pair is valid on purpose. The block must still be empty after the loop, so the
        // lists have to be checked in full before the first header goes in.
        raisedReason([&] { headers.prependHeaders({"ok", c.value}, {"X-Ok", c.header}); },
                     NSInvalidArgumentException);
    }
    EXPECT_TRUE(names(headers).isEmpty());

    // Breaks followed by a space or a tab are proper folds and are accepted.
    headers.setHeader("folded\r\n line\r\n\tand more", ZStrSubject);
    // A null or empty name is passed over without an exception, unlike a malformed one.
    headers.setHeader("ignored", QString());
    headers.addHeader("ignored", QString(""));
    EXPECT_EQ(names(headers), (QStringList{"Subject"}));

    EXPECT_EQ(raisedReason([&] { headers.prependHeaders({"a"}, {"A", "B"}); },
                           NSInvalidArgumentException),
              "-[ZHeaders prependHeaders:forNames:]: values and names of different sizes");
    // The list sizes are compared before anything is added, so the failed call leaves the block as
    // it was.
    EXPECT_EQ(names(headers), (QStringList{"Subject"}));
}

TEST(ZHeaders, CopyIsIndependent)
{
    ZHeaders original(QByteArray("A: 1\r\nB: 2\r\n"));
    // The copy has its own records: neither the changed value nor the removal may reach the
    // original.
    const auto copy = original.copy();
    copy->setHeader("changed", "A");
    copy->removeHeaderForName("B");
    EXPECT_EQ(lines(original), (QList<QByteArray>{"A: 1", "B: 2"}));
    EXPECT_EQ(lines(*copy), (QList<QByteArray>{"A: changed"}));
    EXPECT_TRUE(ZHeaders(QByteArray()).description().isEmpty());
    EXPECT_TRUE(original.description().contains("B: 2"));
}

TEST(ZHeaders, RecordsKeepTheirNameAndValue)
{
    // A name with a null value makes a placeholder. The first bytes added are the full line, name
    // included; later ones are joined to it with CR LF as continuations. Setting a value discards
    // all of that and builds the line anew from the name.
    hdr placeholder(QByteArray(), "Status");
    EXPECT_TRUE(placeholder.isPlaceholder());
    EXPECT_TRUE(placeholder.value().isNull());
    EXPECT_EQ(placeholder.description(), "Status: ");
    placeholder.addBytes("Status: RO");
    EXPECT_EQ(placeholder.value(), "RO");
    placeholder.addBytes(" more");
    EXPECT_EQ(placeholder.line(), "Status: RO\r\n more");
    placeholder.setValue("N");
    EXPECT_EQ(placeholder.line(), "Status: N");
    EXPECT_STREQ(placeholder.name(), "Status");
    EXPECT_EQ(hdr().description(), ":");
    // The value starts after the colon and the blanks behind it, even when a fold is among them.
    EXPECT_EQ(hdr(QByteArray("A:\r\n\t x")).value(), "x");
}

TEST(ZHeaderNames, PrefixesAndCommonNames)
{
    // The prefix is the name plus a colon and a space, so Content-Type gives 12 + 2 = 14. An empty
    // name still gives the two extra bytes, while a null name gives null and length 0.
    EXPECT_EQ(ZHeaderPrefix(ZStrSubject), "Subject: ");
    EXPECT_EQ(ZHeaderPrefixLength(ZStrContentType), 14u);
    EXPECT_EQ(ZHeaderPrefix(QString("")), ": ");
    EXPECT_EQ(ZHeaderPrefixLength(QString("")), 2u);
    EXPECT_TRUE(ZHeaderPrefix(QString()).isNull());
    EXPECT_EQ(ZHeaderPrefixLength(QString()), 0u);
    {
        ZLogCapture log;
        EXPECT_EQ(ZHeaderPrefix(QStringLiteral("Sübject")), "S?bject: ");
        // The length must match the prefix as written: "ü" becomes a single "?", so 7 + 2 = 9
        // bytes, where UTF-8 would make it 10. Each of the two calls logs its own line.
        EXPECT_EQ(ZHeaderPrefixLength(QStringLiteral("Sübject")), 9u);
        EXPECT_EQ(log.count(), 2);
        EXPECT_TRUE(log.contains(QStringLiteral("Illegal header name 'Sübject'")));
    }

    const ZHeaderNameSet &common = ZGetCommonHeaderNames();
    // The exact size is pinned, so adding or dropping a common name means changing this number
    // too.
    EXPECT_EQ(common.size(), 43u);
    // The same set is returned on each call, not a fresh copy.
    EXPECT_EQ(&common, &ZGetCommonHeaderNames());
    for (const QString &name : {QStringLiteral("message-id"), QStringLiteral("X-PRIORITY"),
                                QStringLiteral("Errors-To"), QStringLiteral("Content-Length")})
        EXPECT_TRUE(common.count(name)) << name.toStdString();
    EXPECT_FALSE(common.count(ZStrImportance));
    EXPECT_FALSE(common.count("X-Spam"));
}

TEST(ZHeaderNames, PoolSharesShortNamesWhileItHasRoom)
{
    // Pooled names are compared by address: equal text alone would not prove that the bytes are
    // shared.
    const ZHeaderName subject("Subject"), again("Subject");
    EXPECT_EQ(subject.cString(), again.cString());
    EXPECT_EQ(subject.cString(), ZPooledHeaderNameCString("Subject"));
    // A name of exactly this length is already too long for the pool. Both temporaries live until
    // the end of the statement, so separate copies can't have the same address.
    const QByteArray longName(ZHeaderName::maxPooledHeaderNameBytes, 'x');
    EXPECT_NE(ZHeaderName(longName).cString(), ZHeaderName(longName).cString());
    EXPECT_NE(ZHeaderName("X-Own", ZHeaderName::Interning::Never).cString(),
              ZHeaderName("X-Own", ZHeaderName::Interning::Never).cString());

    // Hostile mail full of made-up names stops growing the shared pool once
    // it is full; names it already holds are still shared.
    ZCStringPool &pool = ZHeaderNameCStringPool();
    // The loop runs on the pool's count, not on a fixed number, because names used earlier already
    // take up room. Nothing here empties the pool again, so a test that needs new names to be
    // pooled can't rely on it afterwards.
    for (int i = 0; pool.count() < ZHeaderName::maxPooledHeaderNames; ++i)
        (void)ZHeaderName(QByteArray("X-Filler-") + QByteArray::number(i));
    // With the pool full, each object keeps a private copy: the text is right, the addresses
    // differ and the count stays at its maximum.
    const ZHeaderName first("X-Not-Pooled"), second("X-Not-Pooled");
    EXPECT_STREQ(first.cString(), "X-Not-Pooled");
    EXPECT_NE(first.cString(), second.cString());
    EXPECT_EQ(pool.count(), ZHeaderName::maxPooledHeaderNames);
    EXPECT_EQ(ZHeaderName("Subject").cString(), subject.cString());
    EXPECT_TRUE(first.isEqualCaseInsensitive("x-not-pooled"));
    // The whole name has to match, not just a common beginning.
    EXPECT_FALSE(first.isEqualCaseInsensitive("x-not-pool"));
}
