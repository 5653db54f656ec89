/*
 * Runs the path and file name helpers over tables of inputs and expected texts: normalising,
 * backup names, extensions, relative paths, common prefixes and the cleaning of file names. The
 * helpers are called with strings only, and the paths in the tables need not exist. Long names are
 * checked against a limit counted in UTF-8 bytes, not in characters.
 */
#include "ZBasic/files/ZPathExtensions.h"

#include <gtest/gtest.h>

using namespace zb;

TEST(ZPathExtensions, NormalisingBackupsAndParts)
{
    struct Case {
        const char *path;
        const char *normalized;
        const char *backup;
        const char *extension;
        const char *last;
    };
    // The backup mark goes before the last extension, so "/x/y.tar.gz" becomes "/x/y.tar~.gz", and
    // at the end when there is none. A leading dot, as in ".profile", starts no extension. The
    // backup path loses trailing slashes but keeps inner double ones: "/tmp//x/" gives "/tmp//x~".
    const Case cases[] = {
        {"/x/y.tar.gz", "/x/y.tar.gz", "/x/y.tar~.gz", "gz", "y.tar.gz"},
        {"RulesArchive", "RulesArchive", "RulesArchive~", "", "RulesArchive"},
        {"Archive.plist", "Archive.plist", "Archive~.plist", "plist", "Archive.plist"},
        {"/tmp//x/", "/tmp/x", "/tmp//x~", "", "x"},
        {"/", "/", "/~", "", "/"},
        {"///", "/", "/~", "", "/"},
        {"a//b", "a/b", "a//b~", "", "b"},
        {"/dir/.profile", "/dir/.profile", "/dir/.profile~", "", ".profile"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(ZB_stringByNormalizingPath(path), QString::fromLatin1(c.normalized));
        EXPECT_EQ(ZB_backupPath(path), QString::fromLatin1(c.backup));
        EXPECT_EQ(pathExtension(path), QString::fromLatin1(c.extension));
        EXPECT_EQ(lastPathComponent(path), QString::fromLatin1(c.last));
    }
}

TEST(ZPathExtensions, RelativePathsAndCommonPrefixes)
{
    struct Case {
        const char *from;
        const char *to;
        const char *relative;
    };
    // From "/a/b/c" to "/a/d/e" only "/a" is shared, so two steps up come before "d/e". A trailing
    // slash adds no step. When nothing is shared or the start is empty, the target comes back
    // unchanged.
    const Case cases[] = {
        {"/a/b/c", "/a/d/e", "../../d/e"},
        {"/a/b/", "/a/c", "../c"},
        {"/a", "/a/b/c", "b/c"},
        {"/mail/Inbox", "/mail", ".."},
        {"a/b", "c/d", "c/d"},
        {"", "/x", "/x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(ZB_relativePathToPath(QString::fromLatin1(c.from), QString::fromLatin1(c.to)),
                  QString::fromLatin1(c.relative));
    }
    EXPECT_EQ(ZB_commonPathPrefixWithPath(QStringLiteral("/a/b/c"), QStringLiteral("/a/b/d")),
              QStringLiteral("/a/b"));
    // The root slash is a component of its own, the doubled slash adds none, and a trailing slash
    // yields a final "/".
    EXPECT_EQ(pathComponents(QStringLiteral("/a//b/")),
              (QStringList{QStringLiteral("/"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("/")}));
}

TEST(ZPathExtensions, SanitizesNamesFromOutside)
{
    struct Case {
        const char *name;
        QString input;
        QString expected;
    };
    // In "../../x" the leading dots go, the slashes become "_" and the inner ".." shrinks to one
    // dot, which gives "_._x". A name with nothing left becomes "untitled".
    const Case cases[] = {
        {"parent steps", QStringLiteral("../../x"), QStringLiteral("_._x")},
        {"slash", QStringLiteral("a/b"), QStringLiteral("a_b")},
        {"controls", QStringLiteral("a\nb\tc\x01\x7F.txt"), QStringLiteral("a_b_c__.txt")},
        {"direction override", QStringLiteral("invoice\u202Etxt.exe"), QStringLiteral("invoice_txt.exe")},
        {"only dots", QStringLiteral(".."), QStringLiteral("untitled")},
        {"hidden", QStringLiteral(".bashrc"), QStringLiteral("bashrc")},
        {"empty", QString(), QStringLiteral("untitled")},
        {"ordinary", QStringLiteral("Report 2024 (final).pdf"), QStringLiteral("Report 2024 (final).pdf")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZSanitizeFileName(c.input), c.expected);
    }

    // Each of the 1000 letters takes two bytes in UTF-8, so the name has 2004 bytes. The cut must
    // come out of the middle, keeping both the start and the extension.
    const QString longName = QString(1000, QChar(0x00E9)) + QStringLiteral(".pdf");
    const QString cut = ZSanitizeFileName(longName);
    EXPECT_LE(cut.toUtf8().size(), maxSanitizedNameBytes);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(cut.startsWith(QChar(0x00E9)));
    // A cut never splits a surrogate pair; a lone surrogate is replaced.
    const QString emoji = ZSanitizeFileName(QStringLiteral("\U0001F600").repeated(300));
    EXPECT_TRUE(emoji.isValidUtf16());
    // 100 UTF-16 units are 50 whole emoji, or 200 bytes at four bytes each.
    EXPECT_EQ(emoji.size(), 100);
    EXPECT_EQ(ZSanitizeFileName(QString(QChar(0xD83D)) + QStringLiteral("x")), QStringLiteral("_x"));
    EXPECT_LE(emoji.toUtf8().size(), maxSanitizedNameBytes);
}
