/*
 * Decides whether a file passes a filter on kind, extension, visibility and name. The constructor
 * cuts the pattern at its "%" signs once, and _matchesName then uses the stored pieces for each
 * name. acceptWithFile runs the four tests and stops at the first that fails.
 */
#include "ZBasic/files/ZFileFilter.h"

#include "ZBasic/files/ZFile.h"

Z_DEFINE_CLASS(ZFileFilter, ZObject, 0) {}

ZFileFilter::ZFileFilter() : ZFileFilter(0) {}

ZFileFilter::ZFileFilter(qint64 type)
    : ZFileFilter(type, QStringLiteral("%"), false, QStringList(), true)
{
    _hasFilterTypes = false;
}

ZFileFilter::ZFileFilter(qint64 type, const QString &pattern, bool caseSensitive,
                         const QStringList &filterTypes, bool listHidden)
    : _type(type), _pattern(pattern), _caseSensitive(caseSensitive), _filterTypes(filterTypes),
      _hasFilterTypes(!filterTypes.isEmpty()), _listHidden(listHidden)
{
    preparePattern();
}

void ZFileFilter::preparePattern()
{
    if (_pattern == QLatin1String("%") || _pattern == QLatin1String("*")) {
        _patternIsPercent = true;
        return;
    }
    if (!_pattern.contains(QLatin1Char('%')))
        return;
    // The pattern holds at least one "%", so there are at least two pieces and both takes have
    // something to remove. "a%b%c" gives prefix "a", suffix "c" and the middle piece "b"; "%.txt"
    // gives only the suffix ".txt".
    QStringList pieces = _pattern.split(QLatin1Char('%'));
    _patternPrefix = pieces.takeFirst();
    _patternSuffix = pieces.takeLast();
    _patternComponents = pieces;
}

bool ZFileFilter::_matchesName(const QString &name) const
{
    if (name.isEmpty() || _pattern.isEmpty())
        return false;
    if (_patternIsPercent)
        return true;
    const Qt::CaseSensitivity cs = _caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (!_pattern.contains(QLatin1Char('%')))
        return name.compare(_pattern, cs) == 0;
    if (!_patternPrefix.isEmpty() && !name.startsWith(_patternPrefix, cs))
        return false;
    if (!_patternSuffix.isEmpty() && !name.endsWith(_patternSuffix, cs))
        return false;
    qsizetype from = _patternPrefix.size();
    // Middle pieces must lie between prefix and suffix. For "a%b%c" and "aXbYc" the search covers
    // "aXbY" from index 1, finds "b" at 2 and goes on from 3.
    const qsizetype limit = name.size() - _patternSuffix.size();
    for (const QString &piece : _patternComponents) {
        if (piece.isEmpty())
            continue;
        if (from > limit)
            return false;
        // Taking the leftmost match leaves the most room for the pieces after it, so no
        // backtracking is needed.
        const qsizetype found = QStringView(name).left(limit).indexOf(piece, from, cs);
        if (found < 0)
            return false;
        from = found + piece.size();
    }
    return true;
}

bool ZFileFilter::acceptWithFile(ZFile &file) const
{
    // With a type set, isSymbolicLink reads the attributes, which takes ZFile's file-manager lock
    // and sets the file's last error; do not call this with that lock held. Sockets and devices
    // match none of the three bits, so only type 0 lets them through.
    if (_type != 0) {
        const bool link = file.isSymbolicLink();
        const bool ok = ((_type & SymbolicLink) && link) ||
                        ((_type & Directory) && !link && file.isDirectory()) ||
                        ((_type & RegularFile) && !link && file.isRegular());
        if (!ok)
            return false;
    }
    if (_hasFilterTypes) {
        const Qt::CaseSensitivity cs = _caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        if (!_filterTypes.contains(file.pathExtension(), cs))
            return false;
    }
    if (!_listHidden && file.isHidden())
        return false;
    return _matchesName(file.name());
}
