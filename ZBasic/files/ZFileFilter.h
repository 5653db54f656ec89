#pragma once
// ZFileFilter: which directory entries a listing keeps, by kind, extension,
// visibility and a name pattern in which "%" stands for any run of
// characters ("%" or "*" alone match every name; "*" inside a longer pattern
// is an ordinary character). Immutable; any thread.

#include <QString>
#include <QStringList>

#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"

class ZFile;

class ZFileFilter : public ZObject {
    Z_OBJECT(ZFileFilter)
public:
    // Bits of type; 0 accepts every kind.
    static constexpr qint64 Directory = 1;
    static constexpr qint64 RegularFile = 2;
    static constexpr qint64 SymbolicLink = 4;

    // Type 0, pattern "%", case-insensitive, every extension, hidden entries listed.
    ZFileFilter();
    explicit ZFileFilter(qint64 type);
    // A null extension list accepts every extension.
    ZFileFilter(qint64 type, const QString &pattern, bool caseSensitive,
                const QStringList &filterTypes, bool listHidden);

    qint64 type() const { return _type; }
    const QString &pattern() const { return _pattern; }
    bool caseSensitive() const { return _caseSensitive; }
    const QStringList &filterTypes() const { return _filterTypes; }
    bool hasFilterTypes() const { return _hasFilterTypes; }
    bool listHidden() const { return _listHidden; }

    // Kind, then extension, then visibility, then the name pattern.
    bool acceptWithFile(ZFile &file) const;
    bool _matchesName(const QString &name) const;

private:
    void preparePattern();

    qint64 _type = 0;
    QString _pattern;
    bool _caseSensitive = false;
    QStringList _filterTypes;
    bool _hasFilterTypes = false;
    bool _listHidden = true;
    QString _patternPrefix;
    QString _patternSuffix;
    QStringList _patternComponents;
    bool _patternIsPercent = false;
};
