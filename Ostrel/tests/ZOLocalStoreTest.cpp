// The offline mirror: the store's folder map and root check, folder trees
// (create, delete, recursive rename, patterns), the message side (counts,
// temporary UIDs, expunge seen by two folder objects), the mirror message,
// and the folder roles and property keys.
#include "Ostrel/mirror/store/ZOLocalStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOCachedMessage.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestChild.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZLocal/store/ZLocalDirectoryMap.h"
#include "ZLocal/store/ZLocalFolder.h"
#include "ZLocal/store/ZLocalStore.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZAccountsTestSupport.h"
#include "ZOCacheTestSupport.h"

#include <gtest/gtest.h>

using namespace ocachetest;

namespace {

struct Mirror {
    ZTempDir dir;
    std::shared_ptr<ZOLocalStore> store;
    explicit Mirror(const std::shared_ptr<ZSession> &session = nullptr, bool connect = true)
    {
        store = ZOLocalStore::storeWithSession(session, ZURL::fileURLWithPath(root()));
        if (connect)
            store->connect();
    }
    QString root() const { return dir.filePath(QStringLiteral("account")); }
    std::shared_ptr<ZOLocalFolder> folder(const QString &name) const
    {
        return std::dynamic_pointer_cast<ZOLocalFolder>(store->folderForName(name));
    }
    // A folder made on disk, holding messages with the given subjects.
    std::shared_ptr<ZOLocalFolder> make(const QString &name, const QList<QByteArray> &subjects = {},
                                        quint64 type = ZFolder::HoldsMessages | ZFolder::HoldsFolders) const
    {
        auto f = folder(name);
        EXPECT_TRUE(f->createWithType(type)) << name.toStdString();
        if (!subjects.isEmpty()) {
            ZMessageList messages;
            for (const QByteArray &subject : subjects)
                messages << message(subject);
            f->appendMessages(messages);
        }
        return f;
    }
};

QStringList subjectsOf(ZFolder &folder)
{
    const bool wasOpen = folder.isOpened();
    if (!wasOpen)
        folder.openWithMode(ZFolder::ReadOnly);
    QStringList subjects;
    for (const auto &m : folder.messages())
        subjects << m->subject();
    if (!wasOpen)
        folder.close(false);
    return subjects;
}

QStringList fullNames(const ZFolderList &folders)
{
    QStringList names;
    for (const auto &f : folders)
        names << f->fullName();
    return names;
}

// Records the message-count notifications of one folder object.
struct CountRecorder {
    std::shared_ptr<ZFolder> folder;
    QStringList seen; // "<add|remove> <numbers>"
    explicit CountRecorder(const std::shared_ptr<ZFolder> &f) : folder(f)
    {
        for (const QString &name : {ZFolderDidAddMessagesNotification, ZFolderDidRemoveMessagesNotification})
            ZNotificationCenter::defaultCenter().addObserver(this, name, f.get(), [this](const ZNotification &n) {
                QStringList numbers;
                for (const QVariant &v : n.userInfo().value(ZMessagesKey).toList())
                    numbers << QString::number(zObject<ZMessage>(v)->messageNumber());
                seen << (n.name() == ZFolderDidAddMessagesNotification ? QStringLiteral("add ") : QStringLiteral("remove "))
                            + numbers.join(u',');
            });
    }
    ~CountRecorder() { ZNotificationCenter::defaultCenter().removeObserver(this); }
};

} // namespace

// --- Store

TEST(ZOLocalStoreTest, LookupsReserveFolderDirectoriesWithoutMakingThem)
{
    Mirror mirror;
    const auto deep = mirror.folder(QStringLiteral("X/Y/Z"));
    EXPECT_EQ(deep->path(), mirror.root() + QStringLiteral("/Folder 0/Folder 0/Folder 0"));
    ZLocalDirectoryMap &map = mirror.store->directoryMap();
    EXPECT_TRUE(map.contains(QStringLiteral("X")));
    EXPECT_TRUE(map.contains(QStringLiteral("X/Y")));
    EXPECT_FALSE(QFile::exists(mirror.root() + QStringLiteral("/Folder 0")));

    // Spellings of one name, and of the root.
    for (const QString &spelling : {QStringLiteral("/X/Y/Z"), QStringLiteral("X/Y/Z/"), QStringLiteral("X//Y/Z//")})
        EXPECT_TRUE(mirror.folder(spelling)->isEqual(*deep)) << spelling.toStdString();
    for (const QString &root : {QString(""), QStringLiteral("/")}) {
        const auto f = mirror.folder(root);
        EXPECT_EQ(f->fullName(), QString(""));
        EXPECT_EQ(f->path(), mirror.root());
        EXPECT_THROW(f->openWithMode(ZFolder::ReadOnly), ZException);
    }
    EXPECT_EQ(mirror.store->folderForName(QString()), nullptr);

    // A taken number moves the choice on; a free one is used.
    QDir().mkpath(mirror.root() + QStringLiteral("/Folder 1"));
    EXPECT_EQ(mirror.folder(QStringLiteral("New"))->path(), mirror.root() + QStringLiteral("/Folder 2"));

    // Names a server lists never lead outside the root, made or not.
    for (const QString &name : {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("a/../../x")}) {
        const auto f = mirror.folder(name);
        if (!f)
            continue; // refused: nothing to make
        EXPECT_TRUE(f->path().startsWith(mirror.root() + QStringLiteral("/Folder "))) << name.toStdString();
        EXPECT_TRUE(f->createWithType(ZFolder::HoldsMessages)) << name.toStdString();
        EXPECT_TRUE(QFileInfo(f->path()).isDir()) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(mirror.root()).dir().filePath(QStringLiteral("x"))));
}

TEST(ZOLocalStoreTest, ConnectChecksTheRootAndScansNames)
{
    {
        Mirror unconnected(nullptr, false);
        QFile plain(unconnected.root());
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.close();
        try {
            unconnected.store->connect();
            ADD_FAILURE() << "connected";
        } catch (const ZException &e) {
            EXPECT_EQ(e.reason(), QStringLiteral("The file with the name \"%1\" already exists.").arg(unconnected.root()));
        }
        EXPECT_FALSE(unconnected.store->isConnected());
        try {
            unconnected.store->folderForName(QString(""));
            ADD_FAILURE() << "a folder without connection";
        } catch (const ZException &e) {
            EXPECT_EQ(e.reason(), QStringLiteral("Not connected"));
        }
    }
    // A directory without "Name" is listed by its directory name (written
    // back); hidden and "Message" directories and plain files are no folders.
    Mirror mirror(nullptr, false);
    for (const QString &d : {QStringLiteral("Folder 3"), QStringLiteral(".hidden"), QStringLiteral("Message")})
        QDir().mkpath(mirror.root() + u'/' + d);
    writeFile(mirror.root() + QStringLiteral("/plain"), "x");
    mirror.store->connect();
    EXPECT_EQ(fullNames(mirror.folder(QString(""))->foldersWithPattern(QStringLiteral("*"))),
              QStringList{QStringLiteral("Folder 3")});
    const auto property = ZFolderProperty::propertyWithDirectoryPath(mirror.root() + QStringLiteral("/Folder 3"));
    property->reload();
    EXPECT_EQ(property->stringForKey(QStringLiteral("Name")), QStringLiteral("Folder 3"));
    ZFolderProperty::removeProperty(property);
}

TEST(ZOLocalStoreTest, APartialScanEntersOneSubtreeAndLeavesTheRest)
{
    Mirror mirror;
    ZLocalDirectoryMap &map = mirror.store->directoryMap();
    const auto a = mirror.make(QStringLiteral("A"));
    const auto reserved = mirror.folder(QStringLiteral("Elsewhere"));
    const auto setName = [](const QString &directory, const QString &name) {
        QDir().mkpath(directory);
        const auto property = ZFolderProperty::propertyWithDirectoryPath(directory);
        property->setProperty(name, QStringLiteral("Name"));
        property->synchronize();
        ZFolderProperty::removeProperty(property);
    };
    // Made on disk behind the store's back: A/New with a child, a directory
    // without "Name" in A, and a top-level folder outside A.
    const QString made = a->path() + QStringLiteral("/Folder 5");
    setName(made, QStringLiteral("New"));
    setName(made + QStringLiteral("/Folder 0"), QStringLiteral("Child"));
    QDir().mkpath(a->path() + QStringLiteral("/Folder 6"));
    setName(mirror.root() + QStringLiteral("/Folder 9"), QStringLiteral("Top"));

    mirror.store->createNameCachesWithPath(a->path(), QStringLiteral("A"));
    EXPECT_EQ(mirror.folder(QStringLiteral("A/New"))->path(), made);
    EXPECT_EQ(mirror.folder(QStringLiteral("A/New/Child"))->path(), made + QStringLiteral("/Folder 0"));
    EXPECT_EQ(mirror.folder(QStringLiteral("A/Folder 6"))->path(), a->path() + QStringLiteral("/Folder 6"));
    EXPECT_FALSE(map.contains(QStringLiteral("Top"))) << "outside the subtree";
    EXPECT_EQ(map.refCounter(QStringLiteral("Elsewhere")), 1) << "a reservation in use stays";
    EXPECT_EQ(map.refCounter(QStringLiteral("A")), 1) << "an entry met keeps its folder objects";

    // Renamed on disk: the subtree's old names go, the new ones come.
    setName(made, QStringLiteral("Renamed"));
    mirror.store->createNameCachesWithPath(a->path(), QStringLiteral("A"));
    EXPECT_FALSE(map.contains(QStringLiteral("A/New")));
    EXPECT_FALSE(map.contains(QStringLiteral("A/New/Child")));
    EXPECT_EQ(mirror.folder(QStringLiteral("A/Renamed/Child"))->path(), made + QStringLiteral("/Folder 0"));

    // From the root: the whole tree; a second directory named "A" neither
    // takes the name from the folder that has it nor brings in its children.
    setName(mirror.root() + QStringLiteral("/Folder 10"), QStringLiteral("A"));
    setName(mirror.root() + QStringLiteral("/Folder 10/Folder 0"), QStringLiteral("Intruder"));
    ZLogCapture log;
    mirror.store->createNameCachesWithPath(QString(), QString());
    EXPECT_EQ(mirror.folder(QStringLiteral("Top"))->path(), mirror.root() + QStringLiteral("/Folder 9"));
    EXPECT_EQ(mirror.folder(QStringLiteral("A"))->path(), a->path());
    EXPECT_FALSE(map.contains(QStringLiteral("A/Intruder")));
    EXPECT_TRUE(log.contains(QStringLiteral("Folder 'A' already exists"))) << log.lines().join(u'\n').toStdString();
}

// --- Folder tree

TEST(ZOLocalStoreTest, CreateAndDeleteFolders)
{
    Mirror mirror;
    // Missing parents are made and named; an existing message folder is
    // not made again.
    const auto leaf = mirror.make(QStringLiteral("P/Q"));
    const auto parent = mirror.folder(QStringLiteral("P"));
    ASSERT_TRUE(parent->exists());
    EXPECT_EQ(parent->type(), ZFolder::HoldsFolders);
    EXPECT_EQ(parent->messageCount(), -1);
    EXPECT_EQ(parent->property()->stringForKey(QStringLiteral("Name")), QStringLiteral("P"));
    EXPECT_FALSE(leaf->createWithType(ZFolder::HoldsMessages));
    // A folder directory without messages takes a message cache.
    EXPECT_TRUE(parent->createWithType(ZFolder::HoldsMessages | ZFolder::HoldsFolders));
    EXPECT_EQ(mirror.folder(QStringLiteral("P"))->type(), ZFolder::HoldsMessages | ZFolder::HoldsFolders);

    // Not recursive: the messages go, the folder stays for its child.
    EXPECT_TRUE(parent->deleteFolder(false));
    const auto again = mirror.folder(QStringLiteral("P"));
    ASSERT_TRUE(again->exists());
    EXPECT_EQ(again->type(), ZFolder::HoldsFolders);
    EXPECT_TRUE(again->deleteFolder(true));
    EXPECT_FALSE(mirror.folder(QStringLiteral("P/Q"))->exists());
    EXPECT_THROW(mirror.folder(QStringLiteral("P"))->messageCount(), ZException);

    // A symbolic link inside a deleted folder is removed, not followed.
    ZTempDir outside;
    writeFile(outside.filePath(QStringLiteral("keep")), "keep");
    const auto linked = mirror.make(QStringLiteral("L"));
    ASSERT_TRUE(QFile::link(outside.path(), linked->path() + QStringLiteral("/link")));
    EXPECT_TRUE(linked->deleteFolder(true));
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("keep"))));
}

TEST(ZOLocalStoreTest, RenameMovesTheWholeSubtree)
{
    Mirror mirror;
    const auto a = mirror.make(QStringLiteral("A"), {"a1", "a2"});
    mirror.make(QStringLiteral("A/B"), {"b1"});
    mirror.make(QStringLiteral("A/B/E"), {"e1"});
    ostrel::setChildrenOrder(a->property(), QStringList{QStringLiteral("B")}, false);
    ostrel::setUIDLast(*a->property(), 41);
    a->property()->synchronize();
    writeFile(a->path() + QStringLiteral("/loose"), "loose");
    const QString oldPath = a->path();

    ASSERT_TRUE(a->renameTo(mirror.folder(QStringLiteral("X"))));
    const auto x = mirror.folder(QStringLiteral("X"));
    EXPECT_EQ(subjectsOf(*x), QStringList({"a1", "a2"}));
    EXPECT_EQ(subjectsOf(*mirror.folder(QStringLiteral("X/B"))), QStringList({"b1"}));
    EXPECT_EQ(subjectsOf(*mirror.folder(QStringLiteral("X/B/E"))), QStringList({"e1"}));
    EXPECT_EQ(x->property()->stringForKey(QStringLiteral("Name")), QStringLiteral("X"));
    EXPECT_EQ(ostrel::childrenOrder(*x->property()), QStringList{QStringLiteral("B")});
    EXPECT_EQ(ostrel::UIDLast(*x->property()), 41);
    EXPECT_EQ(fileBytes(x->path() + QStringLiteral("/loose")), "loose");
    EXPECT_FALSE(QFile::exists(oldPath));
    EXPECT_FALSE(mirror.folder(QStringLiteral("A/B"))->exists());

    // Into its own subfolder: the folder stays, holding folders only.
    ASSERT_TRUE(x->renameTo(mirror.folder(QStringLiteral("X/Sub"))));
    const auto kept = mirror.folder(QStringLiteral("X"));
    ASSERT_TRUE(kept->exists());
    EXPECT_EQ(kept->type(), ZFolder::HoldsFolders);
    EXPECT_EQ(subjectsOf(*mirror.folder(QStringLiteral("X/Sub"))), QStringList({"a1", "a2"}));
    EXPECT_EQ(subjectsOf(*mirror.folder(QStringLiteral("X/Sub/B"))), QStringList({"b1"}));

    EXPECT_THROW(kept->renameTo(nullptr), ZException);
}

TEST(ZOLocalStoreTest, PatternsListSubfolders)
{
    Mirror mirror;
    mirror.make(QStringLiteral("P/Q"));
    mirror.make(QStringLiteral("R"));
    const auto root = mirror.folder(QString(""));
    const struct {
        const char *pattern;
        QStringList names;
    } cases[] = {
        {"*", {"P", "P/Q", "R"}}, {"%", {"P", "R"}}, {"P/%", {"P/Q"}}, {"%/%", {"P/Q"}},
        {"Q", {}},                {"P/", {}},        {"P*", {}},
    };
    for (const auto &c : cases) {
        QStringList found = fullNames(root->foldersWithPattern(QString::fromLatin1(c.pattern)));
        // Listing order is the file system's: compare sorted, keeping
        // parents before their children for "*".
        if (QString::fromLatin1(c.pattern) != QLatin1String("*"))
            found.sort();
        else
            EXPECT_LT(found.indexOf("P"), found.indexOf("P/Q"));
        QStringList expected = c.names;
        if (QString::fromLatin1(c.pattern) == QLatin1String("*")) {
            found.sort();
            expected.sort();
        }
        EXPECT_EQ(found, expected) << c.pattern;
    }
}

// A folder whose directory cannot be written opens read-only only. Root
// passes every permission check, so the check runs in a child that can
// take write access away even from root (a read-only mount, else the user
// "nobody").
TEST(ZOLocalStoreTest, OpenChecksAccess)
{
    ZTempDir dir;
    zExpectChildDone(QStringLiteral(OSTREL_CACHE_TEST_CHILD), {QStringLiteral("readonly"), dir.path()});
}

// --- Messages

TEST(ZOLocalStoreTest, AppendToAClosedFolderWithTemporaryUIDs)
{
    Mirror mirror;
    const auto f = mirror.make(QStringLiteral("F"));
    CountRecorder recorder(f);
    f->appendMessages({message("one"), message("two"), message("three")}, 10);
    EXPECT_EQ(recorder.seen, QStringList{QStringLiteral("add 0,0,0")});
    EXPECT_EQ(f->messageCount(), 3) << "counts answer while closed";

    f->openWithMode(ZFolder::ReadWrite);
    const auto found = f->messagesWithTemporaryUIDSet(std::make_shared<ZSequenceSet>(10, 12));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(found->at(i)->messageNumber(), i + 1);
        EXPECT_EQ(f->temporaryUIDForMessage(found->at(i)), 10 + i);
        EXPECT_EQ(f->UIDForMessage(found->at(i)), -1);
    }
    EXPECT_EQ(f->messageWithTemporaryUID(11)->subject(), QStringLiteral("two"));
    EXPECT_EQ(f->lastUID(), -1);
    EXPECT_THROW(f->messageWithMessageNumber(4), ZException);
    f->close(false);
    EXPECT_THROW(f->messages(), ZException);
    EXPECT_THROW(mirror.folder(QStringLiteral("P"))->appendMessages({message("x")}), ZException);
}

TEST(ZOLocalStoreTest, MessagesOfTheAccountKeepTheirUIDsBesideTemporaryOnes)
{
    ZDovecotServer dovecot;
    ASSERT_TRUE(dovecot.isRunning()) << dovecot.failure().toStdString();
    for (int i = 1; i <= 9; ++i)
        ASSERT_TRUE(dovecot.addMessage(QStringLiteral("alice"), messageBytes("server " + QByteArray::number(i))));
    auto session = std::make_shared<ZOTestSession>();
    auto imap = ZIMAPStore::storeWithSession(
        session, ZURL::fromString(QStringLiteral("imap://alice:secret1@127.0.0.1:%1").arg(dovecot.imapPort())));
    imap->setAllowsClearTextLogin(true);
    imap->connect();
    const auto inbox = imap->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator);
    inbox->openWithMode(ZFolder::ReadOnly);
    const auto seven = inbox->messageWithUID(7), nine = inbox->messageWithUID(9);
    ASSERT_TRUE(seven && nine);

    Mirror mirror(session);
    const auto f = mirror.make(QStringLiteral("INBOX"));
    f->appendMessages({seven, nine, message("local")}, 20);
    f->openWithMode(ZFolder::ReadOnly);
    const ZMessageList messages = f->messages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(f->UIDForMessage(messages.at(0)), 7);
    EXPECT_EQ(f->UIDForMessage(messages.at(1)), 9);
    EXPECT_EQ(f->temporaryUIDForMessage(messages.at(0)), -1);
    EXPECT_EQ(f->temporaryUIDForMessage(messages.at(2)), 22) << "its position in the append counts";
    EXPECT_EQ(f->messageWithTemporaryUID(22), messages.at(2));
    EXPECT_EQ(f->messageWithTemporaryUID(20), nullptr);
    EXPECT_EQ(f->messageWithUID(9)->subject(), nine->subject());
    // The server's bytes, fetched for both in one command, are the files.
    for (const auto &[uid, original] : {std::pair{7, seven}, std::pair{9, nine}}) {
        const auto mirrored = f->messageWithUID(uid);
        EXPECT_EQ(mirrored->content(), original->content()) << uid;
        EXPECT_EQ(mirrored->subject(), original->subject()) << uid;
    }
    EXPECT_EQ(messages.at(2)->subject(), QStringLiteral("local"));
    f->close(false);
    inbox->close(false);
    imap->close();
}

TEST(ZOLocalStoreTest, ExpungeRenumbersAndEveryFolderObjectHears)
{
    Mirror mirror;
    const auto first = mirror.make(QStringLiteral("F"), {"1", "2", "3", "4", "5"});
    const auto second = mirror.folder(QStringLiteral("F"));
    first->openWithMode(ZFolder::ReadWrite);
    second->openWithMode(ZFolder::ReadWrite);
    CountRecorder heardFirst(first), heardSecond(second);
    const ZMessageList messages = first->messages();
    first->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), {messages.at(1), messages.at(3)});
    EXPECT_TRUE(second->messageWithMessageNumber(2)->flags()->systemFlags() & ZFlags::Deleted)
        << "flags are shared through the cache";

    const ZMessageList removed = first->expunge();
    ASSERT_EQ(removed.size(), 2);
    EXPECT_TRUE(removed.at(0)->isExpunged());
    EXPECT_EQ(heardFirst.seen, QStringList{QStringLiteral("remove 2,4")});
    QStringList numbers;
    for (const auto &m : first->messages())
        numbers << QString::number(m->messageNumber()) + u'=' + m->subject();
    EXPECT_EQ(numbers, QStringList({"1=1", "2=3", "3=5"}));
    EXPECT_EQ(heardSecond.seen, QStringList{QStringLiteral("remove 2,4")});
    EXPECT_TRUE(second->messageWithMessageNumber(2)->isExpunged()) << "kept until its own expunge";
    EXPECT_THROW(second->messageWithMessageNumber(2)->flags(), ZException);
    EXPECT_EQ(second->expungeMessages({}).size(), 0);
    EXPECT_EQ(second->expunge().size(), 2) << "drops what the other object removed";
    EXPECT_EQ(second->messages().size(), 3);
    first->close(false);
    second->close(false);

    first->openWithMode(ZFolder::ReadOnly);
    EXPECT_THROW(first->expunge(), ZException);
    first->close(false);
}

// --- The mirror message

namespace {
// A message of another mirror, carrying its summary (a POP3 UID among it).
class CarriedMessage : public ZMessage, public ZOCachedMessage {
public:
    CarriedMessage() : ZMessage(nullptr, messageBytes("carried")) {}
    std::shared_ptr<ZOCacheElement> copyOfCacheElement() const override
    {
        auto element = ZOCacheElement::elementWithContentsOfFile(QString());
        if (!element)
            element = std::make_shared<ZOCacheElement>();
        element->setString(ZOCacheElement::Field::POP3UID, "pop-7");
        element->setString(ZOCacheElement::Field::Subject, "carried");
        element->setSize(quint32(messageBytes("carried").size()));
        return element;
    }
};
} // namespace

TEST(ZOLocalStoreTest, MirrorMessageReadsLazilyAndTravelsWithItsPOP3UID)
{
    Mirror mirror;
    const auto f = mirror.make(QStringLiteral("F"));
    QByteArray bytes = messageBytes("lazy");
    bytes.replace("Subject: lazy", "Subject: lazy\r\nX-Priority: 1 (Highest)\r\nReferences: <a@b> text <c@d");
    f->appendMessages({std::make_shared<ZMessage>(nullptr, bytes), std::make_shared<CarriedMessage>()});
    f->openWithMode(ZFolder::ReadWrite);
    const auto lazy = std::dynamic_pointer_cast<ZOLocalMessage>(f->messageWithMessageNumber(1));
    ASSERT_TRUE(lazy);
    EXPECT_EQ(lazy->xPriority(), 1);
    EXPECT_EQ(lazy->references(), QStringList{QStringLiteral("<a@b>")});
    EXPECT_THROW(lazy->setHeader("x", QStringLiteral("Subject")), ZException);
    ASSERT_TRUE(lazy->headers());
    // A missing file: the summary still answers, the data is null.
    const QString path = lazy->path();
    QFile::remove(path);
    lazy->flushCache();
    EXPECT_EQ(lazy->subject(), QStringLiteral("lazy"));
    EXPECT_EQ(lazy->headers(), nullptr);
    EXPECT_TRUE(lazy->content().isNull());
    // Equal across folder objects of one directory.
    const auto other = mirror.folder(QStringLiteral("F"));
    other->openWithMode(ZFolder::ReadOnly);
    EXPECT_TRUE(other->messageWithMessageNumber(1)->isEqual(*lazy));

    // Copied into a local folder, the mirror message keeps its POP3 UID and size.
    const auto carried = std::dynamic_pointer_cast<ZOLocalMessage>(f->messageWithMessageNumber(2));
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->POP3UID(), QStringLiteral("pop-7"));
    ZTempDir localRoot;
    auto local = ZLocalStore::storeWithSession(nullptr, ZURL::fileURLWithPath(localRoot.path()));
    local->connect();
    auto localFolder = std::dynamic_pointer_cast<ZLocalFolder>(local->folderForName(QStringLiteral("In")));
    ASSERT_TRUE(localFolder->createWithType(ZFolder::HoldsMessages));
    f->copyMessages({carried}, localFolder, 5);
    localFolder->openWithMode(ZFolder::ReadOnly);
    ASSERT_EQ(localFolder->messages().size(), 1);
    const auto element = localFolder->messageIndex()->elements().at(0);
    EXPECT_EQ(element->POP3UID(), QStringLiteral("pop-7"));
    EXPECT_EQ(qint64(element->size()), carried->size());
    localFolder->close(false);
    other->close(false);
    f->close(false);
}

// --- Roles and property keys

class ZFolderRolesTest : public ZAccountsTest {};

TEST_F(ZFolderRolesTest, RolesFollowTheAccountsFolderNames)
{
    auto pop = std::make_shared<ZPOP3Account>(QVariantMap{});
    ZTempDir root;
    auto store = ZLocalStore::storeWithSession(pop, ZURL::fileURLWithPath(root.path()));
    store->connect();
    const auto named = [&](const QString &name) {
        auto f = store->folderForName(name);
        f->createWithType(ZFolder::HoldsMessages | ZFolder::HoldsFolders);
        return f;
    };
    const QString trash = pop->trashFolderName();
    const auto inbox = named(pop->inboxFolderName());
    const auto remote = named(pop->remoteFolderName());
    const auto trashFolder = named(trash);
    const auto inTrash = named(trash + QStringLiteral("/x"));
    const auto trashy = named(trash + QStringLiteral("y"));
    const auto plain = named(QStringLiteral("Work"));

    EXPECT_TRUE(ostrel::isInbox(*inbox));
    EXPECT_TRUE(ostrel::isRemote(*remote));
    EXPECT_TRUE(ostrel::isTrash(*trashFolder));
    EXPECT_TRUE(ostrel::isReserved(*remote));
    EXPECT_FALSE(ostrel::isReserved(*plain));
    EXPECT_TRUE(ostrel::isDescendantOfTrash(*trashFolder));
    EXPECT_TRUE(ostrel::isDescendantOfTrash(*inTrash));
    EXPECT_FALSE(ostrel::isDescendantOfTrash(*trashy));
    EXPECT_EQ(ostrel::account(*inbox), pop);
    EXPECT_EQ(ostrel::mailAccount(*inbox), pop);

    // The dock count's default; a stored value wins.
    EXPECT_TRUE(ostrel::showsNumberOfUnreadsInDock(*inbox));
    EXPECT_FALSE(ostrel::showsNumberOfUnreadsInDock(*remote));
    EXPECT_FALSE(ostrel::showsNumberOfUnreadsInDock(*trashFolder));
    EXPECT_TRUE(ostrel::showsNumberOfUnreadsInDock(*plain));
    EXPECT_FALSE(ostrel::showsNumberOfUnreadsInDock(*store->defaultFolder()));
    ostrel::setShowsNumberOfUnreadsInDock(*remote, true);
    EXPECT_TRUE(ostrel::showsNumberOfUnreadsInDock(*remote));

    // A folder that is gone holds nothing.
    const auto gone = store->folderForName(QStringLiteral("Gone"));
    EXPECT_FALSE(ostrel::holdsMessages(*gone));
    EXPECT_TRUE(ostrel::holdsFolders(*plain));
}

TEST(ZFolderPropertyKeysTest, UIDNumbersAndFlagCaches)
{
    ZTempDir dir;
    const auto property = ZFolderProperty::propertyWithDirectoryPath(dir.path());
    EXPECT_EQ(ostrel::UIDLast(*property), -1);
    ostrel::setUIDLast(*property, 0);
    EXPECT_EQ(ostrel::UIDLast(*property), 0);
    ostrel::setUIDLast(*property, -5);
    EXPECT_FALSE(property->propertyForKey(QStringLiteral("UIDLAST")).isValid());
    ostrel::setUIDValidity(*property, 1LL << 40);
    EXPECT_EQ(ostrel::UIDValidity(*property), 1LL << 40);

    ostrel::setFlagsCache(*property, QVariantMap{{"a", "(\\Seen)"}, {"b", "(\\Flagged)"}});
    ostrel::addFlagsCache(*property, QVariantMap{{"b", "()"}, {"c", "(x)"}});
    EXPECT_EQ(ostrel::flagsCache(*property)->value("b"), QStringLiteral("()"));
    ostrel::removeFlagsCache(*property, QVariantMap{{"zzz", 1}});
    EXPECT_EQ(ostrel::flagsCache(*property)->size(), 3);
    ostrel::removeFlagsCache(*property, QVariantMap{{"a", 1}, {"b", 1}, {"c", 1}});
    EXPECT_FALSE(property->propertyForKey(QStringLiteral("FlagsCache")).isValid());
    EXPECT_EQ(ostrel::flagsCacheKey(QString(), 12), QStringLiteral("<null> 12"));

    int posted = 0;
    ZNotificationCenter::defaultCenter().addObserver(&posted, ZFolderPropertyChildrenOrderDidChangeNotification,
                                                     property.get(), [&](const ZNotification &) { ++posted; });
    ostrel::setChildrenOrder(property, QStringList{"B", "A"}, true);
    ostrel::setChildrenOrder(property, QStringList{"B", "A"}, true);
    EXPECT_EQ(posted, 1) << "an equal order posts nothing";
    property->setProperty(QVariantList{1, "A"}, QStringLiteral("ChildrenOrder"));
    EXPECT_FALSE(ostrel::childrenOrder(*property));
    ZNotificationCenter::defaultCenter().removeObserver(&posted);

    ostrel::setAllowsArbitraryKeywords(*property, true);
    ostrel::setAllowsArbitraryKeywords(*property, false);
    EXPECT_FALSE(property->propertyForKey(QStringLiteral("ArbitraryKeywords")).isValid());
    ZFolderProperty::removeProperty(property);
}
