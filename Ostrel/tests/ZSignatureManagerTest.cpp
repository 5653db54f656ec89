// The signatures and their file: identifiers, list operations, line ends,
// older files (attributed contents, the hidden name, the older setting) and
// damaged files that must neither stop the program nor be overwritten.
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZRange.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZArchivedAttributedString.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZSettingsTestSupport.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {

// A signature as older versions wrote it: the contents an attributed
// string.
class ZOldSignature : public ZSignature {
    Z_OBJECT(ZOldSignature)
public:
    ZOldSignature() = default;
    ZOldSignature(const QString &identifier, const QString &name, std::shared_ptr<NSAttributedString> contents)
        : m_identifier(identifier), m_oldName(name), m_attributed(std::move(contents))
    {}
    // The archive names ZSignature as the class, so a reader decodes these objects as ordinary
    // signatures and never meets this test class.
    ZClass *classForCoder() const override { return ZSignature::staticClass(); }
    // The values carry no keys, so their order is the format: identifier, name, contents. The
    // third is written as an attributed string object, which is the one thing that sets this form
    // apart for the test.
    void encodeWithCoder(ZArchiver &coder) const override
    {
        coder.encodeObject(QVariant(m_identifier));
        coder.encodeObject(QVariant(m_oldName));
        coder.encodeObject(m_attributed);
    }

private:
    QString m_identifier;
    QString m_oldName;
    std::shared_ptr<NSAttributedString> m_attributed;
};

} // namespace

Z_DEFINE_CLASS(ZOldSignature, ZSignature, 0) {}

namespace {

// A file that cannot be opened reads as empty bytes, the same as an empty file. Tests that care
// about the difference check QFile::exists as well.
QByteArray readSignatureFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeSignatureFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed ASSERT returns from this helper, not from the test that called it, and it needs a
    // function returning void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Names come out in list order, so one comparison checks both which signatures are there and how
// they are arranged.
QStringList signatureNames(const ZSignatureManager::Signatures &signatures)
{
    QStringList out;
    for (const auto &signature : signatures)
        out << signature->name();
    return out;
}

class ZSignatureManagerTest : public ZSettingsTest {
protected:
    // Each call builds a new manager over the same directory, so a second call acts like a restart
    // of the program that reads what the first one saved. The clock is read through the fixture
    // when the manager asks for it. Setting m_seconds later therefore moves the time for managers
    // already built, and so does another call of this method.
    std::shared_ptr<ZSignatureManager> manager(qint64 seconds = 1700000000)
    {
        m_seconds = seconds;
        return std::make_shared<ZSignatureManager>(m_dir.path(), [this] { return m_seconds.load(); });
    }
    QString archivePath() const { return m_dir.filePath(ZSignaturesArchiveName); }
    QStringList asideFiles() const
    {
        return QDir(m_dir.path()).entryList({ZSignaturesArchiveName + QStringLiteral(".corrupt-*")}, QDir::Files);
    }

    ZTempDir m_dir;
    std::atomic<qint64> m_seconds{0};
};

} // namespace

TEST_F(ZSignatureManagerTest, IdentifiersAreSecondsMadeUniqueWithinTheList)
{
    auto signatures = manager(1700000000);
    ZNoticeCounter changes(ZSignatureManagerDidChangeNotification, signatures.get());
    const auto first = signatures->addSignature(ZSignature::signatureWithName("Work", "Ann"));
    // The clock has not moved, so its second is already taken by the first signature and the next
    // free number, one higher, is used.
    const auto second = signatures->addSignature(ZSignature::signatureWithName("Home", "A."));
    EXPECT_EQ(first->identifier(), QStringLiteral("1700000000"));
    EXPECT_EQ(second->identifier(), QStringLiteral("1700000001"));
    // The clock now shows 1700000001, which "Home" already holds, so the insertion has to go on to
    // 1700000002.
    m_seconds = 1700000001;
    const auto third = signatures->insertSignature(ZSignature::signatureWithName("Club", "-"), 0);
    EXPECT_EQ(third->identifier(), QStringLiteral("1700000002"));
    // A duplicate is a new signature with a new identifier.
    const auto duplicate = signatures->addSignature(first->copy());
    // The clock still says 1700000001. That number and 1700000002 are in use, so the copy gets
    // 1700000003 in place of the identifier of its source.
    EXPECT_EQ(duplicate->identifier(), QStringLiteral("1700000003"));
    EXPECT_EQ(signatureNames(signatures->signatures()), (QStringList{"Club", "Work", "Home", "Work"}));
    // Three additions and one insertion, with one notification for each.
    EXPECT_EQ(changes.count(), 4);

    EXPECT_EQ(signatures->signatureWithIdentifier(QStringLiteral("1700000001")), second);
    EXPECT_EQ(signatures->signatureWithName(QStringLiteral("Work")), first);
    EXPECT_EQ(signatures->indexOfSignature(second), 2);
    EXPECT_EQ(signatures->indexOfSignature(ZSignature::signatureWithName("Home", "A.")), ZNotFound)
        << "a signature without identifier equals only itself";

    // Bad indexes raise and leave the list and the lock as they were.
    EXPECT_EQ(zRaisedName([&] { signatures->insertSignature(ZSignature::signatureWithName("x", "y"), 5); }),
              NSRangeException);
    // With four signatures the last index is 3, so 4 is the first one that cannot be read.
    EXPECT_EQ(zRaisedName([&] { signatures->signatureAtIndex(4); }), NSRangeException);
    EXPECT_EQ(signatures->numberOfSignatures(), 4);
    // The count is unchanged since the four successful edits: a call that raises posts no
    // notification.
    EXPECT_EQ(changes.count(), 4);

    signatures->removeSignature(first);
    // The duplicate has the same name and contents as the removed signature, yet it stays. Removal
    // goes by the signature's identity, not by its text.
    EXPECT_EQ(signatureNames(signatures->signatures()), (QStringList{"Club", "Home", "Work"}));
}

// The target is a gap in the list as it stands before the move. In a, b, c, moving 0 to 3 puts "a"
// behind "c". Moving 0 to 1 names the gap right behind "a" itself and changes nothing, and 0 to 2
// lands between "b" and "c".
TEST_F(ZSignatureManagerTest, MovesCountTheTargetBeforeTheSignatureIsTakenOut)
{
    struct Case {
        qint64 from;
        qint64 to;
        QStringList order;
    } cases[] = {
        {0, 3, {"b", "c", "a"}}, {0, 1, {"a", "b", "c"}}, {2, 0, {"c", "a", "b"}},
        {1, 1, {"a", "b", "c"}}, {0, 2, {"b", "a", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        // A new manager per case starts from an empty list, since none of these lists is saved.
        auto signatures = manager();
        for (const char *name : {"a", "b", "c"})
            signatures->addSignature(ZSignature::signatureWithName(name, name));
        signatures->moveSignatureAtIndex(c.from, c.to);
        EXPECT_EQ(signatureNames(signatures->signatures()), c.order);
    }
    auto signatures = manager();
    signatures->addSignature(ZSignature::signatureWithName("a", "a"));
    EXPECT_EQ(zRaisedName([&] { signatures->moveSignatureAtIndex(1, 0); }), NSRangeException);
    // One signature has the gaps 0 and 1, so a target of 2 is out of range, whereas a target equal
    // to the count is allowed, as the move from 0 to 3 shows.
    EXPECT_EQ(zRaisedName([&] { signatures->moveSignatureAtIndex(0, 2); }), NSRangeException);
}

// A carriage return followed by a line feed is one line end, while a lone carriage return is one
// by itself. So "\r\r\n" gives two line feeds, not three. The Unicode paragraph and line
// separators become line feeds too, and an empty line between two line feeds is kept.
TEST_F(ZSignatureManagerTest, ContentsReadBackWithOneLineFeedPerLineEnd)
{
    struct Case {
        QString stored;
        QString read;
    } cases[] = {
        {QStringLiteral("a\r\nb\rc"), QStringLiteral("a\nb\nc")},
        {QStringLiteral("ends\r\n"), QStringLiteral("ends\n")},
        {QStringLiteral("p\u2029q\u2028r\n\ns"), QStringLiteral("p\nq\nr\n\ns")},
        {QStringLiteral("\r\r\n"), QStringLiteral("\n\n")},
        {QStringLiteral(""), QStringLiteral("")},
    };
    auto signatures = manager();
    for (const Case &c : cases)
        signatures->addSignature(ZSignature::signatureWithName(c.stored, c.stored));
    ASSERT_TRUE(signatures->synchronize());
    // A second manager has to load the file, so the comparison below sees what was really stored
    // and not the first manager's objects in memory.
    const auto reread = manager()->signatures();
    // The loop below indexes the reread list by case, so a wrong size must end the test here.
    ASSERT_EQ(reread.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(reread[i]->contents(), cases[i].read) << i;
        // Identifiers have to survive saving, because sending properties refer to signatures by
        // them.
        EXPECT_EQ(reread[i]->identifier(), signatures->signatures()[i]->identifier());
    }
    // A signature built without contents has a null string, which Qt tells apart from the empty
    // string of the last case.
    EXPECT_TRUE(ZSignature().contents().isNull());
}

TEST_F(ZSignatureManagerTest, AttributedContentsOfOlderFilesReadAsTheirCharacters)
{
    // The two nines add up to the 18 characters of the text: "Ann Lee" with its two-character line
    // end, then "Lee & Co.".
    auto attributed = std::make_shared<NSAttributedString>(
        QStringLiteral("Ann Lee\r\nLee & Co."), QList<NSAttributedString::Run>{{1, 9}, {2, 9}},
        QList<QVariant>{QVariantMap{{QStringLiteral("ZBold"), true}}, QVariantMap()});
    // The root object of a signatures file is a plain list of signatures. The file is written
    // directly here, because a manager would save the current form.
    const QVariantList root{zVariant(std::make_shared<ZOldSignature>("1100000000", "Work", attributed))};
    writeSignatureFile(archivePath(), ZArchiver::archivedDataWithRootObject(QVariant(root)));

    auto signatures = manager();
    // The older form is a valid file, not a damaged one, so no problem may be reported for it.
    EXPECT_TRUE(signatures->loadProblem().isNull()) << signatures->loadProblem().toStdString();
    ASSERT_EQ(signatures->numberOfSignatures(), 1);
    const auto work = signatures->signatureAtIndex(0);
    EXPECT_EQ(work->identifier(), QStringLiteral("1100000000"));
    EXPECT_EQ(work->name(), QStringLiteral("Work"));
    // The attributes are dropped and the line end is turned into a single line feed, as for
    // contents in the current form.
    EXPECT_EQ(work->contents(), QStringLiteral("Ann Lee\nLee & Co."));
}

TEST_F(ZSignatureManagerTest, ADamagedFileIsSetAsideAndNeverOverwritten)
{
    auto original = manager();
    original->addSignature(ZSignature::signatureWithName("Work", "Ann"));
    original->addSignature(ZSignature::signatureWithName("Home", "A."));
    ASSERT_TRUE(original->synchronize());
    // The complete bytes are kept to serve as the good backup further down.
    const QByteArray whole = readSignatureFile(archivePath());
    // Losing the last 7 bytes leaves a file that begins like a proper archive and breaks off
    // before its end.
    const QByteArray cut = whole.left(whole.size() - 7);

    // Without a backup: nothing offered, the cut bytes kept aside.
    writeSignatureFile(archivePath(), cut);
    {
        // The capture has to exist before the manager does, or messages logged while loading could
        // be missed.
        ZLogCapture log;
        auto signatures = manager();
        EXPECT_EQ(signatures->numberOfSignatures(), 0);
        EXPECT_TRUE(signatures->loadProblem().contains(QStringLiteral("The list starts empty.")))
            << signatures->loadProblem().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Could not read signatures from")));
        // The lines below take the first name from this list, so it must not be empty.
        ASSERT_EQ(asideFiles().size(), 1);
        EXPECT_EQ(readSignatureFile(m_dir.filePath(asideFiles().first())), cut);
        // The damaged file was moved, not copied, which leaves its old name free for the next
        // save.
        EXPECT_FALSE(QFile::exists(archivePath()));
        // Saving later writes a new file and leaves the damaged one alone.
        signatures->addSignature(ZSignature::signatureWithName("New", "n"));
        ASSERT_TRUE(signatures->synchronize());
        EXPECT_EQ(readSignatureFile(m_dir.filePath(asideFiles().first())), cut);
        // No file stood under the archive's name when the save began, so there was nothing to keep
        // as a backup.
        EXPECT_FALSE(QFile::exists(archivePath() + QLatin1Char('~')));
    }

    // With a good backup: the list comes from it.
    QFile::remove(m_dir.filePath(asideFiles().first()));
    // The backup has the archive's name with a tilde added. Here it holds the complete list while
    // the main file is cut again.
    writeSignatureFile(archivePath() + QLatin1Char('~'), whole);
    writeSignatureFile(archivePath(), cut);
    auto recovered = manager();
    EXPECT_EQ(signatureNames(recovered->signatures()), (QStringList{"Work", "Home"}));
    EXPECT_TRUE(recovered->loadProblem().contains(QStringLiteral("read from its backup")));

    // A file of the wrong shape counts as damaged too.
    QDir(m_dir.path()).removeRecursively();
    // The whole directory was removed so that the good backup is gone too. Otherwise the list
    // could be recovered from it and the count below would not be 0.
    QDir().mkpath(m_dir.path());
    // This is a well-formed archive whose root is a string, so decoding succeeds and the check of
    // the root's type has to catch it.
    writeSignatureFile(archivePath(), ZArchiver::archivedDataWithRootObject(QVariant(QStringLiteral("no list"))));
    EXPECT_EQ(manager()->numberOfSignatures(), 0);
    EXPECT_EQ(asideFiles().size(), 1);
}

TEST_F(ZSignatureManagerTest, WritesKeepThePreviousFileAndOnlyTheUserReadsThem)
{
    auto signatures = manager();
    signatures->addSignature(ZSignature::signatureWithName("one", "1"));
    ASSERT_TRUE(signatures->synchronize());
    const QByteArray first = readSignatureFile(archivePath());
    signatures->addSignature(ZSignature::signatureWithName("two", "2"));
    ASSERT_TRUE(signatures->synchronize());
    // The second save keeps the file of the first one as the backup, byte for byte.
    EXPECT_EQ(readSignatureFile(archivePath() + QLatin1Char('~')), first);
    // A file left readable by others by an older version is closed too.
    ASSERT_TRUE(QFile::setPermissions(archivePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ReadOther | QFileDevice::ReadGroup));
    // No signature has changed since the last save, yet this call must still leave both files with
    // the right mode.
    ASSERT_TRUE(signatures->synchronize());
    // Both names are checked, because the file that was opened to others may have become the
    // backup by now.
    for (const QString &path : {archivePath(), archivePath() + QLatin1Char('~')}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits; 0600 lets the owner read and write and gives nobody
        // else access.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path.toStdString();
    }
}

TEST_F(ZSignatureManagerTest, OlderNamesMoveToTheCurrentOnes)
{
    // The hidden file alone is moved into place; beside a current file it
    // is deleted unread.
    const QString hidden = m_dir.filePath(QLatin1Char('.') + ZSignaturesArchiveName);
    auto writer = manager();
    writer->addSignature(ZSignature::signatureWithName("Old", "o"));
    ASSERT_TRUE(writer->synchronize());
    // Renaming a file just saved gives a valid archive under the hidden name and leaves no current
    // file beside it.
    ASSERT_TRUE(QFile::rename(archivePath(), hidden));
    EXPECT_EQ(signatureNames(manager()->signatures()), QStringList{"Old"});
    EXPECT_FALSE(QFile::exists(hidden));
    writeSignatureFile(hidden, "garbage");
    auto both = manager();
    EXPECT_EQ(signatureNames(both->signatures()), QStringList{"Old"});
    // Had the unreadable hidden file been tried, a problem would be expected here. The list comes
    // from the current file alone.
    EXPECT_TRUE(both->loadProblem().isNull());
    EXPECT_FALSE(QFile::exists(hidden));

    // The value is stored under the older key. By the time the getter has answered, it is found
    // under the current key and the older one is gone, so the raw keys are checked after the
    // getter.
    defaults().setBool(true, QStringLiteral("DisplaySignatureOnMessageBody"));
    EXPECT_TRUE(both->displaysSignatureOnMessageBody());
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("DisplaySignatureOnMessageBody")).isValid());
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("SignatureDisplayOnMessageBody")));
    ZNoticeCounter changes(ZSignatureManagerDidChangeNotification, both.get());
    // This stores the value the setting already has, so the two calls together give one
    // notification, not two.
    both->setDisplaysSignatureOnMessageBody(true);
    both->setPlacesSignatureAboveQuotedText(true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(both->placesSignatureAboveQuotedText());
}

TEST_F(ZSignatureManagerTest, EditsSwapWholeSignaturesThatReadersSeeOldOrNew)
{
    auto signatures = manager();
    const auto work = signatures->addSignature(ZSignature::signatureWithName("Work", "old text"));
    ZSendingProperty sending;
    // The sending property holds an identifier, not a signature object, so it can still find the
    // signature after an edit has replaced the object.
    sending.setDefaultSignatureIdentifier(work->identifier());
    EXPECT_EQ(signatures->defaultSignatureForSendingProperty(&sending), work);

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const auto seen = signatures->signatureAtIndex(0);
            // Name and contents are tested as a pair. A name of "Office" with "old text" matches
            // neither state and counts as torn.
            const bool old = seen->name() == QStringLiteral("Work") && seen->contents() == QStringLiteral("old text");
            const bool edited = seen->name() == QStringLiteral("Office") && seen->contents() == QStringLiteral("new");
            if (!old && !edited) ++torn;
        }
    });
    ZNoticeCounter renamed(ZSignatureNameDidChangeNotification, nullptr);
    // Each pass changes the name, from "Work" to "Office" or back, so 200 passes must give 200
    // rename notifications.
    for (int i = 0; i < 200; ++i) {
        const auto current = signatures->signatureAtIndex(0);
        const auto next = current->name() == QStringLiteral("Work")
                              ? current->copyWithName(QStringLiteral("Office"))->copyWithContents(QStringLiteral("new"))
                              : current->copyWithName(QStringLiteral("Work"))->copyWithContents(QStringLiteral("old text"));
        // The copies keep their identifier, by which the list finds the signature to replace. This
        // is an EXPECT because an ASSERT would return while the reader is still joinable, and
        // destroying such a thread ends the program.
        EXPECT_TRUE(signatures->replaceSignature(next));
    }
    // The flag must be set before the join, or the reader would loop forever and the join would
    // not return.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(renamed.count(), 200);
    EXPECT_EQ(signatures->defaultSignatureForSendingProperty(&sending)->identifier(), work->identifier());
    // A signature that is not in the list is refused with false rather than added.
    EXPECT_FALSE(signatures->replaceSignature(ZSignature::signatureWithName("stranger", "")));
}
