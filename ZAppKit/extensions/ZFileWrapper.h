#pragma once
// A file, folder or symbolic link taken from the disk, as the text views make
// attachments of it. A folder holds a wrapper for each entry (AppleDouble
// sidecars "._name" excepted: they are the entries' metadata). Besides its
// kind and name the wrapper keeps a dictionary of file attributes, into which
// readResourceForkAndFinderInfoFromFile puts the Mac metadata of the file
// under ZResourceForkAttribute, ZFinderInfoAttribute and
// ZExtendedFinderInfoAttribute.
//
// Wrappers made in memory (a file's bytes or a list of entries, as MIME
// parts give them) have no path and a preferred name of their own; they can
// be written into a folder, names made safe and kept inside it. A wrapper
// taken from the disk is used on the main thread; one made in memory by its
// one owner on any thread.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

// The whole resource fork (non-empty), and the 16 bytes of Finder and of
// extended Finder information, as the sidecar holds them (big-endian).
extern const QString ZResourceForkAttribute;       // "ZResourceFork"
extern const QString ZFinderInfoAttribute;         // "ZFinderInfo"
extern const QString ZExtendedFinderInfoAttribute; // "ZExtendedFinderInfo"

class ZFileWrapper {
public:
    enum class Kind { RegularFile, Directory, SymbolicLink };

    // The item at the path as it is (a symbolic link stays one), a folder
    // with all its entries (a folder inside that cannot be listed stays
    // empty). Null when nothing is there or the folder cannot be listed.
    static std::shared_ptr<ZFileWrapper> fileWrapperWithPath(const QString &path);
    // In memory: a file of the bytes, or a folder of the entries.
    static std::shared_ptr<ZFileWrapper> regularFileWrapperWithContents(
        const QByteArray &contents, const QString &preferredFilename);
    static std::shared_ptr<ZFileWrapper> directoryWrapperWithFileWrappers(
        std::vector<std::shared_ptr<ZFileWrapper>> children, const QString &preferredFilename);

    // How deep writeIntoFolder goes into folders, and the largest resource
    // fork written into a sidecar.
    static constexpr int maxWrittenFolderDepth = 16;
    static constexpr qsizetype maxSidecarResourceForkBytes = qsizetype(16) * 1024 * 1024;

    Kind kind() const { return m_kind; }
    bool isRegularFile() const { return m_kind == Kind::RegularFile; }
    bool isDirectory() const { return m_kind == Kind::Directory; }
    bool isSymbolicLink() const { return m_kind == Kind::SymbolicLink; }
    // The name on the disk; the name to save under.
    const QString &filename() const { return m_filename; }
    const QString &preferredFilename() const { return m_preferredFilename; }
    void setPreferredFilename(const QString &name) { m_preferredFilename = name; }
    // Where the wrapper was read from.
    const QString &path() const { return m_path; }
    QString symbolicLinkDestination() const { return m_linkDestination; }
    // The file's bytes (read when asked from the disk); nullopt for other
    // kinds or when the file cannot be read any more.
    std::optional<QByteArray> regularFileContents() const;
    // A folder's entries, sorted by name.
    const std::vector<std::shared_ptr<ZFileWrapper>> &fileWrappers() const { return m_children; }

    const QVariantMap &fileAttributes() const { return m_attributes; }
    void setFileAttributes(const QVariantMap &attributes) { m_attributes = attributes; }

    // Stores the resource fork, Finder and extended Finder information of the
    // file at the path under their keys, removing a key the file has none for
    // (an empty fork and all-zero information count as none); for a folder,
    // the same for each entry at the path joined with its name. True when any
    // attribute here or below changed.
    bool readResourceForkAndFinderInfoFromFile(const QString &path);
    // Writes the resource fork and the Finder and extended Finder
    // information held under their keys into the sidecar of the item at the
    // path; keys that are absent change nothing. False when a write fails or
    // the fork is larger than maxSidecarResourceForkBytes (logged, not
    // written).
    bool writeResourceForkAndFinderInfoToFile(const QString &path) const;

    // Writes the wrapper into the folder under its preferred name made safe
    // (zb::ZSanitizeFileName), so nothing lands outside the folder and no
    // name is hidden; a folder with its entries, each name made safe, at
    // most maxWrittenFolderDepth levels (deeper entries are left out,
    // logged); a link as a link; the Mac metadata into sidecars. Never
    // replaces an existing item. The path written, or null with the reason
    // in *error (may be null).
    QString writeIntoFolder(const QString &folder, QString *error = nullptr) const;

private:
    ZFileWrapper(Kind kind, const QString &path);
    bool readOwnMetadata(const QString &path);
    bool writeItem(const QString &path, QString *error) const;

    Kind m_kind;
    QString m_path;
    QString m_filename;
    QString m_preferredFilename;
    QString m_linkDestination;
    std::optional<QByteArray> m_contents; // in memory
    QVariantMap m_attributes;
    std::vector<std::shared_ptr<ZFileWrapper>> m_children;
};

Q_DECLARE_METATYPE(std::shared_ptr<ZFileWrapper>)
