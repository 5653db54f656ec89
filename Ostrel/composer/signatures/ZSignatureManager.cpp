/*
 * Keeps the ordered signature list in memory, reads it from its archive once at construction and
 * writes it back on request. The list operations share one pattern: test and change the list under
 * m_lock, leave the locked block, and only then raise a range error or post the change. Entries
 * are swapped as whole objects, so a list handed out earlier stays consistent while the current
 * one changes. The display settings go straight to the user defaults and use neither the list nor
 * its lock, but they announce changes through the same notification.
 */
#include "Ostrel/composer/signatures/ZSignatureManager.h"

#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZArchiveFileRecovery.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZRange.h"
#include "Platform/core/ZUserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <mutex>
#include <sys/stat.h>

const QString ZSignatureManagerDidChangeNotification = QStringLiteral("ZSignatureManagerDidChangeNotification");
const QString ZSignaturesArchiveName = QStringLiteral("SignaturesArchive");

Z_DEFINE_CLASS(ZSignatureManager, ZObject, 0) {}

namespace {

const QString displayKey = QStringLiteral("SignatureDisplayOnMessageBody");
const QString olderDisplayKey = QStringLiteral("DisplaySignatureOnMessageBody");
const QString placeAboveKey = QStringLiteral("SignaturePlaceAboveQuotedText");

// lstat looks at the entry itself and does not follow links, so a link whose target is gone still
// counts as existing. Any failure of the call counts as absent.
bool signatureFileExists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Files of older versions were hidden; the visible one wins when both exist.
void moveHiddenArchive(const QString &path, const QString &hidden)
{
    if (!signatureFileExists(hidden)) return;
    if (signatureFileExists(path)) {
        if (!QFile::remove(hidden)) ZLog("Could not remove the older signatures file '%@'", hidden);
        return;
    }
    // QFile::rename does not overwrite, so the visible file must be known to be absent here. A
    // failure is only logged, and loading goes on with whatever is at the visible path.
    if (!QFile::rename(hidden, path)) ZLog("Could not move the signatures file '%@' to '%@'", hidden, path);
}

// The root must be an array of signatures; a cut or strange file raises.
QVariant checkedSignatures(const QVariant &root)
{
    // An archive without a root object counts as an empty list, not as damage.
    if (!root.isValid()) return QVariantList();
    if (root.metaType().id() != QMetaType::QVariantList)
        ZException::raise(NSInvalidUnarchiveOperationException, "the root is not an array of signatures");
    const QVariantList items = root.toList();
    // The list methods use entries without a null test, so one foreign item rejects the whole
    // array here instead of entering the list as null.
    for (const QVariant &item : items)
        if (!zObject<ZSignature>(item))
            ZException::raise(NSInvalidUnarchiveOperationException, "the array holds something else than a signature");
    return items;
}

// Being noreturn, it can end a function that has to return a value, as in signatureAtIndex.
// Callers use it after their locked block, with the count they took inside it.
[[noreturn]] void raiseRange(const char *method, qint64 index, qint64 count)
{
    ZException::raise(NSRangeException, "-[ZSignatureManager %s]: index %lld beyond bounds [0 .. %lld]", method,
                      index, count);
}

} // namespace

std::shared_ptr<ZSignatureManager> ZSignatureManager::sharedSignatureManager()
{
    // C++ initializes a local static once even when several threads arrive together, so the file
    // is read by one of them while the others wait.
    static const std::shared_ptr<ZSignatureManager> shared =
        std::make_shared<ZSignatureManager>(ZApplicationSupportFolderPath());
    return shared;
}

// An empty folder gives an empty path: the list then starts empty and synchronize returns false.
// An empty clock is replaced here because calling an empty std::function throws, and
// uniqueIdentifier calls it untested.
ZSignatureManager::ZSignatureManager(const QString &folder, Clock clock)
    : m_path(folder.isEmpty() ? QString() : folder + QLatin1Char('/') + ZSignaturesArchiveName),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentSecsSinceEpoch(); }))
{
    load();
}

ZSignatureManager::~ZSignatureManager() = default;

void ZSignatureManager::load()
{
    if (m_path.isEmpty()) return;
    // Cutting off the file name leaves the folder with its slash: "/data/SignaturesArchive" gives
    // "/data/", and so the hidden path "/data/.SignaturesArchive". The move has to precede the
    // read, or an older list would not be found.
    const QString folder = m_path.left(m_path.size() - ZSignaturesArchiveName.size());
    moveHiddenArchive(m_path, folder + QLatin1Char('.') + ZSignaturesArchiveName);
    const ostrel::ZRecoveredArchive read =
        ostrel::readArchiveWithRecovery(m_path, QStringLiteral("signatures"), checkedSignatures);
    m_loadProblem = read.problem;
    for (const QVariant &item : read.root.toList())
        m_signatures << zObject<ZSignature>(item);
}

ZSignatureManager::Signatures ZSignatureManager::signatures() const
{
    std::lock_guard lock(m_lock);
    return m_signatures;
}

void ZSignatureManager::setSignatures(const Signatures &signatures)
{
    {
        std::lock_guard lock(m_lock);
        // Comparing the sizes first keeps m_signatures[i] in range. A null entry makes the lists
        // differ and is then dropped while copying, so the stored list holds no nulls.
        bool same = signatures.size() == m_signatures.size();
        for (qsizetype i = 0; same && i < signatures.size(); ++i)
            same = signatures[i] && signatures[i]->isEqual(*m_signatures[i]);
        if (same) return;
        m_signatures.clear();
        for (const auto &signature : signatures)
            if (signature) m_signatures << signature;
    }
    postChange();
}

qint64 ZSignatureManager::numberOfSignatures() const
{
    std::lock_guard lock(m_lock);
    return m_signatures.size();
}

// Compares with isEqual, so an edited copy still finds the entry it came from, while a duplicate
// without an identifier is not found.
qint64 ZSignatureManager::indexOfSignature(const std::shared_ptr<ZSignature> &signature) const
{
    if (!signature) return ZNotFound;
    std::lock_guard lock(m_lock);
    for (qsizetype i = 0; i < m_signatures.size(); ++i)
        if (signature->isEqual(*m_signatures[i])) return i;
    return ZNotFound;
}

std::shared_ptr<ZSignature> ZSignatureManager::signatureAtIndex(qint64 index) const
{
    // The count is taken under the same lock as the test, so the error text describes the list the
    // index was tested against.
    qint64 count = 0;
    {
        std::lock_guard lock(m_lock);
        if (index >= 0 && index < m_signatures.size()) return m_signatures[index];
        count = m_signatures.size();
    }
    raiseRange("signatureAtIndex:", index, count);
}

std::shared_ptr<ZSignature> ZSignatureManager::signatureWithName(const QString &name) const
{
    std::lock_guard lock(m_lock);
    for (const auto &signature : m_signatures)
        if (signature->name() == name) return signature;
    return nullptr;
}

std::shared_ptr<ZSignature> ZSignatureManager::signatureWithIdentifier(const QString &identifier) const
{
    // Null strings compare equal, so without this test a request for no signature could return a
    // listed one that has no identifier.
    if (identifier.isNull()) return nullptr;
    std::lock_guard lock(m_lock);
    for (const auto &signature : m_signatures)
        if (signature->identifier() == identifier) return signature;
    return nullptr;
}

// Counts up from the clock until no entry has the number: at 1000, with "1000" and "1001" listed,
// it returns "1002". The caller must keep the lock until the new entry is in the list, or two
// threads could choose the same number.
QString ZSignatureManager::uniqueIdentifier() const
{
    qint64 n = m_clock();
    for (;;) {
        const QString candidate = QString::number(n);
        bool taken = false;
        for (const auto &signature : m_signatures)
            taken = taken || signature->identifier() == candidate;
        if (!taken) return candidate;
        ++n;
    }
}

std::shared_ptr<ZSignature> ZSignatureManager::addSignature(const std::shared_ptr<ZSignature> &signature)
{
    return insertSignature(signature, numberOfSignatures());
}

std::shared_ptr<ZSignature> ZSignatureManager::insertSignature(const std::shared_ptr<ZSignature> &signature,
                                                               qint64 index)
{
    if (!signature) ZException::raise(NSInvalidArgumentException, "-[ZSignatureManager insertSignature:atIndex:]: nil signature");
    std::shared_ptr<ZSignature> stored;
    qint64 count = 0;
    {
        std::lock_guard lock(m_lock);
        count = m_signatures.size();
        if (index >= 0 && index <= count) {
            // The list gets a copy and the passed object stays as it was, so callers must go on
            // with the returned one. Inserting a signature that is already listed makes a second
            // entry with its own identifier.
            stored = signature->copyWithIdentifier(uniqueIdentifier());
            m_signatures.insert(index, stored);
        }
    }
    // A null result means that the index failed the range test, as a successful insertion always
    // sets it.
    if (!stored) raiseRange("insertSignature:atIndex:", index, count);
    postChange();
    return stored;
}

void ZSignatureManager::removeSignature(const std::shared_ptr<ZSignature> &signature)
{
    if (!signature) return;
    qsizetype removed = 0;
    {
        std::lock_guard lock(m_lock);
        // A signature without an identifier equals only itself, so passing an unlisted duplicate
        // removes nothing and posts nothing.
        removed = m_signatures.removeIf([&](const auto &s) { return signature->isEqual(*s); });
    }
    if (removed) postChange();
}

void ZSignatureManager::moveSignatureAtIndex(qint64 from, qint64 to)
{
    qint64 count = 0;
    bool moved = false;
    {
        std::lock_guard lock(m_lock);
        count = m_signatures.size();
        if (from >= 0 && from < count && to >= 0 && to <= count) {
            if (from != to) {
                const auto signature = m_signatures[from];
                m_signatures.insert(to, signature);
                // The insertion shifts the old entry by one when it lies at or after the target.
                // In [A, B, C], 0 to 3 gives [A, B, C, A] and drops index 0, leaving [B, C, A]; 2
                // to 0 gives [C, A, B, C] and drops index 3, leaving [C, A, B].
                m_signatures.removeAt(from < to ? from : from + 1);
            }
            moved = true;
        }
    }
    // Reports the index that is out of range, and from when both are: 5 to 9 in a list of three
    // names 5.
    if (!moved) raiseRange("moveSignatureAtIndex:toIndex:", from < 0 || from >= count ? from : to, count);
    if (from != to) postChange();
}

bool ZSignatureManager::replaceSignature(const std::shared_ptr<ZSignature> &edited)
{
    if (!edited || edited->identifier().isNull()) return false;
    std::shared_ptr<ZSignature> previous;
    {
        std::lock_guard lock(m_lock);
        // Iterates by reference because the assignment must change the list's own pointer. The
        // entry keeps its position, and the old object is held so that the names can be compared
        // after the lock is released.
        for (auto &signature : m_signatures) {
            if (signature->identifier() == edited->identifier()) {
                previous = signature;
                signature = edited;
                break;
            }
        }
    }
    if (!previous) return false;
    // Observers of the name change are told before those of the general change; the list already
    // holds the edited signature by then.
    if (previous->name() != edited->name())
        ZNotificationCenter::defaultCenter().postNotificationName(ZSignatureNameDidChangeNotification, edited);
    postChange();
    return true;
}

bool ZSignatureManager::synchronize()
{
    QVariantList items;
    // Works on a snapshot, so the lock is not held during archiving and writing. A change made
    // meanwhile is not in this file and needs another call.
    for (const auto &signature : signatures())
        items << zVariant(signature);
    QByteArray data;
    try {
        // An archiving error returns before writeArchiveFile is called, so the existing file is
        // not touched.
        data = ZArchiver::archivedDataWithRootObject(QVariant(items));
    } catch (const ZException &e) {
        ZLog("Could not write signatures to '%@': %@", m_path, e.reason());
        return false;
    }
    if (m_path.isEmpty() || !ostrel::writeArchiveFile(data, m_path)) {
        ZLog("Could not write signatures to '%@'", m_path);
        return false;
    }
    return true;
}

std::shared_ptr<ZSignature>
ZSignatureManager::defaultSignatureForSendingProperty(const ZSendingProperty *sending) const
{
    return sending ? signatureWithIdentifier(sending->defaultSignatureIdentifier()) : nullptr;
}

bool ZSignatureManager::displaysSignatureOnMessageBody()
{
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    // objectForKey shows whether the older key exists, which boolForKey cannot, as it gives false
    // for an absent key too. When present, the older value replaces whatever the newer key holds,
    // and its removal makes this happen once.
    const QVariant older = defaults.objectForKey(olderDisplayKey);
    if (older.isValid()) {
        const bool value = defaults.boolForKey(olderDisplayKey);
        defaults.removeObjectForKey(olderDisplayKey);
        defaults.setBool(value, displayKey);
        return value;
    }
    return defaults.boolForKey(displayKey);
}

void ZSignatureManager::setDisplaysSignatureOnMessageBody(bool displays)
{
    // Reading the current value first also moves the older key over. Otherwise a later read would
    // find that key and overwrite the value set here.
    if (displays == displaysSignatureOnMessageBody()) return;
    ZUserDefaults::standardUserDefaults().setBool(displays, displayKey);
    postChange();
}

bool ZSignatureManager::placesSignatureAboveQuotedText() const
{
    return ZUserDefaults::standardUserDefaults().boolForKey(placeAboveKey);
}

void ZSignatureManager::setPlacesSignatureAboveQuotedText(bool places)
{
    if (places == placesSignatureAboveQuotedText()) return;
    ZUserDefaults::standardUserDefaults().setBool(places, placeAboveKey);
    postChange();
}

// Must be called without m_lock held, since observers may read the list back from their handlers.
void ZSignatureManager::postChange()
{
    ZNotificationCenter::defaultCenter().postNotificationName(ZSignatureManagerDidChangeNotification, sharedSelf());
}
