/*
 * Keeps a hash from UID to element in memory, loaded once by the constructor and written back by
 * archive(), which the destructor calls too. On a check, parseUIDInfos compares the server's
 * listing with the hash, and the caller then records the outcome through addUID or the mark
 * setters; those marks and dates steer the next parse. Public methods that touch the elements take
 * a Locker first, and the helpers ending in Locked rely on it being held. _modified links changes
 * to saving: changes set it, and a successful write clears it.
 */
#include "ZPOP/uidlist/ZPOP3UIDList.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/files/ZFile.h"
#include "ZPOP/uidlist/UIDElement.h"

#include <QFile>
#include <optional>

const QString ZPOP3UIDListFileName = QStringLiteral("MessageUIDLArchive");
const QString ZPOP3UIDListHiddenFileName = QStringLiteral(".MessageUIDLArchive");

Z_DEFINE_CLASS(ZPOP3UIDList, ZObject, 0) {}

namespace {
constexpr double secondsPerDay = 86400.0;
// Shared by all lists in the process; atomic because setClock does not take a list's lock.
std::atomic<ZPOP3UIDList::Clock> s_clock{nullptr};

[[noreturn]] void raiseUnreadable(const QString &name, const QString &path, const QString &why)
{
    ZException::raise(name, "Could not read POP3 UIDs from '%@': %@", path, why);
}
} // namespace

// Holds _elementsLock for a scope; a thread that already holds it is told so
// loudly instead of waiting for itself.
class ZPOP3UIDList::Locker {
public:
    explicit Locker(const ZPOP3UIDList &list) : m_list(list)
    {
        // This read needs no lock: only the current thread ever stores its own id here, so a match
        // proves that it holds the mutex. Raising before lock() means the Locker is never
        // constructed, so its destructor cannot release the outer holder's lock.
        if (m_list._lockOwner.load() == std::this_thread::get_id())
            ZException::raise(NSInternalInconsistencyException,
                              "-[ZPOP3UIDList lock]: the lock of the UID list is already held by "
                              "this thread");
        m_list._elementsLock.lock();
        m_list._lockOwner.store(std::this_thread::get_id());
    }
    ~Locker()
    {
        // The owner is cleared while the mutex is still held. After unlock() another thread could
        // already have stored its id, and this store would wipe it out.
        m_list._lockOwner.store(std::thread::id());
        m_list._elementsLock.unlock();
    }
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;

private:
    const ZPOP3UIDList &m_list;
};

std::shared_ptr<ZPOP3UIDList> ZPOP3UIDList::UIDListWithDirectoryFile(std::shared_ptr<ZFile> directory)
{
    return std::make_shared<ZPOP3UIDList>(std::move(directory));
}

ZPOP3UIDList::ZPOP3UIDList(std::shared_ptr<ZFile> directory) : _directoryFile(std::move(directory))
{
    if (!_directoryFile)
        ZException::raise(NSInvalidArgumentException,
                          "-[ZPOP3UIDList initWithDirectoryFile:]: no account folder");
    // Runs without a Locker, since no other thread can know the object before its constructor
    // ends. _modified stays false, so a list that is only read is not written back.
    readFile();
}

ZPOP3UIDList::~ZPOP3UIDList()
{
    // Destructors are noexcept by default, so an exception leaving this one would end the process.
    // Changes that could not be written are lost with the object.
    try {
        archive();
    } catch (const ZException &e) {
        ZLog("%@: %@", "-[ZPOP3UIDList dealloc]", e);
    } catch (const std::exception &e) {
        ZLog("%@: %s", "-[ZPOP3UIDList dealloc]", e.what());
    }
}

QString ZPOP3UIDList::archivePath() const
{
    return ZFile(_directoryFile->path(), ZPOP3UIDListFileName).path();
}

void ZPOP3UIDList::readFile()
{
    const auto current = ZFile::fileWithParentFile(_directoryFile.get(), ZPOP3UIDListFileName);
    const auto hidden = ZFile::fileWithParentFile(_directoryFile.get(), ZPOP3UIDListHiddenFileName);
    std::shared_ptr<ZFile> source = current;
    // When both files exist the current one wins, and a failed delete is only logged because
    // source already points to the current file.
    if (hidden->exists()) {
        if (current->exists()) {
            if (!hidden->deleteFile())
                ZLog("Could not delete the old POP3 UID file '%@': %@", hidden->path(), hidden->error());
        } else if (!hidden->renameToFile(*current)) {
            // Read the old file rather than start empty, which would fetch
            // every message again; the next write uses the current name.
            ZLog("Could not rename the old POP3 UID file '%@': %@", hidden->path(), hidden->error());
            source = hidden;
        }
    }
    if (!source->exists())
        return;

    QFile file(source->path());
    if (!file.open(QIODevice::ReadOnly))
        raiseUnreadable(NSInvalidUnarchiveOperationException, source->path(), file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        raiseUnreadable(NSInvalidUnarchiveOperationException, source->path(), file.errorString());
    if (data.isEmpty())
        return;

    QVariant root;
    try {
        root = ZUnarchiver::unarchiveObjectWithData(data);
    } catch (const ZException &e) {
        // Keeps the exception's name and adds the path. Because the exception leaves the
        // constructor, the destructor does not run, and so its archive() cannot replace the
        // unreadable file.
        raiseUnreadable(e.name(), source->path(), e.reason());
    }
    if (!root.isValid())
        return;
    if (root.metaType() != QMetaType::fromType<QVariantMap>())
        raiseUnreadable(NSInvalidUnarchiveOperationException, source->path(),
                        QStringLiteral("the root object is not a dictionary of UIDs"));
    const QVariantMap map = root.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // One bad entry rejects the whole file. Skipping it would make its UID unknown, and the
        // next parse would offer that message for download again.
        auto element = zObject<UIDElement>(it.value());
        if (!element)
            raiseUnreadable(NSInvalidUnarchiveOperationException, source->path(),
                            zFormat("the entry of UID \"%@\" is not a UID element", it.key()));
        _elements.insert(it.key(), std::move(element));
    }
}

qint64 ZPOP3UIDList::count() const
{
    Locker lock(*this);
    return _elements.size();
}

bool ZPOP3UIDList::isModified() const
{
    Locker lock(*this);
    return _modified;
}

std::shared_ptr<UIDElement> ZPOP3UIDList::elementLocked(const QString &uid) const
{
    // The caller holds the lock. value() returns a null pointer for an unknown UID and, unlike
    // operator[], adds no entry.
    return _elements.value(uid);
}

void ZPOP3UIDList::addUIDLocked(const QString &uid, bool received, bool logged)
{
    if (uid.isNull())
        return;
    // operator[] inserts a null pointer for a new UID, and the reference lets the next lines fill
    // that slot in place. No null entry may remain, because parseUIDInfos and archive() expect
    // real elements.
    std::shared_ptr<UIDElement> &element = _elements[uid];
    if (!element) {
        element = std::make_shared<UIDElement>(uid);
        _modified = true;
    }
    // Only a real change calls setReceived, since it restamps the date. Adding an already received
    // UID again therefore keeps its first date, and the days-on-server period does not start over.
    if (element->isReceived() != received) {
        element->setReceived(received);
        _modified = true;
    }
    if (element->isLogged() != logged) {
        element->setLogged(logged);
        _modified = true;
    }
}

void ZPOP3UIDList::addUID(const QString &uid)
{
    Locker lock(*this);
    // Looked up under the same lock as the update, so another thread cannot change the logged mark
    // in between. An unknown UID gives a null element and thus false.
    const std::shared_ptr<UIDElement> element = elementLocked(uid);
    addUIDLocked(uid, true, element && element->isLogged());
}

void ZPOP3UIDList::addUID(const QString &uid, bool received, bool logged)
{
    Locker lock(*this);
    addUIDLocked(uid, received, logged);
}

void ZPOP3UIDList::removeUID(const QString &uid)
{
    Locker lock(*this);
    _elements.remove(uid);
    _modified = true;
}

void ZPOP3UIDList::removeAllUIDs()
{
    Locker lock(*this);
    _elements.clear();
    _modified = true;
}

bool ZPOP3UIDList::isReceivedForUID(const QString &uid) const
{
    Locker lock(*this);
    const auto element = elementLocked(uid);
    return element && element->isReceived();
}

bool ZPOP3UIDList::isLoggedForUID(const QString &uid) const
{
    Locker lock(*this);
    const auto element = elementLocked(uid);
    return element && element->isLogged();
}

bool ZPOP3UIDList::deletedFromTrashForUID(const QString &uid) const
{
    Locker lock(*this);
    const auto element = elementLocked(uid);
    return element && element->deletedFromTrash();
}

// The caller holds the lock. Set changes the mark and returns whether it differed; a false result
// leaves _modified alone instead of clearing it, as an earlier change may still be unsaved.
template <typename Set>
void ZPOP3UIDList::setMarkLocked(const QString &uid, bool value, Set set)
{
    const auto element = elementLocked(uid);
    if (element && set(*element, value))
        _modified = true;
}

namespace {
bool setReceivedMark(UIDElement &e, bool value)
{
    // Returning early also protects the received date: setting true on a message received three
    // days ago must not make it look received now.
    if (e.isReceived() == value)
        return false;
    e.setReceived(value);
    return true;
}

bool setLoggedMark(UIDElement &e, bool value)
{
    if (e.isLogged() == value)
        return false;
    e.setLogged(value);
    return true;
}

bool setDeletedFromTrashMark(UIDElement &e, bool value)
{
    if (e.deletedFromTrash() == value)
        return false;
    e.setDeletedFromTrash(value);
    return true;
}
} // namespace

void ZPOP3UIDList::setReceived(bool received, const QString &uid)
{
    Locker lock(*this);
    setMarkLocked(uid, received, setReceivedMark);
}

void ZPOP3UIDList::setLogged(bool logged, const QString &uid)
{
    Locker lock(*this);
    setMarkLocked(uid, logged, setLoggedMark);
}

void ZPOP3UIDList::setDeletedFromTrash(bool deleted, const QString &uid)
{
    Locker lock(*this);
    setMarkLocked(uid, deleted, setDeletedFromTrashMark);
}

void ZPOP3UIDList::setReceived(bool received, const QStringList &uids)
{
    // One lock for the whole batch: archive() or a parse on another thread sees either none of
    // these changes or all of them.
    Locker lock(*this);
    for (const QString &uid : uids)
        setMarkLocked(uid, received, setReceivedMark);
}

void ZPOP3UIDList::setLogged(bool logged, const QStringList &uids)
{
    Locker lock(*this);
    for (const QString &uid : uids)
        setMarkLocked(uid, logged, setLoggedMark);
}

void ZPOP3UIDList::setDeletedFromTrash(bool deleted, const QStringList &uids)
{
    Locker lock(*this);
    for (const QString &uid : uids)
        setMarkLocked(uid, deleted, setDeletedFromTrashMark);
}

void ZPOP3UIDList::setClock(Clock clock)
{
    s_clock.store(clock);
}

void ZPOP3UIDList::parseUIDInfos(const ZPOP3UIDInfoList &infos, ZPOP3UIDInfoList *newUIDInfos,
                                 ZPOP3UIDInfoList *deleteUIDInfos,
                                 const ZPOP3LeaveOnServer &settings)
{
    ZPOP3UIDInfoList toFetch;
    ZPOP3UIDInfoList toDelete;
    {
        Locker lock(*this);
        if (infos.isEmpty()) {
            // With the hash empty, the next listing that has entries is handled as a first check,
            // and its entries are reported as new.
            _elements.clear();
            _modified = true;
        } else if (_elements.isEmpty()) {
            // A first check: the caller records what it receives.
            toFetch = infos;
            if (!settings.leavesOnServer)
                toDelete = infos;
        } else {
            const Clock clock = s_clock.load();
            // Taken once, so that all entries are judged against the same moment.
            const ZDate now = clock ? clock() : ZDate::now();
            // Seven days give 604800 seconds. The comparison below is strict: a message received
            // exactly that long ago stays, and one second later it is listed for deletion.
            const double keepSeconds = double(settings.daysOnServer) * secondsPerDay;
            QHash<QString, std::shared_ptr<UIDElement>> kept;
            for (const auto &info : infos) {
                if (!info || info->UID().isEmpty())
                    continue;
                const auto element = elementLocked(info->UID());
                if (!element) {
                    // A new UID is not put into kept. Until the caller records it with addUID,
                    // later listings report it as new again, so a download that was never recorded
                    // is offered once more.
                    toFetch << info;
                    if (!settings.leavesOnServer)
                        toDelete << info;
                    continue;
                }
                kept.insert(info->UID(), element);
                // The logged mark is not consulted: a known UID that was logged but not received
                // is still offered for download.
                if (!element->isReceived())
                    toFetch << info;
                // Any one of the three conditions is enough. When messages stay on the server, an
                // element without a received date cannot expire by age, though the Trash condition
                // can still select it.
                if (!settings.leavesOnServer ||
                    (settings.deletesWhenEmptyTrash && element->deletedFromTrash()) ||
                    (settings.leavesAwhile && element->receivedDate() &&
                     element->receivedDate()->addingTimeInterval(keepSeconds) < now))
                    toDelete << info;
            }
            // Swapping in kept drops the UIDs absent from this listing. The surviving entries
            // share the same element objects, so their marks and dates carry over.
            _elements = std::move(kept);
            _modified = true;
        }
    }
    // Handed out after the lock is released. The caller's lists are replaced, not appended to, and
    // either pointer may be null.
    if (newUIDInfos)
        *newUIDInfos = toFetch;
    if (deleteUIDInfos)
        *deleteUIDInfos = toDelete;
}

bool ZPOP3UIDList::archive()
{
    const QString path = archivePath();
    std::optional<ZException> encodingFailure;
    bool written = false;
    {
        // The lock spans both encoding and the file write, so queries from other threads wait
        // until the disk is done.
        Locker lock(*this);
        if (!_modified)
            return true;
        QVariantMap root;
        for (auto it = _elements.constBegin(); it != _elements.constEnd(); ++it)
            root.insert(it.key(), zVariant(it.value()));
        QByteArray data;
        try {
            data = ZArchiver::archivedDataWithRootObject(root);
        } catch (const ZException &e) {
            encodingFailure = e;
        }
        // Written under the lock: a writer that encoded an older state can
        // never replace the file after one that encoded a newer state.
        if (!encodingFailure) {
            written = zb::writeWithBackupToFile(data, path, zb::ZAtomically::Yes);
            // Cleared before the lock is released, so a change made after this write sets it again
            // and is not lost.
            if (written)
                _modified = false;
        }
    }
    // Thrown with the mutex already free and _modified still set, so a later archive() tries
    // again.
    if (encodingFailure)
        throw *encodingFailure;
    if (!written)
        ZLog("Could not write POP3 UIDs to '%@'", path);
    return written;
}
