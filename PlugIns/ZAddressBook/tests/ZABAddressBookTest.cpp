// The address book on its folder: cards that read badly, cards written by
// the program, and changes made by others.
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "PlugIns/ZAddressBook/book/ZABSnapshot.h"
#include "Platform/core/ZNotificationCenter.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZABTestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <sys/stat.h>

namespace {

// Keeps the order of the list, so a comparison with its result checks the order of the cards as
// well as their names.
QStringList namesOf(const QList<std::shared_ptr<ABPerson>> &people)
{
    QStringList names;
    for (const auto &person : people)
        names << person->shortABName();
    return names;
}

// Counts a notification of the book.
class Counter {
public:
    // The handler holds the counter's own address, so a counter has to stay where it was made
    // until its destructor takes the observer away.
    Counter(const QString &name, const std::shared_ptr<ABAddressBook> &book)
    {
        ZNotificationCenter::defaultCenter().addObserver(this, name, book.get(),
                                                         [this](const ZNotification &) { ++count; });
    }
    ~Counter() { ZNotificationCenter::defaultCenter().removeObserver(this); }
    // Atomic, so an increment from another thread could be read here without a data race.
    std::atomic<int> count{0};
};

class ZABAddressBookTest : public ZABTest {};

} // namespace

TEST_F(ZABAddressBookTest, BadCardsAreReadAroundLoggedByFileAndNothingIsRewritten)
{
    ZTempDir dir;
    const QString folder = zabCopyFixture("bad", dir);
    // Ten megabytes on one line: a photo gone wrong.
    zabWriteFile(folder + "/long-line.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:long\r\nFN:Long Line\r\nPHOTO:"
                                                + QByteArray(10 << 20, 'A')
                                                + "\r\nEMAIL:long@example.org\r\nEND:VCARD\r\n");
    // Taken before the book is opened, with bytes and time for each file: a rewrite with the same
    // content would show in the time alone.
    QHash<QString, std::pair<QByteArray, QDateTime>> before;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        before.insert(file.fileName(), {zabReadFile(file.filePath()), file.lastModified()});

    // The capture has to exist before the book is opened, because the messages are logged while
    // the cards are read.
    ZLogCapture log;
    const auto book = ABAddressBook::addressBookWithFolder(folder);
    // The second name is written as two literals because a hex escape takes in all hex digits
    // after it, and the "e" would become part of it.
    EXPECT_EQ(namesOf(book->people()),
              QStringList({"Good Card", QString::fromUtf8("Ren\xef\xbf\xbd" "e Latin"), "Long Line", "No Version",
                           "First Twice"}));
    // The photo line above has 10 << 20 = 10485760 bytes, ten times the limit named in the third
    // message.
    const struct {
        const char *file;
        const char *text;
    } logged[] = {
        {"garbage.vcf", "text outside BEGIN:VCARD and END:VCARD was ignored"},
        {"invalid-utf8.vcf", "a card holds bytes that are not UTF-8"},
        {"long-line.vcf", "a line longer than 1048576 bytes was left out"},
        {"no-version.vcf", "a card without VERSION was read as version 3.0"},
        {"twice-b.vcf", "a card has the UID of a card in twice-a.vcf and was left out"},
        {"loop-b.vcf", "the group Loop B would hold itself through its members; that membership was left out"},
    };
    // Together with the search for each text below, the exact count shows that nothing else was
    // logged, for instance about good cards.
    EXPECT_EQ(log.count(), int(std::size(logged))) << log.lines().join('\n').toStdString();
    for (const auto &line : logged)
        EXPECT_TRUE(log.contains(folder + "/" + line.file + ": " + line.text)) << line.file;

    // The cycle is cut where it closes; the walks end.
    const auto loopA = std::dynamic_pointer_cast<ABGroup>(book->recordForUniqueId("loop-a"));
    // The cast gives null both for a missing record and for one that is not a group, hence the
    // assertion before either is used.
    const auto loopB = std::dynamic_pointer_cast<ABGroup>(book->recordForUniqueId("loop-b"));
    ASSERT_TRUE(loopA && loopB);
    // Loop A keeps Loop B, while the membership leading back from B to A is gone, so a walk from A
    // stops after one group.
    EXPECT_EQ(loopA->ZAB_allSubgroups(), QList<std::shared_ptr<ABGroup>>{loopB});
    EXPECT_TRUE(loopB->subgroups().isEmpty());
    EXPECT_TRUE(loopA->ZAB_isMember(book->recordForUniqueId("good"), true));

    // A card read in part is never written back.
    QString error;
    // The record in memory lacks the photo line, and saving it would replace the file's full
    // content with the shorter card.
    EXPECT_FALSE(book->saveRecord(book->recordForUniqueId("long"), &error));
    EXPECT_TRUE(error.contains("was read in part")) << error.toStdString();
    // A file that is new since the start has no entry in the table; value() then gives empty bytes
    // and an invalid time, so the comparison fails for it too.
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files)) {
        SCOPED_TRACE(file.fileName().toStdString());
        EXPECT_EQ(zabReadFile(file.filePath()), before.value(file.fileName()).first);
        EXPECT_EQ(file.lastModified(), before.value(file.fileName()).second);
    }
}

TEST_F(ZABAddressBookTest, SavedCardsAreWrittenPrivatelyUnderTheirUIDAndAnnounced)
{
    ZTempDir dir;
    const QString folder = dir.filePath("contacts/of/mine");
    const auto book = ABAddressBook::addressBookWithFolder(folder);
    // Qt puts each permission digit in four bits, so this mask is hexadecimal, unlike the octal
    // mode compared further down.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0); // made private: no group or other bits
    Counter changed(ABDatabaseChangedNotification, book);

    struct Row {
        const char *name;
        QString uid;
        QString file; // null: a hash of the UID
    };
    // The last three UIDs cannot serve as file names as they stand: a slash leads to another
    // folder, a NUL ends a path early and a leading dot hides the file.
    const Row rows[] = {
        {"plain UID", "new-person", "new-person.vcf"},
        {"UID with a path in it", "../../etc/passwd", QString()},
        {"UID with NUL", QString("a") + QChar(0) + "b", QString()},
        {"hidden UID", ".hidden", QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ZVCard card = zabCard("BEGIN:VCARD\nVERSION:4.0\nFN:New Person\nEMAIL:new@example.org\nEND:VCARD\n");
        card.setText("UID", row.uid);
        // The counter runs on through all rows, so the difference is tested: one announcement for
        // each save, made before saveRecord returns.
        const int announced = changed.count;
        ASSERT_TRUE(book->saveRecord(ABPerson::personWithCard(card)));
        EXPECT_EQ(changed.count, announced + 1);
        const auto saved = book->recordForUniqueId(row.uid);
        ASSERT_NE(saved, nullptr);
        const QString file = saved->fileName();
        if (!row.file.isNull()) {
            EXPECT_EQ(file, row.file);
        } else {
            // Forty hex digits and the suffix leave no room for a separator or a leading dot.
            EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}\\.vcf$").match(file).hasMatch()) << file.toStdString();
        }
        struct stat status;
        // lstat describes the entry itself and would not follow a symbolic link to some other
        // file's mode.
        ASSERT_EQ(::lstat(QFile::encodeName(folder + "/" + file).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 4)
        << "nothing written outside the folder or left behind";

    // Read afresh from the files: the same cards with the same UIDs.
    const auto again = ABAddressBook::addressBookWithFolder(folder);
    // A hashed file name cannot be turned back into a UID, so the lookups below succeed only if
    // the UID is stored in the card.
    EXPECT_EQ(again->people().size(), 4);
    for (const Row &row : rows)
        EXPECT_NE(again->recordForUniqueId(row.uid), nullptr) << row.name;

    // Changing a card rewrites its own file; removing one deletes it.
    ZVCard edited = book->recordForUniqueId("new-person")->card();
    edited.setText("FN", "Renamed Person");
    // The structured name is emptied too, so that no older value of it can decide the name shown.
    edited.setText("N", QString());
    ASSERT_TRUE(book->saveRecord(ABPerson::personWithCard(edited)));
    EXPECT_TRUE(zabReadFile(folder + "/new-person.vcf").contains("FN:Renamed Person\r\n"));
    EXPECT_EQ(std::dynamic_pointer_cast<ABPerson>(book->recordForUniqueId("new-person"))->shortABName(),
              "Renamed Person");
    ASSERT_TRUE(book->removeRecord(book->recordForUniqueId("new-person")));
    EXPECT_FALSE(QFileInfo::exists(folder + "/new-person.vcf"));
    EXPECT_EQ(book->recordForUniqueId("new-person"), nullptr);
    // Four new cards, one change and one removal make six; opening the second book added none.
    EXPECT_EQ(changed.count, 6);
}

TEST_F(ZABAddressBookTest, ChangesMadeElsewhereAreReadAgainAndAnnouncedOnTheMainThread)
{
    ZTempDir dir;
    const QString folder = zabCopyFixture("people", dir);
    const auto book = ABAddressBook::addressBookWithFolder(folder);
    const qsizetype people = book->people().size();
    Counter external(ABDatabaseChangedExternallyNotification, book);
    Counter own(ABDatabaseChangedNotification, book);

    // As a sync tool writes: a hidden temporary renamed into place.
    zabWriteFile(folder + "/.new.tmp", "BEGIN:VCARD\nVERSION:4.0\nUID:dora\nFN:Dora\nEMAIL:dora@example.org\nEND:VCARD\n");
    ASSERT_TRUE(QFile::rename(folder + "/.new.tmp", folder + "/dora.vcf"));
    // Waited for before the next change, since two changes close together might be read in one go
    // and announced once.
    ASSERT_TRUE(zWaitUntil([&] { return external.count == 1; }));
    EXPECT_EQ(book->people().size(), people + 1);
    ASSERT_TRUE(QFile::remove(folder + "/family.vcf"));
    ASSERT_TRUE(zWaitUntil([&] { return external.count == 2; }));
    EXPECT_EQ(book->recordForUniqueId("family"), nullptr);
    // The file of this group was not touched; its subgroups have to follow the removal of the
    // other file.
    EXPECT_TRUE(std::dynamic_pointer_cast<ABGroup>(book->recordForUniqueId("friends"))->subgroups().isEmpty());

    // The program's own writes are told as its own, once.
    ZVCard card = book->recordForUniqueId("dora")->card();
    card.setText("NICKNAME", "Do");
    ASSERT_TRUE(book->saveRecord(ABPerson::personWithCard(card)));
    // Four times the delay gives a reread set off by the book's own write time to happen and be
    // counted wrongly as external.
    zSpinFor(ABAddressBook::rereadDelayMs * 4);
    EXPECT_EQ(own.count, 1);
    EXPECT_EQ(external.count, 2);
}
