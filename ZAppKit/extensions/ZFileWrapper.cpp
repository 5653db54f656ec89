#include "ZAppKit/extensions/ZFileWrapper.h"

#include "ZBasic/files/ZFileManagerExtensions.h"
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
    if (value.isNull()) {
        if (old == attributes.constEnd())
            return false;
        attributes.remove(key);
        return true;
    }
    if (old != attributes.constEnd() && old->typeId() == QMetaType::QByteArray && old->toByteArray() == value)
        return false;
    attributes.insert(key, value);
    return true;
}

QByteArray unlessZero(const QByteArray &info)
{
    return info.count('\0') == info.size() ? QByteArray() : info;
}

} // namespace

ZFileWrapper::ZFileWrapper(Kind kind, const QString &path)
    : m_kind(kind), m_path(path), m_filename(zb::lastPathComponent(path))
{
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
    while (!pending.empty()) {
        ZFileWrapper *wrapper = pending.back();
        pending.pop_back();
        if (wrapper->isSymbolicLink()) {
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
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool ZFileWrapper::readOwnMetadata(const QString &path)
{
    QByteArray fork;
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
        for (const auto &child : wrapper->m_children)
            pending.emplace_back(child.get(), zb::stringByAppendingPathComponent(at, child->m_filename));
    }
    return changed;
}
