/*
 * Checks how a directory map turns numbered directories on disk into full folder names, and which
 * directory it hands out for a name that has none yet. Each test builds a tree through Layout,
 * scans it with a name lookup held in memory, then asks the map by full name. Paths are compared
 * relative to the root, so the temporary location doesn't matter. Order counts within a test:
 * reserve() takes numbers, and later expectations build on those taken before.
 */
#include "ZLocal/store/ZLocalDirectoryMap.h"

#include "ZBasic/files/ZFile.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZLocalTestSupport.h"

#include <QDir>
#include <QHash>

#include <gtest/gtest.h>

namespace {

// Folder names by directory path below the root, as FolderInfo.plist would
// hold them; a directory not listed has none.
struct Layout {
    ZTempDir dir;
    QHash<QString, QString> names;

    // Makes missing parents as well; a parent made on the way has no name until it is listed by
    // its own call.
    void folder(const QString &relativePath, const QString &name = QString())
    {
        QDir().mkpath(dir.filePath(relativePath));
        if (!name.isNull())
            names.insert(dir.filePath(relativePath), name);
    }
    std::unique_ptr<ZLocalDirectoryMap> scanned()
    {
        auto map = std::make_unique<ZLocalDirectoryMap>(ZFile::fileWithPath(dir.path()));
        // The lookup goes by absolute path, so names must be keyed by what dir.filePath() gives;
        // an unlisted directory yields a null string.
        map->scan([this](const ZFile &d) { return names.value(d.path()); });
        return map;
    }
    QString relative(const std::shared_ptr<ZFile> &file) const
    {
        return file ? QDir(dir.path()).relativeFilePath(file->path()) : QStringLiteral("(none)");
    }
};

} // namespace

TEST(ZLocalDirectoryMapTest, ScansFolderDirectoriesByTheirStoredNames)
{
    Layout l;
    l.folder("Folder 0", "Inbox");
    l.folder("Folder 0/Folder 0", "2009");
    l.folder("Folder 0/Message");
    l.folder("Folder 0/.hidden", "Hidden");
    // Has a stored name but lies below Message, where the scan must not look for folders.
    l.folder("Folder 0/Message/Folder 5", "Inside messages");
    l.folder("Notes"); // no name stored: its own
    l.folder(".Trash", "Trash");
    zWriteTestFile(l.dir.filePath("Folder 1"), "a stray file");
    const auto scannedMap = l.scanned();
    ZLocalDirectoryMap &map = *scannedMap;

    const struct {
        const char *fullName;
        const char *directory; // relative to the root; "(none)": not a folder
    } cases[] = {
        {"Inbox", "Folder 0"},  {"Inbox/2009", "Folder 0/Folder 0"}, {"Notes", "Notes"},
        {"Hidden", "(none)"},   {"Inbox/Hidden", "(none)"},         {"Trash", "(none)"},
        {"Inbox/Inside messages", "(none)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fullName);
        EXPECT_EQ(map.contains(c.fullName), QString(c.directory) != "(none)");
        // Asked first because reserve() on an unknown name would take a number: reserving "Hidden"
        // here would use up "Folder 2", which "Drafts" is to get below.
        if (map.contains(c.fullName)) {
            EXPECT_EQ(l.relative(map.reserve(c.fullName)), c.directory);
        }
    }
    EXPECT_EQ(map.fullNameForDirectoryFile(ZFile::fileWithPath(l.dir.filePath("Folder 0/Folder 0")).get()),
              "Inbox/2009");
    // Null rather than empty, since the empty name is the root's.
    EXPECT_TRUE(map.fullNameForDirectoryFile(ZFile::fileWithPath(l.dir.filePath("Elsewhere")).get()).isNull());
    EXPECT_TRUE(map.fullNameForDirectoryFile(nullptr).isNull());

    // The stray file "Folder 1" is skipped by the next new top-level folder.
    EXPECT_EQ(l.relative(map.reserve("Drafts")), "Folder 2");
}

TEST(ZLocalDirectoryMapTest, LogsAndLeavesOutASecondFolderOfTheSameName)
{
    Layout l;
    l.folder("Folder 0", "Inbox");
    l.folder("Folder 1", "Inbox");
    l.folder("Folder 1/Folder 0", "Below the loser");
    ZLogCapture log;
    const auto scannedMap = l.scanned();
    ZLocalDirectoryMap &map = *scannedMap;
    EXPECT_TRUE(log.contains("Folder 'Inbox' already exists (directory: '"));
    // Which one wins depends on the listing; the other is unreachable.
    const QString winner = l.relative(map.reserve("Inbox"));
    EXPECT_TRUE(winner == "Folder 0" || winner == "Folder 1");
    // The loser's children go with it: "Below the loser" lies in Folder 1 and is reachable only if
    // that directory won.
    EXPECT_EQ(map.contains("Inbox/Below the loser"), winner == "Folder 1");
}

TEST(ZLocalDirectoryMapTest, ReservesDirectoriesWithoutCreatingThem)
{
    Layout l;
    const auto scannedMap = l.scanned();
    ZLocalDirectoryMap &map = *scannedMap;
    EXPECT_EQ(map.reserve(""), map.root());
    EXPECT_EQ(map.reserve(QString()), nullptr);

    EXPECT_EQ(l.relative(map.reserve("Inbox")), "Folder 0");
    EXPECT_EQ(l.relative(map.reserve("Inbox")), "Folder 0"); // the same before creation
    EXPECT_EQ(map.refCounter("Inbox"), 2);
    EXPECT_FALSE(QDir(l.dir.filePath("Folder 0")).exists());

    // Reserving a child takes a directory for its parent too: A gets Folder 1, as Inbox holds
    // Folder 0, and numbering starts again at 0 inside it.
    EXPECT_EQ(l.relative(map.reserve("A/B")), "Folder 1/Folder 0");
    EXPECT_TRUE(map.contains("A"));
    EXPECT_EQ(l.relative(map.reserve("A")), "Folder 1");

    // Released before creation: forgotten. Created: kept.
    map.release("Inbox");
    map.release("Inbox");
    EXPECT_FALSE(map.contains("Inbox"));
    QDir().mkpath(l.dir.filePath("Folder 1"));
    map.release("A");
    EXPECT_TRUE(map.contains("A"));

    // A forgotten number is taken again; held and present ones never are.
    EXPECT_EQ(l.relative(map.reserve("C")), "Folder 0");
    // Made behind the map's back after the scan, so reserve() has to look at the disk as well. C
    // holds 0, A holds 1 and 2 is present, so D gets 3; E gets 4 though D's directory was never
    // created.
    QDir().mkpath(l.dir.filePath("Folder 2"));
    EXPECT_EQ(l.relative(map.reserve("D")), "Folder 3");
    EXPECT_EQ(l.relative(map.reserve("E")), "Folder 4");
}
