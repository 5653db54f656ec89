#pragma once
// Path texts: components, extensions, normalising, backup names, relative
// paths, and the one function that turns an outside name into a safe file
// name. Pure text operations (only ZB_stringByResolvingAliasFile looks at the
// disk). Any thread.

#include <QString>
#include <QStringList>

namespace zb {

inline constexpr char16_t ZBPathSeparatorCharacter = u'/';
// "/".
QString ZB_pathSeparator();

// The platform's path components: "/a/b/" gives "/", "a", "b", "/"; runs of
// "/" count once.
QStringList pathComponents(const QString &path);
// Joins components; a leading "/" component makes the path absolute, a
// trailing one is dropped.
QString pathWithComponents(const QStringList &components);
// The last component, trailing "/" ignored ("/" for "/").
QString lastPathComponent(const QString &path);
// The text after the last "." of the last component; empty when there is
// none or the name only starts with a dot (".profile").
QString pathExtension(const QString &path);
QString stringByDeletingPathExtension(const QString &path);
QString stringByDeletingLastPathComponent(const QString &path);
QString stringByAppendingPathComponent(const QString &path, const QString &component);

// "~" before the extension, or appended without one:
// "/x/y.tar.gz" gives "/x/y.tar~.gz", "RulesArchive" gives "RulesArchive~".
QString ZB_backupPath(const QString &path);
// Runs of "/" collapsed, trailing "/" removed, only slashes give "/".
QString ZB_stringByNormalizingPath(const QString &path);
// Symbolic links resolved (the path as it is when it does not exist).
QString ZB_stringByResolvingAliasFile(const QString &path);
// The leading components the two paths share, as a path.
QString ZB_commonPathPrefixWithPath(const QString &path, const QString &other);
// The path from this one to other: "/a/b/c" to "/a/d/e" gives "../../d/e".
QString ZB_relativePathToPath(const QString &path, const QString &other);

// A safe last path component from a name that came from a message or a
// server: "/" and control characters become "_", leading dots and blanks and
// trailing blanks go, ".." runs shrink to ".", at most maxSanitizedNameBytes
// bytes of UTF-8 (the extension kept), never empty ("untitled").
inline constexpr int maxSanitizedNameBytes = 200;
QString ZSanitizeFileName(const QString &name);

} // namespace zb
