#pragma once
// ZTypeCode: one parsed type code of an archive's type strings ("i", "@",
// "[6c]", "{name=dd}"), used by ZArchiver and ZUnarchiver to walk values and
// to compare a type string read from an archive with the one a caller asks
// for. Value type; any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

struct ZTypeCode {
    // The code character: one of c C s S i I l L q Q f d B * % : # @ +, or
    // '[' for an array, '{' for a struct.
    char code = 0;
    // Arrays: the element count.
    qint64 count = 0;
    // Structs: the name before '=', empty when none.
    QByteArray name;
    // Arrays: the element type; structs: the fields in order.
    QList<ZTypeCode> members;
    // The fewest bytes a value of this type takes in an archive.
    qint64 minBytes = 0;

    static constexpr int maxNesting = 32;
    static constexpr qint64 maxArrayCount = 0x7fffffff;

    // Splits a type string into its codes. Gives an empty list and sets
    // *error for an empty, unknown, unbalanced or too deeply nested type
    // string, for an empty struct, and for an array of values that take no
    // bytes (they could make a reader loop without consuming input).
    static QList<ZTypeCode> parse(QByteArrayView types, QString *error);

    bool isRawByte() const { return code == 'c' || code == 'C' || code == 'B'; }
    // True when a value written as `actual` may be read as this type: the
    // same shape, where a struct name that is empty or "?" matches any name.
    bool accepts(const ZTypeCode &actual) const;
};
