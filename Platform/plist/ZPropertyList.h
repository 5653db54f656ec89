#pragma once
// ZPropertyList: property lists in their XML and binary forms, read into and
// written from QVariant trees, and the old text form ({ key = value; },
// strings, arrays, dictionaries and data only), which is read but never
// written. Dictionaries are QVariantMap, arrays
// QVariantList, strings QString, integers qint64 (quint64 for values above
// the signed range), reals double, booleans bool, data QByteArray and dates
// ZDate. Reading detects the form. Stateless; any thread.
//
// Failures are ZExceptions: malformed input is NSParseErrorException (the
// reason says what and where); a value that has no property-list form is
// NSInvalidArgumentException; a file that cannot be read or written is
// NSFileHandleOperationException with the path under "NSFilePath".

#include <QString>
#include <QVariant>

class QByteArray;

class ZPropertyList {
public:
    enum class Format { XML, Binary, Text };

    // Containers nested deeper than this are refused, reading and writing.
    static constexpr int maxNestingDepth = 512;
    // Files larger than this are refused before they are read.
    static constexpr qint64 maxFileBytes = qint64(256) * 1024 * 1024;

    // The tree held in bytes of any form; *format (when given) tells which. The
    // text form is taken when the first thing after white space is "{", "(", a
    // quoted string or a comment; strings files ("k" = "v"; ...) are dictionaries.
    static QVariant fromData(const QByteArray &bytes, Format *format = nullptr);
    // The bytes of the tree in the given form; the text form raises
    // NSInvalidArgumentException.
    static QByteArray toData(const QVariant &plist, Format format);

    static QVariant readFile(const QString &path, Format *format = nullptr);
    // Replaces the file atomically (a reader sees the old or the new file,
    // never a part) and durably (the new file and its name are on disk when
    // this returns); the new file gets the given permission bits (0600 by default).
    static void writeFile(const QVariant &plist, const QString &path, Format format,
                          int mode = 0600);

    // Raises NSInvalidArgumentException, naming the offending value, unless
    // the tree can be written in the given form.
    static void validate(const QVariant &plist, Format format);
};
