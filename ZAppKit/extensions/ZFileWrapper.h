#pragma once
// A file, folder or symbolic link taken from the disk, as the text views make
// attachments of it. A folder holds a wrapper for each entry (AppleDouble
// sidecars "._name" excepted: they are the entries' metadata). Besides its
// kind and name the wrapper keeps a dictionary of file attributes, into which
// readResourceForkAndFinderInfoFromFile puts the Mac metadata of the file
// under ZResourceForkAttribute, ZFinderInfoAttribute and
// ZExtendedFinderInfoAttribute. Main thread only.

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

    Kind kind() const { return m_kind; }
    bool isRegularFile() const { return m_kind == Kind::RegularFile; }
    bool isDirectory() const { return m_kind == Kind::Directory; }
    bool isSymbolicLink() const { return m_kind == Kind::SymbolicLink; }
    // The name on the disk; the name to save under.
    const QString &filename() const { return m_filename; }
    const QString &preferredFilename() const { return m_filename; }
    // Where the wrapper was read from.
    const QString &path() const { return m_path; }
    QString symbolicLinkDestination() const { return m_linkDestination; }
    // The file's bytes, read when asked; nullopt for other kinds or when the
    // file cannot be read any more.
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

private:
    ZFileWrapper(Kind kind, const QString &path);
    bool readOwnMetadata(const QString &path);

    Kind m_kind;
    QString m_path;
    QString m_filename;
    QString m_linkDestination;
    QVariantMap m_attributes;
    std::vector<std::shared_ptr<ZFileWrapper>> m_children;
};

Q_DECLARE_METATYPE(std::shared_ptr<ZFileWrapper>)
