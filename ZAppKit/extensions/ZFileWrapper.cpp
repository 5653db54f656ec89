/*
 * Holds a file, folder or link as a tree in memory, with its Mac metadata, and writes such a tree
 * out again. Reading from the disk records kinds, names, paths and link targets; a file's bytes
 * are read when asked for, and metadata enters through a separate call or setFileAttributes.
 * Writing creates the root first and then the entries folder by folder, so a parent exists before
 * its children.
 */
#include "ZAppKit/extensions/ZFileWrapper.h"

#include "ZBasic/files/ZFileManagerExtensions.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

const QString ZResourceForkAttribute = QStringLiteral("ZResourceFork");
const QString ZFinderInfoAttribute = QStringLiteral("ZFinderInfo");
const QString ZExtendedFinderInfoAttribute = QStringLiteral("ZExtendedFinderInfo");

namespace {

bool isSidecarName(const QString &name)
{
    return name.startsWith(u"._");
}

// A link is a link (dangling or not); nullopt when nothing is there.
std::optional<ZFileWrapper::Kind> kindOf(const QFileInfo &info)
{
    // This test comes first because isDir and exists follow links: a link to a folder would be
    // walked as a folder, perhaps in a circle, and a dangling one would count as nothing.
    if (info.isSymLink())
        return ZFileWrapper::Kind::SymbolicLink;
    if (info.isDir())
        return ZFileWrapper::Kind::Directory;
    if (info.exists())
        return ZFileWrapper::Kind::RegularFile;
    return std::nullopt;
}

// Sets or removes the key; true when the stored value changed.
bool store(QVariantMap &attributes, const QString &key, const QByteArray &value)
{
    const auto old = attributes.constFind(key);
    // Null means remove, while an empty but non-null array is stored as a value.
    if (value.isNull()) {
        if (old == attributes.constEnd())
            return false;
        attributes.remove(key);
        return true;
    }
    // The type is compared too, since a QVariant holding a string also converts to bytes and would
    // pass as unchanged.
    if (old != attributes.constEnd() && old->typeId() == QMetaType::QByteArray && old->toByteArray() == value)
        return false;
    attributes.insert(key, value);
    return true;
}

QByteArray unlessZero(const QByteArray &info)
{
    // An empty array becomes null as well, since its count and size are both 0; store then removes
    // the key.
    return info.count('\0') == info.size() ? QByteArray() : info;
}

} // namespace

ZFileWrapper::ZFileWrapper(Kind kind, const QString &path)
    : m_kind(kind), m_path(path), m_filename(zb::lastPathComponent(path)), m_preferredFilename(m_filename)
{
}

std::shared_ptr<ZFileWrapper> ZFileWrapper::regularFileWrapperWithContents(const QByteArray &contents,
                                                                           const QString &preferredFilename)
{
    auto wrapper = std::shared_ptr<ZFileWrapper>(new ZFileWrapper(Kind::RegularFile, QString()));
    wrapper->m_filename = wrapper->m_preferredFilename = preferredFilename;
    // Set even for empty contents, so regularFileContents returns these bytes and does not turn to
    // the empty path.
    wrapper->m_contents = contents;
    return wrapper;
}

std::shared_ptr<ZFileWrapper> ZFileWrapper::directoryWrapperWithFileWrappers(
    std::vector<std::shared_ptr<ZFileWrapper>> children, const QString &preferredFilename)
{
    auto wrapper = std::shared_ptr<ZFileWrapper>(new ZFileWrapper(Kind::Directory, QString()));
    wrapper->m_filename = wrapper->m_preferredFilename = preferredFilename;
    // The walks below dereference children without a check, so null entries are dropped here.
    std::erase(children, nullptr);
    wrapper->m_children = std::move(children);
    return wrapper;
}

std::shared_ptr<ZFileWrapper> ZFileWrapper::fileWrapperWithPath(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    const std::optional<Kind> kind = kindOf(QFileInfo(path));
    if (!kind)
        return nullptr;
    auto root = std::shared_ptr<ZFileWrapper>(new ZFileWrapper(*kind, path));
    // Folders are walked with a list of their own, not by recursion: the
    // depth is the disk's.
    std::vector<ZFileWrapper *> pending{root.get()};
    // The raw pointers stay valid because root is held here and each child is in its parent's
    // m_children before it is queued.
    while (!pending.empty()) {
        ZFileWrapper *wrapper = pending.back();
        pending.pop_back();
        if (wrapper->isSymbolicLink()) {
            // Qt returns an absolute path, so a relative link is remembered by the full path of
            // its target.
            wrapper->m_linkDestination = QFile::symLinkTarget(wrapper->m_path);
            continue;
        }
        if (!wrapper->isDirectory())
            continue;
        const QDir dir(wrapper->m_path);
        if (!dir.isReadable()) {
            if (wrapper == root.get())
                return nullptr;
            continue; // an entry folder we may not list stays empty
        }
        // QDir::System is what makes the listing include dangling links, which kindOf then keeps.
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const std::optional<Kind> entryKind = kindOf(entry);
            if (!entryKind || isSidecarName(entry.fileName()))
                continue;
            auto child = std::shared_ptr<ZFileWrapper>(
                new ZFileWrapper(*entryKind, zb::stringByAppendingPathComponent(wrapper->m_path, entry.fileName())));
            wrapper->m_children.push_back(child);
            pending.push_back(child.get());
        }
    }
    return root;
}

std::optional<QByteArray> ZFileWrapper::regularFileContents() const
{
    if (!isRegularFile())
        return std::nullopt;
    if (m_contents)
        return m_contents;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool ZFileWrapper::readOwnMetadata(const QString &path)
{
    QByteArray fork;
    // A fork that cannot be read counts as none, and the null array makes store remove the key.
    if (!zb::ZB_getResourceFork(&fork, path) || fork.isEmpty())
        fork = QByteArray();
    QByteArray finderInfo;
    QByteArray extendedFinderInfo;
    if (zb::ZB_getFinderInfo(&finderInfo, &extendedFinderInfo, nullptr, path)) {
        finderInfo = unlessZero(finderInfo);
        extendedFinderInfo = unlessZero(extendedFinderInfo);
    }
    // Edited on a copy, so readers holding the old dictionary keep it.
    QVariantMap attributes = m_attributes;
    bool changed = store(attributes, ZResourceForkAttribute, fork);
    // store stands left of || so that it runs even when an earlier key has changed; the other way
    // round it would be skipped.
    changed = store(attributes, ZFinderInfoAttribute, finderInfo) || changed;
    changed = store(attributes, ZExtendedFinderInfoAttribute, extendedFinderInfo) || changed;
    if (changed)
        m_attributes = std::move(attributes);
    return changed;
}

bool ZFileWrapper::readResourceForkAndFinderInfoFromFile(const QString &path)
{
    bool changed = false;
    std::vector<std::pair<ZFileWrapper *, QString>> pending{{this, path}};
    while (!pending.empty()) {
        auto [wrapper, at] = std::move(pending.back());
        pending.pop_back();
        changed = wrapper->readOwnMetadata(at) || changed;
        // Children are looked up under their disk names, not their preferred ones, so a wrapper
        // given a new preferred name still finds its file.
        for (const auto &child : wrapper->m_children)
            pending.emplace_back(child.get(), zb::stringByAppendingPathComponent(at, child->m_filename));
    }
    return changed;
}

bool ZFileWrapper::writeResourceForkAndFinderInfoToFile(const QString &path) const
{
    bool written = true;
    const QVariant fork = m_attributes.value(ZResourceForkAttribute);
    if (fork.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = fork.toByteArray();
        // The limit is 16 * 1024 * 1024 = 16777216 bytes, and a fork of exactly that size is still
        // written. After a fork is refused, the Finder information is still tried.
        if (bytes.size() > maxSidecarResourceForkBytes) {
            ZLog("Resource fork of %lld bytes not written for %@", qint64(bytes.size()), path);
            written = false;
        } else {
            written = zb::ZB_setResourceFork(bytes, path) && written;
        }
    }
    const QVariant finderInfo = m_attributes.value(ZFinderInfoAttribute);
    const QVariant extended = m_attributes.value(ZExtendedFinderInfoAttribute);
    // The sidecar holds 16 bytes of each; anything else is not Finder information.
    const QByteArray info = finderInfo.toByteArray().size() == 16 ? finderInfo.toByteArray() : QByteArray();
    const QByteArray extendedInfo = extended.toByteArray().size() == 16 ? extended.toByteArray() : QByteArray();
    if (!info.isNull() || !extendedInfo.isNull())
        written = zb::ZB_setFinderInfo(info, extendedInfo, path) && written;
    return written;
}

bool ZFileWrapper::writeItem(const QString &path, QString *error) const
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    switch (m_kind) {
    case Kind::SymbolicLink:
        if (!QFile::link(m_linkDestination, path))
            return fail(QStringLiteral("cannot make the link %1").arg(path));
        // Returns at once, so no metadata is written for a link.
        return true;
    case Kind::Directory:
        if (!QDir().mkdir(path))
            return fail(QStringLiteral("cannot make the folder %1").arg(path));
        break;
    case Kind::RegularFile: {
        const std::optional<QByteArray> contents = regularFileContents();
        QFile file(path);
        // NewOnly: an item that appeared meanwhile is never replaced.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(QStringLiteral("cannot create %1").arg(path));
        if (contents && file.write(*contents) != contents->size())
            return fail(QStringLiteral("cannot write %1").arg(path));
        break;
    }
    }
    writeResourceForkAndFinderInfoToFile(path);
    return true;
}

QString ZFileWrapper::writeIntoFolder(const QString &folder, QString *error) const
{
    const QString root = zb::stringByAppendingPathComponent(folder, zb::ZSanitizeFileName(m_preferredFilename));
    // exists follows links and is false for a dangling one, so isSymLink is asked as well.
    if (QFileInfo(root).exists() || QFileInfo(root).isSymLink()) {
        if (error)
            *error = QStringLiteral("%1 exists").arg(root);
        return QString();
    }
    if (!writeItem(root, error))
        return QString();
    // Entries are written with a list of their own, not by recursion.
    struct Pending {
        const ZFileWrapper *wrapper;
        QString path;
        int depth;
    };
    std::vector<Pending> pending{{this, root, 0}};
    while (!pending.empty()) {
        // A copy, because the push_back below may move the vector's elements.
        const Pending item = pending.back();
        pending.pop_back();
        if (!item.wrapper->isDirectory())
            continue;
        // The root has depth 0, so a folder at depth 15 still gets its entries, at depth 16, while
        // a folder at depth 16 is created but left empty.
        if (item.depth >= maxWrittenFolderDepth) {
            if (!item.wrapper->m_children.empty())
                ZLog("Folder %@ is more than %d levels deep; its entries are not written", item.path,
                     maxWrittenFolderDepth);
            continue;
        }
        for (const auto &child : item.wrapper->m_children) {
            const QString name = zb::ZSanitizeFileName(child->m_preferredFilename);
            const QString path = zb::stringByAppendingPathComponent(item.path, name);
            QString reason;
            // Two children whose safe names are equal, say both a.txt, collide here: the first is
            // written and the second only logged, with reason still empty.
            if (QFileInfo(path).exists() || QFileInfo(path).isSymLink() || !child->writeItem(path, &reason)) {
                ZLog("Entry %@ not written: %@", path, reason.isEmpty() ? QStringLiteral("a name taken twice") : reason);
                continue;
            }
            // Only written entries are queued, so nothing is attempted inside a folder that could
            // not be made.
            pending.push_back({child.get(), path, item.depth + 1});
        }
    }
    // Skipped entries do not change the result: the path is returned and *error stays untouched.
    return root;
}
