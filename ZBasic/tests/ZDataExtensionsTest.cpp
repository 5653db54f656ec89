/*
 * Checks the helpers that treat a byte array as text lines, search and trim it, change it in
 * place, digest it and write it to disk. The newline and digest tests run tables of input and
 * expected output, while the search tests share one short array whose repeated letters tell the
 * first match from the last. Ranges that do not fit are checked call by call, since some functions
 * throw and others clip. The last test writes the same path three times, and each step depends on
 * the one before.
 */
#include "ZBasic/files/ZDataExtensions.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zb;

namespace {
// A file that cannot be opened gives the same empty result as an empty file, so compare only with
// texts that are not empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(ZDataExtensions, NewlineTypesAreDetectedAndConverted)
{
    struct Case {
        const char *name;
        QByteArray data;
        qint64 type;
        QByteArray asLF;
        QByteArray asCRLF;
        QByteArray asNone;
    };
    // CR LF counts as one newline: "a\r\nb\rc" holds two, so it becomes "a\nb\nc" and not
    // "a\n\nb\nc".
    const Case cases[] = {
        {"CR", "a\rb\r", ZNewlineTypeCR, "a\nb\n", "a\r\nb\r\n", "ab"},
        {"LF", "a\nb", ZNewlineTypeLF, "a\nb", "a\r\nb", "ab"},
        {"CRLF", "a\r\nb\r\n", ZNewlineTypeCRLF, "a\nb\n", "a\r\nb\r\n", "ab"},
        {"none", "abc", ZNewlineTypeNone, "abc", "abc", "abc"},
        {"mixed", "a\nb\r\n", ZNewlineTypeMixed, "a\nb\n", "a\r\nb\r\n", "ab"},
        {"mixed CR LF and lone CR", "a\r\nb\rc", ZNewlineTypeMixed, "a\nb\nc", "a\r\nb\r\nc", "abc"},
        {"lone CR at the end", "a\r", ZNewlineTypeCR, "a\n", "a\r\n", "a"},
        {"empty lines", "\n\n", ZNewlineTypeLF, "\n\n", "\r\n\r\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(newlineType(c.data), c.type);
        EXPECT_EQ(dataByConvertingNewlineTo(c.data, ZNewlineTypeLF), c.asLF);
        EXPECT_EQ(dataByConvertingNewlineTo(c.data, ZNewlineTypeCRLF), c.asCRLF);
        EXPECT_EQ(dataByConvertingNewlineTo(c.data, ZNewlineTypeNone), c.asNone);
    }
    // Mixed can be detected but is no target to convert to, so data with a newline gives no value.
    // Empty data has nothing to convert and still gives a value.
    EXPECT_FALSE(dataByConvertingNewlineTo("a\nb", ZNewlineTypeMixed).has_value());
    const QByteArray empty("");
    EXPECT_TRUE(dataByConvertingNewlineTo(empty, ZNewlineTypeMixed)->isEmpty());
}

TEST(ZDataExtensions, LinesAndLineRanges)
{
    const QByteArray crlf("a\r\nb");
    // The 9s lie outside the four bytes, so an output that is never written fails the checks.
    quint64 start = 9, end = 9, contentsEnd = 9;
    // Offset 2 is the LF of the pair. Its line runs from 0 to 3 with the newline, and its contents
    // end at 1, before the CR.
    getLineStart(crlf, &start, &end, &contentsEnd, ZRange(2, 0));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 3u);
    EXPECT_EQ(contentsEnd, 1u);
    EXPECT_EQ(lineRangeForRange(crlf, ZRange(3, 0)), ZRange(3, 1));
    EXPECT_EQ(lineRangeForRange(crlf, ZRange(0, 4)), ZRange(0, 4));
    EXPECT_EQ(lineRangeForRange("\nx", ZRange(1, 0)), ZRange(1, 1));
    // Offset 4 is the 'd', so the whole line from 3 up to 6 comes back, newline included.
    EXPECT_EQ(subdataByCuttingLineForRange("ab\ncd\nef", ZRange(4, 0)), QByteArray("cd\n"));
    // The range would end at 5, past the 4 bytes.
    EXPECT_THROW(lineRangeForRange(crlf, ZRange(3, 2)), ZException);

    EXPECT_EQ(lines("a\n\nb", ZLineEnds::Keep), (QList<QByteArray>{"a\n", "\n", "b"}));
    EXPECT_EQ(lines("a\n\nb", ZLineEnds::Drop), (QList<QByteArray>{"a", "", "b"}));
    EXPECT_EQ(lines("a\r\nb\n", ZLineEnds::Drop), (QList<QByteArray>{"a", "b"}));
    EXPECT_TRUE(lines(QByteArray(), ZLineEnds::Drop).isEmpty());
    // Lines with their ends joined give the data back.
    const QByteArray text("one\r\ntwo\rthree\n\r\nfour");
    // With the ends kept no byte may get lost, even where CR LF, CR and LF are mixed and a line is
    // empty.
    const QList<QByteArray> whole = lines(text, ZLineEnds::Keep);
    EXPECT_EQ(whole.join(), text);
}

TEST(ZDataExtensions, SearchesTrimmingAndMutation)
{
    const QByteArray data("abcabc");
    EXPECT_EQ(indexOfCharacter(data, 'c', 3), 5);
    EXPECT_EQ(indexOfCharacter(data, 'a' + 256), 0); // only the low byte counts
    EXPECT_EQ(indexOfCharacter(data, 'a', 6), ZNotFound);
    EXPECT_EQ(lastIndexOfCharacter(QByteArray(), 'a'), ZNotFound);
    EXPECT_EQ(lastIndexOfCharacter(data, 'a'), 3);
    EXPECT_EQ(lastIndexOfNonCharacter(data, 'c'), 4);
    EXPECT_EQ(indexOfNonCharacterUsingFunction(" \tx", ZIsWhitespaceByte), 2);
    EXPECT_EQ(lastIndexOfCharacterUsingFunction("a b", nullptr), ZNotFound);
    EXPECT_EQ(indexOfBytes(data, "ca", 2), 2);
    EXPECT_EQ(indexOfBytes(data, "ca", 2, 3), ZNotFound);
    EXPECT_EQ(lastIndexOfBytes(data, "bc", 2), 4);
    // A match may not reach past index 4, so the "bc" at 4 and 5 is out and the one at 1 is found.
    EXPECT_EQ(lastIndexOfBytes(data, "bc", 2, 4), 1);
    EXPECT_TRUE(startsWithBytes(data, "ca", 2, 2));
    // "ab" takes up indexes 3 and 4, so the end position given is that of its last byte.
    EXPECT_TRUE(endsWithBytes(data, "ab", 2, 4));
    EXPECT_FALSE(endsWithBytes(QByteArray(), "", 0));

    const QByteArray plain = QByteArray::fromRawData("a", 1);
    EXPECT_EQ(subdataByTrimmingWhitespace("\ta "), QByteArray("a"));
    // Equal addresses show that data with nothing to trim comes back without a copy.
    EXPECT_EQ(subdataByTrimmingWhitespace(plain).constData(), plain.constData());
    EXPECT_EQ(subdataByTrimmingWhitespace(" \t"), QByteArray(""));
    EXPECT_EQ(subdataByTrimmingWhitespaceAndNewline("\r\n x \n"), QByteArray("x"));
    EXPECT_THROW(subdataFromIndex(data, 7), ZException);
    EXPECT_EQ(subdataToIndex(data, 2), QByteArray("ab"));

    QByteArray mutable_("abcabc");
    // The range covers only indexes 2 and 3, so the 'a' at 0 stays.
    replaceCharacter(mutable_, 'a', ZRange(2, 2), 'x');
    EXPECT_EQ(mutable_, QByteArray("abcxbc"));
    // A range running past the end is clipped here instead of throwing; the 'c' at 2 lies before
    // it and stays.
    replaceCharacter(mutable_, 'c', ZRange(4, 100), 'y');
    EXPECT_EQ(mutable_, QByteArray("abcxby"));
    QByteArray target("<");
    appendData(target, "hello", ZRange(1, 3));
    EXPECT_EQ(target, QByteArray("<ell"));
    try {
        appendData(target, "hello", ZRange(4, 2));
        // Without this a call that throws nothing would pass unnoticed, as the checks sit in the
        // catch block.
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSRangeException);
        EXPECT_EQ(e.reason(), QStringLiteral("*** -[NSMutableData appendData:range:]: Range or index out of bounds"));
    }
}

TEST(ZDataExtensions, DigestsAndHMACs)
{
    initializeZBasicMessageDigests();
    struct Case {
        const char *algorithm;
        QByteArray data;
        const char *hex;
    };
    const Case cases[] = {
        {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.algorithm);
        EXPECT_EQ(hexDigestUsingAlgorithm(c.data, QString::fromLatin1(c.algorithm)), QString::fromLatin1(c.hex));
    }
    // RFC 2104 and RFC 2202 test vectors, plus an empty key.
    EXPECT_EQ(hexHMACWithKey("what do ya want for nothing?", "Jefe", QStringLiteral("md5")),
              QStringLiteral("750c783e6ab0b503eaa86e310a5db738"));
    EXPECT_EQ(hexHMACWithKey("what do ya want for nothing?", "Jefe", QStringLiteral("sha1")),
              QStringLiteral("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
    EXPECT_EQ(hexHMACWithKey("", "", QStringLiteral("md5")), QStringLiteral("74e6f7298a9c2d168935f58c001bad88"));
    // The raw MD5 digest has 16 bytes, half the length of its 32 hex digits.
    EXPECT_EQ(digestUsingAlgorithm("", QStringLiteral("md5")).size(), 16);

    // The literal keeps its embedded zero and has five characters. A lookup that stopped at the
    // zero would wrongly find md5.
    for (const QString &name : {QStringLiteral("xyz"), QString(), QStringLiteral("md5\0x")}) {
        SCOPED_TRACE(name.toStdString());
        try {
            hexDigestUsingAlgorithm("data", name);
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
            EXPECT_EQ(e.reason(), QStringLiteral("Unknown algorithm '%1'").arg(name.isNull() ? QStringLiteral("(null)") : name));
        }
        EXPECT_THROW(HMACWithKey("data", "key", name), ZException);
    }
}

TEST(ZDataExtensions, WritingKeepsABackup)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("Archive.plist"));
    const QString backup = dir.filePath(QStringLiteral("Archive~.plist"));
    ASSERT_TRUE(writeWithBackupToFile("first", path, ZAtomically::Yes));
    // The first write has no earlier file to keep.
    EXPECT_FALSE(QFile::exists(backup));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits; only the owner may read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(writeWithBackupToFile("second", path, ZAtomically::Yes));
    EXPECT_EQ(readFile(path), QByteArray("second"));
    EXPECT_EQ(readFile(backup), QByteArray("first"));
    // Only one generation is kept: the backup that held "first" now holds "second".
    ASSERT_TRUE(writeWithBackupToFile("third", path, ZAtomically::Yes));
    EXPECT_EQ(readFile(backup), QByteArray("second"));

    ZError error;
    EXPECT_FALSE(ZB_writeToFile("x", dir.filePath(QStringLiteral("missing/x")), ZWritingAtomic, &error));
    EXPECT_EQ(error.domain(), ZCocoaErrorDomain);
}
