#pragma once
// ZUnarchiver: reads the typedstream archives ZArchiver writes, and those
// the original platform's archiver wrote (little- or big-endian, streamer
// version 4). Each decode call reads one group and checks that its type
// string is the one asked for.
//
// Objects come back as the QVariants ZArchiver takes: strings as QString
// (mutable or not), data as QByteArray, numbers by their stored type (c as
// bool when 0 or 1, else qint8; C quint8; s qint16; S quint16; i l qint32;
// I L quint32; q qint64; Q quint64; f float; d double; B bool), arrays and
// sets as QVariantList, dictionaries as QVariantMap when every key is a
// string, else as ZArchiveDictionary, dates as ZDate, the null object as
// std::nullptr_t, nil as an empty QVariant, and objects of ZCoding classes
// as ZObjectRef: created by their registered class name, then filled by
// initWithCoder. A reference to an earlier object gives that same object.
//
// Malformed input (a bad header, a truncated archive, a type string that
// differs from the one asked for, an unknown class, a reference out of range
// or to the wrong kind of entry, a length beyond the data, nesting deeper
// than maxNestingDepth) throws NSInvalidUnarchiveOperationException with the
// byte offset in the reason and under "offset" in user info. Memory use is
// bounded by the size of the archive. One thread at a time.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

class ZClass;

class ZUnarchiver {
public:
    // Reads the header. Throws NSInvalidUnarchiveOperationException when the
    // data is not a typedstream archive of a supported version.
    explicit ZUnarchiver(const QByteArray &data);
    ~ZUnarchiver();
    ZUnarchiver(const ZUnarchiver &) = delete;
    ZUnarchiver &operator=(const ZUnarchiver &) = delete;

    // The root object of an archive (its first "@" group). Throws as the
    // decode calls do; bytes after the root group are ignored.
    static QVariant unarchiveObjectWithData(const QByteArray &data);
    // The same for a file's contents; an empty QVariant when the file cannot
    // be read.
    static QVariant unarchiveObjectWithFile(const QString &path);

    // True when every byte has been read.
    bool isAtEnd() const;
    // The system version the header records (1000 for current archives).
    int systemVersion() const;
    // The version the archive records for a class name, read so far; ZNotFound
    // when that class has not been read. Classes use it in initWithCoder to
    // accept the layouts of older versions.
    qint64 versionForClassName(const QString &className) const;

    // One "@" group.
    QVariant decodeObject();
    // One group of one type code, returned in the forms
    // ZArchiver::encodeValueOfObjCType takes (see above for numbers; * gives
    // a QByteArray, null for NULL; % and : a QByteArray; # a ZObjectRef of
    // the ZClass).
    QVariant decodeValueOfObjCType(const char *type);
    // One group of several type codes, one value per code.
    QVariantList decodeValuesOfObjCTypes(const char *types);
    // One group "[count type]".
    QVariant decodeArrayOfObjCType(const char *type, qint64 count);
    // One "+" group.
    QByteArray decodeBytes();
    // The two groups encodeDataObject writes.
    QByteArray decodeDataObject();

    // One group each, of the type named.
    qint8 decodeChar();               // "c"
    qint16 decodeShort();             // "s"
    qint32 decodeInt();               // "i"
    quint32 decodeUnsignedInt();      // "I"
    qint64 decodeLongLong();          // "q"
    quint64 decodeUnsignedLongLong(); // "Q"
    float decodeFloat();              // "f"
    double decodeDouble();            // "d"
    QByteArray decodeCString();       // "*"; null for NULL
    ZClass *decodeClass();            // "#"; null for Nil

    static constexpr int maxNestingDepth = 128;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
