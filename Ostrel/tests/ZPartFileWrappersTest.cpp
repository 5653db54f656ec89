// Parts from file wrappers and back, message files with their account,
// names from mail written to the disk, and the text part of the composer
// with its signature, charset and attachments.
#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Ostrel/messagetext/parts/ZTextPartContent.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZLineWrapping.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/service/ZSession.h"

#include <QDir>
#include <QFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using ostrel::ZTextPartSettings;

// Converts file wrappers to message parts and back, then builds text parts from composed text,
// signature and attachments, and compares the results. The fixture installs a process-wide pair of
// lookups that map one session to an identifier and back, and takes it away again after each test.
// The session is compared by pointer and answers password requests with null. Mail input is
// written out as raw bytes and parsed by ZMessage, so names, types and metadata pass through the
// parser before they reach a wrapper. One test goes on to write wrappers into a temporary folder
// and checks what lies on the disk.
class ZStandInAccountSession : public ZSession {
public:
    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &) override { return nullptr; }
    std::shared_ptr<ZPasswordInfo> requestPasswordInfoForURL(const ZURL &, const QString &, bool) override
    {
        return nullptr;
    }
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &, const ZURL &) override {}
};

class ZPartFileWrappersTest : public ::testing::Test {
protected:
    // The two lookups capture the fixture itself and are stored globally, so they must not outlive
    // the test; TearDown replaces them with an empty set.
    void SetUp() override
    {
        account = std::make_shared<ZStandInAccountSession>();
        ostrel::ZMessageFileAccounts accounts;
        // Any session other than the fixture's, null included, gives an empty identifier. The
        // message without a session further down then gets a wrapper with no attributes at all.
        accounts.identifierOfSession = [this](const std::shared_ptr<ZSession> &session) {
            return session == account ? QStringLiteral("acct-1") : QString();
        };
        accounts.sessionWithIdentifier = [this](const QString &identifier) {
            return identifier == QStringLiteral("acct-1") ? account : nullptr;
        };
        ostrel::ZMessageFileAccounts::setCurrent(accounts);
    }
    void TearDown() override { ostrel::ZMessageFileAccounts::setCurrent({}); }

    std::shared_ptr<ZSession> account;
};

// The subject is pasted into the header as it stands, so callers must pass plain ASCII without
// line ends. An empty subject still leaves a Subject header, with no value.
std::shared_ptr<ZMessage> messageWithSubject(const std::shared_ptr<ZSession> &session, const QByteArray &subject)
{
    return std::make_shared<ZMessage>(session, "Subject: " + subject + "\r\nFrom: a@x.org\r\n\r\nhello\r\n");
}

TEST_F(ZPartFileWrappersTest, MessageFilesCarryTheirAccountAndCharset)
{
    auto source = messageWithSubject(account, "a/b");
    // This correction is no part of the message's bytes, so it has to travel beside them on the
    // wrapper and be set again on the message read back.
    source->setCorrectedCharset(QStringLiteral("iso-2022-jp"));
    const auto wrapper = ostrel::initMessageFileWithMessage(source);
    ASSERT_NE(wrapper, nullptr);
    // A slash would separate folders in a path, so the file name gets a colon for it: "a/b"
    // becomes "a:b.eml". The subject checked below is read from the message bytes and still has
    // its slash.
    EXPECT_EQ(wrapper->preferredFilename(), QStringLiteral("a:b.eml"));
    EXPECT_EQ(wrapper->fileAttributes().value(QStringLiteral("AccountID")).toString(), QStringLiteral("acct-1"));
    EXPECT_TRUE(ostrel::isMessageFile(*wrapper));

    const auto back = ostrel::message(*wrapper);
    EXPECT_EQ(back->session(), account);
    EXPECT_EQ(back->correctedCharset(), QStringLiteral("iso-2022-jp"));
    EXPECT_EQ(back->subject(), QStringLiteral("a/b"));

    // The same bytes under an upper-case extension and with an identifier the lookup does not
    // know: the file still opens as a message, just without a session.
    auto unknown = ZFileWrapper::regularFileWrapperWithContents(wrapper->regularFileContents().value(),
                                                               QStringLiteral("x.EML"));
    unknown->setFileAttributes({{QStringLiteral("AccountID"), QStringLiteral("gone")}});
    EXPECT_EQ(ostrel::message(*unknown)->session(), nullptr);

    // With an empty subject the name falls back to "Untitled", and the extension is added to that
    // as well.
    EXPECT_EQ(ostrel::initMessageFileWithMessage(messageWithSubject(nullptr, ""))->preferredFilename(),
              QStringLiteral("Untitled.eml"));
    EXPECT_TRUE(ostrel::initMessageFileWithMessage(messageWithSubject(nullptr, ""))->fileAttributes().isEmpty());
    const auto text = ZFileWrapper::regularFileWrapperWithContents("x", QStringLiteral("notes.txt"));
    EXPECT_FALSE(ostrel::isMessageFile(*text));
    // A file that is no message raises instead of giving null, so callers have to ask
    // isMessageFile first or catch the exception.
    EXPECT_THROW(ostrel::message(*text), ZException);

    // A message file becomes a part of type message, not a generic attachment, and the way back
    // arrives at the same file name.
    const auto part = ostrel::bodyPartWithFileWrapper(*wrapper);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->contentType()->mediaType(), QStringLiteral("message"));
    const auto again = ostrel::fileWrapper(part);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->preferredFilename(), QStringLiteral("a:b.eml"));
}

TEST_F(ZPartFileWrappersTest, RegularFilesAndFoldersBecomeParts)
{
    // The content starts like a zip archive while the name says calendar. The part must come out
    // as text/calendar, so the extension decides, in either case of letters, and the bytes do not.
    auto calendar = ZFileWrapper::regularFileWrapperWithContents("PK\x03\x04 not a zip", QStringLiteral("party.ICS"));
    // The three file attributes have to arrive as parameters of the content type, where the checks
    // below read them as two 32-bit numbers and a flag.
    calendar->setFileAttributes({{QStringLiteral("NSFileHFSTypeCode"), 0x54455854u},
                                 {QStringLiteral("NSFileHFSCreatorCode"), 0x74747874u},
                                 {QStringLiteral("NSFileExtensionHidden"), true}});
    const auto part = ostrel::bodyPartWithFileWrapper(*calendar);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->contentType()->mediaType(), QStringLiteral("text"));
    EXPECT_EQ(part->contentType()->subType(), QStringLiteral("calendar"));
    EXPECT_EQ(part->contentType()->xMacType(), std::optional<quint32>(0x54455854u));
    EXPECT_EQ(part->contentType()->xMacCreator(), std::optional<quint32>(0x74747874u));
    EXPECT_TRUE(part->contentType()->xMacHideExtension());
    EXPECT_EQ(part->fileName(), QStringLiteral("party.ICS"));

    std::vector<std::shared_ptr<ZFileWrapper>> inner{
        ZFileWrapper::regularFileWrapperWithContents("c", QStringLiteral("c.txt"))};
    // The inner folder stands last on purpose: index 2 is looked up below, both in the multipart
    // and in the wrapper read back, so the order of entries is checked along with their number.
    std::vector<std::shared_ptr<ZFileWrapper>> entries{
        ZFileWrapper::regularFileWrapperWithContents("a", QStringLiteral("a.txt")),
        ZFileWrapper::regularFileWrapperWithContents("b", QStringLiteral("b.txt")),
        ZFileWrapper::directoryWrapperWithFileWrappers(inner, QStringLiteral("inner"))};
    const auto folder = ZFileWrapper::directoryWrapperWithFileWrappers(entries, QStringLiteral("docs"));
    const auto folderPart = ostrel::bodyPartWithFileWrapper(*folder);
    ASSERT_NE(folderPart, nullptr);
    // A folder turns into a multipart with one body part for each entry, and an inner folder into
    // a multipart of the same kind inside it.
    EXPECT_EQ(folderPart->contentType()->subType(), QStringLiteral("x-folder"));
    EXPECT_EQ(folderPart->disposition(), QStringLiteral("inline"));
    const auto multipart = zObject<ZMultipart>(folderPart->contentObject());
    ASSERT_NE(multipart, nullptr);
    ASSERT_EQ(multipart->numberOfBodyParts(), 3);
    EXPECT_EQ(multipart->bodyPartAtIndex(2)->contentType()->subType(), QStringLiteral("x-folder"));

    // Written out and read back as a message would carry it.
    const auto message = std::make_shared<ZMessage>(nullptr, folderPart->data());
    // A whole message is accepted here as a part. The folder's name and the nesting must be
    // recovered from the written bytes alone, since nothing else links this message to the
    // wrappers above.
    const auto back = ostrel::fileWrapper(message);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isDirectory());
    EXPECT_EQ(back->preferredFilename(), QStringLiteral("docs"));
    ASSERT_EQ(back->fileWrappers().size(), 3u);
    EXPECT_EQ(back->fileWrappers()[1]->regularFileContents(), std::optional<QByteArray>("b"));
    ASSERT_EQ(back->fileWrappers()[2]->fileWrappers().size(), 1u);
}

TEST_F(ZPartFileWrappersTest, DeepFoldersAreCutAndLogged)
{
    auto deepest = ZFileWrapper::regularFileWrapperWithContents("x", QStringLiteral("leaf.txt"));
    std::shared_ptr<ZFileWrapper> folder = deepest;
    // Each pass wraps the previous folder, so 17 folders end up around the leaf, one more than the
    // limit of 16.
    for (int level = 0; level < 17; ++level)
        folder = ZFileWrapper::directoryWrapperWithFileWrappers({folder}, QStringLiteral("level"));
    ZLogCapture log;
    const auto part = ostrel::bodyPartWithFileWrapper(*folder);
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("more than 16 levels deep")));
    int depth = 0;
    // Follows the first child downwards and counts the multiparts that have parts. The test for an
    // empty multipart comes before the step to index 0, which would have nothing to return there.
    // The count stops at 16, so the seventeenth folder brings no contents and the leaf is not
    // reached.
    for (auto multipart = zObject<ZMultipart>(part->contentObject()); multipart && multipart->numberOfBodyParts() > 0;
         multipart = zObject<ZMultipart>(multipart->bodyPartAtIndex(0)->contentObject()))
        ++depth;
    EXPECT_EQ(depth, 16);

    std::vector<std::shared_ptr<ZFileWrapper>> many;
    // Indexes 0 to 1000 make 1001 files, one past the limit; 1000 parts must remain and the cut
    // must be logged.
    for (int i = 0; i < 1001; ++i)
        many.push_back(ZFileWrapper::regularFileWrapperWithContents("", QStringLiteral("f%1").arg(i)));
    // Removes the message about depth, so that the next search sees just what the wide folder
    // logs.
    log.clear();
    const auto wide = ostrel::bodyPartWithFileWrapper(
        *ZFileWrapper::directoryWrapperWithFileWrappers(many, QStringLiteral("wide")));
    EXPECT_EQ(zObject<ZMultipart>(wide->contentObject())->numberOfBodyParts(), 1000);
    EXPECT_TRUE(log.contains(QStringLiteral("more than 1000 entries")));
}

// Builds the bytes of an AppleDouble header by hand. Its offsets are computed and not measured, so
// the order of the appends must match them. The cut form keeps 30 bytes, which ends inside the
// first entry's description and leaves its offset and length missing.
QByteArray appleDoubleHeader(bool cut)
{
    // Magic, version, filler, two entries: the resource fork and the Finder
    // information (type "TEXT", creator "ttxt").
    QByteArray header;
    // The format is big-endian on every machine, so the numbers are converted before their bytes
    // are appended.
    const auto put32 = [&](quint32 v) { char b[4]; qToBigEndian(v, b); header.append(b, 4); };
    const auto put16 = [&](quint16 v) { char b[2]; qToBigEndian(v, b); header.append(b, 2); };
    put32(0x00051607);
    put32(0x00020000);
    header.append(16, '\0');
    put16(2);
    // The fixed part takes 4 + 4 + 16 + 2 = 26 bytes and each of the two entry descriptions 12, so
    // the data starts at byte 50.
    const quint32 dataStart = 26 + 2 * 12;
    // Each description is an identifier, an offset and a length. The resource fork takes bytes 50
    // to 53; the Finder information starts at 54 and runs for 32 bytes, the 8 of type and creator
    // and 24 zeros.
    put32(2); put32(dataStart); put32(4);
    put32(9); put32(dataStart + 4); put32(32);
    header.append("RSRC");
    header.append("TEXTttxt");
    header.append(24, '\0');
    return cut ? header.left(30) : header;
}

// Puts the header part first and the data part second, as multipart/appledouble orders them. The
// line end before the closing boundary belongs to the boundary, so the data is "data fork" with no
// line end after it.
std::shared_ptr<ZMessage> appleDoubleMessage(bool cutHeader)
{
    const QByteArray header = appleDoubleHeader(cutHeader).toBase64();
    return std::make_shared<ZMessage>(
        nullptr, "Content-Type: multipart/appledouble; boundary=b\r\n\r\n"
                 "--b\r\nContent-Type: application/applefile; name=\"r.txt\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n" + header + "\r\n"
                 "--b\r\nContent-Type: text/plain; name=\"r.txt\"\r\n\r\ndata fork\r\n--b--\r\n");
}

TEST_F(ZPartFileWrappersTest, WrappersOfPartsTakeNamesAndMacMetadata)
{
    const auto whole = ostrel::fileWrapper(appleDoubleMessage(false));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->preferredFilename(), QStringLiteral("r.txt"));
    EXPECT_EQ(whole->regularFileContents(), std::optional<QByteArray>("data fork"));
    // The two halves come back as one wrapper: the second part gives the contents, and the entries
    // of the first become file attributes.
    EXPECT_EQ(whole->fileAttributes().value(ZResourceForkAttribute).toByteArray(), QByteArray("RSRC"));
    EXPECT_EQ(whole->fileAttributes().value(ZFinderInfoAttribute).toByteArray().left(8), QByteArray("TEXTttxt"));

    ZLogCapture log;
    // An unreadable header costs the metadata but not the file: the data fork still arrives, and
    // no resource fork attribute is set.
    const auto cut = ostrel::fileWrapper(appleDoubleMessage(true));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->regularFileContents(), std::optional<QByteArray>("data fork"));
    EXPECT_FALSE(cut->fileAttributes().contains(ZResourceForkAttribute));

    // The viewer installs its renderer at start-up; these cases are without it.
    ostrel::setEnrichedTextToHTML(nullptr);
    // Where a type has an extension of its own, it is added after a name that ends differently:
    // "x.cal" as a calendar becomes "x.cal.ics". A calendar without a name takes the subject,
    // "Party", and a part with nothing to go by takes a fixed title.
    const struct {
        const char *name;
        QByteArray message;
        const char *expected;
    } cases[] = {
        {"html without a name", "Content-Type: text/html\r\n\r\n<p>x</p>", "HTML Message.html"},
        {"html with another extension", "Content-Type: text/htm; name=a.txt\r\n\r\nx", "a.txt.htm"},
        {"calendar inside a message", "Subject: Party\r\nContent-Type: text/calendar\r\n\r\nBEGIN", "Party.ics"},
        {"calendar without subject", "Content-Type: text/calendar; name=x.cal\r\n\r\nBEGIN", "x.cal.ics"},
        {"enriched without a renderer goes out raw", "Content-Type: text/enriched\r\n\r\n<bold>x</bold>",
         "Rich Text Message"},
        {"undecoded binhex", "Content-Type: application/mac-binhex40\r\n\r\nnot binhex", "Untitled.hqx"},
        {"slash in a name", "Content-Type: application/octet-stream; name=\"a/b\"\r\n\r\nx", "a:b"},
        {"no name", "Content-Type: application/octet-stream\r\n\r\nx", "Untitled"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto wrapper = ostrel::fileWrapper(std::make_shared<ZMessage>(nullptr, c.message));
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->preferredFilename(), QString::fromLatin1(c.expected));
    }
}

TEST_F(ZPartFileWrappersTest, NamesFromMailStayInsideTheirFolder)
{
    ZTempDir folder;
    const auto part = std::make_shared<ZMessage>(
        nullptr, "Content-Type: application/octet-stream; name=\"../.profile\"\r\n\r\nexport X=1\r\n");
    const auto wrapper = ostrel::fileWrapper(part);
    ASSERT_NE(wrapper, nullptr);
    QString error;
    // The name asks for the parent folder and for a hidden file. The written item must lie
    // directly in the given folder, and its name must not begin with a dot.
    const QString written = wrapper->writeIntoFolder(folder.path(), &error);
    ASSERT_FALSE(written.isEmpty()) << error.toStdString();
    EXPECT_EQ(QFileInfo(written).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    EXPECT_FALSE(QFileInfo(written).fileName().startsWith(u'.'));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("export X=1\r\n"));
    // Looks in the parent of the temporary folder, where the name would have led if it had been
    // used as a path.
    EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("../.profile"))));
    // Never over an existing item.
    EXPECT_TRUE(wrapper->writeIntoFolder(folder.path(), &error).isNull());

    // Mac metadata goes to the sidecar.
    const auto mac = ostrel::fileWrapper(appleDoubleMessage(false));
    const QString macPath = mac->writeIntoFolder(folder.path());
    ASSERT_FALSE(macPath.isEmpty());
    QByteArray fork;
    // The fork is asked for by the path that writeIntoFolder returned; the caller needs no name
    // for the sidecar.
    EXPECT_TRUE(zb::ZB_getResourceFork(&fork, macPath));
    EXPECT_EQ(fork, QByteArray("RSRC"));

    // A broken link gives an empty attachment named like the link.
    const QString link = folder.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("nowhere")), link));
    const auto linkPart = ostrel::bodyPartWithFileWrapper(*ZFileWrapper::fileWrapperWithPath(link));
    ASSERT_NE(linkPart, nullptr);
    EXPECT_EQ(linkPart->fileName(), QStringLiteral("dangling"));
    EXPECT_TRUE(linkPart->contentData().isEmpty());
}

// Gives an empty string when the content object cannot be turned into text, a multipart for
// example, so a wrong kind of content shows up as a failed comparison.
QString textOf(const std::shared_ptr<ZPart> &part)
{
    return part->contentObject().toString();
}

TEST_F(ZPartFileWrappersTest, TextPartsCarryTheSignatureOnce)
{
    // The signature counts as present when it fills lines of its own, at the end or the start.
    // Inside a line, as in "a S b", it does not count and is added again. An empty signature adds
    // nothing, not even a line end.
    const struct {
        const char *text;
        const char *signature;
        const char *expected;
    } cases[] = {
        {"hello", "S", "hello\nS"},
        {"hello\nS", "S", "hello\nS"},
        {"S\nhello", "S", "S\nhello"},
        {"a S b", "S", "a S b\nS"},
        {"", "S", "\nS"},
        {"x", "", "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ostrel::textWithSignature(QString::fromLatin1(c.text), QString::fromLatin1(c.signature)),
                  QString::fromLatin1(c.expected));
    }
    // Null text differs from empty text: null gives the bare signature, while the empty string in
    // the table gets a line end before it.
    EXPECT_EQ(ostrel::textWithSignature(QString(), QStringLiteral("S")), QStringLiteral("S"));

    ZTextPartSettings fixed;
    fixed.messageFormat = 0;
    auto part = std::make_shared<ZBodyPart>();
    ostrel::setTextFromString(part, QStringLiteral("> ") + QString(100, u'q'), QString(), QStringLiteral("us-ascii"),
                              false, fixed);
    EXPECT_EQ(part->contentType()->parameterForName(QStringLiteral("charset")), QStringLiteral("us-ascii"));
    // The same part is filled a second time, so the new text and parameters must replace the old
    // ones. Passing true gives CRLF before the signature; the attachment case below that passes
    // false gets a bare line feed.
    ostrel::setTextFromString(part, QStringLiteral("one two"), QStringLiteral("S"), QString(), true,
                              ZTextPartSettings());
    EXPECT_EQ(textOf(part), QStringLiteral("one two\r\nS"));
    EXPECT_EQ(part->contentType()->parameterForName(QStringLiteral("format")), QStringLiteral("flowed"));
}

TEST_F(ZPartFileWrappersTest, UnwrappedTextBreaksOnlyPastTheEncodedLimit)
{
    auto part = std::make_shared<ZBodyPart>();
    // Each of these characters takes two bytes in ISO-2022-JP, so the text needs 2400 bytes and
    // more for the escape sequences. Two lines of at most 989 bytes hold 1978, three hold 2967,
    // hence the two line breaks expected below.
    const QString kana(1200, QChar(0x3042));
    // ISO-2022-JP goes out in 7 bits, line by line (UTF-8 text would go out
    // in base64, whose lines are short whatever the text).
    ostrel::setTextFromString(part, kana, QString(), QStringLiteral("iso-2022-jp"), false, ZTextPartSettings());
    const QString text = textOf(part);
    // With the line ends taken out, the text must equal the input, so breaking adds line ends and
    // neither loses nor doubles a character.
    EXPECT_EQ(QString(text).remove(u'\n').remove(u'\r'), kana);
    for (const QString &line : text.split(u'\n'))
        EXPECT_LE(zm::encodedLengthUsingMimeCharset(line, QStringLiteral("iso-2022-jp"), QStringLiteral("7bit")), 989);
    EXPECT_EQ(text.count(u'\n'), 2);
}

TEST_F(ZPartFileWrappersTest, AttachmentsAndTextBecomeAMultipartInTextOrder)
{
    QTextDocument document;
    zak::appendAttachment(&document, zak::textAttachmentWithFileWrapper(
                                         ZFileWrapper::regularFileWrapperWithContents("1", QStringLiteral("one.bin"))));
    zak::appendAttachment(&document, zak::textAttachmentWithFileWrapper(
                                         ZFileWrapper::regularFileWrapperWithContents("2", QStringLiteral("two.bin"))));
    zak::appendString(&document, QStringLiteral("x"));
    auto part = std::make_shared<ZBodyPart>();
    ostrel::setContentFromAttributedString(part, &document, QStringLiteral("S"), {}, QStringLiteral("us-ascii"),
                                           true, ZTextPartSettings());
    const auto multipart = zObject<ZMultipart>(part->contentObject());
    ASSERT_NE(multipart, nullptr);
    ASSERT_EQ(multipart->numberOfBodyParts(), 3);
    // Two attachments stand before the text in the document, so the text with its signature must
    // be the last of the three parts and not be moved to the front.
    EXPECT_EQ(multipart->bodyPartAtIndex(0)->fileName(), QStringLiteral("one.bin"));
    EXPECT_EQ(multipart->bodyPartAtIndex(1)->fileName(), QStringLiteral("two.bin"));
    EXPECT_EQ(textOf(multipart->bodyPartAtIndex(2)), QStringLiteral("x\r\nS"));

    // No words: the attachment, then the signature after a line end.
    QTextDocument bare;
    zak::appendAttachment(&bare, zak::textAttachmentWithFileWrapper(
                                     ZFileWrapper::regularFileWrapperWithContents("1", QStringLiteral("one.bin"))));
    auto barePart = std::make_shared<ZBodyPart>();
    ostrel::setContentFromAttributedString(barePart, &bare, QStringLiteral("S"), {}, QString(), false,
                                           ZTextPartSettings());
    const auto bareParts = zObject<ZMultipart>(barePart->contentObject());
    ASSERT_EQ(bareParts->numberOfBodyParts(), 2);
    EXPECT_EQ(textOf(bareParts->bodyPartAtIndex(1)), QStringLiteral("\nS"));

    // A charset that cannot hold the text raises and leaves the part alone.
    QTextDocument japanese;
    // The attachment precedes the text that cannot be encoded. A conversion that filled the target
    // piece by piece would have changed it before it failed.
    zak::appendAttachment(&japanese, zak::textAttachmentWithFileWrapper(
                                         ZFileWrapper::regularFileWrapperWithContents("1", QStringLiteral("one.bin"))));
    zak::appendString(&japanese, QString(QChar(0x3042)));
    auto untouched = std::make_shared<ZBodyPart>();
    // Known content is set first, so that any change by the failing call, or by the empty document
    // later, can be seen.
    untouched->setText(QStringLiteral("before"), QStringLiteral("us-ascii"));
    // The exception's name is checked as well as its type, so it is caught by hand; the failure
    // line is reached when nothing was raised.
    try {
        ostrel::setContentFromAttributedString(untouched, &japanese, QString(), {}, QStringLiteral("us-ascii"), true,
                                               ZTextPartSettings());
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZCharsetNotFoundException);
    }
    EXPECT_EQ(textOf(untouched), QStringLiteral("before"));

    // Nothing at all changes nothing.
    QTextDocument empty;
    ostrel::setContentFromAttributedString(untouched, &empty, QString(), {}, QString(), true, ZTextPartSettings());
    EXPECT_EQ(textOf(untouched), QStringLiteral("before"));
}

} // namespace
