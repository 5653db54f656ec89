/*
 * Checks how a multipart body is split into body parts at its boundary, changed, and written out
 * again. multipartPart() wraps a body in a header with boundary B, and multipartOf() gets the
 * ZMultipart through the part's contentObject(), so the tests come in through the same path as a
 * received message. Other tests build a multipart in memory, where updateHeaders() on the
 * enclosing part has to run before writing so that the body parts get their headers. The last
 * tests cover limits and special kinds: too many parts, too deep nesting and AppleDouble pairs.
 */
#include "ZMessage/mime/ZMultipart.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMultipartMixedRep.h"
#include "ZMessage/mime/ZPart.h"

#include <QByteArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A part holding a multipart body with boundary B and the given subtype.
std::shared_ptr<ZPart> multipartPart(const QByteArray &body, const QByteArray &subType = "mixed")
{
    return ZPart::partWithMessageData("Content-Type: multipart/" + subType +
                                      "; boundary=\"B\"\r\n\r\n" + body);
}

std::shared_ptr<ZMultipart> multipartOf(const std::shared_ptr<ZPart> &part)
{
    // zObject gives a null pointer when the content object is not a ZMultipart. The nesting test
    // at the end relies on this to stop its loop.
    return zObject<ZMultipart>(part->contentObject());
}

QByteArray written(ZMultipart &multipart)
{
    const auto stream = ZDataOutputStream::streamWithCapacity(256);
    multipart.writeToStream(stream);
    return stream->data();
}

// Collects the content of each body part in order, so that a test can compare the whole split with
// a single list.
QList<QByteArray> bodies(ZMultipart &multipart)
{
    QList<QByteArray> found;
    for (qint64 i = 0; i < multipart.numberOfBodyParts(); ++i)
        found.append(multipart.bodyPartAtIndex(i)->content());
    return found;
}

} // namespace

TEST(ZMultipart, SplitsAtTheBoundaryAndWritesTheSameBytesBack)
{
    const auto part = multipartPart("pre\r\n--B\r\nX-A: 1\r\n\r\nx\r\n--B--\r\ntrailer");
    const auto multipart = multipartOf(part);
    ASSERT_NE(multipart, nullptr);
    // The preamble keeps its final line end, whereas the line end before a later delimiter belongs
    // to that delimiter: the part's content is "x" and not "x\r\n".
    EXPECT_EQ(multipart->preamble(), "pre\r\n");
    ASSERT_EQ(multipart->numberOfBodyParts(), 1);
    const auto body = multipart->bodyPartAtIndex(0);
    EXPECT_EQ(body->headerForName(QStringLiteral("X-A")), "1");
    EXPECT_EQ(body->content(), "x");
    // The links upwards are set by the split: the body part knows its multipart, and the multipart
    // knows the part that holds it.
    EXPECT_EQ(body->parent(), multipart);
    EXPECT_EQ(multipart->parent(), part);
    // Writing stops after the closing delimiter and its line end, so the text "trailer" behind it
    // does not come back.
    EXPECT_EQ(written(*multipart), "pre\r\n--B\r\nX-A: 1\r\n\r\nx\r\n--B--\r\n");
}

TEST(ZMultipart, DelimiterRules)
{
    // Each case gives a raw body, the preamble that is expected with its line end, and the
    // contents of the parts. An empty parts list means no part at all, while {""} means one part
    // whose content is empty. The difference is the empty line between the delimiters, which ends
    // a header block that has no headers.
    struct Case {
        const char *name;
        QByteArray body;
        QByteArray preamble;
        QList<QByteArray> parts;
    } cases[] = {
        {"missing closing line: the last part runs to the end",
         "--B\r\n\r\na\r\n--B\r\n\r\nb\r\n",
         {},
         {"a", "b"}},
        {"two delimiters in a row make no empty part",
         "--B\r\n\r\na\r\n--B\r\n--B\r\n\r\nb\r\n--B--",
         {},
         {"a", "b"}},
        // RFC 2046 lets blanks follow a delimiter; such a message read as
        // one part.
        {"blanks after a delimiter and a closing one",
         "--B  \r\n\r\na\r\n--B\t \r\n\r\nb\r\n--B--\t\r\n\r\nepilogue\r\n",
         {},
         {"a", "b"}},
        {"a padded first delimiter ends the preamble", "pre\n--B \n\na\n--B-- ", "pre\n", {"a"}},
        {"anything else after the boundary is text",
         "--B\r\n\r\na\r\n--Bx\r\n--B -\r\n--B-- x\r\nb\r\n--B--\r\n",
         {},
         {"a\r\n--Bx\r\n--B -\r\n--B-- x\r\nb"}},
        {"a longer boundary is an ordinary line",
         "--B\r\n\r\na\r\n--BB\r\n--B--",
         {},
         {"a\r\n--BB"}},
        {"no delimiter: the whole body is one part", "\r\njust text\r\n", {}, {"just text"}},
        {"LF and CR line ends", "x\n--B\n\na\n--B\r\rb\r--B--\n", "x\n", {"a", "b"}},
        {"a closing line first is preamble", "--B--\r\n--B\r\n\r\na", "--B--\r\n", {"a"}},
        {"a body that ends with its first delimiter", "pre\r\n--B\r\n", "pre\r\n", {}},
        {"an empty line between delimiters is a part", "--B\r\n\r\n--B--", {}, {""}},
        {"the boundary inside a line splits nothing",
         "x --B\r\n--B\r\n\r\na --B\r\nb--B--\r\n--B--", "x --B\r\n", {"a --B\r\nb--B--"}},
        {"a delimiter right after a lone CR", "--B\r\n\r\na\r--B\r\rb\r--B--", {}, {"a", "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto multipart = multipartOf(multipartPart(c.body));
        // A failed ASSERT leaves the whole test, so later cases do not run; the trace above names
        // the case that stopped it.
        ASSERT_NE(multipart, nullptr);
        // The preamble is asked for before the body parts, so its answer must not depend on a
        // caller having counted the parts first.
        EXPECT_EQ(multipart->preamble(), c.preamble);
        EXPECT_EQ(bodies(*multipart), c.parts);
    }
}

TEST(ZMultipart, DigestEntriesAreMessagesByDefault)
{
    // The empty line right after the delimiter means that the entry has no headers of its own.
    // "Subject: one" is already part of its content.
    const QByteArray body = "--B\r\n\r\nSubject: one\r\n\r\nx\r\n--B--\r\n";
    const auto digest = multipartOf(multipartPart(body, "digest"));
    EXPECT_EQ(digest->bodyPartAtIndex(0)->contentType()->mimeType(), "message/rfc822");
    const auto mixed = multipartOf(multipartPart(body));
    // The same bytes under multipart/mixed get no default type: a body part without the header
    // answers null.
    EXPECT_EQ(mixed->bodyPartAtIndex(0)->contentType(), nullptr);
    // A Content-Type written in the entry itself wins over the digest's default.
    const auto typed =
        multipartOf(multipartPart("--B\r\nContent-Type: text/plain\r\n\r\nx\r\n--B--", "digest"));
    EXPECT_EQ(typed->bodyPartAtIndex(0)->contentType()->mimeType(), "text/plain");
    // Taken out of its digest, an entry is a part on its own.
    const auto entry = digest->bodyPartAtIndex(0);
    digest->removeBodyPart(entry);
    // The default depends on the parent and is not stored in the entry, so it is gone once the
    // entry has been removed.
    EXPECT_EQ(entry->contentType(), nullptr);
}

TEST(ZMultipart, SplitsOnlyWhenAskedAndRemovesParts)
{
    const auto part = multipartPart("--B\r\n\r\na\r\n--B\r\n\r\nb\r\n--B--\r\n");
    const auto multipart = multipartOf(part);
    const auto stranger = std::make_shared<ZBodyPart>();
    // Removing a part that does not belong to the multipart is ignored: nothing is raised and both
    // parts remain. It is also the first call on this multipart, made before anything has asked
    // for its parts.
    multipart->removeBodyPart(stranger);
    EXPECT_EQ(multipart->numberOfBodyParts(), 2);
    // The pointer is taken before the removal because index 0 names the next part afterwards. It
    // also keeps the removed part alive for the check of its parent.
    const auto first = multipart->bodyPartAtIndex(0);
    multipart->removeBodyPartAtIndex(0);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(bodies(*multipart), QList<QByteArray>{"b"});
    multipart->removeBodyPart(multipart->bodyPartAtIndex(0));
    EXPECT_EQ(multipart->numberOfBodyParts(), 0);
    // With no parts left, even index 0 is out of range, and this raises instead of giving null.
    EXPECT_THROW(multipart->bodyPartAtIndex(0), ZException);
    const QByteArray empty = written(*multipart);
    // The body that was read had no preamble, so the standard sentence is written in its place. An
    // opening delimiter is still written although no part follows it.
    EXPECT_EQ(empty, "This is a multi-part message in MIME format.\r\n\r\n--B\r\n--B--\r\n");
    // and reads back as no part at all.
    const auto reread =
        ZPart::partWithMessageData("Content-Type: multipart/mixed; boundary=B\r\n\r\n" + empty);
    // The closing delimiter follows the opening one directly, and two delimiters in a row enclose
    // no part.
    EXPECT_EQ(multipartOf(reread)->numberOfBodyParts(), 0);
}

TEST(ZMultipart, FindsBodyPartsByContentID)
{
    const auto multipart = multipartOf(multipartPart(
        "--B\r\nContent-ID: <a@x>\r\n\r\na\r\n--B\r\nContent-ID: <b@x>\r\n\r\nb\r\n--B--"));
    // The ID is compared as it stands in the header, angle brackets included, so "b@x" without
    // them finds nothing. A null ID finds nothing either.
    EXPECT_EQ(multipart->bodyPartWithContentID(QStringLiteral("<b@x>"))->content(), "b");
    EXPECT_EQ(multipart->bodyPartWithContentID(QStringLiteral("b@x")), nullptr);
    EXPECT_EQ(multipart->bodyPartWithContentID(QString()), nullptr);
}

TEST(ZMultipart, BuiltInMemoryMakesItsBoundary)
{
    const auto multipart = ZMultipart::multipart();
    EXPECT_EQ(multipart->contentType()->mimeType(), "multipart/mixed");
    const QString boundary = multipart->contentType()->parameterForName(ZStrBoundary);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Multipart_\\d{20}$")).match(boundary).hasMatch())
        << boundary.toStdString();
    // "Multipart_" has 10 characters and 20 digits follow.
    EXPECT_EQ(boundary.size(), 30);

    // Made one right after the other, the boundaries still differ.
    QSet<QString> seen;
    // The set drops duplicates, so a single repeated boundary would leave fewer than 200 entries.
    for (int i = 0; i < 200; ++i)
        seen.insert(ZMultipart::newBoundary());
    EXPECT_EQ(seen.size(), 200);

    // Parameter names match without case, so "BOUNDARY" counts as a given boundary and none is
    // generated. The null subtype falls back to mixed.
    const auto given = ZMultipart::multipartWithSubType(QString(), {{"BOUNDARY", "mine"}});
    EXPECT_EQ(given->contentType()->parameterForName(ZStrBoundary), "mine");
    EXPECT_EQ(given->contentType()->subType(), "mixed");
    // These parameters hold no boundary, so one is added beside the given report-type.
    const auto report =
        ZMultipart::multipartWithSubType(QStringLiteral("report"), {{"report-type", "x"}});
    EXPECT_EQ(report->contentType()->parameterForName(QStringLiteral("report-type")), "x");
    EXPECT_FALSE(report->contentType()->parameterForName(ZStrBoundary).isEmpty());
}

TEST(ZMultipart, WritesBuiltPartsBetweenDelimiters)
{
    const auto multipart = ZMultipart::multipartWithSubType(QString(), {{"boundary", "B"}});
    for (const char *text : {"one", "two"}) {
        const auto body = std::make_shared<ZBodyPart>();
        body->setText(QString::fromLatin1(text), QStringLiteral("us-ascii"));
        multipart->addBodyPart(body);
    }
    const auto part = std::make_shared<ZPart>();
    part->setMultipart(multipart);
    // Only text has been set on the body parts so far. This call on the outer part also fills in
    // their headers, which is where the Content-Type and transfer encoding lines in the expected
    // bytes come from.
    part->updateHeaders();
    // The line end after "one" and "two" is not in the texts; the multipart adds it in front of
    // the next delimiter.
    EXPECT_EQ(part->data(),
              "Content-Type: multipart/mixed; boundary=B\r\n\r\n"
              "This is a multi-part message in MIME format.\r\n\r\n"
              "--B\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit"
              "\r\n\r\none\r\n"
              "--B\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit"
              "\r\n\r\ntwo\r\n--B--\r\n");
    // An insert position beyond the end is refused: the multipart holds two parts, and 5 is past
    // both.
    EXPECT_THROW(multipart->insertBodyPart(std::make_shared<ZBodyPart>(), 5), ZException);
}

TEST(ZMultipart, ARefusedBodyPartStopsTheWrite)
{
    const auto multipart = ZMultipart::multipartWithSubType(QString(), {{"boundary", "B"}});
    const auto body = std::make_shared<ZBodyPart>();
    // us-ascii cannot hold this character, yet setText accepts it. The failure comes later, when
    // the part is written.
    body->setText(QStringLiteral("\u65e5"), QStringLiteral("us-ascii"));
    multipart->addBodyPart(body);
    const auto stream = ZDataOutputStream::streamWithCapacity(64);
    EXPECT_THROW(multipart->writeToStream(stream), ZException);
    // The preamble and the first delimiter were already out when the body part refused, and they
    // stay in the stream. A caller that catches the exception is left with incomplete output.
    EXPECT_EQ(stream->data(), "This is a multi-part message in MIME format.\r\n\r\n--B\r\n");
}

TEST(ZMultipart, KeepsTheRestAfterTooManyParts)
{
    QByteArray body;
    // Five parts more than the limit, each holding its own index as content.
    for (qint64 i = 0; i < ZMultipart::maxBodyParts + 5; ++i)
        body += "--B\r\n\r\n" + QByteArray::number(i) + "\r\n";
    body += "--B--\r\n";
    ZLogCapture log;
    const auto multipart = multipartOf(multipartPart(body));
    // This has to be an ASSERT, as the index used next would raise if fewer parts had been made.
    ASSERT_EQ(multipart->numberOfBodyParts(), ZMultipart::maxBodyParts);
    // At the limit splitting stops and the last part runs to the end of the body. It therefore
    // holds the remaining delimiters as text, including the closing one.
    EXPECT_TRUE(
        multipart->bodyPartAtIndex(ZMultipart::maxBodyParts - 1)->content().endsWith("--B--"));
    EXPECT_TRUE(log.contains("body parts keeps the rest in its last part"));
}

TEST(ZMultipart, RepresentationRefusesOtherObjects)
{
    ZMultipartMixedRep rep;
    const auto stream = ZDataOutputStream::streamWithCapacity(8);
    try {
        // The object handed over has to be a multipart. A string is refused with a message that
        // names its type, which helps to find the wrong caller.
        rep.writeObject(QVariant(QStringLiteral("x")), stream, nullptr);
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), "ZMultipartMixedRep was given QString object");
    }
    rep.writeObject(QVariant(), stream, nullptr);
    // Both calls above count here: the refused string wrote nothing, and a null object is accepted
    // but writes nothing either.
    EXPECT_EQ(stream->length(), 0u);
}

TEST(ZMultipart, AppleDoubleParts)
{
    struct Case {
        const char *name;
        QByteArray body;
        const char *header;
        const char *dataFork;
    } cases[] = {
        {"header and data fork",
         "--B\r\nContent-Type: application/applefile\r\n\r\nh\r\n"
         "--B\r\nContent-Type: text/plain\r\n\r\nd\r\n--B--",
         "h", "d"},
        {"no header part", "--B\r\nContent-Type: text/plain\r\n\r\nd\r\n--B--", nullptr, "d"},
        {"only the header", "--B\r\nContent-Type: Application/AppleFile\r\n\r\nh\r\n--B--", "h",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto multipart = multipartOf(multipartPart(c.body, "appledouble"));
        // The header part is recognised by its type application/applefile, in whatever case that
        // is written. The data fork is the part that is not of that type, so either of the two can
        // be null.
        const auto header = multipart->AppleDoubleHeaderPart();
        const auto dataFork = multipart->AppleDoubleDataForkPart();
        // A null const char pointer makes a null QByteArray, so a missing part and an expected
        // nullptr compare equal.
        EXPECT_EQ(header ? header->content() : QByteArray(), QByteArray(c.header));
        EXPECT_EQ(dataFork ? dataFork->content() : QByteArray(), QByteArray(c.dataFork));
    }
}

TEST(ZMultipart, DeepNestingStaysData)
{
    // Every level a multipart holding the next one.
    QByteArray inner = "Content-Type: text/plain\r\n\r\nbottom";
    const qint64 levels = ZPart::maxNestingLevel + 6;
    // The wrapping goes outwards: L0 surrounds the text and the highest number is the outermost
    // level. Each level needs its own boundary, or an outer multipart would split at the
    // delimiters of an inner one.
    for (qint64 i = 0; i < levels; ++i)
        inner = "Content-Type: multipart/mixed; boundary=\"L" + QByteArray::number(i) +
                "\"\r\n\r\n--L" + QByteArray::number(i) + "\r\n" + inner + "\r\n--L" +
                QByteArray::number(i) + "--";
    ZLogCapture log;
    std::shared_ptr<ZPart> current = ZPart::partWithMessageData(inner);
    std::shared_ptr<ZMultipart> holder;
    qint64 opened = 0;
    while (const auto multipart = zObject<ZMultipart>(current->contentObject())) {
        // The loop variable ends with each round, so holder keeps the multipart that contains the
        // current part alive after the loop.
        holder = multipart;
        current = multipart->bodyPartAtIndex(0);
        ++opened;
    }
    // Six more levels were built than may be opened, so the walk ends at the limit and not at the
    // text in the middle.
    EXPECT_EQ(opened, ZPart::maxNestingLevel);
    EXPECT_EQ(current->nestingLevel(), ZPart::maxNestingLevel);
    // The part where the walk stopped still says that it is a multipart; only its content is left
    // unsplit.
    EXPECT_TRUE(current->contentType()->isMediaType(ZMediaTypeMultipart));
    EXPECT_TRUE(log.contains("Parts nested deeper than 64 levels are kept as they are"));
}
