/*
 * Keeps an address book as a folder of vCard files and answers queries from a snapshot held in
 * memory. A reader takes the current snapshot under a short lock and goes on with it unlocked,
 * while a change holds m_updateLock, builds a new snapshot and swaps it in. Rereading the folder
 * parses the files whose signature changed and reuses the entries of the others. Saving or
 * removing a card rewrites the whole file it is in, on disk first and in memory after that.
 * Observers are told once m_updateLock is released.
 */
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"

#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "PlugIns/ZAddressBook/book/ABGroup.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/book/ABSearchElement.h"
#include "PlugIns/ZAddressBook/book/ZABFolderWatcher.h"
#include "PlugIns/ZAddressBook/book/ZABPreferences.h"
#include "PlugIns/ZAddressBook/book/ZABSnapshot.h"
#include "PlugIns/ZAddressBook/vcard/ZVCardReader.h"
#include "PlugIns/ZAddressBook/vcard/ZVCardWriter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString ABDatabaseChangedNotification = QStringLiteral("ABDatabaseChangedNotification");
const QString ABDatabaseChangedExternallyNotification = QStringLiteral("ABDatabaseChangedExternallyNotification");

// Defined in this file alone, so other code cannot make a Token and has to get its books from the
// factory methods, while std::make_shared can still call the constructor.
struct ABAddressBook::Token {};

// Shared by the book and the call that makes the watcher on the main thread, because either may be
// gone before the other. bookGone keeps a late call from making a watcher for a destroyed book.
struct ABAddressBook::WatcherHandle {
    std::mutex mutex;
    QPointer<ZABFolderWatcher> watcher; // guarded by mutex
    bool bookGone = false;              // guarded by mutex
};

namespace {

constexpr qsizetype readChunkBytes = 64 * 1024;
// Leaves room for a counter and ".vcf" below the 255 bytes that common Linux file systems allow
// for a name.
constexpr qsizetype maxFileNameBytes = 200;

// Times are in nanoseconds: 5 s and 7 ns give 5000000007. The change time shows an edit whose
// modification time was set back, and the inode shows a file replaced by another of the same size.
ZABFileSignature signatureOf(const struct stat &status)
{
    return {qint64(status.st_size), qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
            qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec, quint64(status.st_ino)};
}

bool isVCardFileName(const QString &name)
{
    return !name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive);
}

// A UID that can be a file name as it is: no path separator, no NUL or
// other control character, not hidden, not too long.
bool isPlainFileName(const QString &uniqueId)
{
    // The limit counts UTF-8 bytes and not characters: 150 letters "é" take 300 bytes and are
    // refused.
    if (uniqueId.isEmpty() || uniqueId.startsWith(QLatin1Char('.')) || uniqueId.toUtf8().size() > maxFileNameBytes)
        return false;
    return std::none_of(uniqueId.cbegin(), uniqueId.cend(), [](QChar c) {
        return c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

QVariant objectList(const auto &records)
{
    QVariantList list;
    for (const auto &record : records)
        list << zVariant(record);
    return list;
}

// Keeps "no answer" apart from "an empty answer": a missing value becomes nil, an empty list stays
// a list.
QVariant optionalList(const std::optional<ZInetAddressList> &addresses)
{
    return addresses ? objectList(*addresses) : QVariant();
}

} // namespace

Z_DEFINE_CLASS(ABAddressBook, ZObject, 0)
{
    // What the program asks of the book by selector (it does not link the
    // plug-in); lists come as lists of objects, nothing as nil.
    cls.addClassMethodImp(zsel("sharedAddressBook"), 0, true,
                          [](ZObject *, const QVariantList &) { return zVariant(ABAddressBook::sharedAddressBook()); });
    // A book on another folder, for tools and tests that must not share
    // the process's one book.
    cls.addClassMethodImp(zsel("addressBookWithFolder:"), 1, true, [](ZObject *, const QVariantList &args) {
        return zVariant(ABAddressBook::addressBookWithFolder(args.value(0).toString()));
    });
    // Checks the receiver before each instance call. throwWrongReceiver() must not return, since
    // the next step dereferences the pointer.
    const auto book = [](ZObject *self) -> ABAddressBook & {
        auto *found = dynamic_cast<ABAddressBook *>(self);
        if (!found)
            zruntime::throwWrongReceiver(self, "ABAddressBook");
        return *found;
    };
    cls.addInstanceMethod(zsel("people"), 0, true, [book](ZObject *self, const QVariantList &) {
        return objectList(book(self).people());
    });
    cls.addInstanceMethod(zsel("groups"), 0, true, [book](ZObject *self, const QVariantList &) {
        return objectList(book(self).groups());
    });
    cls.addInstanceMethod(zsel("me"), 0, true, [book](ZObject *self, const QVariantList &) {
        return zVariant(book(self).me());
    });
    cls.addInstanceMethod(zsel("recordForUniqueId:"), 1, true, [book](ZObject *self, const QVariantList &args) {
        return zVariant(book(self).recordForUniqueId(args.value(0).toString()));
    });
    cls.addInstanceMethod(zsel("recordsMatchingAddress:inGroup:"), 2, true,
                          [book](ZObject *self, const QVariantList &args) {
                              return objectList(book(self).recordsMatchingAddress(
                                  zObject<ZInetAddress>(args.value(0)), zObject<ABGroup>(args.value(1))));
                          });
    cls.addInstanceMethod(zsel("recordMatchingAddress:inGroup:"), 2, true,
                          [book](ZObject *self, const QVariantList &args) {
                              return zVariant(book(self).recordMatchingAddress(
                                  zObject<ZInetAddress>(args.value(0)), zObject<ABGroup>(args.value(1))));
                          });
    // The comparison travels as a plain number through the selector and is handed on as it came.
    cls.addInstanceMethod(zsel("personInetAddressesForDisplayName:comparison:"), 2, true,
                          [book](ZObject *self, const QVariantList &args) {
                              return optionalList(book(self).personInetAddressesForDisplayName(
                                  args.value(0).toString(), args.value(1).toLongLong()));
                          });
    cls.addInstanceMethod(zsel("personInetAddressesForAddrSpec:label:comparison:"), 3, true,
                          [book](ZObject *self, const QVariantList &args) {
                              return optionalList(book(self).personInetAddressesForAddrSpec(
                                  args.value(0).toString(), args.value(1).toString(), args.value(2).toLongLong()));
                          });
    cls.addInstanceMethod(zsel("groupInetAddressesForDisplayName:comparison:"), 2, true,
                          [book](ZObject *self, const QVariantList &args) {
                              return optionalList(book(self).groupInetAddressesForDisplayName(
                                  args.value(0).toString(), args.value(1).toLongLong()));
                          });
    cls.addMethod("ZAB_defaultNameOrdering", &ABAddressBook::ZAB_defaultNameOrdering);
    cls.addMethod("ZAB_defaultNameSorting", &ABAddressBook::ZAB_defaultNameSorting);
    cls.addMethod("rereadFolder", &ABAddressBook::rereadFolder);
}

std::shared_ptr<ABAddressBook> ABAddressBook::sharedAddressBook()
{
    // Set up once, by the first caller, with other threads waiting for it. A null result is kept
    // too, so a folder set later has no effect until the program is started again.
    static const std::shared_ptr<ABAddressBook> shared = [] {
        const QString folder = zab::contactsFolder();
        if (folder.isEmpty()) {
            ZLog("There is no address book: the setting %@ names no absolute folder", zab::contactsFolderKey);
            return std::shared_ptr<ABAddressBook>();
        }
        return addressBookWithFolder(folder);
    }();
    return shared;
}

// Returns a book even when the folder cannot be made: it is then empty, and saving to it fails
// with an error. Reading and watching are done here and not in the constructor, because
// sharedSelf() needs the book to be owned by a shared pointer already.
std::shared_ptr<ABAddressBook> ABAddressBook::addressBookWithFolder(const QString &folder)
{
    auto book = std::make_shared<ABAddressBook>(Token{}, QDir::cleanPath(folder));
    QFileInfo info(book->m_folder);
    if (!info.exists()) {
        // Only a folder made here is limited to its owner; one that exists keeps its permissions.
        if (QDir().mkpath(book->m_folder))
            QFile::setPermissions(book->m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else
            ZLog("%@: the address book's folder cannot be made", book->m_folder);
    } else if (!info.isDir()) {
        ZLog("%@: the address book's folder is not a folder", book->m_folder);
    }
    {
        std::lock_guard update(book->m_updateLock);
        QSet<QString> fresh;
        // Compared with the empty snapshot from the constructor each file is unknown, so this
        // first pass reads them all.
        book->replaceSnapshot(book->buildSnapshot(book->readFolder(book->snapshot(), fresh), fresh));
    }
    book->startWatching();
    return book;
}

ABAddressBook::ABAddressBook(const Token &, const QString &folder)
    : m_folder(folder), m_snapshot(ZABSnapshot::build({}, folder, {})), m_watcher(std::make_shared<WatcherHandle>())
{
}

// The lock settles the race with the call queued by startWatching(): either the watcher exists and
// is deleted here, or the call comes later and finds bookGone. deleteLater() lets the watcher die
// on its own thread, whichever thread drops the book.
ABAddressBook::~ABAddressBook()
{
    std::lock_guard lock(m_watcher->mutex);
    m_watcher->bookGone = true;
    if (m_watcher->watcher)
        m_watcher->watcher->deleteLater();
}

void ABAddressBook::startWatching()
{
    QCoreApplication *application = QCoreApplication::instance();
    // Without an application object or a folder there is no watcher; changes made outside are then
    // noticed when rereadFolder() is called.
    if (!application || !QFileInfo(m_folder).isDir())
        return;
    const auto self = std::static_pointer_cast<ABAddressBook>(sharedSelf());
    // The watcher lives on the main thread, where its timer runs.
    QMetaObject::invokeMethod(
        application,
        [handle = m_watcher, folder = m_folder, book = std::weak_ptr<ABAddressBook>(self)] {
            // Runs at once when the caller is on the main thread and is queued otherwise. The weak
            // pointer keeps a waiting call from holding the book alive.
            std::lock_guard lock(handle->mutex);
            if (!handle->bookGone && !handle->watcher)
                handle->watcher = new ZABFolderWatcher(folder, book);
        },
        Qt::AutoConnection);
}

// The lock covers just the copying of the pointer. A caller that keeps the result sees one
// unchanging state of the book, even if a save replaces the snapshot meanwhile.
std::shared_ptr<const ZABSnapshot> ABAddressBook::snapshot() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

// The callers hold m_updateLock from reading the old snapshot up to this swap; without it, two
// changes at once could each start from the same state and one would be lost.
void ABAddressBook::replaceSnapshot(const std::shared_ptr<const ZABSnapshot> &snapshot)
{
    std::lock_guard lock(m_snapshotMutex);
    m_snapshot = snapshot;
}

ABAddressBook::People ABAddressBook::people() const
{
    return snapshot()->people();
}

ABAddressBook::Groups ABAddressBook::groups() const
{
    return snapshot()->groups();
}

std::shared_ptr<ABRecord> ABAddressBook::recordForUniqueId(const QString &uniqueId) const
{
    return snapshot()->recordForUniqueId(uniqueId);
}

std::shared_ptr<ABPerson> ABAddressBook::me() const
{
    const QString id = zab::meUniqueId();
    // Null when no card is set as one's own, when the UID is not in the book, or when it belongs
    // to a group.
    return id.isEmpty() ? nullptr : std::dynamic_pointer_cast<ABPerson>(recordForUniqueId(id));
}

ABAddressBook::Records ABAddressBook::recordsMatchingSearchElement(const std::shared_ptr<ABSearchElement> &element) const
{
    Records found;
    if (!element)
        return found;
    // One snapshot serves both searches, so the positions and the lists they point into belong
    // together.
    const auto current = snapshot();
    const auto search = [&](const auto &records, ABSearchElement::RecordKind kind) {
        const auto positions = element->candidatePositions(*current, kind);
        // No positions means the element cannot narrow the search, and all records are tested. An
        // empty list is different: nothing can match. Positions such as 2 and 5 are candidates
        // only, so matchesRecord() still decides.
        if (!positions) {
            for (const auto &record : records)
                if (element->matchesRecord(*record))
                    found << record;
            return;
        }
        for (const qsizetype position : *positions)
            if (element->matchesRecord(*records.at(position)))
                found << records.at(position);
    };
    search(current->people(), ABSearchElement::RecordKind::Person);
    search(current->groups(), ABSearchElement::RecordKind::Group);
    return found;
}

ABAddressBook::People ABAddressBook::membersOf(const ABGroup &group) const
{
    // Looked up by UID in the current snapshot, so a group object obtained before a change still
    // gets today's members.
    return snapshot()->membersOf(group.uniqueId());
}

ABAddressBook::Groups ABAddressBook::subgroupsOf(const ABGroup &group) const
{
    return snapshot()->subgroupsOf(group.uniqueId());
}

ABAddressBook::Groups ABAddressBook::parentGroupsOf(const ABRecord &record) const
{
    return snapshot()->parentGroupsOf(record.uniqueId());
}

// Gives the entries in name order, which writeFile() relies on to find its place. Names of files
// read anew go into fresh; the other entries are taken over with their records. The caller holds
// m_updateLock.
QList<ZABFileEntry> ABAddressBook::readFolder(const std::shared_ptr<const ZABSnapshot> &current, QSet<QString> &fresh)
{
    QList<ZABFileEntry> files;
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (!isVCardFileName(name))
            continue;
        struct stat status;
        // lstat() does not follow links, so a symbolic link named like a card file is passed over,
        // even though QDir lists it.
        if (::lstat(QFile::encodeName(m_folder + QLatin1Char('/') + name).constData(), &status) != 0
            || !S_ISREG(status.st_mode))
            continue;
        const ZABFileEntry *known = current->file(name);
        if (known && known->signature == signatureOf(status)) {
            files << *known;
            continue;
        }
        files << readFile(name);
        fresh.insert(name);
    }
    return files;
}

ZABFileEntry ABAddressBook::readFile(const QString &name)
{
    ZABFileEntry entry;
    entry.name = name;
    const QString path = m_folder + QLatin1Char('/') + name;
    // The file may have changed since lstat(): O_NOFOLLOW refuses a link put in its place, and
    // O_NONBLOCK keeps the open from hanging on a pipe. The check with fstat() then looks at what
    // was really opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ZLog("%@: cannot be read: %s", path, std::strerror(errno));
        return entry;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return entry;
    }
    // Taken before the contents, so a write during the reading gives a different signature next
    // time and the file is read again. Set before the size check, it also keeps an oversized file
    // from being opened again until it changes.
    entry.signature = signatureOf(status);
    if (status.st_size > maxFileBytes) {
        ZLog("%@: a file larger than %ld bytes is not read", path, qint64(maxFileBytes));
        ::close(fd);
        return entry;
    }
    ZVCardReader reader(path);
    QByteArray chunk(readChunkBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += got;
        reader.feed(QByteArrayView(chunk.constData(), got));
        if (total > maxFileBytes)
            break; // it grew while being read: the rest is not read
    }
    ::close(fd);
    reader.finish();
    const QList<ZVCard> cards = reader.takeCards();
    // Cuts the four characters of ".vcf", in whatever case; readFolder() passes on no name without
    // them.
    const QString base = name.left(name.size() - 4);
    const auto self = std::weak_ptr<ABAddressBook>(std::static_pointer_cast<ABAddressBook>(sharedSelf()));
    for (qsizetype i = 0; i < cards.size(); ++i) {
        // A card without UID is named by its file (vdir names files so).
        const QString fallback = cards.size() == 1 ? base : base + QLatin1Char('#') + QString::number(i + 1);
        // A lone card in friends.vcf falls back to "friends"; with three cards they are
        // "friends#1" to "friends#3".
        auto record = ABRecord::recordWithCard(cards[i], name, fallback);
        // Weak, because the book holds its records through the snapshot, and a strong pointer back
        // would keep both alive for good.
        record->setAddressBook(self);
        entry.records << record;
    }
    return entry;
}

std::shared_ptr<const ZABSnapshot> ABAddressBook::buildSnapshot(QList<ZABFileEntry> files, const QSet<QString> &fresh)
{
    return ZABSnapshot::build(std::move(files), m_folder, fresh);
}

bool ABAddressBook::rereadFolder()
{
    {
        std::lock_guard update(m_updateLock);
        const auto current = snapshot();
        QSet<QString> fresh;
        QList<ZABFileEntry> files = readFolder(current, fresh);
        // No fresh file and the same count mean no change. A removed file lowers the count, say
        // from 5 to 4; if one is removed and another added the count stays 5, but the new one is
        // in fresh.
        if (fresh.isEmpty() && files.size() == current->files().size())
            return false;
        replaceSnapshot(buildSnapshot(std::move(files), fresh));
    }
    // Told on the main thread, as a window showing the book needs it.
    const auto self = std::static_pointer_cast<ABAddressBook>(sharedSelf());
    if (QCoreApplication *application = QCoreApplication::instance();
        application && QThread::currentThread() != application->thread()) {
        // The call is queued, so off the main thread this method returns true before observers
        // have heard of the change. If the book is gone by then, nothing is announced.
        QMetaObject::invokeMethod(
            application, [book = std::weak_ptr<ABAddressBook>(self)] {
                if (auto alive = book.lock())
                    alive->announceChange(ABDatabaseChangedExternallyNotification);
            },
            Qt::QueuedConnection);
    } else {
        announceChange(ABDatabaseChangedExternallyNotification);
    }
    return true;
}

// Called without m_updateLock, so an observer may save or remove a card in answer. Observers run
// on the calling thread.
void ABAddressBook::announceChange(const QString &name)
{
    ZNotificationCenter::defaultCenter().postNotificationName(name, sharedSelf());
}

QString ABAddressBook::newFileName(const QString &uniqueId, const ZABSnapshot &current) const
{
    // A UID that does not fit becomes its SHA-1 in hex, 40 characters that can stand in any file
    // name.
    const QString stem = isPlainFileName(uniqueId)
                             ? uniqueId
                             : QString::fromLatin1(QCryptographicHash::hash(uniqueId.toUtf8(), QCryptographicHash::Sha1).toHex());
    QString name = stem + QStringLiteral(".vcf");
    // Tries ab.vcf, then ab-2.vcf, ab-3.vcf and so on. The disk is asked as well as the snapshot,
    // as a file may have arrived since the last reading and must not be overwritten.
    for (int counter = 2; current.file(name) || QFileInfo::exists(m_folder + QLatin1Char('/') + name); ++counter)
        name = stem + QLatin1Char('-') + QString::number(counter) + QStringLiteral(".vcf");
    return name;
}

// The caller holds m_updateLock and passes the snapshot it worked from. An empty list removes the
// file. The new snapshot is set after the disk has been changed, so a failure returns early and
// leaves the book in memory as it was.
bool ABAddressBook::writeFile(const QString &name, const QList<std::shared_ptr<ABRecord>> &records,
                              const std::shared_ptr<const ZABSnapshot> &current, QString *error)
{
    const QString path = m_folder + QLatin1Char('/') + name;
    QList<ZABFileEntry> files = current->files();
    // Finds the first name not before this one: with a.vcf and c.vcf in the list, b.vcf gets the
    // place of c.vcf and is inserted there, while c.vcf itself is replaced. This keeps the list in
    // order.
    const auto place = std::find_if(files.begin(), files.end(), [&](const ZABFileEntry &f) { return f.name >= name; });
    const bool replacing = place != files.end() && place->name == name;
    ZABFileEntry entry;
    entry.name = name;
    if (records.isEmpty()) {
        // A file that is already gone counts as removed.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            if (error)
                *error = zFormat("%@ cannot be removed: %s", path, std::strerror(errno));
            return false;
        }
        // Syncing the folder makes the removal itself last through a crash.
        zSyncDirectory(m_folder);
        if (replacing)
            files.erase(place);
    } else {
        QList<ZVCard> cards;
        for (const auto &record : records)
            cards << record->card();
        int failure = 0;
        // The file is readable and writable by its owner alone. failure stays 0 when the folder is
        // missing, and the message then says so instead of giving a system error.
        if (!QFileInfo(m_folder).isDir() || !zWriteFileDurably(path, ZVCardWriter::data(cards), 0600, &failure)) {
            if (error)
                *error = zFormat("%@ cannot be written: %s", path,
                                 failure ? std::strerror(failure) : "the address book has no folder");
            return false;
        }
        struct stat status;
        // With the signature of the file just written, the next rereadFolder() takes it as known
        // and does not report the book's own save as an outside change.
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
            entry.signature = signatureOf(status);
        const auto self = std::weak_ptr<ABAddressBook>(std::static_pointer_cast<ABAddressBook>(sharedSelf()));
        for (const auto &record : records) {
            // The snapshot gets records of its own that carry the file name; the caller's object
            // does not become part of the book.
            auto copy = ABRecord::recordWithCard(record->card(), name, record->uniqueId());
            copy->setAddressBook(self);
            entry.records << copy;
        }
        if (replacing)
            *place = entry;
        else
            files.insert(place, entry);
    }
    replaceSnapshot(buildSnapshot(std::move(files), {name}));
    return true;
}

bool ABAddressBook::saveRecord(const std::shared_ptr<ABRecord> &record, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!record)
        return fail(QStringLiteral("there is no card to save"));
    if (record->isReadInPart())
        return fail(zFormat("the card %@ was read in part; writing it would lose what was left out",
                            record->uniqueId()));
    {
        std::lock_guard update(m_updateLock);
        const auto current = snapshot();
        // Looked up by UID in the current snapshot, since the caller's record may come from an
        // older one or be new. The result decides between rewriting a file and making one.
        const auto existing = current->recordForUniqueId(record->uniqueId());
        QList<std::shared_ptr<ABRecord>> records;
        QString name;
        // The card keeps its UID in the file, so it is found again by it.
        ZVCard card = record->card();
        if (ABRecord::uniqueIdOfCard(card, QString()) != record->uniqueId())
            card.setText(QStringLiteral("UID"), record->uniqueId());
        // Has no file name yet; writeFile() makes the final copy with it.
        auto saved = ABRecord::recordWithCard(card, QString(), record->uniqueId());
        if (existing) {
            name = existing->fileName();
            // A file can hold several cards, so the others are written back with it, in their old
            // order and with the saved card in its old place. One neighbour read in part stops the
            // save before anything is written.
            for (const auto &other : current->file(name)->records) {
                if (other->uniqueId() == record->uniqueId()) {
                    records << saved;
                } else if (other->isReadInPart()) {
                    return fail(zFormat("%@ holds a card that was read in part; writing it would lose what was left out",
                                        name));
                } else {
                    records << other;
                }
            }
        } else {
            name = newFileName(record->uniqueId(), *current);
            records << saved;
        }
        if (!writeFile(name, records, current, error))
            return false;
    }
    announceChange(ABDatabaseChangedNotification);
    return true;
}

bool ABAddressBook::removeRecord(const std::shared_ptr<ABRecord> &record, QString *error)
{
    {
        std::lock_guard update(m_updateLock);
        const auto current = snapshot();
        // A null record takes the same path as a card that is not in the book.
        const auto existing = record ? current->recordForUniqueId(record->uniqueId()) : nullptr;
        if (!existing) {
            if (error)
                *error = QStringLiteral("the card is not in the address book");
            return false;
        }
        QList<std::shared_ptr<ABRecord>> records;
        for (const auto &other : current->file(existing->fileName())->records) {
            // Skipped before the check for cards read in part, so such a card can itself be
            // removed; only the ones that would be written back have to be complete.
            if (other == existing)
                continue;
            if (other->isReadInPart()) {
                if (error)
                    *error = zFormat("%@ holds a card that was read in part; writing it would lose what was left out",
                                     existing->fileName());
                return false;
            }
            records << other;
        }
        // With the last card gone the list is empty, and writeFile() deletes the file instead of
        // leaving an empty one.
        if (!writeFile(existing->fileName(), records, current, error))
            return false;
    }
    announceChange(ABDatabaseChangedNotification);
    return true;
}
