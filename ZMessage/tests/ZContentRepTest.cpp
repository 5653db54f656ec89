/*
 * Checks how the body of a message part becomes an object and how objects become bytes again. The
 * content type selects a class from a registered list, and that class decodes the body into a
 * string, an attributed string, a multipart or an inner message. Three small classes at the top
 * serve as extra candidates for the list. The list, the HTML import and the default charset
 * outlive a single test, so a test that changes one of them has to put it back.
 */
#include "ZMessage/mime/ZContentRep.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"
#include "ZMessage/mime/ZAttributedString.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentHandler.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFileContent.h"
#include "ZMessage/mime/ZHTMLText.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMessageContext.h"
#include "ZMessage/mime/ZMessageRFC822Rep.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/mime/ZMultipartMixedRep.h"
#include "ZMessage/mime/ZPart.h"
#include "ZMessage/mime/ZTextHTMLRep.h"
#include "ZMessage/mime/ZTextReps.h"
#include "ZMessage/service/ZMessagingExceptions.h"

#include <QFile>

#include <gtest/gtest.h>

// What the viewer registers: its own HTML and multipart/related classes.
class ZTestHTMLRep : public ZTextHTMLRep {
    Z_OBJECT(ZTestHTMLRep)
};
Z_DEFINE_CLASS(ZTestHTMLRep, ZTextHTMLRep, 0) {}

class ZTestRelatedRep : public ZMultipartMixedRep {
    Z_OBJECT(ZTestRelatedRep)
public:
    // Takes multipart/related alone, whereas the base class also accepts subtypes such as
    // x-anything. That lets this class stand in front of its base without taking multipart/mixed
    // away from it.
    bool canInitWithContentType(const ZContentType &type) const override
    {
        return type.isMediaType(ZMediaTypeMultipart) && type.isSubType(ZSubTypeRelated);
    }
    QString subType() const override { return ZSubTypeRelated; }
};
Z_DEFINE_CLASS(ZTestRelatedRep, ZMultipartMixedRep, 0) {}

// A text subtype nobody else takes.
class ZTestCalendarRep : public ZTextPlainRep {
    Z_OBJECT(ZTestCalendarRep)
public:
    bool canInitWithContentType(const ZContentType &type) const override
    {
        return type.isMediaType(ZMediaTypeText) && type.isSubType(QStringLiteral("calendar"));
    }
    QString subType() const override { return QStringLiteral("calendar"); }
};
Z_DEFINE_CLASS(ZTestCalendarRep, ZTextPlainRep, 0) {}

namespace {

// Builds a type without parameters. Text written with it therefore has no charset of its own,
// which the us-ascii failure further down depends on.
std::shared_ptr<ZContentType> type(const char *mimeType)
{
    return ZContentType::contentTypeWithMimeType(QString::fromLatin1(mimeType));
}

// Gives the name of the selected class, so that a failed check prints something readable; a null
// class becomes "(none)".
QString chosen(const char *mimeType)
{
    ZClass *cls = ZContentRep::contentRepClassForContentType(type(mimeType));
    return cls ? cls->name() : QStringLiteral("(none)");
}

// Sets the charset for unlabelled text for the life of the object.
class DefaultDecodingCharset {
public:
    // The old setting is read in the initialiser list, before the body overwrites it. key() has to
    // name the entry that the manager writes, or the destructor would restore the wrong one.
    explicit DefaultDecodingCharset(const QString &name)
        : m_old(ZUserDefaults::standardUserDefaults().objectForKey(key()))
    {
        ZMimeCharsetManager::sharedMimeCharsetManager().setDefaultMimeCharsetNameForDecoding(name);
    }
    ~DefaultDecodingCharset()
    {
        // An invalid variant means that nothing was set before. The key is then removed, because
        // storing an empty value would not bring back the unset state.
        if (m_old.isValid())
            ZUserDefaults::standardUserDefaults().setObject(m_old, key());
        else
            ZUserDefaults::standardUserDefaults().removeObjectForKey(key());
    }

private:
    static QString key() { return QStringLiteral("MimeCharsetForDefaultDecoding"); }
    QVariant m_old;
};

} // namespace

TEST(ZContentRep, StartsWithTheBuiltInClassesInOrder)
{
    // The names are compared as an ordered list, because the order decides which of several
    // fitting classes is taken. The check also relies on no other test leaving a class registered.
    QStringList names;
    for (ZClass *cls : ZContentRep::contentRepClasses())
        names.append(cls->name());
    EXPECT_EQ(names, (QStringList{"ZTextPlainRep", "ZTextHTMLRep", "ZTextEnrichedRep",
                                  "ZMultipartMixedRep", "ZMessageRFC822Rep"}));
    // These rows show how loosely types are matched: the case does not matter, text/htm counts as
    // HTML, and an unfamiliar multipart subtype still finds the mixed class.
    EXPECT_EQ(chosen("TEXT/PLAIN"), "ZTextPlainRep");
    EXPECT_EQ(chosen("text/htm"), "ZTextHTMLRep");
    EXPECT_EQ(chosen("text/richtext"), "ZTextEnrichedRep");
    EXPECT_EQ(chosen("multipart/x-anything"), "ZMultipartMixedRep");
    for (const char *message : {"message/rfc822", "message/delivery-status", "message/partial"})
        EXPECT_EQ(chosen(message), "ZMessageRFC822Rep");
    EXPECT_EQ(chosen("application/octet-stream"), "(none)");
    // A missing type is handled as plain text, unlike a type that no class accepts, which gives a
    // null class.
    EXPECT_EQ(ZContentRep::contentRepClassForContentType(nullptr), ZTextPlainRep::staticClass());
}

TEST(ZContentRep, LaterClassesGoInFrontOfTheGeneralOnes)
{
    ZContentRep::registerContentRepClass(ZTestHTMLRep::staticClass());
    ZContentRep::registerContentRepClass(ZTestRelatedRep::staticClass());
    ZContentRep::registerContentRepClass(ZTestCalendarRep::staticClass());
    // The second registration of the same class must not add a second entry; the list below holds
    // ZTestHTMLRep once.
    ZContentRep::registerContentRepClass(ZTestHTMLRep::staticClass());
    // The order is copied while the test classes are registered, since it is compared only after
    // they have been removed.
    QStringList names;
    for (ZClass *cls : ZContentRep::contentRepClasses())
        names.append(cls->name());
    EXPECT_EQ(chosen("text/html"), "ZTestHTMLRep");
    EXPECT_EQ(chosen("text/plain"), "ZTextPlainRep");
    EXPECT_EQ(chosen("multipart/related"), "ZTestRelatedRep");
    EXPECT_EQ(chosen("multipart/mixed"), "ZMultipartMixedRep");
    ZContentRep::unregisterContentRepClass(ZTestHTMLRep::staticClass());
    ZContentRep::unregisterContentRepClass(ZTestRelatedRep::staticClass());
    ZContentRep::unregisterContentRepClass(ZTestCalendarRep::staticClass());
    // Removing a class that is no longer in the list does nothing, as the final size of 5
    // confirms.
    ZContentRep::unregisterContentRepClass(ZTestCalendarRep::staticClass());
    // The place in the list does not follow the order of registration. ZTestHTMLRep stands right
    // before ZTextHTMLRep and ZTestRelatedRep right before ZMultipartMixedRep, while
    // ZTestCalendarRep comes after the built-in text classes, although it was registered last.
    EXPECT_EQ(names, (QStringList{"ZTextPlainRep", "ZTestHTMLRep", "ZTextHTMLRep",
                                  "ZTextEnrichedRep", "ZTestCalendarRep", "ZTestRelatedRep",
                                  "ZMultipartMixedRep", "ZMessageRFC822Rep"}));
    EXPECT_EQ(ZContentRep::contentRepClasses().size(), 5);
    // ZPart is not a content class, so the attempt to register it is refused with an exception.
    EXPECT_THROW(ZContentRep::registerContentRepClass(ZPart::staticClass()), ZException);
}

TEST(ZContentRep, PlainTextLineEndsAndCharsets)
{
    // Only the row without a charset and outside MIME needs this setting; it turns the byte 0xE9
    // into é. The destructor takes the setting back when the test ends.
    const DefaultDecodingCharset latin1(QStringLiteral("iso-8859-1"));
    struct Case {
        const char *name;
        // Whole messages are used because the headers affect the decoding. The same byte 0xE9 is
        // read with the default charset when there is no MIME-Version header, but has no valid
        // reading when the header is there, since the text must then be ASCII.
        QByteArray message;
        // An invalid variant means that the body could not be decoded. An empty body is different:
        // it gives a valid, empty string.
        QVariant expected;
    } cases[] = {
        {"CR LF becomes LF", "Content-Type: text/plain; charset=us-ascii\r\n\r\na\r\nb\r\n",
         QStringLiteral("a\nb\n")},
        {"mixed line ends", "Content-Type: text/plain\r\n\r\na\rb\r\nc\n",
         QStringLiteral("a\nb\nc\n")},
        {"declared charset", "Content-Type: text/plain; charset=utf-8\r\n\r\ncaf\xC3\xA9",
         QStringLiteral("café")},
        {"no charset outside MIME: the default charset", "Subject: x\r\n\r\ncaf\xE9",
         QStringLiteral("café")},
        {"no charset inside MIME: ASCII or nothing", "MIME-Version: 1.0\r\n\r\ncaf\xE9",
         QVariant()},
        {"no charset inside MIME, ASCII", "MIME-Version: 1.0\r\n\r\ncafe", QStringLiteral("cafe")},
        {"no charset with ESC: ISO-2022-JP", "MIME-Version: 1.0\r\n\r\n\x1B$B$3$s$K$A$O\x1B(B",
         QStringLiteral("こんにちは")},
        {"empty body", "Content-Type: text/plain\r\n\r\n", QStringLiteral("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto part = ZPart::partWithMessageData(c.message);
        EXPECT_EQ(part->contentObject(), c.expected);
    }
}

TEST(ZContentRep, PlainTextIsWrittenWithCRLF)
{
    const auto part = ZPart::partWithMessageData("Content-Type: text/plain\r\n\r\na\r\nb\r\n");
    const QString text = part->contentObject().toString();
    EXPECT_EQ(text, "a\nb\n");
    // Line ends are LF inside the object and CR LF in the bytes, so writing the decoded text gives
    // back the body that was read.
    const auto handler =
        ZContentHandler::contentHandlerWithObject(QVariant(text), type("text/plain"));
    EXPECT_EQ(handler->contentData(), "a\r\nb\r\n");

    const auto japanese = ZContentHandler::contentHandlerWithObject(
        QVariant(QStringLiteral("From 日本\n")),
        ZContentType::contentTypeWithMimeType(QStringLiteral("text/plain"),
                                              {{"charset", "iso-2022-jp"}}));
    EXPECT_EQ(japanese->contentData(), "\x1B(BFrom \x1B$BF|K\\\x1B(B\r\n");

    // Creating the handler succeeds; the failure comes only when the bytes are asked for. No
    // charset is given, so us-ascii applies, and é does not exist in it.
    const auto refused = ZContentHandler::contentHandlerWithObject(QVariant(QStringLiteral("é")),
                                                                   type("text/plain"));
    try {
        (void)refused->contentData();
        // Without this line the test would pass when nothing is thrown.
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZMessagingException);
        EXPECT_EQ(e.reason(), "The text cannot be written in the charset 'us-ascii'");
    }
    ZTextPlainRep rep;
    try {
        // The class writes strings only. The message names both the class and the type of the
        // object, so that a wrong caller can be found from the log.
        rep.writeObject(QVariant(42), ZDataOutputStream::streamWithCapacity(8), nullptr);
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.reason(), "ZTextPlainRep was given int object");
    }
}

TEST(ZContentRep, HTMLBecomesTextWithoutLoadingAnything)
{
    struct Case {
        const char *name;
        QByteArray html;
        // An empty charset means that the part declares none. The part's charset goes before the
        // one in the document, and UTF-8 is used when neither is given.
        QString charset;
        // Outside pre, a run of blanks or line ends becomes one space, so "bold" CR LF "word"
        // gives "bold word". A br gives one line end, and two paragraphs are separated by an empty
        // line. Unknown references such as &bogus; stay as written.
        QString expected;
    } cases[] = {
        {"tags, comments, scripts and styles",
         "<html><head><style>p{}</style><script>alert(1)</script></head><body><!-- c -->"
         "<p>One <b>bold</b>\r\nword</p><p>Two<br>lines</p><img src=\"http://x/y.png\"></body>",
         {},
         "One bold word\n\nTwo\nlines"},
        {"references",
         "a &amp; b &lt;c&gt; &#233;&#xE9; &bogus; &",
         {},
         QStringLiteral("a & b <c> éé &bogus; &")},
        {"the document's charset",
         "<meta charset=\"iso-8859-1\">caf\xE9",
         {},
         QStringLiteral("café")},
        {"the part's charset first", "<meta charset=\"utf-8\">caf\xE9", "iso-8859-1",
         QStringLiteral("café")},
        {"undeclared UTF-8", "caf\xC3\xA9", {}, QStringLiteral("café")},
        {"pre keeps its blanks", "<pre>a  b\n c</pre>d", {}, "a  b\n c\nd"},
        {"unclosed tag is text", "a < b <c", {}, "a < b <c"},
        {"unclosed comment drops the rest", "a<!-- b", {}, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zm::plainTextFromHTML(c.html, c.charset), c.expected);
    }
    // Hostile shapes stay linear; this only has to finish.
    EXPECT_FALSE(
        zm::plainTextFromHTML(QByteArray(200000, '<') + QByteArray(200000, '&')).isEmpty());

    const auto part = ZPart::partWithMessageData("Content-Type: text/html\r\n\r\n<p>Hi</p>\r\n");
    // The content of an HTML part is an attributed string, not a plain QString as for text/plain.
    const auto text = zObject<ZAttributedString>(part->contentObject());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->string(), "Hi");
}

TEST(ZContentRep, TheApplicationsHTMLImportIsUsed)
{
    QByteArray seen;
    QString seenCharset;
    // The function holds references to the two local variables above, so it must be taken out
    // again before this test ends; a later HTML part would otherwise write to variables that no
    // longer exist.
    ZTextHTMLRep::setHTMLImport([&](const QByteArray &html, const QString &charset) {
        seen = html;
        seenCharset = charset;
        return std::make_shared<ZAttributedString>(QStringLiteral("imported"));
    });
    const auto part = ZPart::partWithMessageData(
        "Content-Type: text/html; charset=utf-8\r\n\r\n<p>a</p>\r\n<p>b</p>\r\n");
    EXPECT_EQ(zObject<ZAttributedString>(part->contentObject())->string(), "imported");
    // The import gets the markup with CR LF already turned into LF, and the charset from the
    // header as a separate argument.
    EXPECT_EQ(seen, "<p>a</p>\n<p>b</p>\n");
    EXPECT_EQ(seenCharset, "utf-8");
    ZTextHTMLRep::setHTMLImport(nullptr);
    // The same part now gives the built-in result, so its content is decoded anew and not kept
    // from the first call.
    EXPECT_EQ(zObject<ZAttributedString>(part->contentObject())->string(), "a\n\nb");

    ZLogCapture log;
    ZTextHTMLRep rep;
    // Writing HTML only leaves a log line, whereas an object of the wrong type raises an
    // exception.
    rep.writeObject(part->contentObject(), ZDataOutputStream::streamWithCapacity(8), nullptr);
    EXPECT_TRUE(log.contains("Data output of HTML format not supported"));
    EXPECT_THROW(rep.writeObject(QVariant(QStringLiteral("x")),
                                 ZDataOutputStream::streamWithCapacity(8), nullptr),
                 ZException);
}

TEST(ZContentRep, MessagesInsideMessages)
{
    const auto outer = std::make_shared<ZMessage>(
        nullptr, "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n"
                 "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\nbody\r\n--B--\r\n");
    // This is set before the content is read, and the inner message takes it over.
    outer->setCorrectedCharset(QStringLiteral("koi8-r"));
    const auto multipart = zObject<ZMultipart>(outer->contentObject());
    const auto attached = multipart->bodyPartAtIndex(0);
    // A body part leads to the message that holds it, and a message leads to itself. A loose part
    // without a message gives null, as does a null part.
    EXPECT_EQ(ZMessageContext::messageWithPart(attached), outer);
    const auto inner = zObject<ZMessage>(attached->contentObject());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->headerForName(QStringLiteral("Subject")), "inner");
    EXPECT_EQ(inner->correctedCharset(), "koi8-r");
    EXPECT_EQ(inner->nestingLevel(), 2);
    EXPECT_EQ(ZMessageContext::messageWithPart(inner), inner);
    EXPECT_EQ(ZMessageContext::messageWithPart(ZPart::partWithMessageData("A: b\r\n\r\n")),
              nullptr);
    EXPECT_EQ(ZMessageContext::messageWithPart(nullptr), nullptr);

    // A text part inside reads the corrected charset.
    const auto koi =
        std::make_shared<ZMessage>(nullptr, "Content-Type: text/plain\r\n\r\n\xF0\xD2\xC9");
    // The part names no charset, so the corrected one decides: in KOI8-R the bytes F0 D2 C9 are
    // the letters П, р and и.
    koi->setCorrectedCharset(QStringLiteral("koi8-r"));
    EXPECT_EQ(koi->contentObject().toString(), QStringLiteral("При"));

    ZMessageRFC822Rep rep;
    try {
        rep.writeObject(QVariant(QStringLiteral("x")), ZDataOutputStream::streamWithCapacity(8),
                        nullptr);
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.reason(), "ZMessageRFC822Rep was given QString object");
    }
}

TEST(ZContentRep, FileContentTypesFromTheirNames)
{
    EXPECT_EQ(ZFileContent::contentWithFileName(QStringLiteral("report.pdf"), "x")
                  ->contentType()
                  ->mimeType(),
              "application/pdf");
    EXPECT_EQ(ZFileContent::contentWithFileName(QStringLiteral("a.no-such-extension"), "x")
                  ->contentType()
                  ->mimeType(),
              "application/octet-stream");
    const auto named = ZFileContent::contentWithFileName(QStringLiteral("n.txt"), "bytes");
    // A type that is set explicitly replaces the one derived from the file name; name and bytes
    // stay as they were.
    named->setContentType(type("text/x-mine"));
    EXPECT_EQ(named->contentType()->mimeType(), "text/x-mine");
    EXPECT_EQ(named->name(), "n.txt");
    EXPECT_EQ(named->content(), "bytes");

    ZTempDir dir;
    // The name has no extension, so the type can only come from the bytes of the file.
    const QString path = dir.path() + QStringLiteral("/picture");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is passed because the literal contains zero bytes. Without it the array would end
    // at the first of them, after 8 of the 16 bytes.
    file.write(QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    // Closing the file flushes it, so that the 16 bytes are on disk before they are read by path.
    file.close();
    const auto onDisk = ZFileContent::contentWithPath(path);
    EXPECT_EQ(onDisk->name(), "picture");
    EXPECT_EQ(onDisk->contentType()->mimeType(), "image/png");
    EXPECT_EQ(onDisk->content().size(), 16);
    // A missing file still gives an object; only its content is null, which differs from the empty
    // content of an empty file.
    EXPECT_TRUE(
        ZFileContent::contentWithPath(dir.path() + QStringLiteral("/gone"))->content().isNull());
}
