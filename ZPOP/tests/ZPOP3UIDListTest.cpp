/*
 * Checks the list of message UIDs that an account keeps between mail checks, which decides what to
 * fetch from a server listing and what to delete there. The fixture provides a directory; a test
 * puts a list file into it, through the archiver or byte by byte, and constructing a list reads
 * that file. Parsing a listing forgets UIDs that are gone but leaves adding new ones to the
 * caller. Changes reach the disk through archive() or when the list is destroyed, so tests use
 * scopes to control when that happens. The last test derives UIDs from header blocks for messages
 * that have none.
 */
#include "Platform/archive/ZArchiver.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZBasic/files/ZFile.h"
#include "ZPOP/uidlist/UIDElement.h"
#include "ZPOP/uidlist/ZPOP3HeaderUIDs.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <atomic>
#include <thread>
#include <vector>

namespace {
// In seconds, the unit of the date intervals used below.
constexpr double day = 86400.0;

// Hex bytes and 'quoted text', for archives written out by hand.
QByteArray bytes(const char *spec)
{
    // Turns "02 'u1'" into the three bytes 02 75 31. Nothing is validated: a spec has to close its
    // quotes and give two digits for a byte, and quoted text cannot contain a quote.
    QByteArray out;
    const QByteArray text(spec);
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
        } else if (text[i] == '\'') {
            const qsizetype end = text.indexOf('\'', i + 1);
            out += text.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            out += char(text.mid(i, 2).toInt(nullptr, 16));
            i += 2;
        }
    }
    return out;
}

// The common start of the archives written by hand here; each test appends its own root object.
const char *const header = "04 0B 'streamtyped' 81 E8 03";

class ZPOP3UIDListTest : public ::testing::Test {
protected:
    // The list is given the directory of the account and finds its file in there by name.
    std::shared_ptr<ZFile> folder() const { return ZFile::fileWithPath(m_dir.path()); }
    QString path(const QString &name = ZPOP3UIDListFileName) const { return m_dir.filePath(name); }

    void writeFile(const QByteArray &data, const QString &name = ZPOP3UIDListFileName) const
    {
        // The file is closed, and so fully written, when f goes out of scope. A failed ASSERT
        // leaves this helper but not the test that called it.
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
    }
    // A list file holding these elements.
    void writeElements(const QList<std::shared_ptr<UIDElement>> &elements,
                       const QString &name = ZPOP3UIDListFileName) const
    {
        // The dictionary maps each UID to its element, so of two elements with the same UID the
        // later one is kept.
        QVariantMap root;
        for (const auto &e : elements)
            root.insert(e->UID(), zVariant(e));
        writeFile(ZArchiver::archivedDataWithRootObject(root), name);
    }
    // An element marked as received and not logged, dated ageDays before now. Fractions work: 7 +
    // 1.0 / 24 is seven days and one hour.
    static std::shared_ptr<UIDElement> received(const QString &uid, double ageDays, bool deletedFromTrash = false)
    {
        return std::make_shared<UIDElement>(uid, ZDate::now().addingTimeInterval(-ageDays * day),
                                            deletedFromTrash, true, false);
    }
    // Builds a listing as the server would number it: the size is read before appending, so the
    // first UID gets number 1.
    static ZPOP3UIDInfoList server(const QStringList &uids)
    {
        ZPOP3UIDInfoList infos;
        for (const QString &uid : uids)
            infos << std::make_shared<ZPOP3UIDInfo>(infos.size() + 1, uid);
        return infos;
    }
    static QStringList uidsOf(const ZPOP3UIDInfoList &infos)
    {
        QStringList uids;
        for (const auto &info : infos)
            uids << info->UID();
        return uids;
    }

    ZTempDir m_dir;
};
} // namespace

// Without a list file every message is new, including the one whose UID is empty. If messages are
// not left on the server, the same call also names them for deletion.
TEST_F(ZPOP3UIDListTest, FirstCheckTakesEveryMessageAndLeavesTheListToTheCaller)
{
    struct Case {
        const char *name;
        bool leavesOnServer;
        QStringList toDelete;
    } cases[] = {
        {"messages left on the server", true, {}},
        {"messages not left on the server", false, {"a", "b", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The list is never modified, so it writes no file on destruction and the second case
        // starts without one as well.
        ZPOP3UIDList list(folder());
        const ZPOP3UIDInfoList listing = server({"a", "b", ""});
        ZPOP3UIDInfoList toFetch, toDelete;
        ZPOP3LeaveOnServer settings;
        settings.leavesOnServer = c.leavesOnServer;
        list.parseUIDInfos(listing, &toFetch, &toDelete, settings);
        EXPECT_EQ(toFetch, listing) << "the same entries, the one without UID included";
        EXPECT_EQ(uidsOf(toDelete), c.toDelete);
        // Parsing does not record the new UIDs. The caller adds them after fetching, so a message
        // whose fetch fails is offered again at the next check.
        EXPECT_EQ(list.count(), 0);
        EXPECT_FALSE(list.isModified());
    }
}

// The settings are, in order: leave on server, apply an age limit, the limit in days, and delete
// what was deleted from the Trash. The limit counts only if its switch is on, as the two cases
// with a false second value show.
TEST_F(ZPOP3UIDListTest, LeaveOnServerDecisions)
{
    struct Case {
        const char *name;
        ZPOP3LeaveOnServer settings;
        QStringList toDelete;
    } cases[] = {
        {"left for 7 days", {true, true, 7, false}, {"old", "justOver"}},
        {"left for 7 days, Trash deletions too", {true, true, 7, true}, {"old", "justOver", "trashed"}},
        {"left, Trash deletions only", {true, false, 7, true}, {"trashed"}},
        {"left for ever", {true, false, 7, false}, {}},
        {"not left", {false, true, 7, false},
         {"old", "young", "justOver", "justUnder", "trashed", "loggedOnly", "new"}},
    };
    // The last entry has no UID. Unlike on a first check it is neither fetched nor deleted here,
    // as it cannot be told apart from a message already received.
    const QStringList onServer{"old", "young", "justOver", "justUnder", "trashed", "loggedOnly", "new", ""};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With the limit of 7 days, justOver is 169 hours old and goes, while justUnder at 167
        // hours stays. The element loggedOnly has no date and no received mark, so it counts as
        // not yet fetched. The file is written anew for every case.
        writeElements({received("old", 8), received("young", 6), received("justOver", 7 + 1.0 / 24),
                       received("justUnder", 7 - 1.0 / 24), received("trashed", 1, true),
                       std::make_shared<UIDElement>("loggedOnly", std::nullopt, false, false, true)});
        ZPOP3UIDList list(folder());
        ZPOP3UIDInfoList toFetch, toDelete;
        list.parseUIDInfos(server(onServer), &toFetch, &toDelete, c.settings);
        EXPECT_EQ(uidsOf(toFetch), (QStringList{"loggedOnly", "new"})) << "received messages are not new";
        EXPECT_EQ(uidsOf(toDelete), c.toDelete);
        // The file holds six UIDs and the server still has them.
        EXPECT_EQ(list.count(), 6) << "known UIDs are kept; the new one waits for the caller";
    }
}

TEST_F(ZPOP3UIDListTest, UIDsNoLongerOnTheServerAreForgotten)
{
    writeElements({received("a", 1), received("b", 1), received("c", 1)});
    {
        ZPOP3UIDList list(folder());
        ZPOP3UIDInfoList toFetch, toDelete;
        // The listing names b alone, so a and c are dropped from the list, and b is left out of
        // the fetch because it was received.
        list.parseUIDInfos(server({"b"}), &toFetch, &toDelete, {true, false, 0, false});
        EXPECT_TRUE(toFetch.isEmpty());
        EXPECT_TRUE(toDelete.isEmpty());
        EXPECT_EQ(list.count(), 1);
        EXPECT_FALSE(list.isReceivedForUID(QStringLiteral("a")));
        EXPECT_TRUE(list.isReceivedForUID(QStringLiteral("b")));
        // Writes the shortened list, which is read back below by a second object.
        EXPECT_TRUE(list.archive());
    }
    ZPOP3UIDList reread(folder());
    EXPECT_EQ(reread.count(), 1);

    ZPOP3UIDInfoList toFetch, toDelete;
    // Even with messages not left on the server there is nothing to delete, since deletions are
    // chosen from the listing and not from the list.
    reread.parseUIDInfos({}, &toFetch, &toDelete, {false, false, 0, false});
    EXPECT_EQ(reread.count(), 0) << "an empty listing forgets every UID";
    EXPECT_TRUE(toFetch.isEmpty());
    EXPECT_TRUE(reread.isModified());
}

TEST_F(ZPOP3UIDListTest, MarksChangeOnlyKnownUIDsAndModifyOnlyOnChange)
{
    ZPOP3UIDList list(folder());
    // The flags after the UID are received and logged, so u starts out as logged but not yet
    // fetched.
    list.addUID(QStringLiteral("u"), false, true);
    EXPECT_TRUE(list.isLoggedForUID(QStringLiteral("u")));
    EXPECT_FALSE(list.isReceivedForUID(QStringLiteral("u")));
    // Without flags, adding means received. An existing element is updated and not replaced.
    list.addUID(QStringLiteral("u"));
    EXPECT_TRUE(list.isReceivedForUID(QStringLiteral("u")));
    EXPECT_TRUE(list.isLoggedForUID(QStringLiteral("u"))) << "addUID keeps the logged mark";
    // Archiving clears the modified state, without which the check for "nothing changed" below
    // would prove nothing.
    EXPECT_TRUE(list.archive());

    list.setReceived(true, QStringLiteral("u"));
    // One UID already has the mark and the other is unknown. Neither is a change, and the unknown
    // one is not created.
    list.setLogged(true, QStringList{QStringLiteral("u"), QStringLiteral("unknown")});
    list.setDeletedFromTrash(true, QStringLiteral("unknown"));
    EXPECT_FALSE(list.isModified()) << "nothing changed";
    EXPECT_FALSE(list.deletedFromTrashForUID(QStringLiteral("unknown")));
    EXPECT_EQ(list.count(), 1);

    list.setDeletedFromTrash(true, QStringList{QStringLiteral("u")});
    EXPECT_TRUE(list.isModified());
    EXPECT_TRUE(list.deletedFromTrashForUID(QStringLiteral("u")));
    EXPECT_TRUE(list.archive());
    list.removeUID(QStringLiteral("unknown"));
    EXPECT_TRUE(list.isModified()) << "removing always counts as a change";
}

TEST_F(ZPOP3UIDListTest, ArchiveWritesOnlyWhenModified)
{
    ZPOP3UIDList list(folder());
    EXPECT_TRUE(list.archive());
    EXPECT_FALSE(QFile::exists(path())) << "nothing to write";
    list.addUID(QStringLiteral("u"));
    EXPECT_TRUE(list.archive());
    // Removing the file makes a second write visible: it could only reappear if archive() wrote
    // again.
    ASSERT_TRUE(QFile::remove(path()));
    EXPECT_TRUE(list.archive());
    EXPECT_FALSE(QFile::exists(path())) << "the second archive had nothing to write";
}

TEST_F(ZPOP3UIDListTest, WritesTheTypedstreamLayoutOfItsElements)
{
    const ZDate date = ZDate::withTimeIntervalSinceReferenceDate(700000000);
    // A fixed date keeps the bytes the same on every run, and a single element leaves no question
    // of order.
    writeElements({std::make_shared<UIDElement>("u1", date, false, true, false)});
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray expected = bytes(header) + bytes(
        "84 01 40 84 84 84 0C 'NSDictionary' 00 84 84 08 'NSObject' 00 85 84 01 69 01"
        " 92 84 84 84 08 'NSString' 01 94 84 01 2B 02 'u1' 86"   // the key
        " 92 84 84 84 0A 'UIDElement' 03 94"                   // the element, version 3
        " 92 95"                                               // its UID: the key's string
        " 92 84 84 84 06 'NSDate' 00 94 84 01 64 82 00 27 B9 29 86"
        " 84 01 63 00 9B 01 9B 00"                             // Trash, received, logged
        " 86 86");
    // Compared as spaced hex, so that a failure prints the differing bytes in the same form as the
    // text above.
    EXPECT_EQ(f.readAll().toHex(' '), expected.toHex(' '));
}

// Lists written by earlier element versions must stay readable, or every message left on the
// server would be fetched again. The archives are written by hand because the archiver produces
// the current version.
TEST_F(ZPOP3UIDListTest, ReadsTheOlderElementVersions)
{
    // Version 2: an unused mark (set here) before the logged mark.
    writeFile(bytes(header) + bytes(
        "84 01 40 84 84 84 0C 'NSDictionary' 00 84 84 08 'NSObject' 00 85 84 01 69 02"
        " 92 84 84 84 08 'NSString' 01 94 84 01 2B 05 'uid-a' 86"
        " 92 84 84 84 0A 'UIDElement' 02 94"
        "   92 84 96 97 05 'uid-a' 86"
        "   92 84 84 84 06 'NSDate' 00 94 84 01 64 82 00 27 B9 29 86"
        "   84 01 63 01 9B 03 9B 01 9B 01"
        " 86"
        " 92 84 96 97 05 'uid-b' 86"
        " 92 84 98"
        "   92 84 96 97 05 'uid-b' 86"
        "   92 85"
        "   9B 00 9B 01 9B 01 9B 00"
        " 86"
        " 86"));
    {
        // The scope ends this list before the same file is overwritten with a version 1 archive.
        ZPOP3UIDList list(folder());
        ASSERT_EQ(list.count(), 2);
        EXPECT_TRUE(list.deletedFromTrashForUID(QStringLiteral("uid-a")));
        EXPECT_TRUE(list.isReceivedForUID(QStringLiteral("uid-a"))) << "only the lowest bit counts";
        EXPECT_TRUE(list.isLoggedForUID(QStringLiteral("uid-a")));
        EXPECT_FALSE(list.deletedFromTrashForUID(QStringLiteral("uid-b")));
        EXPECT_TRUE(list.isReceivedForUID(QStringLiteral("uid-b")));
        EXPECT_FALSE(list.isLoggedForUID(QStringLiteral("uid-b"))) << "the sixth field, not the fifth";
    }
    // Version 1: the deleted-from-Trash mark only; received, not logged.
    writeFile(bytes(header) + bytes(
        "84 01 40 84 84 84 0C 'NSDictionary' 00 84 84 08 'NSObject' 00 85 84 01 69 01"
        " 92 84 84 84 08 'NSString' 01 94 84 01 2B 05 'uid-c' 86"
        " 92 84 84 84 0A 'UIDElement' 01 94"
        "   92 84 96 97 05 'uid-c' 86"
        "   92 85"
        "   84 01 63 00"
        " 86"
        " 86"));
    ZPOP3UIDList list(folder());
    ASSERT_EQ(list.count(), 1);
    // Version 1 stores no received mark. Its elements are taken as received, so upgrading does not
    // fetch their messages a second time.
    EXPECT_TRUE(list.isReceivedForUID(QStringLiteral("uid-c")));
    EXPECT_FALSE(list.isLoggedForUID(QStringLiteral("uid-c")));
    EXPECT_FALSE(list.deletedFromTrashForUID(QStringLiteral("uid-c")));
}

// Constructing a list also moves the old file name to the current one. If both files exist, the
// old one is removed without being read.
TEST_F(ZPOP3UIDListTest, TheOldHiddenNameIsRenamedOrDropped)
{
    writeElements({received("hidden", 1)}, ZPOP3UIDListHiddenFileName);
    {
        ZPOP3UIDList list(folder());
        EXPECT_TRUE(list.isReceivedForUID(QStringLiteral("hidden")));
        EXPECT_FALSE(QFile::exists(path(ZPOP3UIDListHiddenFileName)));
        EXPECT_TRUE(QFile::exists(path()));
    }
    // Now both names exist, because the first list left its file under the current name.
    writeElements({received("stale", 1)}, ZPOP3UIDListHiddenFileName);
    ZPOP3UIDList list(folder());
    EXPECT_TRUE(list.isReceivedForUID(QStringLiteral("hidden")));
    EXPECT_FALSE(list.isReceivedForUID(QStringLiteral("stale"))) << "the current file wins";
    EXPECT_FALSE(QFile::exists(path(ZPOP3UIDListHiddenFileName)));
}

// Constructing a list raises instead of starting empty, since an empty list would make every
// message on the server look new.
TEST_F(ZPOP3UIDListTest, AnUnreadableFileMakesNoList)
{
    struct Case {
        const char *name;
        QByteArray data;
        QString why;
    } cases[] = {
        {"not an archive", "garbage", "not a typedstream archive"},
        {"truncated", bytes(header) + bytes("84 01 40 84 84 84 0C 'NSDictionary'"), ""},
        {"a string at the root", bytes(header) + bytes("84 01 40 84 84 84 08 'NSString' 01 84 84 08 "
                                                       "'NSObject' 00 85 84 01 2B 01 'x' 86"),
         "the root object is not a dictionary of UIDs"},
        {"a string as element", bytes(header) + bytes(
             "84 01 40 84 84 84 0C 'NSDictionary' 00 84 84 08 'NSObject' 00 85 84 01 69 01"
             " 92 84 84 84 08 'NSString' 01 94 84 01 2B 01 'k' 86 92 95 86"),
         "the entry of UID \"k\" is not a UID element"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.data);
        // The exception leaves the constructor, so there is no list object whose destructor could
        // write over the file.
        try {
            ZPOP3UIDList list(folder());
            ADD_FAILURE() << "a list was made";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInvalidUnarchiveOperationException);
            EXPECT_TRUE(e.reason().startsWith(QStringLiteral("Could not read POP3 UIDs from '%1': ").arg(path())))
                << e.reason().toStdString();
            // The truncated case asks for no particular cause; the others name theirs.
            EXPECT_TRUE(e.reason().contains(c.why)) << e.reason().toStdString();
        }
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.data) << "the file is left as it was";
    }
}

TEST_F(ZPOP3UIDListTest, AFailedWriteKeepsTheChangesForTheNextOne)
{
    const QString account = m_dir.filePath(QStringLiteral("account"));
    ASSERT_TRUE(QDir().mkdir(account));
    ZPOP3UIDList list(ZFile::fileWithPath(account));
    list.addUID(QStringLiteral("u"));
    // With its directory gone the list cannot be written, although its UID is still in memory.
    ASSERT_TRUE(QDir(account).removeRecursively());
    {
        ZLogCapture log;
        // A failed write is reported by the result and the log, not by an exception.
        EXPECT_FALSE(list.archive());
        EXPECT_TRUE(log.contains(QStringLiteral("Could not write POP3 UIDs to '%1/MessageUIDLArchive'").arg(account)));
    }
    // Still modified, so the next archive() tries again instead of finding nothing to do.
    EXPECT_TRUE(list.isModified());
    ASSERT_TRUE(QDir().mkdir(account));
    EXPECT_TRUE(list.archive());
    EXPECT_FALSE(list.isModified());
    EXPECT_TRUE(ZPOP3UIDList(ZFile::fileWithPath(account)).isReceivedForUID(QStringLiteral("u")));
}

TEST_F(ZPOP3UIDListTest, AListGoingAwayWritesItsChanges)
{
    {
        // No call to archive() here: the destructor has to write the change at the end of the
        // scope.
        ZPOP3UIDList list(folder());
        list.addUID(QStringLiteral("u"));
    }
    EXPECT_TRUE(ZPOP3UIDList(folder()).isReceivedForUID(QStringLiteral("u")));
}

TEST_F(ZPOP3UIDListTest, ConcurrentArchivesNeverLeaveAnOlderState)
{
    constexpr int threads = 4;
    constexpr int rounds = 25;
    // One list shared by four threads, so both its contents and its file are under contention.
    auto list = ZPOP3UIDList::UIDListWithDirectoryFile(folder());
    std::atomic<int> stale{0};
    std::vector<std::thread> workers;
    // The thread number is captured by value, because t changes while earlier workers are running.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                // The numbers make each UID unique, for instance "2-17", so a lost one cannot be
                // covered by another thread.
                const QString uid = QStringLiteral("%1-%2").arg(t).arg(r);
                list->addUID(uid);
                // Once archive returns, no write of a state from before the
                // change may follow: the file must hold the UID from now on.
                if (!list->archive() || !ZPOP3UIDList(folder()).isReceivedForUID(uid))
                    ++stale;
            }
        });
    // The counter and the list are checked after the workers have ended, when no write can still
    // be under way.
    for (std::thread &w : workers)
        w.join();
    EXPECT_EQ(stale.load(), 0);
    EXPECT_FALSE(list->isModified());
    // 4 threads with 25 rounds give 100 UIDs, and none may be missing from the last state written.
    EXPECT_EQ(ZPOP3UIDList(folder()).count(), threads * rounds);
}

TEST(ZPOP3HeaderUIDs, HeaderBlocksStandInForMissingUIDs)
{
    const QByteArray first = "Message-ID: <1@x>\r\nSubject: a\r\n\r\n";
    const QByteArray second = "Message-ID: <2@x>\r\nSubject: a\r\n\r\n";
    // Messages 1, 3 and 4 have identical header blocks. The first gets the plain UID and the later
    // ones a suffix with their count, "~2" and "~3", so UIDs stay unique within a listing.
    const ZPOP3UIDInfoList infos =
        ZPOP3HeaderUIDs::UIDInfosForHeaders({{1, first}, {2, second}, {3, first}, {4, first}});
    ASSERT_EQ(infos.size(), 4);
    const QString uid = ZPOP3HeaderUIDs::UIDForHeaderData(first);
    // The UID is a prefix and the SHA-256 of the whole block in hex, so it depends on nothing but
    // the bytes: a single changed header byte gives another UID.
    EXPECT_EQ(uid, QStringLiteral("~hdr-") +
                       QString::fromLatin1(QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex()));
    QStringList got;
    for (const auto &info : infos)
        got << info->description();
    EXPECT_EQ(got, (QStringList{"1 " + uid, "2 " + ZPOP3HeaderUIDs::UIDForHeaderData(second),
                                "3 " + uid + "~2", "4 " + uid + "~3"}));

    // On the next check, the message already received is not new.
    ZTempDir dir;
    ZPOP3UIDList list(ZFile::fileWithPath(dir.path()));
    // Two copies of the first block are recorded as received, under the names they would get in a
    // listing.
    list.addUID(uid);
    list.addUID(uid + QStringLiteral("~2"));
    ZPOP3UIDInfoList toFetch, toDelete;
    // The copies have moved to numbers 2 and 3 but get the same two UIDs again, because the suffix
    // counts equal blocks and ignores message numbers. That leaves message 1 as the new one.
    list.parseUIDInfos(ZPOP3HeaderUIDs::UIDInfosForHeaders({{1, second}, {2, first}, {3, first}}), &toFetch,
                       &toDelete, {true, false, 0, false});
    ASSERT_EQ(toFetch.size(), 1);
    EXPECT_EQ(toFetch[0]->messageNumber(), 1);
}
