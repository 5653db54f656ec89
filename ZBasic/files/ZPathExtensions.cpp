/*
 * Takes path texts apart and puts them together again as strings. Most functions first cut
 * trailing slashes through one shared helper, so "/a/b/" and "/a/b" have the same last component
 * and the same parent. The shared prefix and the relative path are worked out on component lists
 * from pathComponents() and turned back into text by pathWithComponents(). The file name cleaner
 * first removes every slash from the name, which lets it use the extension functions on the whole
 * text, and then cuts to a limit in UTF-8 bytes.
 */
#include "ZBasic/files/ZPathExtensions.h"

#include <QFileInfo>

namespace zb {
namespace {

// Counted in UTF-16 units, without the dot. 16 units take at most 48 bytes of UTF-8, so with the
// dot a kept extension leaves at least 151 of the 200 bytes for the stem.
constexpr qsizetype maxKeptExtensionUnits = 16;

// Stops at one character, so "///" gives "/" rather than nothing, and an empty path stays empty.
QString withoutTrailingSlashes(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.left(end);
}

qsizetype utf8Length(QStringView s) { return s.toUtf8().size(); }

// Cuts text to at most maxBytes of UTF-8 without splitting a surrogate pair.
QString cutToBytes(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() &&
                          text.at(i + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype add = utf8Length(QStringView(text).mid(i, units));
        // The pair was measured as a whole, so it goes in whole or not at all: "ab" and a 4-byte
        // character with maxBytes 5 stop here at 2 + 4 > 5 and give "ab".
        if (bytes + add > maxBytes)
            break;
        bytes += add;
        i += units;
    }
    return text.left(i);
}

} // namespace

QString ZB_pathSeparator() { return QStringLiteral("/"); }

QStringList pathComponents(const QString &path)
{
    QStringList components;
    if (path.isEmpty())
        return components;
    if (path.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        components.append(part);
    // The count test keeps "//" at a single "/" component, since the root has been added already.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')) && components.size() > 1)
        components.append(QStringLiteral("/"));
    return components;
}

QString pathWithComponents(const QStringList &components)
{
    QStringList parts = components;
    // The root component is taken out before the join and put back after it; joining "/" and "a"
    // directly would give "//a". A list of only "/" still gives "/", as the joined rest is empty.
    const bool absolute = !parts.isEmpty() && parts.front() == QLatin1String("/");
    if (absolute)
        parts.removeFirst();
    if (!parts.isEmpty() && parts.back() == QLatin1String("/"))
        parts.removeLast();
    const QString joined = parts.join(QLatin1Char('/'));
    return absolute ? QLatin1Char('/') + joined : joined;
}

QString lastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString pathExtension(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading dot (0). A name that ends in its dot, such as "a.",
    // also gives an empty extension, from the line below.
    if (dot <= 0)
        return QString(QLatin1String(""));
    return name.mid(dot + 1);
}

QString stringByDeletingPathExtension(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    // The dot must lie past the first character of the last component. In "/x/y.gz" the slash is
    // at 2 and the dot at 4, which gives "/x/y"; "/x/.profile" (2 and 3) and "/a.b/c" (4 and 2)
    // come back whole.
    if (dot <= slash + 1)
        return trimmed;
    return trimmed.left(dot);
}

QString stringByDeletingLastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString(QLatin1String(""));
    // left(0) would lose the root here: the parent of "/a" is "/".
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

QString stringByAppendingPathComponent(const QString &path, const QString &component)
{
    if (path.isEmpty())
        return ZB_stringByNormalizingPath(component);
    if (component.isEmpty())
        return ZB_stringByNormalizingPath(path);
    // A component with a leading slash does not replace the path: "/a" and "/b" join to "/a//b",
    // which normalises to "/a/b".
    return ZB_stringByNormalizingPath(path + QLatin1Char('/') + component);
}

QString ZB_backupPath(const QString &path)
{
    const QString extension = pathExtension(path);
    // Trailing slashes go first so that the "~" lands on the name: "/x/dir/" gives "/x/dir~".
    if (extension.isEmpty())
        return withoutTrailingSlashes(path) + QLatin1Char('~');
    return stringByDeletingPathExtension(path) + QLatin1String("~.") + extension;
}

QString ZB_stringByNormalizingPath(const QString &path)
{
    if (path.size() <= 1)
        return path;
    // A path that is already normal is returned without being rebuilt.
    if (!path.contains(QLatin1String("//")) && !path.endsWith(QLatin1Char('/')))
        return path;
    QString result;
    result.reserve(path.size());
    // A slash is dropped when the result already ends in one: "//a///b/" becomes "/a/b/", and the
    // chop below makes it "/a/b". The size test there keeps a lone "/".
    for (QChar c : path)
        if (c != QLatin1Char('/') || !result.endsWith(QLatin1Char('/')))
            result.append(c);
    if (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QString ZB_stringByResolvingAliasFile(const QString &path)
{
    // Also makes the path absolute and removes "." and "..", so the result can differ from the
    // input even when no link is involved.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QString ZB_commonPathPrefixWithPath(const QString &path, const QString &other)
{
    const QStringList a = pathComponents(path);
    const QStringList b = pathComponents(other);
    QStringList common;
    // Whole components are compared, so "/a/bc" and "/a/bd" share "/a" and not "/a/b". With
    // nothing in common the result is empty.
    for (qsizetype i = 0; i < qMin(a.size(), b.size()) && a.at(i) == b.at(i); ++i)
        common.append(a.at(i));
    return pathWithComponents(common);
}

QString ZB_relativePathToPath(const QString &path, const QString &other)
{
    const QStringList from = pathComponents(path);
    const QStringList to = pathComponents(other);
    if (from.isEmpty() || to.isEmpty())
        return other;
    qsizetype i = 0;
    while (i < qMin(from.size(), to.size()) && from.at(i) == to.at(i))
        ++i;
    // Two absolute paths share at least "/", so this is reached when one path is relative or two
    // relative paths start differently; no way between them can be told from the text.
    if (i == 0)
        return other;
    QStringList result;
    // One step up for each component left in path, its last one included. The "/" that marks a
    // trailing slash is no level of its own: "/a/b/" to "/a/d" gives "../d".
    for (qsizetype j = i; j < from.size(); ++j)
        if (!(j == from.size() - 1 && j > 0 && from.at(j) == QLatin1String("/")))
            result.append(QStringLiteral(".."));
    result.append(to.mid(i));
    return pathWithComponents(result);
}

QString ZSanitizeFileName(const QString &name)
{
    QString safe;
    safe.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const char16_t u = c.unicode();
        // Direction overrides and isolates can disguise an extension ("txt.exe").
        const bool control = c.category() == QChar::Other_Control ||
                             (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        // Each unit of the input gives exactly one unit of output. A surrogate is kept only beside
        // its partner in name; a lone one has no valid UTF-8 form and becomes "_".
        if (c == QLatin1Char('/') || control)
            safe.append(QLatin1Char('_'));
        else if (c.isSurrogate() && !(c.isHighSurrogate() && i + 1 < name.size() &&
                                      name.at(i + 1).isLowSurrogate()) &&
                 !(c.isLowSurrogate() && i > 0 && name.at(i - 1).isHighSurrogate()))
            safe.append(QLatin1Char('_'));
        else
            safe.append(c);
    }
    // One pass only shortens a run, so it is repeated: "...." becomes ".." and then ".".
    while (safe.contains(QLatin1String("..")))
        safe.replace(QLatin1String(".."), QLatin1String("."));
    qsizetype start = 0;
    // Dots and blanks are skipped in one loop because they may alternate, as in ". .name". At the
    // end only blanks go.
    while (start < safe.size() && (safe.at(start) == QLatin1Char('.') || safe.at(start).isSpace()))
        ++start;
    qsizetype end = safe.size();
    while (end > start && safe.at(end - 1).isSpace())
        --end;
    safe = safe.mid(start, end - start);
    if (safe.isEmpty())
        return QStringLiteral("untitled");
    if (utf8Length(safe) <= maxSanitizedNameBytes)
        return safe;
    QString extension = pathExtension(safe);
    if (extension.size() > maxKeptExtensionUnits)
        extension.clear();
    const QString tail = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    const QString stem = extension.isEmpty() ? safe : stringByDeletingPathExtension(safe);
    // The tail's bytes are set aside first: 300 letters with ".txt" leave 196 bytes for the stem
    // and give 200 in all.
    return cutToBytes(stem, maxSanitizedNameBytes - utf8Length(tail)) + tail;
}

} // namespace zb
